// One device alarm answered by everything configured: the alarm text reaches the alert-socket
// receiver from the device's address, the event system posts the event to the window, and the
// answers go out to real peers: mail (aiosmtpd), SMS (pty modem), the output pulse and the preset
// move (the device simulator's log), the alarm sound (ALSA file device) and the time-out event.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/socket.h>

#include "../AlertPeers.h"
#include "common/base/CLogFile.h"
#include "drivers/framework/tests/DevSim.h"
#include "monitor/alerts/RecorderAlerts.h"
#include "monitor/camera/CameraCommands.h"
#include "monitor/camera/DeviceDriverList.h"
#include "monitor/camera/RecorderCameras.h"
#include "monitor/core/RecorderMessages.h"
#include "monitor/events/CEventManager.h"
#include "monitor/events/CEventNameMap.h"
#include "monitor/events/ReceiverFactory.h"
#include "platform/Socket.h"
#include "platform/sound/tests/SoundTestDevice.h"

using namespace alerts_test;

namespace {

uint16_t FreePort() {
    vg::Socket probe;
    probe.Listen("127.0.0.1", 0);
    return probe.LocalPort();
}

void WriteWave(const std::string& path, const std::vector<int16_t>& samples) {
    std::string b = "RIFF";
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b += char(v >> (8 * i)); };
    auto u16 = [&](uint16_t v) { b += char(v); b += char(v >> 8); };
    u32(36 + uint32_t(samples.size() * 2));
    b += "WAVEfmt ";
    u32(16); u16(1); u16(1); u32(8000); u32(16000); u16(2); u16(16);
    b += "data";
    u32(uint32_t(samples.size() * 2));
    for (int16_t s : samples) u16(uint16_t(s));
    std::ofstream(path, std::ios::binary) << b;
}

}  // namespace

TEST(AlarmSim, OneDeviceAlarmIsAnsweredByEveryAlertKind) {
    const fs::path dir = TestFolder("alarmsim");
    const std::string program = dir.string() + "/";
    vg::CLogFile log;
    log.SetFolder(program, 5);

    // The device and its driver.
    vg::DynamicLibrary library;
    std::string error;
    ASSERT_TRUE(library.Load(std::string(VIGIL_PROGRAM_DIR) + "/Devices/Kivo5810.dll", &error)) << error;
    CDeviceDriver driver;
    vg::BindDeviceDriver(library, &driver);
    vg::test::DevSim sim({"--fps", "5"});
    ASSERT_TRUE(sim.ok());

    // Peers of the alerts.
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.Start(dir / "smtp"));
    fs::create_directories(dir / "modem");
    ModemPeer modem;
    ASSERT_TRUE(modem.Start(dir / "modem"));
    std::vector<int16_t> wave(400);
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = int16_t(i * 50 - 10000);
    WriteWave(program + "alarm.wav", wave);
    vg::CMailer::SetTempFolder(dir.string());

    // Settings: camera 1 with a preset moved to on "Door"; "Door" mails, texts, pulses the
    // "Siren" output and arms "DoorLate" after 2 s.
    const std::string section = "00408C5D1A01";
    std::ofstream(dir / "Vigilor2.ini")
        << "[Devices]\nDevice1=" << section << "\n[" << section
        << "]\nLabel=Sim\nLabel1=Küche\nIPAddress=127.0.0.1\nDefaultHttpPort=0\nHttpPort=" << sim.httpPort()
        << "\nPassword=pass\nCom1Driver=3\nPtzDriver1=1\nDatabasePath1=" << program
        << "db/\nPTZOption1=Preset\nPositions1=1\nPreName1_1=Tor\nPrePan1_1=10\nPreTilt1_1=20\nPreZoom1_1=300\n"
           "NoPresetOnEvent1_1=1\nPresetOnEvent1_1_1=Door\n";
    std::ofstream(dir / "Events.ini")
        << "[" << section
        << "]\nNoEntries=2\nEventType000=3\nEventName000=Siren\nEventInput000=1\nPeakLengthSel000=0\n"
           "PeakLengthVal000=5\nEventType001=1\nEventName001=Door\nSendEmail001=1\nSendSMS001=1\n"
           "NoOutputEntries001=1\nOutputName001_000=Siren\nTONoEntries001=1\nEventName001_000=DoorLate\n"
           "EventTimeOutSel001_000=0\nEventTimeOutVal001_000=2\n";
    for (const char* f : {"Email.sch", "Event.sch", "Record.sch", "Sms.sch", "Sound.sch"})
        std::ofstream(dir / f) << "[" << section << "_1]\nNoEntries=1\nSchedule0=0 - 2016\n";

    CCameraCommandExecutor executor;
    CRecorderCameras cameras;
    CCommandThread commands;
    commands.SetExecutor(&executor);
    cameras.SetCommandWorker(&commands);
    cameras.LoadDevices(program, {{section, &driver}}, nullptr, 1234, 21, 25, 10);
    vg::MessageQueue tiles;
    CCameraChannel* channel = cameras.AddCamera(0, program, section, 1, &driver, &tiles, 1);
    channel->capturing = true;  // as while it records (the preset move needs a running camera)

    // The alert senders, sound on the ALSA file device.
    alerts::CAlertSenders::Seams seams = PeerSeams(smtp, modem);
    alerts::CRecorderAlerts alerts(&log, seams);
    alerts::CRecorderAlerts::Setup setup;
    setup.programFolder = program;
    setup.config.mail.Enabled = 1;
    setup.config.mail.UseSMTP = 1;
    setup.config.mail.SMTPServer = "127.0.0.1";
    setup.config.mail.SMTPSender = "recorder@example.org";
    setup.config.mail.Recipients = "ops@example.org";
    setup.config.mail.Subject = "Alarm";
    setup.config.sms.Enabled = 1;
    setup.config.sms.Recipient = "0176-123 45 67";
    const vg::ProfileFile ini = vg::ProfileFile::Load(program + "Vigilor2.ini");
    const vg::ProfileFile events = vg::ProfileFile::Load(program + "Events.ini");
    setup.mainSettings = &ini;
    setup.events = &events;
    setup.outputs = &cameras.Outputs();
    setup.timeouts = &cameras.Timeouts();
    setup.commands = &commands;
    const std::string pcm = (dir / "sound.raw").string();
    setup.soundDevice = vg::test::FileSoundDevice(pcm);
    alerts.Load(setup);

    // The event system: an alert-socket event of the device.
    events::ReceiverSettings receivers;
    receivers.bindAddress = "127.0.0.1";
    receivers.log = [](const std::string&) {};
    CEventManager manager(events::MakeReceiverGeneratorFactory(receivers));
    CEventNameMap names;
    vg::MessageQueue window;
    names.SetTarget(&window, vg::kMsgDeviceEvent);
    const uint16_t alertPort = FreePort();
    const int32_t id = manager.AddEvent(
        &names, "ALERTSOCKETPORT=" + std::to_string(alertPort) + ";EVENTSTRING=Door;EVENTTYPE=2;IPADDRESS=127.0.0.1",
        nullptr);
    ASSERT_GT(id, 0) << manager.GetErrorText();
    ASSERT_TRUE(names.Add(id, "Door"));
    manager.Start(std::string());
    sim.ClearLog();

    // The device's alarm.
    {
        vg::Socket device;
        ASSERT_TRUE(device.ConnectTcp("127.0.0.1", alertPort, 2000));
        ASSERT_TRUE(device.SendAll(std::string("Door"), 2000));
        ::shutdown(device.Fd(), SHUT_WR);
        char echo[16];
        device.Receive(echo, sizeof echo, 2000);
    }
    auto message = window.Take(std::chrono::milliseconds(5000));
    ASSERT_TRUE(message.has_value());
    ASSERT_EQ(message->text, "Door");
    std::time_t now = std::time(nullptr);
    alerts.Responder().OnDeviceEvent(message->text, {channel}, {});
    // The camera's motion at the same time sounds the alarm.
    channel->motionAlert = true;
    alerts.Responder().OnNewImage(*channel);

    // Mail and SMS.
    ASSERT_TRUE(WaitFor([&] { return smtp.Count() >= 1; })) << "no mail";
    EXPECT_TRUE(smtp.Mail(1)["parts"].toArray().size() > 0);
    ASSERT_TRUE(alerts.Senders().SmsOutbox().WaitIdle(15000));
    EXPECT_TRUE(WaitFor([&] { return modem.Has("AT+CMGS=\"01761234567\""); }));
    // Output pulse and preset move on the device.
    EXPECT_TRUE(WaitFor([&] {
        return !sim.LogLines("GET /kivo-cgi/io/output.cgi").empty() && !sim.LogLines("GET /kivo-cgi/com/ptz.cgi").empty();
    }, 20000)) << sim.LogText();
    // The alarm sound.
    EXPECT_TRUE(WaitFor([&] { return fs::exists(pcm) && vg::test::ReadSamples(pcm).size() >= wave.size(); }));
    // The time-out event 2 s later, once.
    EXPECT_TRUE(alerts.Responder().TakeDueTimeouts().empty());
    ASSERT_TRUE(WaitFor([&] { return std::time(nullptr) >= now + 3; }, 6000));
    EXPECT_EQ(alerts.Responder().TakeDueTimeouts(), std::vector<std::string>{"DoorLate"});
    EXPECT_TRUE(alerts.Responder().TakeDueTimeouts().empty());

    manager.Stop();
    commands.Close();
    alerts.Close();
    vg::CMailer::SetTempFolder("");
}
