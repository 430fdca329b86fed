// The registration table, the outside programs' release and reconnect, the alarm sound, the
// event actions and the answers to images and device events.
#include <gtest/gtest.h>

#include "AlertPeers.h"
#include "common/base/CLogFile.h"
#include "monitor/alerts/AlarmResponder.h"
#include "monitor/alerts/AlertSenders.h"
#include "monitor/alerts/EventActions.h"
#include "monitor/alerts/Notifications.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/core/CommandThread.h"
#include "monitor/core/RecorderMessages.h"
#include "platform/MessageBus.h"
#include "platform/Utf8Text.h"
#include "platform/sound/SoundOutput.h"
#include "platform/sound/tests/SoundTestDevice.h"

using namespace alerts_test;

// The poster answers Gone for any window in the set, Busy for "slow" and Delivered for the rest;
// the table has to clear only the Gone slot. Each post is recorded as "target message wParam", and
// the last argument is ignored.
TEST(RegistrationTable, TwentyFiveSlotsAndDeadWindowsAreCleared) {
    std::vector<std::string> posted;
    std::set<std::string> gone = {"viewer-3"};
    alerts::CRegistrationTable table([&](const std::string& to, const std::string& message, int64_t wParam, int64_t) {
        posted.push_back(to + " " + message + " " + std::to_string(wParam));
        return gone.count(to) ? alerts::PostResult::Gone
                              : to == "slow" ? alerts::PostResult::Busy : alerts::PostResult::Delivered;
    });
    // Message code 0 registers a window and returns 1 while a slot is free, so these 25 calls fill
    // slots 0 to 24.
    for (int i = 0; i < 25; ++i) EXPECT_EQ(table.OnRegisterWindow(0, "viewer-" + std::to_string(i)), 1);
    EXPECT_EQ(table.OnRegisterWindow(0, "late"), 0);          // full
    EXPECT_EQ(table.OnRegisterWindow(1, "never"), 0);         // not registered
    EXPECT_EQ(table.OnRegisterWindow(2, "viewer-1"), 0);      // the recorder's own broadcast
    EXPECT_EQ(table.OnRegisterWindow(1, "viewer-5"), 1);
    // With slot 5 the only free one, "slot" here means the same index that "viewer-5" held.
    EXPECT_EQ(table.OnRegisterWindow(0, "slow"), 1);          // takes the freed slot
    EXPECT_EQ(table.Slots()[5], "slow");
    // Every slot is filled at this point (24 viewers plus "slow"), so exactly 25 posts go out,
    // each carrying wParam 2 unchanged.
    table.NotifyNewImage(2);
    EXPECT_EQ(posted.size(), 25u);
    EXPECT_EQ(posted[0], std::string("viewer-0 ") + vg::kMsgNewImageNotification + " 2");
    // The window whose post was refused because it is gone lost its slot; the slow one kept it.
    EXPECT_EQ(table.Slots()[3], "");
    EXPECT_EQ(table.Slots()[5], "slow");
    EXPECT_EQ(table.OnRegisterWindow(0, "late"), 1);
}

// The same table, this time with the real bus poster. The endpoint name carries the process id so
// that parallel runs do not share a name.
TEST(RegistrationTable, RealBusPostsAndGoneEndpoints) {
    vg::BusEndpoint viewer;
    const std::string name = "alerts-viewer-" + std::to_string(::getpid());
    ASSERT_TRUE(viewer.Open(name));
    alerts::CRegistrationTable table(alerts::DefaultBusPoster("recorder-test"));
    ASSERT_EQ(table.OnRegisterWindow(0, name), 1);
    // No endpoint is opened under this second name, so the post to it must come back as gone.
    ASSERT_EQ(table.OnRegisterWindow(0, name + "-gone"), 1);
    table.NotifyNewImage(4);
    // Receive waits up to 2000 ms; the notice has to arrive with the new-image message name and
    // wParam 4.
    auto m = viewer.Receive(2000);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->name, vg::kMsgNewImageNotification);
    EXPECT_EQ(m->wParam, 4);
    EXPECT_EQ(table.Slots()[1], "");  // nobody listens under that name
    EXPECT_EQ(table.Slots()[0], name);
}

// Worked answers: the built-in server name and "a" answer 1, "b" answers 0, "c" answers 2, and "d"
// is not in the map, so it gets nullopt. Only the two that answered 1 get the reconnect.
TEST(OutsidePrograms, OnlyThoseThatAnsweredAreReconnected) {
    std::vector<std::string> sent;
    std::map<std::string, int64_t> answers = {{"Kivo HTTP Server", 1}, {"a", 1}, {"b", 0}, {"c", 2}};
    alerts::CRegistrationTable table;
    for (const char* w : {"a", "b", "c", "d"}) table.OnRegisterWindow(0, w);
    // Any message other than the release message is recorded as "reconnect". Each send returns the
    // peer's answer, or nullopt when the peer gives none.
    alerts::COutsidePrograms programs(table, [&](const std::string& to, const std::string& message) -> std::optional<int64_t> {
        sent.push_back(to + ":" + (message == std::string(vg::kMsgReleaseDatabase) ? "release" : "reconnect"));
        auto it = answers.find(to);
        if (it == answers.end()) return std::nullopt;
        return it->second;
    });
    // The release goes first to the server name and then to the registered windows in slot order,
    // "a" to "d".
    programs.ReleaseAll();
    programs.ReleaseAll();  // once per run
    programs.ReconnectAll();
    EXPECT_EQ(sent, (std::vector<std::string>{"Kivo HTTP Server:release", "a:release", "b:release", "c:release",
                                              "d:release", "Kivo HTTP Server:reconnect", "a:reconnect"}));
}

namespace {

// Builds a 16-bit mono PCM WAVE file: a 44-byte header followed by the samples, all in
// little-endian order. For example, 800 samples give a data size of 1600 and a RIFF size of 1636.
void WriteWave(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate) {
    std::string b = "RIFF";
    // Writes the value low byte first by shifting out 8 bits at a time.
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b += char(v >> (8 * i)); };
    auto u16 = [&](uint16_t v) { b += char(v); b += char(v >> 8); };
    u32(36 + uint32_t(samples.size() * 2));
    b += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    // Byte rate is the rate times 2, because each mono 16-bit frame is 2 bytes; the block align on
    // the next line is 2 for the same reason.
    u32(rate * 2);
    u16(2);
    u16(16);
    b += "data";
    u32(uint32_t(samples.size() * 2));
    for (int16_t s : samples) u16(uint16_t(s));
    std::ofstream(path, std::ios::binary) << b;
}

}  // namespace

TEST(AlarmSound, PlaysThroughTheSoundOutputAtMostOnceInSixSeconds) {
    const fs::path dir = TestFolder("alarm");
    // 800 samples at 8000 Hz last 0.1 s. The sawtooth repeats every 40 samples and runs from
    // -10000 up to 9500.
    std::vector<int16_t> wave(800);
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = int16_t((i % 40) * 500 - 10000);
    WriteWave((dir / "alarm.wav").string(), wave, 8000);
    const std::string pcm = (dir / "played.raw").string();
    // The test device writes what is played to a raw file, which ReadSamples reads back.
    vg::SoundOutput output(vg::test::FileSoundDevice(pcm));
    std::time_t now = 1000000;
    alerts::CAlarmSound sound(&output, (dir / "alarm.wav").string(), [&] { return now; });
    EXPECT_TRUE(sound.Play());
    ASSERT_TRUE(output.WaitIdle(5000));
    const std::vector<int16_t> played = vg::test::ReadSamples(pcm);
    ASSERT_GE(played.size(), wave.size());
    // The played stream may hold more samples than the file, so the wave only has to appear in it
    // as one unbroken run.
    EXPECT_TRUE(std::search(played.begin(), played.end(), wave.begin(), wave.end()) != played.end());
    // At 1, 4 and 5 s after the first play the sound is refused; at 6 s it plays again, so a
    // replay needs at least 6 s to have passed.
    for (int step : {1, 4, 5}) {
        now = 1000000 + step;
        EXPECT_FALSE(sound.Play()) << step;
    }
    now = 1000006;
    EXPECT_TRUE(sound.Play());
    ASSERT_TRUE(output.WaitIdle(5000));

    std::vector<int16_t> samples;
    uint32_t rate = 0, channels = 0;
    std::string error;
    std::ofstream((dir / "bad.wav").string()) << "RIFF\x10\0\0\0WAVEdata\xff\xff\xff\x7f";
    // ReadWave must refuse both a malformed file and a missing one, and the missing one must leave
    // an error text behind.
    EXPECT_FALSE(alerts::ReadWave((dir / "bad.wav").string(), &samples, &rate, &channels, &error));
    EXPECT_FALSE(alerts::ReadWave((dir / "none.wav").string(), &samples, &rate, &channels, &error));
    EXPECT_FALSE(error.empty());
}

// Duplicate output names are deliberate: an output entry fires every output with that name.
// Entries naming no output ("Nothing") are dropped.
TEST(EventActions, FlagsAndOutputsOfEventsAndTimeouts) {
    COutputList outputs;
    for (const char* name : {"Siren", "Light", "Siren"}) {
        outputs.push_back(std::make_unique<COutputAction>());
        outputs.back()->Set(name, 1, 500, nullptr, "a", "p");
    }
    const auto main = vg::ProfileFile::Parse("[Devices]\nDevice1=A\nDevice2=B\nDevice4=D\n");
    const auto events = vg::ProfileFile::Parse(
        "[A]\nNoEntries=3\n"
        "EventName000=Door\nSendEmail000=1\nSendSMS000=1\nNoOutputEntries000=2\nOutputName000_000=Siren\n"
        "OutputName000_001=Nothing\nTONoEntries000=1\nEventName000_000=DoorLate\nNoOutputEntries000_000=1\n"
        "OutputName000_000_000=Light\n"
        "EventName001=Quiet\nSendEmail001=0\nSendSMS001=0\n"
        "EventName002=Siren\nEventType002=3\nSendSMS002=1\nNoOutputEntries002=1\nOutputName002_000=Light\n"
        "[B]\nNoEntries=1\nEventName000=Window\nSendSMS000=1\n"
        "[D]\nNoEntries=1\nEventName000=Never\nSendSMS000=1\n");
    const alerts::EventActions actions = alerts::LoadEventActions(main, events, outputs);
    // The flags are bits, mail 1 and SMS 2: "Door" sends both and gets 3, "Window" sends SMS only
    // and gets 2. "Quiet" sends neither and has no entry at all.
    EXPECT_EQ(actions.alertFlags, (std::map<std::string, int>{{"Door", 3}, {"Siren", 2}, {"Window", 2}}));
    ASSERT_EQ(actions.outputs.count("Door"), 1u);
    EXPECT_EQ(actions.outputs.at("Door"), (std::vector<COutputAction*>{outputs[0].get(), outputs[2].get()}));
    // The time-out entry "DoorLate" gets its own output list, keyed by its own name.
    EXPECT_EQ(actions.outputs.at("DoorLate"), (std::vector<COutputAction*>{outputs[1].get()}));
    EXPECT_EQ(actions.outputs.count("Siren"), 0u);  // an output definition fires nothing itself

    // A device listed twice (in any case) fires its outputs once.
    const auto twice = alerts::LoadEventActions(
        vg::ProfileFile::Parse("[Devices]\nDevice1=A\nDevice2=a\nDevice3=A\n"),
        vg::ProfileFile::Parse("[A]\nNoEntries=1\nEventName000=Door\nNoOutputEntries000=1\nOutputName000_000=Light\n"),
        outputs);
    // "A" and "a" are read as one section, and only once, so "Door" lists Light a single time
    // rather than three times.
    EXPECT_EQ(twice.outputs.at("Door"), (std::vector<COutputAction*>{outputs[1].get()}));
}

namespace {

// Each test gets a fresh folder, log and driver, and camera 1 of section 00408C000001. The camera
// has a single preset "Tor" with zoom 300, which it moves to on "Door".
struct ResponderFixture : ::testing::Test {
    fs::path dir;
    std::string program;
    vg::CLogFile log;
    CDeviceDriver driver;
    std::unique_ptr<CCameraChannel> channel;
    CCommandThread commands;
    // The tests' clock lambdas return this field, so each test moves time forward by hand.
    std::time_t now = 1700000000;

    void SetUp() override {
        dir = TestFolder("responder");
        program = dir.string() + "/";
        log.SetFolder(program, 5);
        // Every schedule active all week.
        for (const char* f : {"Email.sch", "Event.sch", "Record.sch", "Sms.sch", "Sound.sch"})
            std::ofstream(dir / f) << "[00408C000001_1]\nNoEntries=1\nSchedule0=0 - 2016\n";
        const std::string ini =
            "[00408C000001]\nLabel=Hof\nLabel1=Küche\nIPAddress=127.0.0.1\nDatabasePath1=" + program +
            "db/\nPTZOption1=Preset\nPositions1=1\nPreName1_1=Tor\nPreZoom1_1=300\nNoPresetOnEvent1_1=1\n"
            "PresetOnEvent1_1_1=Door\n";
        channel = std::make_unique<CCameraChannel>();
        channel->LoadSettings(vg::ProfileFile::Parse(ini), vg::ProfileFile(), program, "00408C000001", 1, &driver);
    }
    // Reads back the day's log file written under the test folder.
    std::string LogText() { return DailyLogText(dir); }
};

}  // namespace

TEST_F(ResponderFixture, DeviceEventsArmTimeoutsMovePresetsAndFireOutputs) {
    COutputList outputs;
    outputs.push_back(std::make_unique<COutputAction>());
    outputs.back()->Set("Siren", 1, 500, &driver, "a", "p");
    alerts::EventActions actions;
    actions.outputs["Door"] = {outputs[0].get()};
    CTimeoutMap timeouts;
    CStringItem late;
    late.name = "DoorLate";
    late.value = 30;
    timeouts["Door"] = {late};
    alerts::CAlarmResponder::Context context;
    context.commands = &commands;
    context.log = &log;
    context.actions = &actions;
    context.timeouts = &timeouts;
    context.clock = [this] { return now; };
    alerts::CAlarmResponder responder(context);
    int followedZoom = -1;
    auto zoom = [&](CCameraChannel*, int z) { followedZoom = z; };

    // One firing queues the preset move first and the output pulse second. The zoom callback gets
    // PreZoom 300. Preset index 0 is the first preset, PreName1_1.
    responder.OnDeviceEvent("Door", {channel.get()}, {}, zoom);
    ASSERT_EQ(commands.Pending(), 2u);
    auto preset = commands.Take();
    EXPECT_EQ(preset->kind, CCameraCommand::GotoPosition);
    EXPECT_EQ(preset->presetIndex, 0);
    EXPECT_EQ(followedZoom, 300);
    EXPECT_EQ(commands.Take()->kind, CCameraCommand::TriggerOutput);
    EXPECT_NE(LogText().find("Door"), std::string::npos);

    // Fired again after 20 s: re-armed, raised 30 s after the second firing, once.
    now += 20;
    // The second firing at +20 s restarts the 30 s timer instead of adding a second one. The
    // time-out is therefore due at +50 s, and not at +30 s.
    responder.OnDeviceEvent("Door", {channel.get()}, {}, zoom);
    EXPECT_EQ(responder.PendingTimeouts(), 1u);
    now += 29;
    EXPECT_TRUE(responder.TakeDueTimeouts().empty());
    now += 1;
    // At exactly 30 s after the second firing the entry is due, and it is handed out only once.
    EXPECT_EQ(responder.TakeDueTimeouts(), std::vector<std::string>{"DoorLate"});
    EXPECT_TRUE(responder.TakeDueTimeouts().empty());

    // Manual mode: outputs only.
    while (commands.Take()) {
    }
    responder.OnDeviceEvent("Door", {channel.get()}, {true, false, nullptr}, zoom);
    ASSERT_EQ(commands.Pending(), 1u);
    EXPECT_EQ(commands.Take()->kind, CCameraCommand::TriggerOutput);
    EXPECT_EQ(responder.PendingTimeouts(), 0u);
    // The selected camera under pan/tilt/zoom control is not moved.
    responder.OnDeviceEvent("Door", {channel.get()}, {false, true, channel.get()}, zoom);
    ASSERT_EQ(commands.Pending(), 1u);
    EXPECT_EQ(commands.Take()->kind, CCameraCommand::TriggerOutput);
}

// Delay 1 here is the one-minute gap between mails for one camera. The alert at +30 s is consumed
// but sends nothing, and the one at +61 s sends the second mail.
TEST_F(ResponderFixture, MotionAlertsArePacedPerCameraAndHotSpotFollowsEverySixSeconds) {
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.Start(dir / "smtp"));
    vg::CMailer::SetTempFolder(dir.string());
    alerts::CAlertSenders::Seams seams;
    const int port = smtp.port;
    seams.makeMailer = [port](bool) -> std::unique_ptr<vg::CMailer> {
        auto mailer = std::make_unique<vg::CSmtpMailer>();
        mailer->SetPort(uint16_t(port));
        return mailer;
    };
    alerts::CAlertSenders senders(&log, seams);
    alerts::AlertConfig config;
    config.mail.Enabled = 1;
    config.mail.UseSMTP = 1;
    config.mail.SMTPServer = "127.0.0.1";
    config.mail.Recipients = "ops@example.org";
    config.mail.SMTPSender = "recorder@example.org";
    config.mail.Delay = 1;
    config.mail.AttachImage = 1;
    config.mail.Message = "Bitte nachsehen";
    senders.Load(config);
    std::ofstream(program + "00408C000001_1.jpg", std::ios::binary) << "\xFF\xD8\xFF snapshot";
    alerts::CAlarmResponder::Context context;
    context.senders = &senders;
    context.clock = [this] { return now; };
    alerts::CAlarmResponder responder(context);

    channel->motionAlert = true;
    responder.OnNewImage(*channel);
    // OnNewImage clears the camera's alert flag when it handles it.
    EXPECT_FALSE(channel->motionAlert.load());
    channel->motionAlert = true;
    now += 30;  // within the one-minute delay
    responder.OnNewImage(*channel);
    responder.OnNewImage(*channel);  // no motion: nothing
    now += 31;
    channel->motionAlert = true;
    responder.OnNewImage(*channel);
    ASSERT_TRUE(WaitFor([&] { return smtp.Count() == 2; }));
    // The extra 200 ms give a third mail time to arrive, if one were wrongly sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(smtp.Count(), 2);
    QJsonObject mail = smtp.Mail(1);
    bool image = false, name = false;
    for (const auto& p : mail["parts"].toArray()) {
        const QJsonObject part = p.toObject();
        image = image || part["filename"].toString() == "Image.jpg";
        if (part["type"].toString() == "text/plain")
            name = QString::fromUtf8(part["text"].toString().toLatin1()).contains(QString::fromUtf8("[Hof] Küche"));
    }
    EXPECT_TRUE(image);
    EXPECT_TRUE(name) << QJsonDocument(mail).toJson().toStdString();

    // A follow is granted once, then refused at +1 to +5 s. At +6 s it is refused while the first
    // argument is true or the second is false, and these refusals do not use up the turn: the next
    // (false, true) call succeeds.
    EXPECT_TRUE(responder.FollowHotSpot(false, true));
    for (int step = 0; step < 5; ++step) {
        ++now;
        EXPECT_FALSE(responder.FollowHotSpot(false, true));
    }
    ++now;
    EXPECT_FALSE(responder.FollowHotSpot(true, true));
    EXPECT_FALSE(responder.FollowHotSpot(false, false));
    EXPECT_TRUE(responder.FollowHotSpot(false, true));
    vg::CMailer::SetTempFolder("");
}

// Texts written on Windows hold Windows-1252 bytes: a camera's labels, the mail subject and text
// and the SMS text of the per-user store, an event's name. The mail server (python's email,
// encoded words decoded) and the phone get their letters, in the motion alert and the event alert.
TEST_F(ResponderFixture, TextsWrittenInWindows1252ReachMailAndPhoneAsTheirLetters) {
    const std::string ini =
        "[00408C000001]\nLabel=H\xf6" "f\nLabel1=K\xfc" "che\nIPAddress=127.0.0.1\nDatabasePath1=" + program + "db/\n";
    channel = std::make_unique<CCameraChannel>();
    channel->LoadSettings(vg::ProfileFile::Parse(ini), vg::ProfileFile(), program, "00408C000001", 1, &driver);
    fs::create_directories(dir / "home");
    // The per-user store is redirected into the test folder, and only for the time of the read.
    setenv("XDG_CONFIG_HOME", (dir / "home").c_str(), 1);
    const vg::UserProfile profile = vg::config::OpenUserProfile();
    fs::create_directories(fs::path(profile.Path()).parent_path());
    std::ofstream(profile.Path(), std::ios::binary)
        << "[Mail]\r\nSubject=Alarm K\xfc" "che\r\nMessage=T\xfcr offen \x80 5\r\n[SMS]\r\nMessage=T\xfcr offen\r\n";
    alerts::AlertConfig config;
    config.mail = vg::config::ReadMailSettings(profile);
    config.sms = vg::config::ReadSmsSettings(profile, 0);
    unsetenv("XDG_CONFIG_HOME");
    // The subject is kept as the stored bytes; they are turned into letters only on the way out.
    ASSERT_EQ(config.mail.Subject, "Alarm K\xfc" "che");
    config.mail.Enabled = config.mail.UseSMTP = 1;
    config.mail.SMTPServer = "127.0.0.1";
    config.mail.SMTPSender = "recorder@example.org";
    config.mail.Recipients = "ops@example.org";
    config.sms.Enabled = 1;
    config.sms.Recipient = "+4917612345";

    SmtpPeer smtp;
    ASSERT_TRUE(smtp.Start(dir / "smtp"));
    ModemPeer modem;
    fs::create_directories(dir / "modem");
    ASSERT_TRUE(modem.Start(dir / "modem"));
    alerts::CAlertSenders senders(&log, PeerSeams(smtp, modem));
    senders.Load(config);
    alerts::EventActions actions;
    actions.alertFlags[vg::SettingsNameKey("T\xfcr")] = alerts::kAlertMail | alerts::kAlertSms;
    alerts::CAlarmResponder::Context context;
    context.senders = &senders;
    context.actions = &actions;
    context.clock = [this] { return now; };
    alerts::CAlarmResponder responder(context);
    channel->motionAlert = true;
    responder.OnNewImage(*channel);
    responder.OnDeviceEvent("T\xfcr", {}, {});

    const QString camera = QString::fromUtf8("[H\xc3\xb6" "f] K\xc3\xbc" "che");
    ASSERT_TRUE(WaitFor([&] { return smtp.Count() == 2; }, 20000));
    QStringList bodies;
    for (int n : {1, 2}) {
        const QJsonObject mail = smtp.Mail(n);
        EXPECT_EQ(mail["subject"].toString(), QString::fromUtf8("Alarm K\xc3\xbc" "che"));
        for (const auto& p : mail["parts"].toArray())
            if (p.toObject()["type"].toString() == "text/plain")
                bodies << QString::fromUtf8(p.toObject()["text"].toString().toLatin1());  // utf-8 declared
    }
    ASSERT_EQ(bodies.size(), 2);
    if (!bodies[0].contains(camera)) bodies.swapItemsAt(0, 1);  // the two leave on threads of their own
    EXPECT_TRUE(bodies[0].contains(camera) && bodies[0].contains(QString::fromUtf8("T\xc3\xbcr offen \xe2\x82\xac 5")))
        << bodies[0].toStdString();
    EXPECT_TRUE(!bodies[1].contains(camera) && bodies[1].contains(QString::fromUtf8("T\xc3\xbcr"))) << bodies[1].toStdString();

    ASSERT_TRUE(senders.SmsOutbox().WaitIdle(30000));
    std::ifstream phone(modem.dir / "log.phone");
    std::vector<std::string> shown;
    // Only lines starting with "SHOWN " are texts the phone displayed. Both SMS pass through the
    // same outbox, so they appear in the order they were sent.
    for (std::string line; std::getline(phone, line);)
        if (line.rfind("SHOWN ", 0) == 0) shown.push_back(line.substr(6));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[0].find(camera.toStdString() + " T\xc3\xbcr offen"), std::string::npos) << shown[0];
    EXPECT_NE(shown[1].find("T\xc3\xbcr"), std::string::npos) << shown[1];
    senders.Close();
}

// The snapshot writer raises a camera's motion alert on its own thread and then posts its
// notice: an alert raised while the notice of an earlier frame is being handled is kept for the
// writer's own notice, not cleared unseen.
TEST_F(ResponderFixture, AMotionAlertRaisedDuringTheHandlingIsKeptForTheNextNotice) {
    // The sound is asked while the handler runs: the writer finishes then.
    alerts::CAlarmSound sound(nullptr, "", [this] {
        // The clock is called while OnNewImage handles the alert. Raising the flag here stands for
        // the writer's next frame, so OnNewImage must clear the flag before it asks the sound, not
        // after.
        channel->motionAlert = true;
        return now;
    });
    alerts::CAlarmResponder::Context context;
    context.sound = &sound;
    context.clock = [this] { return now; };
    alerts::CAlarmResponder responder(context);
    responder.OnNewImage(*channel);
    EXPECT_TRUE(channel->motionAlert.load()) << "the writer's alert was cleared before its notice came";
}

// The release and reconnect over the real message bus: a server and a viewer answer on their
// own threads; a registered window that is gone gets nothing after its missing answer.
TEST(OutsidePrograms, RealBusPeersAnswerTheReleaseAndGetTheReconnect) {
    const std::string tag = std::to_string(::getpid());
    // A peer on its own thread that answers each message wanting an answer. It polls every 50 ms
    // so that a stop request is seen promptly.
    struct Peer {
        vg::BusEndpoint endpoint;
        std::vector<std::string> got;  // read after the thread has ended
        std::atomic<int> count{0};
        std::thread thread;
        std::atomic<bool> stop{false};
        void Run(int64_t answer) {
            thread = std::thread([this, answer] {
                while (!stop.load())
                    if (auto m = endpoint.Receive(50)) {
                        got.push_back(m->name);
                        if (m->wantsAnswer) endpoint.Answer(*m, answer);
                        // The count rises only after the name is stored. A count of 2 therefore
                        // means both messages are already in "got".
                        ++count;
                    }
            });
        }
        // Stops and joins the thread if an early ASSERT left it running.
        ~Peer() {
            stop = true;
            if (thread.joinable()) thread.join();
        }
    } server, viewer;
    ASSERT_TRUE(server.endpoint.Open("http-server-" + tag));
    ASSERT_TRUE(viewer.endpoint.Open("viewer-" + tag));
    // The server answers 7 and the viewer 1; both are still expected to get the reconnect.
    server.Run(7);
    viewer.Run(1);
    alerts::CRegistrationTable table;
    table.OnRegisterWindow(0, "viewer-" + tag);
    // Nothing listens under the "gone" name, so it never answers and gets no further message.
    table.OnRegisterWindow(0, "gone-" + tag);
    alerts::COutsidePrograms programs(table, alerts::DefaultBusSender(2000), "http-server-" + tag);
    programs.ReleaseAll();
    programs.ReconnectAll();
    EXPECT_TRUE(WaitFor([&] { return server.count.load() == 2 && viewer.count.load() == 2; }));
    server.stop = viewer.stop = true;
    // Both threads are joined before "got" is read, because the vector has no lock of its own.
    server.thread.join();
    viewer.thread.join();
    EXPECT_EQ(server.got, (std::vector<std::string>{vg::kMsgReleaseDatabase, vg::kMsgReconnectDatabase}));
    EXPECT_EQ(viewer.got, (std::vector<std::string>{vg::kMsgReleaseDatabase, vg::kMsgReconnectDatabase}));
}
