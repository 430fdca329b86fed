#pragma once
// One outgoing e-mail: sender, recipients, subject, text parts, file attachments, extra headers,
// written as the text an SMTP client sends after DATA (or a local mail program reads).
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace vg {

enum MimeEncoding { kMimeAuto = 0, kMime7bit = 1, kMime8bit = 2, kMimeQuotedPrintable = 3, kMimeBase64 = 4 };

struct CMimeTextPart {
    std::string type = "text/plain";
    // Every text of this system is UTF-8 (camera names, alert texts).
    std::string charset = "utf-8";
    std::string text;
    std::string contentId;
    int encoding = kMimeAuto;
};

struct CMimeAttachment {
    std::string type;  // empty: looked up from the shown name's extension
    std::string charset;
    std::string path;
    std::string name;  // empty: the last component of path
    std::string contentId;
    int encoding = kMimeAuto;
    bool isInline = false;
};

struct CMimeRecipient {
    std::string name;
    std::string address;
};

class CMimeMessage {
public:
    CMimeMessage();

    std::string fromName, fromAddress;
    std::string toName, toAddress;
    std::string subject;
    std::vector<CMimeTextPart> textParts;
    std::vector<CMimeRecipient> ccList, bccList;
    std::vector<CMimeAttachment> attachments;
    std::tm created{};   // local time taken at construction
    int multipartKind = 0;  // 0 automatic, 1 mixed, 2 alternative, 3 related
    std::string messageId;
    int zoneOffset = 0;  // hours * 100 + minutes, positive east of UTC

    void SetHeader(const std::string& name, const std::string& value);
    void RemoveHeader(const std::string& name);
    const std::vector<std::pair<std::string, std::string>>& Headers() const { return headers_; }
    void WriteHeaders();
    // allow8bit false: a part that would go out as 8bit goes as quoted-printable instead, for a
    // server that did not announce 8BITMIME. Returns whether any part went out as 8bit.
    bool WriteBody(std::string& out, bool allow8bit = true);

    // The millisecond tick the boundaries are made from (tests fix it).
    void SetTickForBoundary(uint32_t tick) { tick_ = tick; tickSet_ = true; }

    static int ChooseEncoding(const char* data, size_t length);
    // A header value as it may be sent: unchanged when it is 7-bit text, else encoded words of
    // whole letters on folded lines.
    static std::string HeaderText(const std::string& text);
    // isText: the data is text, so base64 encodes its canonical CR LF form (binary data is
    // encoded byte for byte). allow8bit as in WriteBody.
    static void Encode(const char* data, size_t length, int encoding, std::string& out, std::string& encodingName,
                       bool isText = false, bool allow8bit = true);
    static std::string QuotedPrintable(const std::string& text);
    static std::string WrapLines(const std::string& text, size_t width = 76);
    static int ZoneOffsetFromBias(int biasMinutes);
    static std::string DateText(const std::tm& local, int zoneOffset);

private:
    uint32_t Tick() const;
    std::vector<std::pair<std::string, std::string>> headers_;
    uint32_t tick_ = 0;
    bool tickSet_ = false;
};

// The content type of a file name's extension (".jpg" -> "image/jpeg"); empty when unknown.
std::string ContentTypeForName(const std::string& name);

}  // namespace vg
