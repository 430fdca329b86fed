// The e-mail, mail-server and SMS dialogs against a real SMTP server (aiosmtpd), a local
// "sendmail" and a scripted modem on a socat pty pair.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/mail/Mailer.h"
#include "common/mail/tests/PhoneNumberCases.h"
#include "steward/alerts/AlertPanels.h"
#include "steward/options/tests/StewardTestUi.h"

namespace steward::test {
namespace {

namespace fs = std::filesystem;

// Forks and runs argv[0] with execv, which does no PATH search, so every caller passes an absolute
// program path such as /usr/bin/python3. A child whose exec fails leaves with 127. A failed fork
// returns -1, which Stop treats as nothing to stop.
pid_t Spawn(std::vector<std::string> args) {
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        // args is taken by value, so data() hands execv mutable buffers that this call owns for as
        // long as the child needs them.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Sends SIGTERM and then reaps the child with waitpid, so the SMTP port or pty it held is gone
// before the test goes on. Setting pid to -1 makes a second Stop, such as TearDown after a test
// already stopped the server, return at once. A pid of 0 or below, meaning never started or a
// failed fork, is skipped.
void Stop(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// Polls every 10 ms and runs the event loop between polls, so signals such as testFinished can
// reach the window thread and set the flag being waited on. done() is asked once more after the
// loop, so a condition met right at the deadline still counts. The default wait is 20 s.
bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// A private per-user store and folder for each test.
class AlertTest : public ::testing::Test {
protected:
    // The folder name joins the process id and the test name, so parallel runs and different tests
    // never share a store. remove_all clears what an earlier run with the same pid left.
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / ("alerts_" + std::to_string(::getpid()) + "_" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "home");
        // Set before the store is opened on the next line, so the per-user store of each test
        // lives under its own home folder.
        setenv("XDG_CONFIG_HOME", (dir / "home").c_str(), 1);
        profile = std::make_unique<vg::UserProfile>(vg::config::OpenUserProfile());
        // The panels look for mailtest.jpg in programFolder, so the attachment test writes its
        // picture into dir.
        peers.programFolder = dir.string();
        vg::CMailer::SetTempFolder(dir.string());
    }
    // Undoes both global settings, so a later test in the same process does not inherit this
    // test's temp folder or config home.
    void TearDown() override {
        vg::CMailer::SetTempFolder("");
        unsetenv("XDG_CONFIG_HOME");
    }
    fs::path dir;
    std::unique_ptr<vg::UserProfile> profile;
    AlertPeers peers;
};

TEST(AlertTables, TestMailStatusesAndTheSmsFilter) {
    // Statuses missing from the message table (-5, -6, -17, -99) all fall to 285, the message for
    // any other status. The rest map one to one.
    const std::pair<int, unsigned> rows[] = {{0, 268},   {-1, 269},  {-4, 272},  {-5, 285},  {-6, 285},
                                             {-7, 275},  {-16, 284}, {-17, 285}, {-18, 286}, {-99, 285}};
    for (auto [status, id] : rows) EXPECT_EQ(TestMailMessage(status), id) << status;
    QString text = "Alarm, gate-1.";
    // Every character of "Alarm, gate-1." is in the allowed set, so the filter reports no change
    // and leaves the text as it was.
    EXPECT_FALSE(FilterSmsText(text));
    text = QString::fromUtf8("Tür auf!\"x;");
    // 'ü', '!', '"' and ';' are each outside the set, and each becomes one '.', giving "T.r
    // auf..x.".
    EXPECT_TRUE(FilterSmsText(text));
    EXPECT_EQ(text, "T.r auf..x.");
    text = QString::fromUtf8("Gate \xf0\x9f\x9a\xa8 \xe6\x97\xa5");  // a letter of two UTF-16 units is one
    // Both letters after "Gate " are replaced. The first is two UTF-16 units yet yields a single
    // '.', so the result has one dot per letter, not one per unit.
    EXPECT_TRUE(FilterSmsText(text));
    EXPECT_EQ(text, "Gate . .");
}

TEST_F(AlertTest, ServerDialogChecksAndStoresItsSixValues) {
    UiScript ui;
    struct Case {
        bool smtp, auth;
        const char *sender, *server, *user, *pass;
        unsigned message;
    } cases[] = {
        {true, true, "cam@x", "mail.x", "u", "", 261},
        {true, true, "cam@x", "", "", "", 260},  // empty server: 260 even with incomplete log-on
        {true, false, "", "mail.x", "", "", 260},
        {false, false, "", "", "", "", 0},  // the local mail system needs nothing
        {true, true, "cam@x", "mail.x", "u", "p w", 0},
    };
    for (const Case& c : cases) {
        ui.messages.clear();
        CSmtpServerDlg dlg(*profile);
        // 1164 picks the built-in SMTP client and 1163 the local mail system; both are radio
        // buttons, so clicking one clears the other.
        Find<QRadioButton>(dlg, c.smtp ? 1164 : 1163)->click();
        // click() toggles the box, so it is only clicked when its state differs from the one the
        // case wants.
        if (Find<QCheckBox>(dlg, 1171)->isChecked() != c.auth) Find<QCheckBox>(dlg, 1171)->click();
        // The password field is enabled only with both SMTP and log-on, and the server field with
        // SMTP alone. These checks catch ApplyEnabling not running after the clicks.
        EXPECT_EQ(Find<QLineEdit>(dlg, 1029)->isEnabled(), c.smtp && c.auth);
        EXPECT_EQ(Find<QLineEdit>(dlg, 1169)->isEnabled(), c.smtp);
        Find<QLineEdit>(dlg, 1167)->setText(c.sender);
        Find<QLineEdit>(dlg, 1169)->setText(c.server);
        Find<QLineEdit>(dlg, 1170)->setText(c.user);
        Find<QLineEdit>(dlg, 1029)->setText(c.pass);
        dlg.accept();
        // A refused OK must show exactly one message and leave the dialog not accepted. continue
        // skips the store check, since nothing may have been written.
        if (c.message) {
            EXPECT_EQ(ui.messages, (std::vector<unsigned>{c.message})) << c.sender << "/" << c.server;
            EXPECT_NE(dlg.result(), QDialog::Accepted);
            continue;
        }
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        const auto m = vg::config::ReadMailSettings(*profile);
        // All six values are compared at once. The password "p w" shows that a blank inside is
        // stored as typed.
        EXPECT_EQ(std::tie(m.UseSMTP, m.SMTPAuth, m.SMTPSender, m.SMTPServer, m.SMTPUser, m.SMTPPass),
                  std::make_tuple(c.smtp ? 1 : 0, c.auth ? 1 : 0, std::string(c.sender), std::string(c.server),
                                  std::string(c.user), std::string(c.pass)));
        StewardDialog::SaveShot(&dlg, "smtp_server_208");
    }
}

TEST_F(AlertTest, EmailPanelShowsOnlyOneAsOnKeepsDelaysNonNegativeAndNeedsItsTexts) {
    UiScript ui;
    // A stored Enabled of 2 shows as off, because only 1 counts as on. That is also why the
    // recipient field starts disabled.
    profile->WriteInt("Mail", "Enabled", 2);
    CEmailAlertPanel panel(*profile, peers);
    EXPECT_FALSE(Find<QCheckBox>(panel, 1046)->isChecked());
    EXPECT_FALSE(Find<QLineEdit>(panel, 1039)->isEnabled());
    Find<QCheckBox>(panel, 1046)->click();
    EXPECT_TRUE(Find<QLineEdit>(panel, 1039)->isEnabled());
    // The delay field turns a negative entry into 0 as soon as it is typed.
    Find<QLineEdit>(panel, 1044)->setText("-5");
    EXPECT_EQ(Find<QLineEdit>(panel, 1044)->text(), "0");
    // The recorder waits Delay minutes between two alerts of a camera: the label must say so.
    EXPECT_EQ(Find<QLabel>(panel, 1051)->text(), "Delay (minutes):");
    Find<QLineEdit>(panel, 1039)->setText("guard@example.org");
    Find<QLineEdit>(panel, 1014)->setText("Alarm");
    // The message text is still empty, so OK shows 259 as an Ok-kind hint and stores nothing.
    panel.accept();
    EXPECT_EQ(ui.messages, (std::vector<unsigned>{259}));
    EXPECT_EQ(ui.LastKind(), vg::MessageButtons::Ok) << "a hint what to enter is no error";
    Find<QLineEdit>(panel, 1040)->setText("Gate opened");
    Find<QLineEdit>(panel, 1044)->setText("30");
    panel.accept();
    const auto m = vg::config::ReadMailSettings(*profile);
    // The second OK stores Enabled as 1, the delay of 30, and the texts as typed.
    EXPECT_EQ(std::tie(m.Enabled, m.Delay, m.Recipients, m.Message), std::make_tuple(1, 30, std::string("guard@example.org"), std::string("Gate opened")));
    StewardDialog::SaveShot(&panel, "email_151");
}

// Long texts in every script: the e-mail panel shows what the reader gives back (255 letters) whole,
// takes no more by typing, and OK stores every value as it was; a "#" line of the store stays.
// The SMS panel shows a longer hand-edited text whole, letters its filter would replace included,
// and OK leaves it as it was.
TEST_F(AlertTest, LongTextsInEveryScriptGoThroughThePanelsUnchanged) {
    UiScript ui;
    // The letters take one to four UTF-8 bytes, and the last is two UTF-16 units, so a limit
    // counted in bytes or in units would cut some of them.
    for (const char* letter : {"a", "\xc3\xa9", "\xce\xa9", "\xe6\x97\xa5", "\xf0\x9f\x9a\xa8"}) {
        const QString l = QString::fromUtf8(letter);
        const std::string full = ToStd(l.repeated(255));
        ASSERT_TRUE(profile->WriteInt("Mail", "Enabled", 1));
        for (const char* key : {"Recipients", "Subject", "Message"}) ASSERT_TRUE(profile->WriteString("Mail", key, full));
        // Appends a hand-written SMS section with CRLF endings and a "#" line. The check after
        // both panels have written the store proves that line survives.
        std::ofstream(profile->Path(), std::ios::app) << "[SMS]\r\n# set by hand\r\nRecipient=+49 176 1234567\r\n";
        const std::string longSms = ToStd(l.repeated(150));  // letters the filter would replace, too
        ASSERT_TRUE(profile->WriteString("SMS", "Message", longSms));
        {
            CEmailAlertPanel panel(*profile, peers);
            for (int id : {1039, 1014, 1040}) EXPECT_EQ(Find<QLineEdit>(panel, id)->text(), l.repeated(255)) << letter;
            // The field already holds 255 letters, so inserting one more changes nothing.
            Find<QLineEdit>(panel, 1040)->insert(l);  // a full field takes no more
            EXPECT_EQ(Find<QLineEdit>(panel, 1040)->text(), l.repeated(255));
            Find<QLineEdit>(panel, 1014)->clear();
            // The subject is cleared, then 300 letters are pasted; only 255 fit, so what is stored
            // still equals full.
            Find<QLineEdit>(panel, 1014)->insert(l.repeated(300));  // a paste keeps what fits
            panel.accept();
            ASSERT_EQ(panel.result(), QDialog::Accepted);
        }
        const vg::config::MailSettings m = vg::config::ReadMailSettings(*profile);
        EXPECT_EQ(std::tie(m.Recipients, m.Subject, m.Message), std::tie(full, full, full)) << letter;
        {
            CSmsAlertPanel panel(*profile, peers);
            EXPECT_EQ(ToStd(Find<QLineEdit>(panel, 1040)->text()), longSms);
            // 150 letters exceed the SMS limit, so the counter shows 0 left and not a negative
            // number.
            EXPECT_TRUE(Find<QLabel>(panel, 1142)->text().startsWith("0 ")) << Find<QLabel>(panel, 1142)->text().toStdString();
            panel.accept();
        }
        EXPECT_EQ(vg::config::ReadSmsSettings(*profile).Message, longSms);
        std::ifstream in(profile->Path());
        const std::string stored((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(stored.find("[SMS]\r\n# set by hand\r\n"), std::string::npos) << stored;
        // Removing the store lets the next letter start from an empty one.
        fs::remove(profile->Path());
    }
}

// Every text of the three dialogs edited by hand to 400 letters, more than the readers give back
// (255): opening a dialog and pressing OK stores each as it was, in every script; a text the
// administrator changes is stored as changed beside them.
TEST_F(AlertTest, HandEditedTextsLongerThanTheReadersTakeStayAsTheyWereUntilChanged) {
    UiScript ui;
    enum Dialog { kServer, kEmail, kSms };
    const struct {
        Dialog dialog;
        const char *section, *key;
        int id;
    } fields[] = {
        {kServer, "Mail", "SMTPSender", 1167}, {kServer, "Mail", "SMTPServer", 1169},
        {kServer, "Mail", "SMTPUser", 1170},   {kServer, "Mail", "SMTPPass", 1029},
        {kEmail, "Mail", "Recipients", 1039},  {kEmail, "Mail", "Subject", 1014},
        {kEmail, "Mail", "Message", 1040},     {kSms, "SMS", "Recipient", 1014},
        {kSms, "SMS", "SMS-Central", 1054},    {kSms, "SMS", "Message", 1040},
        {kSms, "SMS", "SIM PIN", 1062},        {kSms, "SMS", "SIM PUK", 1063},
    };
    // Reads the raw file through ProfileFile instead of the readers, which stop at 255 letters. A
    // missing key reads as "(none)", so it is not mistaken for an empty value.
    auto stored = [&](const char* section, const char* key) {
        return std::string(vg::ProfileFile::Load(profile->Path()).Find(section, key).value_or("(none)"));
    };
    // Builds one dialog, lets the case edit it, presses OK and requires acceptance. The dialog is
    // destroyed when the lambda returns, so each run starts from what is on disk.
    auto run = [&](Dialog which, const std::function<void(StewardDialog&)>& edit) {
        std::unique_ptr<StewardDialog> dlg;
        if (which == kServer) dlg = std::make_unique<CSmtpServerDlg>(*profile);
        if (which == kEmail) dlg = std::make_unique<CEmailAlertPanel>(*profile, peers);
        if (which == kSms) dlg = std::make_unique<CSmsAlertPanel>(*profile, peers);
        edit(*dlg);
        dlg->accept();
        EXPECT_EQ(dlg->result(), QDialog::Accepted) << which;
    };
    for (const char* letter : {"a", "\xce\xa9", "\xf0\x9f\x9a\xa8"}) {
        const QString l = QString::fromUtf8(letter);
        const std::string full = ToStd(l.repeated(400));
        for (const auto& f : fields) ASSERT_TRUE(profile->WriteString(f.section, f.key, full));
        for (Dialog which : {kServer, kEmail, kSms})
            run(which, [&](StewardDialog& d) {
                for (const auto& f : fields) {
                    if (f.dialog != which) continue;
                    EXPECT_EQ(ToStd(Find<QLineEdit>(d, f.id)->text()), full) << f.key;
                }
                // A text kept longer than the SMS limit leaves no room, and says so without a sign.
                if (which == kSms) {
                    EXPECT_TRUE(Find<QLabel>(d, 1142)->text().startsWith("0 ")) << ToStd(Find<QLabel>(d, 1142)->text());
                }
            });
        // No dialog had a change, so all twelve 400-letter values must still be on disk whole, not
        // cut to what the readers took.
        for (const auto& f : fields) EXPECT_EQ(stored(f.section, f.key), full) << f.key << " " << letter;
        // The administrator shortens the subject and types a letter at the end of the message:
        // the subject changes; the message, at its limit already, takes nothing more.
        run(kEmail, [&](StewardDialog& d) {
            // Only the subject really changes. The message is at its limit, so the letter typed at
            // its end is refused and the stored text stays full.
            Find<QLineEdit>(d, 1014)->setText(l.repeated(3));
            Find<QLineEdit>(d, 1040)->end(false);
            Find<QLineEdit>(d, 1040)->insert(l);
        });
        EXPECT_EQ(stored("Mail", "Subject"), ToStd(l.repeated(3)));
        EXPECT_EQ(stored("Mail", "Message"), full);
        fs::remove(profile->Path());
    }
}

// Texts written on Windows hold Windows-1252 bytes: every field of the three dialogs shows their
// letters, and OK without a change leaves the store byte for byte as it was; a field the
// administrator changes is stored as UTF-8 beside the others, which stay as they were read.
TEST_F(AlertTest, TextsWrittenInWindows1252ShowTheirLettersAndStayAsReadUntilChanged) {
    UiScript ui;
    const char* keys[][2] = {{"Mail", "SMTPSender"}, {"Mail", "SMTPServer"}, {"Mail", "SMTPUser"},
                             {"Mail", "SMTPPass"},   {"Mail", "Recipients"}, {"Mail", "Subject"},
                             {"Mail", "Message"},    {"SMS", "Recipient"},   {"SMS", "SMS-Central"},
                             {"SMS", "Message"},     {"SMS", "SIM PIN"},     {"SMS", "SIM PUK"}};
    // Every value the dialogs write is there, so an OK that changes nothing writes nothing.
    std::string store;
    for (const char* section : {"Mail", "SMS"}) {
        store += std::string("[") + section + "]\r\n";
        store += std::string(section) == "Mail" ? "UseSMTP=1\r\nSMTPAuth=1\r\nEnabled=1\r\nDelay=2\r\nAttachImage=0\r\n"
                                                : "Enabled=1\r\nCOMPort=COM1\r\nDelay=3\r\n";
        for (const auto& k : keys)
            if (std::string(k[0]) == section) store += std::string(k[1]) + "=T\xfcr \xe9t\xe9 \x80\r\n";
    }
    // The store is written directly rather than through the profile, so its folder may not exist
    // yet.
    fs::create_directories(fs::path(profile->Path()).parent_path());
    // Written in binary so the Windows-1252 bytes and the CRLF endings reach the file exactly as
    // built.
    std::ofstream(profile->Path(), std::ios::binary) << store;
    // The letters the Windows-1252 bytes stand for, in UTF-8, as each field must show them.
    const QString shown = QString::fromUtf8("T\xc3\xbcr \xc3\xa9t\xc3\xa9 \xe2\x82\xac");
    auto read = [&] {
        std::ifstream in(profile->Path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    CSmtpServerDlg server(*profile);
    for (int id : {1167, 1169, 1170, 1029}) EXPECT_EQ(Find<QLineEdit>(server, id)->text(), shown) << id;
    CEmailAlertPanel email(*profile, peers);
    for (int id : {1039, 1014, 1040}) EXPECT_EQ(Find<QLineEdit>(email, id)->text(), shown) << id;
    CSmsAlertPanel sms(*profile, peers);
    for (int id : {1014, 1054, 1040, 1062, 1063}) EXPECT_EQ(Find<QLineEdit>(sms, id)->text(), shown) << id;
    StewardDialog::SaveShot(&sms, "sms_windows_1252");
    // OK on all three dialogs without a change. The next check requires the file to stay
    // identical, byte for byte, to what was written.
    for (StewardDialog* d : std::initializer_list<StewardDialog*>{&server, &email, &sms}) {
        d->accept();
        EXPECT_EQ(d->result(), QDialog::Accepted);
    }
    EXPECT_EQ(read(), store);

    // Only the subject changes. It is stored as UTF-8 with its "!", while the other e-mail texts
    // and the SMS section this panel does not own keep their Windows-1252 bytes.
    CEmailAlertPanel changed(*profile, peers);
    Find<QLineEdit>(changed, 1014)->setText(shown + "!");
    changed.accept();
    const vg::ProfileFile after = vg::ProfileFile::Load(profile->Path());
    EXPECT_EQ(after.Find("Mail", "Subject").value_or(""), "T\xc3\xbcr \xc3\xa9t\xc3\xa9 \xe2\x82\xac!");
    EXPECT_EQ(after.Find("Mail", "Message").value_or(""), "T\xfcr \xe9t\xe9 \x80");
    EXPECT_EQ(after.Find("SMS", "Message").value_or(""), "T\xfcr \xe9t\xe9 \x80");
}

TEST_F(AlertTest, TestMailReachesTheSmtpServerWithItsAttachmentOffTheWindowThread) {
    UiScript ui;
    const std::string portFile = (dir / "port").string();
    fs::create_directories(dir / "out");
    // The server script writes its port to portFile once it listens. It accepts the log-on
    // cam:s3cret and saves each mail it receives into dir/out.
    pid_t server = Spawn({"/usr/bin/python3", std::string(VIGIL_SOURCE_DIR) + "/common/mail/tests/smtp_server.py",
                          portFile, (dir / "out").string(), "cam:s3cret"});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(portFile); })) << "aiosmtpd did not start";
    int port = 0;
    std::ifstream(portFile) >> port;
    // Points the test mail at the port the server chose, in place of the "smtp" service.
    peers.smtpPort = static_cast<uint16_t>(port);
    // Written as mailtest.jpg in the program folder. With 1043 checked, the mail must carry it as
    // an image/jpeg part with a file name.
    const std::string jpeg = "\xFF\xD8\xFF\xE0 test picture \xFF\xD9";
    std::ofstream(dir / "mailtest.jpg", std::ios::binary) << jpeg;
    vg::config::MailSettings stored;
    stored.UseSMTP = 1;
    stored.SMTPAuth = 1;
    stored.SMTPSender = "recorder@example.org";
    stored.SMTPServer = "127.0.0.1";
    stored.SMTPUser = "cam";
    stored.SMTPPass = "s3cret";
    // Server settings are written straight to the store, so the panel reads an SMTP setup with
    // log-on when it opens.
    ASSERT_TRUE(vg::config::WriteMailServerSettings(*profile, stored, nullptr));

    CEmailAlertPanel panel(*profile, peers);
    Find<QCheckBox>(panel, 1046)->click();
    Find<QCheckBox>(panel, 1043)->setChecked(true);
    // The test mail sends what the fields hold now, even though none of these texts was saved.
    Find<QLineEdit>(panel, 1039)->setText("guard@example.org");  // unsaved texts are what is sent
    Find<QLineEdit>(panel, 1014)->setText("Test alarm");
    Find<QLineEdit>(panel, 1040)->setText("This is a test.");
    bool done = false;
    QObject::connect(&panel, &CEmailAlertPanel::testFinished, [&] { done = true; });
    Find<QPushButton>(panel, 1045)->click();
    // Right after the click the panel is testing and its button is disabled, so the send runs
    // while the window thread keeps going.
    EXPECT_TRUE(panel.Testing());
    EXPECT_FALSE(Find<QPushButton>(panel, 1045)->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return done; }));
    EXPECT_TRUE(ui.messages.empty()) << ui.messages[0];

    // The server numbers the mails it saves, so the first and only one so far is 1.json.
    std::ifstream in(dir / "out" / "1.json");
    ASSERT_TRUE(in.good());
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const QJsonObject mail = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
    EXPECT_EQ(mail["subject"].toString(), "Test alarm");
    EXPECT_TRUE(mail["authenticated"].toBool());
    EXPECT_EQ(mail["rcpt_tos"].toArray().at(0).toString(), "guard@example.org");
    bool attached = false;
    for (const auto& p : mail["parts"].toArray())
        if (p.toObject()["type"].toString() == "image/jpeg") attached = !p.toObject()["filename"].toString().isEmpty();
    EXPECT_TRUE(attached) << text;

    // A server that is gone: the status's message, the panel usable again.
    Stop(server);
    done = false;
    Find<QPushButton>(panel, 1045)->click();
    ASSERT_TRUE(WaitFor([&] { return done; }));
    ASSERT_EQ(ui.messages.size(), 1u);
    // The exact status of a refused connection is not pinned down, so any message in the test-mail
    // range 268..286 is accepted.
    EXPECT_GE(ui.messages[0], 268u);
    EXPECT_LE(ui.messages[0], 286u);
    EXPECT_EQ(ui.LastKind(), vg::MessageButtons::Error) << "a failed test mail is an error";
    // Once the failed test has finished, the button is enabled again, so the panel can be used
    // once more.
    EXPECT_TRUE(Find<QPushButton>(panel, 1045)->isEnabled());
}

TEST_F(AlertTest, TestMailThroughTheLocalMailSystem) {
    UiScript ui;
    const fs::path script = dir / "sendmail";
    // The script copies the mail it receives on stdin into handed.txt. chmod makes it executable,
    // so it can stand where sendmail would be.
    std::ofstream(script) << "#!/bin/sh\ncat > \"" << (dir / "handed.txt").string() << "\"\n";
    ::chmod(script.c_str(), 0700);
    peers.sendmail = script.string();
    // The store holds no UseSMTP, and a missing value means the local mail system.
    CEmailAlertPanel panel(*profile, peers);  // UseSMTP missing: the local mail system
    Find<QCheckBox>(panel, 1046)->click();
    Find<QLineEdit>(panel, 1039)->setText("guard@example.org");
    Find<QLineEdit>(panel, 1014)->setText("Local test");
    Find<QLineEdit>(panel, 1040)->setText("Body");
    bool done = false;
    QObject::connect(&panel, &CEmailAlertPanel::testFinished, [&] { done = true; });
    Find<QPushButton>(panel, 1045)->click();
    ASSERT_TRUE(WaitFor([&] { return done; }));
    EXPECT_TRUE(ui.messages.empty());
    std::ifstream in(dir / "handed.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("Subject: Local test"), std::string::npos) << text;

    // Without a local mail system: message 195.
    peers.sendmail = (dir / "missing").string();
    CEmailAlertPanel other(*profile, peers);
    QObject::connect(&other, &CEmailAlertPanel::testFinished, [&] { done = true; });
    done = false;
    Find<QCheckBox>(other, 1046)->click();
    Find<QPushButton>(other, 1045)->click();
    ASSERT_TRUE(WaitFor([&] { return done; }));
    EXPECT_EQ(ui.messages, (std::vector<unsigned>{195}));
    EXPECT_EQ(ui.LastKind(), vg::MessageButtons::Error);
}

class SmsTest : public AlertTest {
protected:
    void StartModem() {
        // socat links two ptys. The scripted modem talks on the "modem" end and the panel on the
        // "host" end.
        socat = Spawn({"/usr/bin/socat", "pty,raw,echo=0,link=" + (dir / "modem").string(),
                       "pty,raw,echo=0,link=" + (dir / "host").string()});
        ASSERT_TRUE(WaitFor([&] { return fs::exists(dir / "modem") && fs::exists(dir / "host"); }));
        // The scripted modem asks for a PIN, and its log file appears once it runs. Waiting for
        // that file keeps the test from writing to a modem that is not reading yet.
        script = Spawn({"/usr/bin/python3", std::string(VIGIL_SOURCE_DIR) + "/common/mail/tests/fake_modem.py",
                        (dir / "modem").string(), (dir / "log").string(), "PIN", "1"});
        ASSERT_TRUE(WaitFor([&] { return fs::exists(dir / "log"); })) << "the scripted modem did not start";
        const std::string host = (dir / "host").string();
        // Port 2 goes to the host pty, and every other port to a path that does not exist, so COM1
        // always fails.
        peers.modemPorts = [host](int n) { return n == 2 ? host : std::string("/nonexistent/tty"); };
    }
    void TearDown() override {
        // The script is stopped before socat, so it stops while its pty still exists.
        Stop(script);
        Stop(socat);
        AlertTest::TearDown();
    }
    std::string ModemLog() {
        std::ifstream in(dir / "log");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    pid_t socat = -1, script = -1;
};

TEST_F(SmsTest, OpeningThePanelLeavesTheModemAloneAndTheCounterFollowsTheFilter) {
    StartModem();
    UiScript ui;
    vg::config::SmsSettings s;
    s.Enabled = 1;
    s.COMPort = "COM2";
    ASSERT_TRUE(vg::config::WriteSmsSettings(*profile, s, nullptr));
    // The combo text comes from this stored COM2Device, not from the resolver set in StartModem,
    // which would name the host pty. COM1 has no stored device and shows /dev/ttyS0.
    profile->WriteString("SMS", "COM2Device", "/nonexistent/com2");
    CSmsAlertPanel panel(*profile, peers);
    EXPECT_TRUE(Find<QCheckBox>(panel, 1046)->isChecked());
    // The list shows the device behind each name; the stored value stays the bare name.
    EXPECT_EQ(Find<QComboBox>(panel, 1061)->currentText(), "COM2 (/nonexistent/com2)");
    EXPECT_EQ(Find<QComboBox>(panel, 1061)->itemText(0), "COM1 (/dev/ttyS0)");
    EXPECT_EQ(Find<QLabel>(panel, 1051)->text(), "Delay (minutes):");
    Find<QLineEdit>(panel, 1040)->setText("Gate opened!");  // 12 characters, then a 13th
    // setText already turned '!' into '.'. The inserted 'x' gives 13 characters, and the counter
    // shows 87 left.
    Find<QLineEdit>(panel, 1040)->insert("x");
    EXPECT_EQ(Find<QLineEdit>(panel, 1040)->text(), "Gate opened.x");
    EXPECT_TRUE(Find<QLabel>(panel, 1142)->text().contains("87"));
    Find<QLineEdit>(panel, 1044)->setText("-5");
    EXPECT_EQ(Find<QLineEdit>(panel, 1044)->text(), "0");
    // Gives a modem access time to show up in the log. An empty log proves that opening and
    // editing the panel sent nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ModemLog(), "");
    StewardDialog::SaveShot(&panel, "sms_152");
    panel.accept();
    EXPECT_EQ(vg::config::ReadSmsSettings(*profile).Message, "Gate opened.x");
    EXPECT_EQ(vg::config::ReadSmsSettings(*profile).COMPort, "COM2");
}

// A port name the list does not hold ("COM3", written by hand or on another machine) shows as the
// first port, the one the recorder takes for it, and is written back as read until another port
// is chosen.
TEST_F(SmsTest, APortNameTheListDoesNotHoldStaysAsReadUntilAPortIsChosen) {
    UiScript ui;
    // -1 leaves the combo alone, and OK writes back "COM3" as it was read. 1 picks the second
    // entry, and "COM2" is stored.
    for (const int choose : {-1, 1}) {
        ASSERT_TRUE(profile->WriteString("SMS", "COMPort", "COM3"));
        CSmsAlertPanel panel(*profile, peers);
        EXPECT_EQ(Find<QComboBox>(panel, 1061)->currentIndex(), 0);
        if (choose >= 0) Find<QComboBox>(panel, 1061)->setCurrentIndex(choose);
        panel.accept();
        EXPECT_EQ(vg::config::ReadSmsSettings(*profile).COMPort, choose < 0 ? "COM3" : "COM2");
    }
}

TEST_F(SmsTest, TestSmsReachesTheModemAndAFailureSwitchesSmsOff) {
    StartModem();
    UiScript ui;
    profile->WriteInt("SMS", "Enabled", 1);
    CSmsAlertPanel panel(*profile, peers);
    // Index 1 is COM2, which the resolver maps to the host pty.
    Find<QComboBox>(panel, 1061)->setCurrentIndex(1);
    Find<QLineEdit>(panel, 1014)->setText("+4917612345");
    Find<QLineEdit>(panel, 1054)->setText("+491720000000");
    Find<QLineEdit>(panel, 1062)->setText("1234");
    Find<QLineEdit>(panel, 1040)->setText("Gate opened");
    bool done = false;
    QObject::connect(&panel, &CSmsAlertPanel::testFinished, [&] { done = true; });
    Find<QPushButton>(panel, 1045)->click();
    ASSERT_TRUE(WaitFor([&] { return done; }));
    EXPECT_TRUE(ui.messages.empty());
    const std::string log = ModemLog();
    EXPECT_NE(log.find("AT+CPIN=1234"), std::string::npos) << log;
    EXPECT_NE(log.find("AT+CMGS=\"+4917612345\""), std::string::npos) << log;
    // The modem script logs the text in hex. It must be the message followed by 0x1a, the Ctrl-Z
    // that ends an SMS text in AT text mode.
    EXPECT_NE(log.find("TEXT " + QByteArray("Gate opened\x1a").toHex().toStdString()), std::string::npos) << log;
    EXPECT_EQ(vg::config::ReadSmsSettings(*profile).Message, "");  // the test stores nothing

    // On the other port there is no modem: 190, and SMS is switched off in the panel.
    done = false;
    // Index 0 is COM1, which the resolver maps to a missing device. The failure gives 190 and
    // turns SMS off in the panel, disabling its fields, without storing anything.
    Find<QComboBox>(panel, 1061)->setCurrentIndex(0);
    Find<QPushButton>(panel, 1045)->click();
    ASSERT_TRUE(WaitFor([&] { return done; }));
    EXPECT_EQ(ui.messages, (std::vector<unsigned>{190}));
    EXPECT_EQ(ui.LastKind(), vg::MessageButtons::Error) << "a failed test SMS is an error";
    EXPECT_FALSE(Find<QCheckBox>(panel, 1046)->isChecked());
    EXPECT_FALSE(Find<QLineEdit>(panel, 1014)->isEnabled());
}

// The test SMS goes through the device the settings name for the chosen port, and takes every
// number of the table as the recorder does: a number the recorder sends to is sent to as it, one
// the recorder refuses is named as no number (not blamed on the modem) and SMS stays on.
TEST_F(SmsTest, TestSmsUsesTheSettingsDeviceAndTakesNumbersAsTheRecorderDoes) {
    StartModem();
    // With no resolver the panel uses COM1Device and COM2Device from the store. COM1 points at a
    // path that does not exist and COM2 at the host pty.
    peers.modemPorts = nullptr;  // the devices of the settings
    profile->WriteInt("SMS", "Enabled", 1);
    profile->WriteString("SMS", "COM1Device", (dir / "nothing").string());
    profile->WriteString("SMS", "COM2Device", (dir / "host").string());
    UiScript ui;
    CSmsAlertPanel panel(*profile, peers);
    Find<QComboBox>(panel, 1061)->setCurrentIndex(1);
    // Each combo entry carries its device path as a tooltip.
    EXPECT_EQ(Find<QComboBox>(panel, 1061)->itemData(1, Qt::ToolTipRole).toString().toStdString(),
              (dir / "host").string());
    Find<QLineEdit>(panel, 1062)->setText("1234");
    Find<QLineEdit>(panel, 1040)->setText("Gate opened");
    bool done = false;
    QObject::connect(&panel, &CSmsAlertPanel::testFinished, [&] { done = true; });
    std::vector<std::string> expected;
    for (const auto& c : vg::test::kPhoneNumberCases) {
        ui.messages.clear();
        done = false;
        Find<QLineEdit>(panel, 1014)->setText(QString::fromUtf8(c.typed));
        Find<QPushButton>(panel, 1045)->click();
        // An empty sent string marks a number the recorder refuses. For those no test starts:
        // Testing stays false, the message is kMsgNoPhoneNumber, and focus goes to the recipient
        // field.
        if (*c.sent) {
            ASSERT_TRUE(WaitFor([&] { return done; })) << c.typed;
            EXPECT_TRUE(ui.messages.empty()) << c.typed;
            expected.push_back("AT+CMGS=\"" + std::string(c.sent) + "\"");
        } else {
            EXPECT_FALSE(panel.Testing()) << c.typed;
            EXPECT_EQ(ui.messages, (std::vector<unsigned>{kMsgNoPhoneNumber})) << c.typed;
            EXPECT_EQ(panel.focusWidget(), Find<QLineEdit>(panel, 1014)) << c.typed;
        }
        // Neither outcome turns SMS off, because only a modem failure does.
        EXPECT_TRUE(Find<QCheckBox>(panel, 1046)->isChecked()) << c.typed;
    }
    std::vector<std::string> sent;
    std::istringstream log(ModemLog());
    for (std::string line; std::getline(log, line);)
        if (line.rfind("AT+CMGS=", 0) == 0) sent.push_back(line);
    // Only the AT+CMGS lines are compared, in order. Accepted numbers must be sent as the recorder
    // sends them, and refused ones must send nothing.
    EXPECT_EQ(sent, expected);

    // A service centre that is no number is named too.
    ui.messages.clear();
    Find<QLineEdit>(panel, 1014)->setText("0176 1234567");
    // The recipient is a valid number, but the service centre is not. The same message appears at
    // once, and focus moves to the service-centre field, 1054.
    Find<QLineEdit>(panel, 1054)->setText("+49 17x");
    Find<QPushButton>(panel, 1045)->click();
    EXPECT_EQ(ui.messages, (std::vector<unsigned>{kMsgNoPhoneNumber}));
    EXPECT_EQ(panel.focusWidget(), Find<QLineEdit>(panel, 1054));
}

}  // namespace
}  // namespace steward::test
