/*
 * Checks the mail encoders against fixed expectations: base64 round trips, the choice of transfer
 * encoding for a text, quoted-printable escapes and soft breaks, line wrapping at 76 characters,
 * encoded-word subjects, the date header, and the complete output of CMimeMessage::WriteBody for
 * single-part and multipart messages. Most tests call the static helpers directly with hand-built
 * inputs. The multipart test writes a real file under the test temporary folder and also adds a
 * path that does not exist. The last test wraps a multi-megabyte line to check that the wrapped
 * pieces rejoin to the original text.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "common/mail/Base64Coder.h"
#include "common/mail/MimeMessage.h"

using namespace vg;

TEST(Base64, RoundTripAndJunk) {
    // The inputs cover lengths 0 to 4, so every padding case is decoded back. The last string has
    // an explicit length, so its NUL byte and high bytes are kept.
    for (const std::string& s : std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x80", 3)}) {
        EXPECT_EQ(Base64Decode(Base64Encode(s)), s);
    }
    EXPECT_EQ(Base64Encode("Username:"), "VXNlcm5hbWU6");
    // The CR LF and the blank inside the encoded text must be skipped, so decoding accepts base64
    // that has been broken into lines.
    EXPECT_EQ(Base64Decode("VXNl\r\ncm5h bWU6"), "Username:");  // characters outside the alphabet skipped
}

TEST(Mime, ChooseEncodingTable) {
    struct Case { std::string data; int expected; };
    std::string longLine(80, 'x');
    std::string binary;
    // Every tenth byte is 'a' and the rest are 0x01, so 10 % of the bytes are printable.
    for (int i = 0; i < 100; ++i) binary += char(i % 10 == 0 ? 'a' : 1);
    const Case cases[] = {
        {"", kMime7bit},                              // empty content: plain 7bit
        {"Motion on camera 1\r\n", kMime7bit},
        {longLine + "\r\nshort", kMimeQuotedPrintable},  // a line over 76 characters
        {longLine, kMime7bit},                        // text after the last CR is not counted
        {"caf\xe9 au lait\r\n", kMime8bit},
        {binary, kMimeBase64},                        // under 90 % printable
    };
    // The data is streamed on failure, which shows the case that did not match.
    for (const auto& c : cases)
        EXPECT_EQ(CMimeMessage::ChooseEncoding(c.data.data(), c.data.size()), c.expected) << c.data;
}

TEST(Mime, QuotedPrintableEscapesAndSoftBreaks) {
    // '=' becomes =3D and 0xE9 becomes =E9. The blank at the end of the line is written as =20, so
    // a trailing space cannot be stripped. The result always ends in CR LF.
    EXPECT_EQ(CMimeMessage::QuotedPrintable("a=b\xe9 "), "a=3Db=E9=20\r\n");
    std::string line(100, 'a');
    std::string qp = CMimeMessage::QuotedPrintable(line);
    // 100 letters: 75 letters plus the soft-break '=' make a first line of 76 characters, and the
    // remaining 25 letters go on the second line.
    EXPECT_EQ(qp, std::string(75, 'a') + "=\r\n" + std::string(25, 'a') + "\r\n");
    // An escape sequence is never split by the soft break.
    std::string withEq = std::string(73, 'a') + "=" + std::string(10, 'b');
    // 73 letters plus the three characters of =3D would pass 75, so the soft break comes right
    // after the letters. The escape then starts at offset 76, which is 73 + '=' + CR LF.
    std::string out = CMimeMessage::QuotedPrintable(withEq);
    EXPECT_EQ(out.substr(0, 76), std::string(73, 'a') + "=\r\n");
    EXPECT_EQ(out.substr(76, 3), "=3D");
}

TEST(Mime, WrapLinesBreaksAfterSeparator) {
    std::string text = std::string(70, 'a') + " " + std::string(20, 'b');
    // The break falls after the blank, which stays at the end of the first line. The last line
    // also gets its own CR LF.
    EXPECT_EQ(CMimeMessage::WrapLines(text), std::string(70, 'a') + " \r\n" + std::string(20, 'b') + "\r\n");
    std::string solid(100, 'c');
    // With no separator at all, the line is cut hard at 76 characters.
    EXPECT_EQ(CMimeMessage::WrapLines(solid), std::string(76, 'c') + "\r\n" + std::string(24, 'c') + "\r\n");
    // A line of an 8bit text without breaks is cut before a letter that would straddle the width.
    for (const std::string letter : {"\xc3\xbc", "\xe6\x97\xa5", "\xf0\x9f\x9a\xa8"}) {
        const std::string head(75, 'd');
        // 75 letters leave room for only one more byte, so a two-, three- or four-byte UTF-8
        // letter would be split at the width. The cut moves before the whole letter, which starts
        // the next line.
        EXPECT_EQ(CMimeMessage::WrapLines(head + letter + "e"), head + "\r\n" + letter + "e\r\n") << letter;
    }
    // A subject goes as encoded words of whole letters, each at most 75 characters, on folded lines.
    std::string subject;
    // 255 three-byte letters: 765 bytes of UTF-8.
    for (int i = 0; i < 255; ++i) subject += "\xe6\x97\xa5";
    const std::string header = CMimeMessage::HeaderText(subject);
    size_t words = 0;
    // Encoded words are separated by CR LF TAB, so each step skips that three-character fold.
    for (size_t at = 0; at < header.size(); ++words) {
        const size_t end = std::min(header.find("\r\n\t", at), header.size());
        const std::string word = header.substr(at, end - at);
        EXPECT_LE(word.size(), 75u);
        // The 10-character prefix and the 2-character "?=" checked here are the parts stripped
        // before decoding on the next line.
        ASSERT_TRUE(word.rfind("=?utf-8?B?", 0) == 0 && word.ends_with("?="));
        // Only whole three-byte letters in a word decode to a multiple of 3 bytes.
        EXPECT_EQ(Base64Decode(word.substr(10, word.size() - 12)).size() % 3, 0u) << "a word ends inside a letter";
        at = end + 3;
    }
    // 45 bytes (15 letters) encode to 60 base64 characters, or 72 with the prefix and suffix. 48
    // bytes would need 76 characters, over the limit of 75. So 765 / 45 = 17 words.
    EXPECT_EQ(words, 255u * 3 / 45);
}

TEST(Mime, ZoneOffsetAndDate) {
    // The sign is flipped and minutes become hhmm. For example, -330 minutes is 5 h 30 min, which
    // gives 530 and not 550.
    EXPECT_EQ(CMimeMessage::ZoneOffsetFromBias(-60), 100);
    EXPECT_EQ(CMimeMessage::ZoneOffsetFromBias(300), -500);
    EXPECT_EQ(CMimeMessage::ZoneOffsetFromBias(-330), 530);
    // The hour always has two digits, as the mail standard's time of day requires.
    struct Case {
        int mday, wday, hour, min, sec, zone;
        const char* text;
    };
    // Zone 0 is written as -0000. The day of the month has no leading zero, while the hour, minute
    // and second always have two digits.
    const Case cases[] = {
        {8, 2, 9, 5, 3, 100, "Tue, 8 Dec 2026 09:05:03 +0100"},
        {8, 2, 9, 5, 3, 0, "Tue, 8 Dec 2026 09:05:03 -0000"},
        {8, 2, 9, 5, 3, -500, "Tue, 8 Dec 2026 09:05:03 -0500"},
        {13, 0, 4, 17, 5, 0, "Sun, 13 Dec 2026 04:17:05 -0000"},
        {1, 2, 0, 0, 0, 530, "Tue, 1 Dec 2026 00:00:00 +0530"},
        {31, 4, 23, 59, 59, -1200, "Thu, 31 Dec 2026 23:59:59 -1200"},
        {10, 4, 12, 30, 0, 1400, "Thu, 10 Dec 2026 12:30:00 +1400"},
    };
    for (const Case& c : cases) {
        std::tm t{};
        // Only the fields DateText is given are filled. tm_mon 11 is December, and tm_wday is set
        // by hand to match each date.
        t.tm_year = 2026 - 1900; t.tm_mon = 11; t.tm_mday = c.mday; t.tm_wday = c.wday;
        t.tm_hour = c.hour; t.tm_min = c.min; t.tm_sec = c.sec;
        EXPECT_EQ(CMimeMessage::DateText(t, c.zone), c.text);
    }
}

TEST(Mime, SinglePartMessageLayout) {
    CMimeMessage m;
    m.fromAddress = "rec@example.org";
    m.toAddress = "ops@example.org";
    m.ccList.push_back({"", "cc@example.org"});
    m.bccList.push_back({"", "hidden@example.org"});
    m.subject = "Alarm";
    CMimeTextPart part;
    // The lines starting with '.' must come out doubled, and each bare LF must become CR LF.
    part.text = ".starts with a dot\nsecond line\n.third\n";  // bare LF as written on this system
    m.textParts.push_back(part);
    std::string out;
    m.WriteBody(out);
    // The Cc address is folded into the To header on a continuation line that starts with a tab.
    // Date follows Subject directly.
    const std::string expectedHead = "From: <rec@example.org>\r\nTo: <ops@example.org>,\r\n\t<cc@example.org>\r\n"
                                     "Subject: Alarm\r\nDate: ";
    EXPECT_EQ(out.substr(0, expectedHead.size()), expectedHead);
    EXPECT_NE(out.find("Importance: Normal\r\nX-Mailer: Dirozirevavo Razuzo\r\nX-MSMail-Priority: Normal\r\n"
                       "X-Priority: 3 (Normal)\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: text/plain;\r\n\tcharset=\"utf-8\"\r\n"
                       "Content-Transfer-Encoding: 7bit\r\n\r\n"
                       "..starts with a dot\r\nsecond line\r\n..third\r\n"),
              std::string::npos)
        << out;
    // Bcc recipients never appear anywhere in the written message.
    EXPECT_EQ(out.find("hidden@"), std::string::npos);
    // One text part and no attachments give a single-part text/plain body with no boundary.
    EXPECT_EQ(out.find("multipart"), std::string::npos);
}

TEST(Mime, MultipartWithAttachment) {
    std::string path = ::testing::TempDir() + "/mime_att.jpg";
    std::string data = "\xff\xd8\xff\xe0 binary \x01\x02\x03\xff\xd9";
    std::ofstream(path, std::ios::binary) << data;
    CMimeMessage m;
    m.fromAddress = "a@b";
    m.toAddress = "c@d";
    // A fixed tick makes the boundary predictable: its hex form ends the boundary string checked
    // below.
    m.SetTickForBoundary(0xABCDEF12);
    m.textParts.push_back(CMimeTextPart{});
    CMimeAttachment att;
    att.path = path;
    att.name = "Image.jpg";
    m.attachments.push_back(att);
    CMimeAttachment missing;
    missing.path = "/nonexistent/file.jpg";
    m.attachments.push_back(missing);  // left out silently
    std::string out;
    m.WriteBody(out);
    EXPECT_NE(out.find("Content-Type: multipart/mixed;\r\n\tboundary=\"CSmtpMsgPart123X456_000_ABCDEF12\""),
              std::string::npos);
    EXPECT_NE(out.find("\r\nThis is a multipart message in MIME format\r\n"), std::string::npos);
    // Whatever its file is called, the attachment goes out under its given name, is encoded as
    // base64 and is followed by CR LF.
    EXPECT_NE(out.find("Content-Type: image/jpeg;\r\n\tname=\"Image.jpg\"\r\nContent-Transfer-Encoding: base64\r\n"
                       "Content-Disposition: attachment;\r\n\tfilename=\"Image.jpg\"\r\n\r\n" +
                       Base64Encode(data) + "\r\n"),
              std::string::npos);
    // The closing boundary with its trailing "--" is the last thing in the body.
    const std::string tail = "\r\n--CSmtpMsgPart123X456_000_ABCDEF12--\r\n";
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    // The attachment that could not be read leaves no part and no name behind.
    EXPECT_EQ(out.find("file.jpg"), std::string::npos);
}

TEST(Mime, WrapLinesStaysLinearOnALongUnbrokenLine) {
    // Four megabytes without a break after one early blank: wrapped in well under a second
    // (the old front-cutting took minutes); every piece is the width, the text unchanged.
    const std::string text = "a " + std::string(4u << 20, 'x');
    // The input is 4 MiB of 'x' after a single blank, with no other place to break.
    const std::string wrapped = CMimeMessage::WrapLines(text);
    std::string joined;
    size_t pieces = 0, from = 0;
    // Each piece up to a CR LF is checked against the width and then appended. Rejoining must give
    // back the input exactly, so wrapping only inserts breaks and never drops the blank or a
    // letter.
    for (size_t at; (at = wrapped.find("\r\n", from)) != std::string::npos; from = at + 2, ++pieces) {
        EXPECT_LE(at - from, 76u);
        joined.append(wrapped, from, at - from);
    }
    EXPECT_EQ(joined, text);
    // 4 MiB split into pieces of at most 76 characters needs more than 4 MiB / 76 of them.
    EXPECT_GT(pieces, (4u << 20) / 76);
}
