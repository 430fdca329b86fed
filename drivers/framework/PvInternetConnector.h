#pragma once
// One device request at a time (HTTP GET into memory, HTTP form POST, FTP login, download and
// upload) for an export that builds the object on its stack, uses it for one or a few requests
// and destroys it.
//
// Every request is bounded by the object's time-out (largest SetTimeouts value x the factor of
// "InetTimeout.dat"; 10000 ms x factor until SetTimeouts). libcurl enforces it on the caller's
// thread, so no call can block for longer; the caller waits exactly as it would on a worker.
//
// Session rules: Open (HTTP) or FtpConnect (FTP) opens the session; every operation needs an
// open session and a failed operation closes it, so the next one returns 0 until the session is
// opened again. HTTP replies must carry a 2xx status to count as success.
#include <cstdint>
#include <string>

#include "drivers/framework/CurlUtil.h"

namespace vg::drv {

class PvInternetConnector {
public:
    enum class Failure { None, Timeout, LoginDenied, NotFound, HttpStatus, TooLarge, Other };

    explicit PvInternetConnector(const char* name = "");
    ~PvInternetConnector();
    PvInternetConnector(const PvInternetConnector&) = delete;
    PvInternetConnector& operator=(const PvInternetConnector&) = delete;

    // Time-out = the largest of the five x factor (the file is read again).
    void SetTimeouts(uint32_t connect, uint32_t send, uint32_t receive, uint32_t dataSend, uint32_t dataReceive);
    uint32_t Timeout() const { return timeout_; }
    int Factor() const { return factor_; }
    // Credentials for HttpGet (the device user and password); HttpPost and FtpConnect take their own.
    void SetCredentials(const std::string& user, const std::string& password);

    // Opens the HTTP session. 0 when a session is already open (it stays open).
    int Open(const char* proxy = nullptr);
    // GETs url. With result: *result receives the reply (an empty reply fails) and the result is
    // its length; without: 1. localPath, when not empty, also receives the bytes. 0 on failure.
    int HttpGet(const std::string& url, const std::string& localPath, std::string* result);
    // POSTs a form body (already escaped by the caller) to remotePath at host:port as
    // user/password. 1 when the device accepted it (2xx), 0 otherwise.
    int HttpPost(const std::string& host, const std::string& remotePath, const std::string& user,
                 const std::string& password, const std::string& body, int port);
    // Logs in by FTP. 0 when a session is already open or the login fails.
    int FtpConnect(const std::string& host, const std::string& user, const std::string& password,
                   const char* proxy, int port);
    // Downloads remotePath ("/x" from the server's root, "x" from the login folder); as HttpGet.
    int FtpGet(const std::string& remotePath, const std::string& localPath, std::string* result);
    // Uploads the local file to remotePath (ASCII transfer). 1 or 0.
    int FtpPut(const std::string& localFile, const std::string& remotePath);
    // Uploads bytes held in memory (ASCII transfer). 1 or 0.
    int FtpPutData(const std::string& data, const std::string& remotePath);
    void Close();

    bool IsOpen() const { return open_ != Session::None; }
    long LastStatus() const { return lastStatus_; }
    Failure LastFailure() const { return lastFailure_; }
    const std::string& Name() const { return name_; }

    // Largest reply kept in memory.
    static constexpr size_t kMaxReply = 16u << 20;

private:
    enum class Session { None, Http, Ftp };
    int Fail(const TransferResult& result);
    int Deliver(std::string&& data, const std::string& localPath, std::string* result);
    std::string FtpUrl(const std::string& remotePath) const;

    std::string name_;
    int factor_ = 1;
    uint32_t timeout_ = 10000;
    Session open_ = Session::None;
    CurlEasy easy_;
    std::string httpUser_, httpPassword_;
    std::string ftpHost_, ftpUser_, ftpPassword_;
    int ftpPort_ = 21;
    long lastStatus_ = 0;
    Failure lastFailure_ = Failure::None;
};

}  // namespace vg::drv
