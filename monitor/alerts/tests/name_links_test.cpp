// Names tie "Vigilor2.ini" and "Events.ini" together: a camera's preset on an event, its start and
// stop events and its output buttons name entries of "Events.ini", and there an event names its
// output pulses and its time-out entries. One file may have been saved on Windows (Windows-1252)
// and the other here (UTF-8); the recorder follows every such link by the name's letters, as the
// files are read at start-up.
#include <gtest/gtest.h>

#include <fstream>

#include "AlertPeers.h"
#include "common/base/CLogFile.h"
#include "monitor/alerts/AlarmResponder.h"
#include "monitor/alerts/AlertSenders.h"
#include "monitor/alerts/EventActions.h"
#include "monitor/camera/CaptureRules.h"
#include "monitor/camera/RecorderCameras.h"
#include "monitor/core/CommandThread.h"
#include "platform/MessageBus.h"

using namespace alerts_test;

namespace {

// "Tür", "Tür spät" and "Sirène" in the encoding a file holds them in.
struct Names {
    std::string door, late, siren;
};
const Names kUtf8{"T\xc3\xbcr", "T\xc3\xbcr sp\xc3\xa4t", "Sir\xc3\xa8ne"};
const Names kWindows1252{"T\xfcr", "T\xfcr sp\xe4t", "Sir\xe8ne"};

}  // namespace

TEST(SettingsNameLinks, AreFollowedWhicheverEncodingEachFileHolds) {
    const struct {
        const char* what;
        Names main, events;
    } cases[] = {{"main1252", kWindows1252, kUtf8}, {"events1252", kUtf8, kWindows1252}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = TestFolder(std::string("namelinks_") + c.what);
        const std::string program = dir.string() + "/";
        const std::string section = "00408C000001";
        const Names& v = c.main;
        const Names& e = c.events;
        for (const char* f : {"Email.sch", "Event.sch", "Record.sch", "Sms.sch", "Sound.sch"})
            std::ofstream(dir / f) << "[" << section << "_1]\nNoEntries=1\nSchedule0=0 - 2016\n";
        // Camera 1 moves to "Tor" on "Tür", starts on "Tür" and stops on its time-out "Tür spät",
        // and its output button pulses "Sirène".
        std::ofstream(dir / "Vigilor2.ini", std::ios::binary)
            << "[Devices]\nDevice1=" << section << "\n[" << section << "]\nLabel=Hof\nIPAddress=127.0.0.1\n"
            << "DatabasePath1=" << program << "db/\nPTZOption1=Preset\nPositions1=1\nPreName1_1=Tor\n"
            << "NoPresetOnEvent1_1=1\nPresetOnEvent1_1_1=" << v.door << "\nEventNameStart1=" << v.door
            << "\nEventNameStop1=" << v.late << "\nNoOutputsManual1=1\nOutputsManual1_1=" << v.siren << "\n";
        // "Tür" mails and pulses "Sirène", and 30 s later raises "Tür spät", which pulses it too.
        // The output entries are in the other encoding than the pulse itself, as when an entry was
        // added on the other system.
        std::ofstream(dir / "Events.ini", std::ios::binary)
            << "[" << section << "]\nNoEntries=2\nEventType000=3\nEventName000=" << e.siren
            << "\nEventInput000=1\nPeakLengthSel000=0\nPeakLengthVal000=5\nEventType001=1\nEventName001=" << e.door
            << "\nSendEmail001=1\nNoOutputEntries001=1\nOutputName001_000=" << v.siren
            << "\nTONoEntries001=1\nEventName001_000=" << e.late
            << "\nEventTimeOutSel001_000=0\nEventTimeOutVal001_000=30\nNoOutputEntries001_000=1\n"
               "OutputName001_000_000="
            << v.siren << "\n";

        // The recorder's start-up: devices, camera, event actions, mail.
        CDeviceDriver driver;
        CCommandThread commands;
        CRecorderCameras cameras;
        cameras.SetCommandWorker(&commands);
        cameras.LoadDevices(program, {{section, &driver}}, nullptr, 1234, 21, 25, 10);
        vg::MessageQueue tiles;
        CCameraChannel* channel = cameras.AddCamera(0, program, section, 1, &driver, &tiles, 1);
        ASSERT_NE(channel, nullptr);
        ASSERT_EQ(cameras.Outputs().size(), 1u);
        COutputAction* siren = cameras.Outputs()[0].get();

        vg::CLogFile log;
        log.SetFolder(program, 5);
        vg::CMailer::SetTempFolder(dir.string());
        SmtpPeer smtp;
        ASSERT_TRUE(smtp.Start(dir / "smtp"));
        alerts::CAlertSenders::Seams seams;
        seams.makeMailer = [port = smtp.port](bool) -> std::unique_ptr<vg::CMailer> {
            auto mailer = std::make_unique<vg::CSmtpMailer>();
            mailer->SetPort(uint16_t(port));
            return mailer;
        };
        alerts::CAlertSenders senders(&log, seams);
        alerts::AlertConfig config;
        config.mail.Enabled = config.mail.UseSMTP = 1;
        config.mail.SMTPServer = "127.0.0.1";
        config.mail.SMTPSender = "recorder@example.org";
        config.mail.Recipients = "ops@example.org";
        senders.Load(config);
        const alerts::EventActions actions =
            alerts::LoadEventActions(vg::ProfileFile::Load(program + "Vigilor2.ini"),
                                     vg::ProfileFile::Load(program + "Events.ini"), cameras.Outputs());
        std::time_t now = 1700000000;
        alerts::CAlarmResponder::Context context;
        context.senders = &senders;
        context.actions = &actions;
        context.timeouts = &cameras.Timeouts();
        context.commands = &commands;
        context.clock = [&] { return now; };
        alerts::CAlarmResponder responder(context);

        // The event as the event system posts it: the name "Events.ini" registered.
        responder.OnDeviceEvent(e.door, {channel}, {});
        ASSERT_EQ(commands.Pending(), 2u);
        auto preset = commands.Take();
        EXPECT_EQ(preset->kind, CCameraCommand::GotoPosition);
        EXPECT_EQ(preset->presetIndex, 0);
        auto pulse = commands.Take();
        EXPECT_EQ(pulse->kind, CCameraCommand::TriggerOutput);
        EXPECT_EQ(pulse->output, siren);
        EXPECT_EQ(DecideOnDeviceEvent(*channel, e.door), CaptureAction::Start);
        EXPECT_TRUE(WaitFor([&] { return smtp.Count() == 1; }, 20000)) << "no mail for the event";
        // The output button.
        ASSERT_EQ(channel->GetManualOutputCount(), 1);
        channel->FireManualOutput(0);
        ASSERT_EQ(commands.Pending(), 1u);
        EXPECT_EQ(commands.Take()->output, siren);

        // The time-out entry 30 s later, raised as the window's tick posts it.
        now += 30;
        const std::vector<std::string> due = responder.TakeDueTimeouts();
        ASSERT_EQ(due, std::vector<std::string>{e.late});
        channel->capturing = true;
        responder.OnDeviceEvent(due[0], {channel}, {});
        ASSERT_EQ(commands.Pending(), 1u);
        EXPECT_EQ(commands.Take()->output, siren);
        EXPECT_EQ(DecideOnDeviceEvent(*channel, due[0]), CaptureAction::Stop);

        senders.Close();
        commands.Close();
        cameras.StopAll();
        vg::CMailer::SetTempFolder("");
    }
}
