// The SMTP receiver: its session reader on its own, and the server against curl and raw peers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "monitor/events/CSmtpServer.h"
#include "monitor/events/CSmtpSession.h"
#include "monitor/events/MailSubject.h"
#include "monitor/events/tests/ReceiverTestUtil.h"

using namespace receivers_test;

namespace {

using Mails = std::vector<CSmtpSession::AcceptedMail>;

// Feeds each line as its own read and returns the replies in order; the mails taken go to mails.
std::vector<std::string> Talk(CSmtpSession& session, const std::vector<std::string>& lines, bool* quit = nullptr,
                              Mails* mails = nullptr) {
    std::vector<std::string> replies;
    Mails taken;
    for (const std::string& line : lines) {
        std::string reply;
        const bool more = session.Feed(line.data(), line.size(), reply, mails ? *mails : taken);
        replies.push_back(reply);
        if (!more) {
            if (quit) *quit = true;
            break;
        }
    }
    return replies;
}

// Stands for the reply to EHLO in tables of reply codes.
constexpr int kEhlo = -250;

std::string Reply(int code) { return code == kEhlo ? CSmtpSession::EhloReply() : CSmtpSession::ReplyText(code); }

// Reads one reply, all of its lines.
std::string ReadSmtpReply(vg::Socket& s) {
    std::string reply;
    for (;;) {
        const std::string line = ReadReply(s);
        reply += line;
        if (line.size() < 4 || line[3] != '-') return reply;
    }
}

std::string SmtpDescription(int id, const std::string& subject, const std::string& host) {
    return "EVENTID=" + std::to_string(id) + ";EVENTTYPE=8;SMTPPORT=0;SUBJECT=" + subject +
           (host.empty() ? std::string() : ";IPADDRESS=" + host);
}

}  // namespace

TEST(SmtpSession, MailIsHandedOverWhenItIsTaken) {
    CSmtpSession session;
    bool quit = false;
    Mails mails;
    const auto replies = Talk(session,
                              {"HELO camera7\r\n", "MAIL FROM:<camera7>\r\n", "RCPT TO:<recorder>\r\n", "DATA\r\n",
                               "From: camera7\r\nSubject: Door 1\r\n\r\nbody\r\n.\r\n"},
                              &quit, &mails);
    EXPECT_EQ(replies, (std::vector<std::string>{CSmtpSession::ReplyText(250), CSmtpSession::ReplyText(250),
                                                 CSmtpSession::ReplyText(250), CSmtpSession::ReplyText(354),
                                                 CSmtpSession::ReplyText(250)}));
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].subject, "Door 1");
    EXPECT_EQ(mails[0].sender, "camera7");
    EXPECT_EQ(session.HeloName(), "camera7");
    // The transaction is over: QUIT hands over nothing more.
    EXPECT_EQ(session.Sender(), CSmtpSession::kNotDefined);
    EXPECT_EQ(Talk(session, {"QUIT\r\n"}, &quit, &mails), std::vector<std::string>{CSmtpSession::ReplyText(221)});
    EXPECT_TRUE(quit);
    EXPECT_EQ(mails.size(), 1u);
    EXPECT_EQ(session.History(), (std::vector<int>{1, 3, 4, 5, 8}));
}

TEST(SmtpSession, RepliesToBadSequencesAndAddresses) {
    const std::string r250 = CSmtpSession::ReplyText(250), r503 = CSmtpSession::ReplyText(503),
                      r500 = CSmtpSession::ReplyText(500), r354 = CSmtpSession::ReplyText(354);
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::string> replies;
    } cases[] = {
        {{"RCPT TO:<r>\r\n"}, {r503}},
        {{"MAIL FROM:<s>\r\n", "DATA\r\n"}, {r250, r503}},
        // Every recipient of a mail is taken, also one written without brackets.
        {{"MAIL FROM:<s>\r\n", "RCPT TO:<r>\r\n", "RCPT TO:<r2>\r\n", "RCPT TO: r3@x NOTIFY=NEVER\r\n", "DATA\r\n"},
         {r250, r250, r250, r250, r354}},
        // The null sender is a sender; an empty recipient is none. A sender without brackets is
        // the first word after the colon.
        {{"MAIL FROM:<a,b>\r\n", "MAIL FROM:<a:b>\r\n", "MAIL FROM:\r\n", "MAIL FROM:<>\r\n", "RCPT TO:<>\r\n",
          "MAIL FROM:nobrackets\r\n", "MAIL FROM: a@b SIZE=10\r\n", "MAIL FROM:a@b,c@d\r\n"},
         {r503, r503, r503, r250, r503, r250, r250, r503}},
        // The size a client declares is checked against the limit.
        {{"MAIL FROM:<a@b> SIZE=" + std::to_string(CSmtpSession::kMaxMailSize) + " BODY=8BITMIME\r\n",
          "MAIL FROM:<a@b> size=" + std::to_string(CSmtpSession::kMaxMailSize + 1) + "\r\n",
          "MAIL FROM:<a@b> SIZE=99999999999999999999999\r\n", "MAIL FROM:<a@b> SIZE=12k\r\n", "RCPT TO:<r>\r\n",
          // Past 2^64, where a wrapping sum would come out as 4 bytes.
          "MAIL FROM:<a@b> SIZE=18446744073709551620\r\n"},
         {r250, CSmtpSession::MailTooLargeReply(), CSmtpSession::MailTooLargeReply(), CSmtpSession::ReplyText(501),
          r250, CSmtpSession::MailTooLargeReply()}},
        // A quoted local part may hold blanks, brackets, ',' and ':', and an address literal ':';
        // neither is a list or a source route. A quote never closed is a character as before.
        {{"MAIL FROM:\"camera one\"@site SIZE=" + std::to_string(CSmtpSession::kMaxMailSize + 1) + "\r\n",
          "MAIL FROM:<\"a,b:c>\"@site>\r\n", "MAIL FROM: \"a, b\"@site\r\n", "MAIL FROM:<cam@[IPv6:2001:db8::1]>\r\n",
          "MAIL FROM:<@relay,@gate:a@b>\r\n", "MAIL FROM:<\"a>\r\n"},
         {CSmtpSession::MailTooLargeReply(), r250, r250, r250, r503, r250}},
        // Commands are case-insensitive, as SMTP has them.
        {{"helo x\r\n", "NOOP\r\n", "VRFY x\r\n", "RSET\r\n"}, {r250, r250, r500, r250}},
        // The command is the first word of the line: command words elsewhere are no commands.
        {{"HELO x\r\n", "MAIL FROM:<gate-helo@example.org>\r\n", "RCPT TO:<quit.data@rset.example>\r\n", "DATA\r\n"},
         {r250, r250, r250, r354}},
        {{"X HELO\r\n", "MAILFROM:<a>\r\n", "MAIL TO:<a>\r\n", "DATAX\r\n", "Mail  From : <a>\r\n"},
         {r500, r500, r500, r500, r250}},
        // Commands sent together are answered one by one, also after RSET, and lines may end in LF alone.
        {{"RSET\r\nNOOP\nMAIL FROM:<s>\r\n"}, {r250 + r250 + r250}},
        // A mail body that holds command words in capitals is still mail.
        {{"MAIL FROM:<s>\r\n", "RCPT TO:<r>\r\n", "DATA\r\n", "Subject: QUIT DATA\r\n\r\nHELO\r\n.\r\n"},
         {r250, r250, r354, r250}},
        // After a mail, the next needs its own sender and recipient.
        {{"MAIL FROM:<s>\r\nRCPT TO:<r>\r\nDATA\r\n.\r\n", "DATA\r\n", "RCPT TO:<r>\r\n", "VRFY x\r\n"},
         {r250 + r250 + r354 + r250, r503, r503, r500}},
    };
    for (const Case& c : cases) {
        CSmtpSession session;
        EXPECT_EQ(Talk(session, c.lines), c.replies) << c.lines.front();
    }
    // The whole quoted local part is the address, and what follows it its parameters.
    CSmtpSession quoted;
    EXPECT_EQ(Talk(quoted, {"MAIL FROM: \"camera one\"@site SIZE=100\r\n"}), std::vector<std::string>{r250});
    EXPECT_EQ(quoted.Sender(), "\"camera one\"@site");
}

TEST(SmtpSession, EveryTakenMailIsHandedOverOnce) {
    // Two mails, the first without a subject, then RSET: both are handed over as they are taken,
    // each with its own sender and subject, and RSET takes nothing back.
    CSmtpSession session;
    Mails mails;
    Talk(session, {"MAIL FROM:<s>\r\n", "RCPT TO:<r>\r\n", "DATA\r\n", "just text\r\n.\r\n"}, nullptr, &mails);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].subject, std::nullopt);
    Talk(session, {"MAIL FROM:<>\r\n", "RCPT TO:<r>\r\n", "DATA\r\n", "Subject: a\r\n.\r\n", "RSET\r\n", "QUIT\r\n"},
         nullptr, &mails);
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[1].subject, "a");
    EXPECT_EQ(mails[1].sender, "");
    // DATA without a transaction takes no mail.
    CSmtpSession noSender;
    Mails none;
    Talk(noSender, {"DATA\r\n", "Subject: x\r\n.\r\n", "QUIT\r\n"}, nullptr, &none);
    EXPECT_TRUE(none.empty());
}

TEST(SmtpSession, ReadsSplitAndJoinedAnyway) {
    // Byte by byte: the end-of-data line split across reads, an empty mail, pipelined commands;
    // with lines ending in CR LF and in LF alone.
    const std::string crlf =
        "EHLO x\r\nMAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nDATA\r\nsubject:   Alarm 2  \r\nX: y\r\n\r\n.x\r\n..\r\n.\r\n"
        "MAIL FROM:<e@f>\r\nRCPT TO:<c@d>\r\nDATA\r\n.\r\nQUIT\r\n";
    std::string lf;
    for (char c : crlf)
        if (c != '\r') lf += c;
    for (const std::string& stream : {crlf, lf}) {
        CSmtpSession session;
        std::string replies;
        Mails mails;
        bool more = true;
        for (char c : stream) {
            ASSERT_TRUE(more);
            more = session.Feed(&c, 1, replies, mails);
        }
        EXPECT_FALSE(more);
        ASSERT_EQ(mails.size(), 2u);
        EXPECT_EQ(mails[0].subject, "Alarm 2");
        EXPECT_EQ(mails[0].sender, "a@b");
        EXPECT_EQ(mails[1].subject, std::nullopt);
        EXPECT_EQ(mails[1].sender, "e@f");
        const std::string r250 = CSmtpSession::ReplyText(250), r354 = CSmtpSession::ReplyText(354);
        EXPECT_EQ(replies, CSmtpSession::EhloReply() + r250 + r250 + r354 + r250 + r250 + r250 + r354 + r250 +
                               CSmtpSession::ReplyText(221));
    }
}

TEST(SmtpSession, InputIsBounded) {
    CSmtpSession session;
    std::string replies;
    Mails mails;
    const std::string longLine(CSmtpSession::kMaxLine + 10, 'A');
    EXPECT_TRUE(session.Feed(longLine.data(), longLine.size(), replies, mails));
    EXPECT_EQ(replies, CSmtpSession::ReplyText(500));
    replies.clear();
    const std::string tail = "still the long line\r\nNOOP\r\n";
    session.Feed(tail.data(), tail.size(), replies, mails);
    EXPECT_EQ(replies, CSmtpSession::ReplyText(250));

    // A large mail is read through; only its start is kept for the subject.
    const std::string head = "MAIL FROM:<a>\r\nRCPT TO:<b>\r\nDATA\r\nSubject: big\r\n\r\n";
    replies.clear();
    session.Feed(head.data(), head.size(), replies, mails);
    const std::string chunk(64 * 1024, 'z');
    for (int i = 0; i < 40; ++i) session.Feed(chunk.data(), chunk.size(), replies, mails);
    EXPECT_TRUE(mails.empty());
    const std::string end = "\r\n.\r\nQUIT\r\n";
    EXPECT_FALSE(session.Feed(end.data(), end.size(), replies, mails));
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].subject, "big");
}

// A mail ends only at its client's own end mark: CR LF . CR LF, or LF . LF from a client that ends
// its DATA line in LF alone; a "." line of mixed line ends is text. Each case's first mail holds a
// second mail's commands after its form: where the form is no end, the first mail runs on to the
// second's end mark and that mail is never read as one. Fed whole and byte by byte.
TEST(SmtpSession, MailEndsOnlyAtItsOwnEndMark) {
    struct Case {
        bool lfClient;      // its lines end in LF alone (its DATA line too)
        const char* first;  // the first mail's text up to and with its form
        bool ends;          // whether the form ends the first mail
        std::optional<std::string> subject;
    } cases[] = {
        {false, "Subject: A\r\n\r\nx\r\n.\r\n", true, "A"},
        {false, "Subject: A\r\n\r\nx\n.\n", false, "A"},
        {false, "Subject: A\r\n\r\nx\n.\r\n", false, "A"},
        {false, "Subject: A\r\n\r\nx\r\n.\n", false, "A"},
        // Doubled dots are text, also on the first line; an empty mail is a lone ".".
        {false, "..\r\nSubject: A\r\n", false, std::nullopt},
        {false, "Subject: A\r\n\r\n..\r\n.x\r\n. \r\n...\r\n.\r\n", true, "A"},
        {false, ".\r\n", true, std::nullopt},
        {true, "Subject: A\n\nx\n.\n", true, "A"},
        {true, "Subject: A\r\n\r\nx\r\n.\r\n", true, "A"},
        {true, "Subject: A\n\nx\r\n.\n", false, "A"},
        {true, "Subject: A\n\nx\n.\r\n", false, "A"},
        {true, "Subject: A\n\n..\n.x\n.\n", true, "A"},
        {true, ".\n", true, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string end = c.lfClient ? "\n" : "\r\n";
        const std::string second = "MAIL FROM:<c>" + end + "RCPT TO:<d>" + end + "DATA" + end + "Subject: B" + end +
                                   end + "y" + end + "." + end + "NOOP" + end;
        const std::string stream = "MAIL FROM:<a>" + end + "RCPT TO:<b>" + end + "DATA" + end + c.first + second;
        const std::string r250 = CSmtpSession::ReplyText(250), r354 = CSmtpSession::ReplyText(354);
        const std::string expected = r250 + r250 + r354 + (c.ends ? r250 + r250 + r250 + r354 + r250 : r250) + r250;
        for (size_t read : {stream.size(), size_t(1)}) {
            SCOPED_TRACE(testing::PrintToString(c.first) + (read == 1 ? " byte by byte" : " whole"));
            CSmtpSession session;
            std::string replies;
            Mails mails;
            for (size_t p = 0; p < stream.size(); p += read)
                session.Feed(stream.data() + p, std::min(read, stream.size() - p), replies, mails);
            EXPECT_EQ(replies, expected);
            ASSERT_EQ(mails.size(), c.ends ? 2u : 1u);
            EXPECT_EQ(mails[0].subject, c.subject);
            EXPECT_EQ(mails[0].sender, "a");
            if (c.ends) {
                EXPECT_EQ(mails[1].subject, "B");
            }
            EXPECT_FALSE(session.DataMode());
        }
    }
}

namespace {

// A mail's text of exactly bytes bytes (with the line end before its end mark).
std::string MailText(size_t bytes) {
    std::string text = "Subject: big\r\n\r\n";
    while (text.size() + 2 < bytes) text += std::string(std::min<size_t>(998, bytes - 2 - text.size()), 'z') + "\r\n";
    return text.size() + 2 == bytes ? text + "\r\n" : text;
}

}  // namespace

// What a peer can send is bounded although it is never silent: a mail's size, its recipients,
// and the command lines of a connection.
TEST(SmtpSession, LimitsOfWhatAPeerSends) {
    const std::string r250 = CSmtpSession::ReplyText(250), r354 = CSmtpSession::ReplyText(354),
                      r552 = CSmtpSession::MailTextTooLargeReply();
    CSmtpSession session;
    std::string replies;
    Mails mails;
    std::vector<std::string> notes;
    auto feed = [&](const std::string& text) { return session.Feed(text.data(), text.size(), replies, mails, &notes); };
    // A hundred recipients are taken, the next is refused, and the mail goes to those taken.
    feed("MAIL FROM:<a>\r\n");
    for (int i = 0; i <= 100; ++i) feed("RCPT TO:<r" + std::to_string(i) + ">\r\n");
    EXPECT_EQ(session.Recipients().size(), CSmtpSession::kMaxRecipients);
    feed("DATA\r\nSubject: many\r\n.\r\n");
    std::string expected = r250;
    for (int i = 0; i < 100; ++i) expected += r250;
    EXPECT_EQ(replies, expected + CSmtpSession::TooManyRecipientsReply() + r354 + r250);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].subject, "many");

    // A mail of the limit is taken; one byte more is read through and refused at its end, and the
    // connection goes on.
    const std::string start = "MAIL FROM:<a>\r\nRCPT TO:<b>\r\nDATA\r\n";
    for (uint64_t size : {CSmtpSession::kMaxMailSize, CSmtpSession::kMaxMailSize + 1}) {
        replies.clear();
        mails.clear();
        EXPECT_TRUE(feed(start + MailText(size) + ".\r\n"));
        const bool taken = size <= CSmtpSession::kMaxMailSize;
        EXPECT_EQ(replies, r250 + r250 + r354 + (taken ? r250 : r552)) << size;
        EXPECT_EQ(mails.size(), taken ? 1u : 0u) << size;
        EXPECT_EQ(notes.size(), taken ? 0u : 1u) << size;
    }
    // A mail that never ends is cut at twice the limit.
    replies.clear();
    feed(start);
    const std::string chunk(1 << 16, 'z');
    bool more = true;
    uint64_t sent = 0;
    for (; more && sent <= 3 * CSmtpSession::kMaxMailSize; sent += chunk.size()) more = feed(chunk);
    EXPECT_FALSE(more);
    EXPECT_EQ(sent, 2 * CSmtpSession::kMaxMailSize + chunk.size());
    EXPECT_EQ(replies, r250 + r250 + r354 + r552);

    // A connection kept for mail after mail is never cut, however much its commands add up to:
    // here twice the command bytes, each mail with a NOOP after it as a kept connection's check.
    CSmtpSession kept;
    const std::string oneMail = "MAIL FROM:<cam@site>\r\nRCPT TO:<rec@site>\r\nDATA\r\nSubject: Door\r\n\r\n.\r\nNOOP\r\n";
    mails.clear();
    size_t sentMails = 0;
    more = true;
    for (uint64_t bytes = 0; more && bytes <= 2 * CSmtpSession::kMaxCommandBytes; bytes += oneMail.size(), ++sentMails)
        more = kept.Feed(oneMail.data(), oneMail.size(), replies, mails, &notes);
    EXPECT_TRUE(more);
    EXPECT_EQ(mails.size(), sentMails);

    // Junk lines, and a line that never ends, use up the command bytes a peer has between two
    // mails: 421. On the kept connection they count from its last mail.
    struct Junk {
        CSmtpSession* session;
        std::string line;
    };
    CSmtpSession fresh1, fresh2;
    for (const Junk& junk : {Junk{&fresh1, "NOOP\r\n"}, Junk{&fresh2, std::string(4000, 'A')}, Junk{&kept, "NOOP\r\n"}}) {
        replies.clear();
        uint64_t bytes = junk.session == &kept ? 6 : 0;  // the NOOP after the last mail
        for (more = true; more && bytes <= 2 * CSmtpSession::kMaxCommandBytes; bytes += junk.line.size())
            more = junk.session->Feed(junk.line.data(), junk.line.size(), replies, mails, &notes);
        EXPECT_FALSE(more);
        EXPECT_GT(bytes, CSmtpSession::kMaxCommandBytes);
        EXPECT_LE(bytes, CSmtpSession::kMaxCommandBytes + junk.line.size());
        EXPECT_EQ(replies.substr(replies.size() - CSmtpSession::ReplyText(421).size()), CSmtpSession::ReplyText(421));
    }
}

// What real peers rarely send but the mail standards allow, read as those standards have it.
TEST(MailSubject, ReadAsMailDefinesIt) {
    using Status = events::MailSubject::Status;
    struct Case {
        const char* mail;
        Status status;
        const char* subject;
    } cases[] = {
        {"From: a\r\nSubject: =?UTF-8?Q?Door_1?=\r\n\r\nx", Status::Read, "Door 1"},
        // One letter split between two words (of one charset) is read whole.
        {"Subject: =?utf-8?q?=CE?= =?utf-8?b?qQ==?=\r\n", Status::Read, "\u03a9"},
        {"Subject: =?iso-8859-7?q?=D9=EC=DD=E3=E1?= 2\r\n", Status::Read, "\u03a9\u03bc\u03ad\u03b3\u03b1 2"},
        {"Subject: =?utf-8*en?q?Gate?=\t=?iso-8859-1?q?=FC?=\r\n", Status::Read, "Gate\u00fc"},
        // Blanks beside plain text stay; the field name is read without regard to case.
        {"SUBJECT :  Door\n\t=?utf-8?q?1?=  x \n\nSubject: y", Status::Read, "Door\t1  x"},
        {"Subject: Door\r 1\r\rSubject: x", Status::Read, "Door 1"},
        // A word that cannot be converted stays as written.
        {"Subject: =?x-none?q?a?= =?utf-8?q?=FF?= b\r\n", Status::Read, "=?x-none?q?a?= =?utf-8?q?=FF?= b"},
        {"Subject: =?utf-8//IGNORE?q?a?= =?utf-8?x?a?=\r\n", Status::Read, "=?utf-8//IGNORE?q?a?= =?utf-8?x?a?="},
        // B text outside its alphabet is no encoded word; one without its padding is.
        {"Subject: Door =?utf-8?b?%%%?=\r\n", Status::Read, "Door =?utf-8?b?%%%?="},
        {"Subject: =?utf-8?b?zqk?=\r\n", Status::Read, "\u03a9"},
        // Only the field named Subject, and only in the header section.
        {"X-Subject: Door 1\r\nComments: Subject: Door 1\r\n\r\nSubject: Door 1\r\n", Status::None, ""},
        {"Alarm.\r\nSubject: Door 1\r\n", Status::None, ""},
        {"Subject: a\r\nSubject: b\r\n", Status::Read, "a"},
        // Raw bytes that are not UTF-8 are Windows-1252, beside encoded words too.
        {"Subject: Caf\xE9 \x80 =?utf-8?q?=C3=A9t=C3=A9?=\r\n", Status::Read, "Caf\u00e9 \u20ac \u00e9t\u00e9"},
    };
    for (const Case& c : cases) {
        const events::MailSubject read = events::ReadMailSubject(c.mail);
        EXPECT_EQ(read.status, c.status) << c.mail;
        EXPECT_EQ(read.text, c.subject) << c.mail;
    }
    EXPECT_EQ(events::ReadMailSubject("Subject: =?x-none?q?a?=").unreadCharset, "x-none");
    // Of a text that is only the start of a mail, a field that runs to its end is not read.
    EXPECT_EQ(events::ReadMailSubject("Subject: Door 1\r\n", false).status, Status::TooLong);
    EXPECT_EQ(events::ReadMailSubject("Subject: Door 1\r\nX: y", false).text, "Door 1");

    // Unfolded past its bound the field is not read, however it is folded.
    std::string folded = "Subject: Door 1";
    for (size_t unfolded = 7; unfolded <= events::kMaxSubjectField; unfolded += 71)
        folded += "\r\n " + std::string(70, ' ');
    EXPECT_EQ(events::ReadMailSubject(folded + "\r\n\r\n").status, Status::TooLong);
    EXPECT_EQ(events::ReadMailSubject("Subject: " + std::string(events::kMaxSubjectField + 1, 'a')).status,
              Status::TooLong);
}

namespace {

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

}  // namespace

// UTF-16 and UTF-32 put a byte-order mark at the start of every encoded word; it is no letter of
// the subject. Python's email package writes the header and reads it back (its current parser);
// the receiver reads what python reads.
TEST(MailSubject, ByteOrderMarksOfEachWordAreNoLetters) {
    const std::string script = R"(import email, email.policy, sys
from email.header import Header
names = ['T\u00fcr ' + '\u03a9' * 40 + ' Halle 2', '\U0001F6A8' * 30 + ' Tor', 'A' * 80]
mails = []
for charset in ('utf-16', 'utf-32', 'utf-8', 'iso-8859-7'):
    for name in names:
        try:
            mails.append('Subject: ' + Header(name, charset).encode(maxlinelen=78) + '\r\n\r\nx\r\n')
        except UnicodeEncodeError:
            pass
# By hand: one word of each byte order, and plain text between words.
mails.append('Subject: =?utf-16?b?/v8DqQ==?= =?utf-16?b?//6pAw==?=\r\n\r\n')
mails.append('Subject: =?utf-16?b?//6pAw==?= x =?UTF-16?b?//6pAw==?=\r\n\r\n')
with open(sys.argv[1], 'w') as out:
    for mail in mails:
        read = email.message_from_string(mail, policy=email.policy.default)['Subject']
        out.write(mail.encode().hex() + ' ' + str(read).encode().hex() + '\n')
)";
    const std::string table = TempFile("bom_subjects.txt", "");
    ASSERT_EQ(RunCommand("/usr/bin/python3 " + TempFile("bom_subjects.py", script) + " " + table), 0);
    std::ifstream in(table);
    std::string mailHex, subjectHex;
    size_t read = 0, same = 0;
    while (in >> mailHex >> subjectHex) {
        const std::string mail = FromHex(mailHex), subject = FromHex(subjectHex);
        ++read;
        const events::MailSubject ours = events::ReadMailSubject(mail);
        EXPECT_EQ(ours.text, subject) << mail;
        EXPECT_EQ(ours.text.find("\xEF\xBB\xBF"), std::string::npos) << mail;
        if (ours.text == subject) ++same;
    }
    EXPECT_EQ(read, 12u);
    EXPECT_EQ(same, read);
    // A letter split between two words, each with its mark, is read whole (python reads neither
    // half).
    EXPECT_EQ(events::ReadMailSubject("Subject: =?utf-16?b?//492A==?= =?utf-16?b?//6o3g==?=").text, "\U0001F6A8");
    EXPECT_EQ(events::ReadMailSubject("Subject: =?utf-16?b?/v/YPQ==?= =?utf-16?b?3qg=?=").text, "\U0001F6A8");
}

TEST(SmtpSession, OverlongSubjectIsNoSubject) {
    const std::string word = " =?utf-8?q?a?=";
    std::string folded = "Subject: Door 1";
    for (size_t unfolded = 7; unfolded <= events::kMaxSubjectField; unfolded += word.size()) folded += "\r\n" + word;
    // A header longer than the mail text kept, its subject cut after "Door 1" (the mail text
    // starts with the line end put before it at DATA).
    const std::string cut = "X-Pad: " + std::string(CSmtpSession::kMaxMessage - 26, 'p') +
                            "\r\nSubject: Door 1 of hall 2";
    // A header cut before its Subject field.
    const std::string cutBefore = "X-Pad: " + std::string(CSmtpSession::kMaxMessage, 'p') + "\r\nSubject: Door 1";
    for (const std::string& header : {folded, cut, cutBefore}) {
        CSmtpSession session;
        Mails mails;
        // The subject of an earlier mail of the session is not this mail's.
        Talk(session, {"MAIL FROM:<a>\r\n", "RCPT TO:<b>\r\n", "DATA\r\n", "Subject: Window\r\n.\r\n",
                       "MAIL FROM:<a>\r\n", "RCPT TO:<b>\r\n", "DATA\r\n", header + "\r\n\r\nx\r\n.\r\n", "QUIT\r\n"},
             nullptr, &mails);
        ASSERT_EQ(mails.size(), 2u);
        EXPECT_EQ(mails[0].subject, "Window");
        EXPECT_EQ(mails[1].subject, std::nullopt);
        EXPECT_NE(mails[1].note.find("longer than"), std::string::npos);
    }
}

namespace {

struct SmtpFixture : ::testing::Test {
    TestLog log;
    RecordingListener listener;
    std::unique_ptr<CSmtpWrapper> smtp;
    uint16_t port = 0;
    std::string mail;

    void SetUp() override {
        smtp = std::make_unique<CSmtpWrapper>(TestSettings(&log));
        ASSERT_EQ(smtp->AddEvent(&listener, SmtpDescription(3, "Door 1", "127.0.0.1"), nullptr), 3);
        ASSERT_EQ(smtp->AddEvent(&listener, SmtpDescription(4, "Window", "127.0.0.1"), nullptr), 4);
        port = smtp->ListeningPort(0);
        ASSERT_NE(port, 0);
        smtp->Start("");
        mail = TempFile("mail.txt", "From: camera <a@b>\r\nTo: c@d\r\nSubject: Door 1\r\n\r\nAlarm.\r\n");
    }
    int Curl(const std::string& extra = "") {
        return RunCommand("curl -s -S " + extra + " smtp://127.0.0.1:" + std::to_string(port) +
                   " --mail-from a@b --mail-rcpt c@d -T " + mail);
    }
};

}  // namespace

TEST_F(SmtpFixture, CurlMailRaisesTheEventOfItsSubject) {
    EXPECT_EQ(Curl(), 0);
    EXPECT_EQ(listener.WaitFor(1), std::vector<int32_t>{3});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(listener.Ids().size(), 1u);
    // Two events on one port share one server: the same port raises the other subject too.
    mail = TempFile("mail4.txt", "Subject: Window\r\n\r\nx\r\n");
    EXPECT_EQ(Curl(), 0);
    EXPECT_EQ(listener.WaitFor(2), (std::vector<int32_t>{3, 4}));
}

TEST_F(SmtpFixture, PythonSmtplibWithLowerCaseCommandsRaisesTheEvent) {
    const std::string script = "import smtplib,sys\n"
                               "s=smtplib.SMTP('127.0.0.1'," + std::to_string(port) + ",timeout=10)\n"
                               "s.sendmail('a@b',['c@d'],'Subject: Window\\r\\n\\r\\nx\\r\\n')\n"
                               "s.quit()\n";
    const std::string file = TempFile("smtplib.py", script);
    EXPECT_EQ(RunCommand("/usr/bin/python3 " + file), 0);
    EXPECT_EQ(listener.WaitFor(1), std::vector<int32_t>{4});
}

TEST_F(SmtpFixture, SubjectMustMatchExactlyAndComeFromTheDevice) {
    mail = TempFile("mail2.txt", "Subject: door 1\r\n\r\nx\r\n");
    EXPECT_EQ(Curl(), 0);
    // Said in the log before the mail's 250, as the alert socket says a text that names no event.
    EXPECT_TRUE(log.Contains("the subject \"door 1\" of a mail from 127.0.0.1 names no event"));
    mail = TempFile("mail3.txt", "Subject: Window\r\n\r\nx\r\n");
    EXPECT_NE(Curl("--interface 127.0.0.2"), 0);  // refused when it connects
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(listener.Ids().empty());
    EXPECT_TRUE(log.Contains("127.0.0.2"));
    EXPECT_EQ(Curl(), 0);
    EXPECT_EQ(listener.WaitFor(1), std::vector<int32_t>{4});
}

TEST_F(SmtpFixture, OnlyTheSubjectFieldCounts) {
    // "Subject:" in another field, in the body, in a mail without a header: no alarm.
    for (const char* text : {"From: a@b\r\nX-Original-Subject: Door 1\r\nComments: Subject: Door 1\r\n\r\n"
                             "Subject: Door 1\r\n",
                             "Alarm.\r\nSubject: Door 1\r\n"}) {
        mail = TempFile("elsewhere.txt", text);
        EXPECT_EQ(Curl(), 0);
    }
    // The field itself, in any letter case, folded.
    mail = TempFile("folded.txt", "From: a@b\r\nSUBJECT:\r\n Window\r\n\r\nSubject: Door 1\r\n");
    EXPECT_EQ(Curl(), 0);
    EXPECT_EQ(listener.WaitFor(1), std::vector<int32_t>{4});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(listener.Ids(), std::vector<int32_t>{4});
}

// Names in Events.ini written on Windows hold its code page; devices send a subject raw in either
// code page. The same letters raise the event, equal bytes still do, other letters do not.
TEST_F(SmtpFixture, WindowsWrittenNamesAndSubjectsMatchAsTexts) {
    ASSERT_EQ(smtp->AddEvent(&listener, SmtpDescription(5, "Caf\xE9", "127.0.0.1"), nullptr), 5);
    ASSERT_EQ(smtp->AddEvent(&listener, SmtpDescription(6, "Gr\u00fc\u00dfe", "127.0.0.1"), nullptr), 6);
    const struct {
        const char* subject;
        int32_t id;
    } cases[] = {
        {"Caf\xE9", 5}, {"Caf\u00e9", 5}, {"=?windows-1252?q?Caf=E9?=", 5}, {"Gr\xFC\xDF" "e", 6},
        {"Cafe", 0}, {"Gr\xFC\xDF", 0},
    };
    std::vector<int32_t> expected;
    for (const auto& c : cases) {
        mail = TempFile("cp1252.txt", std::string("Subject: ") + c.subject + "\r\n\r\nx\r\n");
        EXPECT_EQ(Curl(), 0) << c.subject;
        if (c.id) expected.push_back(c.id);
        EXPECT_EQ(listener.WaitFor(expected.size()), expected) << c.subject;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(listener.Ids(), expected);
}

// The "250" after a mail's data is the receiver taking that mail: its alarm is raised then, once,
// whatever the client does next, and the command word is the first word of a line however the
// client writes its lines.
TEST_F(SmtpFixture, EachAcceptedMailRaisesItsEventWhenAccepted) {
    const std::string mail3 = "DATA\r\nSubject: Door 1\r\n\r\nAlarm.\r\n.\r\n";
    const std::string mail4 = "DATA\r\nSubject: Window\r\n\r\nAlarm.\r\n.\r\n";
    const std::string from = "MAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\n";
    const std::string door = "DATA\r\nSubject: Door 1\r\n\r\nAlarm.";  // without its end
    const struct Case {
        const char* what;
        std::string session;       // sent at once after the greeting
        std::vector<int> replies;  // its replies, read before the events are awaited
        std::vector<int32_t> ids;
        bool close;                // closed before the events are awaited, else held open
        std::string after;         // sent once the events came; raises nothing more
    } cases[] = {
        {"two mails, one connection, a late QUIT", "EHLO x\r\n" + from + mail3 + from + mail4,
         {kEhlo, 250, 250, 354, 250, 250, 250, 354, 250}, {3, 4}, false, "QUIT\r\n"},
        {"RSET after the mail", "HELO x\r\n" + from + mail3 + "RSET\r\n", {250, 250, 250, 354, 250, 250}, {3},
         false, "QUIT\r\n"},
        {"closed without QUIT", "HELO x\r\n" + from + mail4, {250, 250, 250, 354, 250}, {4}, true, ""},
        {"held open without QUIT", "HELO x\r\n" + from + mail3, {250, 250, 250, 354, 250}, {3}, false, ""},
        {"a command word inside the address",
         "HELO x\r\nMAIL FROM:<gate-helo@example.org>\r\nRCPT TO:<data-quit@rset.example>\r\n" + mail3,
         {250, 250, 250, 354, 250}, {3}, false, "QUIT\r\n"},
        {"the null sender, words in any case", "ehlo x\r\nMail From:<>\r\nrcpt to:<c@d>\r\n" + mail3,
         {kEhlo, 250, 250, 354, 250}, {3}, false, "quit\r\n"},
        {"a sender and recipients without brackets",
         "EHLO x\r\nMAIL FROM: a@b\r\nRCPT TO: c@d\r\nRCPT TO:e@f\r\n" + mail4, {kEhlo, 250, 250, 250, 354, 250}, {4},
         false, "QUIT\r\n"},
        // Only CR LF . CR LF ends a mail whose lines end in CR LF: a "." line of mixed line ends
        // is text, so the second mail inside the first is never read as commands.
        {"LF . LF inside a mail", "HELO x\r\n" + from + door + "\n.\n" + from + mail4,
         {250, 250, 250, 354, 250}, {3}, false, "QUIT\r\n"},
        {"LF . CR LF inside a mail", "HELO x\r\n" + from + door + "\n.\r\n" + from + mail4,
         {250, 250, 250, 354, 250}, {3}, false, "QUIT\r\n"},
        {"CR LF . LF inside a mail", "HELO x\r\n" + from + door + "\r\n.\n" + from + mail4,
         {250, 250, 250, 354, 250}, {3}, false, "QUIT\r\n"},
        {"lines ending in LF alone",
         "HELO x\nMAIL FROM:<a@b>\nRCPT TO:<c@d>\nDATA\nSubject: Window\n\nAlarm.\n.\nNOOP\n",
         {250, 250, 250, 354, 250, 250}, {4}, false, "QUIT\n"},
    };
    size_t raised = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vg::Socket s = Connect(port);
        ASSERT_EQ(ReadReply(s), CSmtpSession::ReplyText(220));
        ASSERT_TRUE(s.SendAll(c.session, 1000));
        for (int code : c.replies) EXPECT_EQ(ReadSmtpReply(s), Reply(code));
        if (c.close) s.Close();
        // Raised before the "250" went out, so already there when it came, and long before the
        // connection's 30 s limit.
        const std::vector<int32_t> ids = listener.Ids();
        EXPECT_EQ(std::vector<int32_t>(ids.begin() + long(raised), ids.end()), c.ids);
        if (!c.after.empty()) {
            ASSERT_TRUE(s.SendAll(c.after, 1000));
            ReadAll(s);
        }
        s.Close();
        // Nothing is raised twice: not at QUIT, not at the close.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::vector<int32_t> all = listener.Ids();
        EXPECT_EQ(all.size(), ids.size());
        raised = all.size();
    }
}

// Mail programs send one mail to several addresses and declare its size, as the EHLO reply offers.
TEST_F(SmtpFixture, SeveralRecipientsAndTheSizeLimitWithRealClients) {
    EXPECT_EQ(Curl("--mail-rcpt e@f"), 0);
    EXPECT_EQ(listener.WaitFor(1), std::vector<int32_t>{3});
    EXPECT_EQ(RunCommand("msmtp --file=/dev/null --host=127.0.0.1 --port=" + std::to_string(port) +
                         " --auth=off --tls=off --from=a@b c@d e@f < " + mail),
              0);
    EXPECT_EQ(listener.WaitFor(2), (std::vector<int32_t>{3, 3}));
    // smtplib: the 101st recipient is refused and the mail goes to the others; a mail declared
    // larger than the limit is refused at its MAIL FROM.
    const std::string script = "import smtplib,sys\n"
                               "s=smtplib.SMTP('127.0.0.1'," + std::to_string(port) + ",timeout=10)\n"
                               "refused=s.sendmail('a@b',['r%d@x' % i for i in range(101)],\n"
                               "                   'Subject: Window\\r\\n\\r\\nx\\r\\n')\n"
                               "print(sorted(refused.items()))\n"
                               "try:\n"
                               "    s.sendmail('a@b',['c@d'],'Subject: Door 1\\r\\n\\r\\n'+'x'*" +
                               std::to_string(CSmtpSession::kMaxMailSize) + ")\n"
                               "except smtplib.SMTPSenderRefused as e:\n"
                               "    print(e.smtp_code)\n"
                               "s.quit()\n";
    const std::string out = TempFile("smtplib_out.txt", "");
    EXPECT_EQ(RunCommand("/usr/bin/python3 " + TempFile("smtplib_limits.py", script) + " > " + out, 30), 0);
    std::ifstream in(out);
    const std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(printed, "[('r100@x', (452, b'Too many recipients'))]\n552\n");
    EXPECT_EQ(listener.WaitFor(3), (std::vector<int32_t>{3, 3, 4}));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(listener.Ids().size(), 3u);
    EXPECT_TRUE(log.Contains("was refused: the limit is"));
}

TEST_F(SmtpFixture, MailIsRaisedWhenTheClientResetsBeforeItsReplies) {
    // A device that sends its whole session and resets at once: the mail was received whole, so
    // its alarm counts although the replies cannot be delivered any more.
    const int rounds = 20;
    for (int i = 0; i < rounds; ++i) {
        vg::Socket s = Connect(port);
        ASSERT_EQ(ReadReply(s), CSmtpSession::ReplyText(220));
        ASSERT_TRUE(s.SendAll(
            std::string("HELO x\r\nMAIL FROM:<a>\r\nRCPT TO:<b>\r\nDATA\r\nSubject: Door 1\r\n.\r\nQUIT\r\n"), 1000));
        linger reset{1, 0};
        ::setsockopt(s.Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
        s.Close();
        ASSERT_EQ(listener.WaitFor(size_t(i + 1), 2000).size(), size_t(i + 1)) << "alarm " << i + 1 << " lost";
    }
}

TEST_F(SmtpFixture, RefusedEventLeavesItsDeviceUnallowed) {
    // The event of 127.0.0.2 cannot be registered (its port is taken); its device must not be
    // able to raise the event of the same subject that another device registered.
    vg::Socket busy;
    ASSERT_TRUE(busy.Listen("127.0.0.1", 0));
    const std::string refused = "EVENTID=7;EVENTTYPE=8;SMTPPORT=" + std::to_string(busy.LocalPort()) +
                                ";SUBJECT=Door 1;IPADDRESS=127.0.0.2";
    EXPECT_EQ(smtp->AddEvent(&listener, refused, nullptr), 0);
    EXPECT_NE(Curl("--interface 127.0.0.2"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(listener.Ids().empty());
    EXPECT_TRUE(log.Contains("127.0.0.2"));
}

// Six subjects in turn, each sent by smtplib and then by a session written by hand: twelve
// connections one after the other, each opened as soon as the last one's "221" came, with the
// receiver's own limit of four connections an address. None is refused, every mail raises.
TEST(SmtpReceiver, SixSubjectsInTwelveConnectionsOneAfterTheOther) {
    RecordingListener listener;
    CSmtpWrapper smtp(TestSettings());
    std::string subjects;
    for (int i = 1; i <= 6; ++i) {
        ASSERT_EQ(smtp.AddEvent(&listener, SmtpDescription(i, "Zone " + std::to_string(i), "127.0.0.1"), nullptr), i);
        subjects += " 'Zone " + std::to_string(i) + "'";
    }
    smtp.Start("");
    EXPECT_EQ(RunCommand("/usr/bin/python3 " RECEIVER_PEER " subjects " + std::to_string(smtp.ListeningPort(0)) + subjects,
                         60),
              0);
    std::vector<int32_t> ids = listener.WaitFor(12, 10000);
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}));
}

TEST(SmtpReceiver, RegistrationLimitsAndStop) {
    auto settings = TestSettings();
    settings.maxConnections = 2;
    // Long enough for the held ones to be used and the waiting one to get its place on a loaded
    // machine; short enough to see the silent ones end.
    settings.silenceLimitMs = 1500;
    CSmtpWrapper smtp(settings);
    RecordingListener listener;
    EXPECT_EQ(smtp.AddEvent(&listener, SmtpDescription(1, "x", ""), nullptr), 0);  // no device named
    ASSERT_EQ(smtp.AddEvent(&listener, SmtpDescription(2, "x", "127.0.0.1"), nullptr), 2);
    ASSERT_EQ(smtp.AddEvent(&listener, SmtpDescription(3, "x", "127.0.0.1"), nullptr), 3);
    EXPECT_EQ(smtp.FindEvent("x"), 2);
    const uint16_t port = smtp.ListeningPort(0);
    std::vector<vg::Socket> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(Connect(port));
        EXPECT_EQ(ReadReply(held.back()), CSmtpSession::ReplyText(220));
    }
    // One over the limit waits for a place without a greeting, and is greeted once a held one
    // has ended its exchange.
    vg::Socket extra = Connect(port);
    EXPECT_EQ(ReadAll(extra, 200), "");
    ASSERT_TRUE(held[0].SendAll("QUIT\r\n", 1000));
    EXPECT_EQ(ReadReply(held[0]), CSmtpSession::ReplyText(221));
    EXPECT_EQ(ReadReply(extra), CSmtpSession::ReplyText(220));
    held[0] = std::move(extra);
    // The silent ones end at the silence limit.
    const int64_t t0 = vg::MonotonicMs();
    for (auto& s : held) EXPECT_EQ(ReadAll(s, 5000), "");
    EXPECT_LT(vg::MonotonicMs() - t0, 3500);
    held.clear();
    held.push_back(Connect(port));
    ReadReply(held.back());
    const int64_t t1 = vg::MonotonicMs();
    smtp.Stop();
    EXPECT_LT(vg::MonotonicMs() - t1, 1000);
    EXPECT_EQ(smtp.Server(0)->Threads(), 0u);
    std::ostringstream dump;
    smtp.Dump(dump);
    EXPECT_EQ(dump.str(), "SMTP EventGenerator\n   2   x\n");
}

// Alarm names as mail programs send them: python's email package writes every name five ways
// (alarm_mail_peer.py: encoded words of B and Q, UTF-8, national charsets and UTF-16, lines folded
// at 78 letters), smtplib sends the five on one connection, and each of those mails raises the
// event of that name, also of a name written on Windows in its code page.
TEST(SmtpReceiver, EncodedAndFoldedSubjectsRaiseTheirEvents) {
    auto times = [](const std::string& letters, int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += letters;
        return text;
    };
    const std::vector<std::string> names = {
        "\u03a9\u03bc\u03ad\u03b3\u03b1",  // Greek
        "\u65e5\u672c",                      // Japanese
        "\U0001F6A8",                         // an emoji
        "T\u00fcr 3 \u2013 \u03a9 \U0001F6A8", times("A", 80), times("Alarm at gate ", 9) + "Alarm",
        times("\u03a9", 254), times("\u8a9e", 254), times("\U0001F6A8", 254), times("a", 254),
        "Caf\u00e9 \u2013 T\u00fcr"};
    // How each name stands in Events.ini, where that differs from the UTF-8 the peer is given.
    const std::map<std::string, std::string> writtenOnWindows = {{"Caf\u00e9 \u2013 T\u00fcr", "Caf\xE9 \x96 T\xFCr"}};
    TestLog log;
    RecordingListener listener;
    auto settings = TestSettings(&log);
    settings.maxConnectionsPerAddress = 20;  // one session a mail, one after the other
    CSmtpWrapper smtp(settings);
    std::string lines;
    for (size_t i = 0; i < names.size(); ++i) {
        const auto windows = writtenOnWindows.find(names[i]);
        const std::string& registered = windows == writtenOnWindows.end() ? names[i] : windows->second;
        ASSERT_EQ(smtp.AddEvent(&listener, SmtpDescription(int(10 + i), registered, "127.0.0.1"), nullptr), int(10 + i));
        lines += (i ? "\n" : "") + names[i];
    }
    smtp.Start("");
    const std::string file = TempFile("names.txt", lines);
    EXPECT_EQ(RunCommand("/usr/bin/python3 " ALARM_MAIL_PEER " " + std::to_string(smtp.ListeningPort(0)) + " " + file,
                         60),
              0);
    const size_t ways = 5;
    std::vector<int32_t> ids = listener.WaitFor(names.size() * ways, 10000);
    std::sort(ids.begin(), ids.end());
    std::vector<int32_t> expected;
    for (size_t i = 0; i < names.size(); ++i) expected.insert(expected.end(), ways, int32_t(10 + i));
    EXPECT_EQ(ids, expected);
}
