/*
 * Wraps one libcurl easy handle as either an HTTP session (Open) or an FTP session (FtpConnect).
 * open_ records which, and each transfer method returns 0 at once unless its kind of session is
 * open. Every transfer records lastStatus_. A failed transfer closes the session, mostly through
 * Fail, which also sets lastFailure_, so the caller must open the session again before the next
 * transfer. Successful downloads pass through Deliver, which may write them to a local file before
 * handing the bytes to the caller.
 */
#include "drivers/framework/PvInternetConnector.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "drivers/framework/TimeoutFactor.h"

namespace vg::drv {

namespace {
bool WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // True only when both opening and writing succeeded; the stream's error state covers both.
    return static_cast<bool>(out);
}
}  // namespace

PvInternetConnector::PvInternetConnector(const char* name)
    : name_(name && *name ? name : "PvInetCon"), factor_(ReadTimeoutFactor()), timeout_(10000u * factor_) {}

PvInternetConnector::~PvInternetConnector() { Close(); }

void PvInternetConnector::SetTimeouts(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
    factor_ = ReadTimeoutFactor();
    // For example, (3000, 0, 8000, 0, 0) with a factor of 2 gives 16000 ms for every later
    // transfer.
    uint32_t largest = std::max({a, b, c, d, e});
    // A zero would mean "no limit" to libcurl: keep a bound whatever the caller passes.
    if (largest == 0) largest = 10000;
    timeout_ = largest * static_cast<uint32_t>(factor_);
}

void PvInternetConnector::SetCredentials(const std::string& user, const std::string& password) {
    httpUser_ = user;
    httpPassword_ = password;
}

int PvInternetConnector::Open(const char*) {
    if (IsOpen()) return 0;
    easy_ = NewEasy();
    if (!easy_) return 0;
    open_ = Session::Http;
    return 1;
}

void PvInternetConnector::Close() {
    open_ = Session::None;
    easy_.reset();
}

int PvInternetConnector::Fail(const TransferResult& r) {
    lastStatus_ = r.status;
    // The order matters. A cut reply counts as TooLarge whatever its status, and 401 (HTTP) and
    // 530 (FTP) both mean a refused login. A transfer that completed with CURLE_OK but failed only
    // on its status is HttpStatus.
    if (r.tooLarge) lastFailure_ = Failure::TooLarge;
    else if (r.code == CURLE_OPERATION_TIMEDOUT) lastFailure_ = Failure::Timeout;
    else if (r.code == CURLE_LOGIN_DENIED || r.status == 401 || r.status == 530) lastFailure_ = Failure::LoginDenied;
    else if (r.code == CURLE_REMOTE_FILE_NOT_FOUND || r.status == 404) lastFailure_ = Failure::NotFound;
    else if (r.code == CURLE_OK) lastFailure_ = Failure::HttpStatus;
    else lastFailure_ = Failure::Other;
    Close();
    return 0;
}

int PvInternetConnector::Deliver(std::string&& data, const std::string& localPath, std::string* result) {
    if (!localPath.empty() && !WriteFile(localPath, data)) {
        lastFailure_ = Failure::Other;
        Close();
        return 0;
    }
    // Without a result buffer, success needs no bytes. With one, an empty download counts as a
    // failure.
    if (result == nullptr) return 1;
    if (data.empty()) {
        lastFailure_ = Failure::Other;
        Close();
        return 0;
    }
    *result = std::move(data);
    // The count is clamped to the int range for the return value; the string itself keeps every
    // byte.
    return static_cast<int>(std::min<size_t>(result->size(), 0x7fffffff));
}

int PvInternetConnector::HttpGet(const std::string& url, const std::string& localPath, std::string* result) {
    if (open_ != Session::Http) return 0;
    TransferOptions options;
    options.user = httpUser_;
    options.password = httpPassword_;
    options.timeoutMs = timeout_;
    options.maxBytes = kMaxReply;
    std::string data;
    TransferResult r = Perform(easy_.get(), url, options, &data);
    lastStatus_ = r.status;
    // A reply above kMaxReply fails the whole get instead of being cut.
    if (!r.httpOk() || r.tooLarge) return Fail(r);
    lastFailure_ = Failure::None;
    return Deliver(std::move(data), localPath, result);
}

int PvInternetConnector::HttpPost(const std::string& host, const std::string& remotePath, const std::string& user,
                                  const std::string& password, const std::string& body, int port) {
    if (open_ != Session::Http) return 0;
    std::string path = remotePath;
    if (path.empty() || path[0] != '/') path.insert(0, "/");
    const std::string url = "http://" + host + ":" + std::to_string(port) + path;
    TransferOptions options;
    options.user = user;
    options.password = password;
    options.timeoutMs = timeout_;
    options.maxBytes = 1u << 20;
    options.truncate = true;  // the reply page is not needed
    options.postBody = &body;
    TransferResult r = Perform(easy_.get(), url, options, nullptr);
    lastStatus_ = r.status;
    if (!r.httpOk()) return Fail(r);
    lastFailure_ = Failure::None;
    return 1;
}

std::string PvInternetConnector::FtpUrl(const std::string& remotePath) const {
    std::string url = "ftp://" + ftpHost_ + ":" + std::to_string(ftpPort_) + "/";
    size_t start = 0;
    if (!remotePath.empty() && remotePath[0] == '/') {
        url += "%2F";  // from the server's root, not from the login folder
        start = 1;
    }
    // Escape each path segment; keep the separators.
    while (start <= remotePath.size()) {
        size_t slash = remotePath.find('/', start);
        if (slash == std::string::npos) slash = remotePath.size();
        url += UrlEscape(std::string_view(remotePath).substr(start, slash - start));
        if (slash < remotePath.size()) url += '/';
        start = slash + 1;
    }
    return url;
}

int PvInternetConnector::FtpConnect(const std::string& host, const std::string& user, const std::string& password,
                                    const char*, int port) {
    if (IsOpen()) return 0;
    // FTP sends user and password as command lines: a line break inside would add commands.
    if (user.find_first_of("\r\n") != std::string::npos || password.find_first_of("\r\n") != std::string::npos) {
        // This is refused before any handle exists, so nothing needs closing.
        lastStatus_ = 0;
        lastFailure_ = Failure::Other;
        return 0;
    }
    easy_ = NewEasy();
    if (!easy_) return 0;
    ftpHost_ = host;
    ftpUser_ = user;
    ftpPassword_ = password;
    // A port of 0 or below means 21.
    ftpPort_ = port > 0 ? port : 21;
    TransferOptions options;
    options.user = user;
    options.password = password;
    options.timeoutMs = timeout_;
    options.noBody = true;
    // The login is proved by a request without a body for the starting folder; only success opens
    // the FTP session.
    TransferResult r = Perform(easy_.get(), FtpUrl(""), options, nullptr);
    lastStatus_ = r.status;
    if (!r.ok()) return Fail(r);
    lastFailure_ = Failure::None;
    open_ = Session::Ftp;
    return 1;
}

int PvInternetConnector::FtpGet(const std::string& remotePath, const std::string& localPath, std::string* result) {
    if (open_ != Session::Ftp) return 0;
    TransferOptions options;
    options.user = ftpUser_;
    options.password = ftpPassword_;
    options.timeoutMs = timeout_;
    options.maxBytes = kMaxReply;
    std::string data;
    TransferResult r = Perform(easy_.get(), FtpUrl(remotePath), options, &data);
    lastStatus_ = r.status;
    // As with HttpGet, a download above kMaxReply fails the whole transfer.
    if (!r.ok() || r.tooLarge) return Fail(r);
    lastFailure_ = Failure::None;
    return Deliver(std::move(data), localPath, result);
}

int PvInternetConnector::FtpPutData(const std::string& data, const std::string& remotePath) {
    if (open_ != Session::Ftp) return 0;
    TransferOptions options;
    options.user = ftpUser_;
    options.password = ftpPassword_;
    options.timeoutMs = timeout_;
    options.upload = &data;
    options.asciiTransfer = true;
    TransferResult r = Perform(easy_.get(), FtpUrl(remotePath), options, nullptr);
    lastStatus_ = r.status;
    if (!r.ok()) return Fail(r);
    lastFailure_ = Failure::None;
    return 1;
}

int PvInternetConnector::FtpPut(const std::string& localFile, const std::string& remotePath) {
    if (open_ != Session::Ftp) return 0;
    std::ifstream in(localFile, std::ios::binary);
    // A missing or unreadable file fails like a transfer: the session is closed.
    if (!in) {
        lastFailure_ = Failure::Other;
        Close();
        return 0;
    }
    // The whole file is read into memory before the upload.
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return FtpPutData(data, remotePath);
}

}  // namespace vg::drv
