// An administrator's round through the main window: an event the device offers, an output
// pulse fired by it (tried on the simulated device through the real driver), a schedule of event
// recording started by it; the files written at close carry all of it, and the recorder started
// on them programs the simulated device and records on its alarm.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <QMouseEvent>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/config/CameraFiles.h"
#include "common/imagedb/ImageDatabase.h"
#include "common/config/EventsFile.h"
#include "drivers/framework/tests/DevSim.h"
#include "platform/Profile.h"
#include "steward/events/EventsDlg.h"
#include "steward/main/MainDlg.h"
#include "steward/options/tests/StewardTestUi.h"
#include "steward/schedules/ScheduleDlg.h"

namespace steward::test {
namespace {

namespace fs = std::filesystem;

// `a{}` leaves `sin_port` at 0, so `bind` lets the system pick a free loopback port. `getsockname`
// reads that port back, and it is returned in host order after the socket is closed, free for the
// recorder's alert receiver.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof(a);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Polls `done` every 50 ms and runs the Qt event loop between polls, so queued signals and the
// dialogs' worker results can arrive. It returns false only once the deadline has passed with
// `done` still false. For example, 30000 ms allows about 600 polls.
bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Joins every file in the folder whose path ends in `_log.txt`, in whatever order the directory
// lists them. The result is empty while the recorder has written no log, so it can be polled from
// start-up.
std::string DailyLog(const std::string& folder) {
    std::string text;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().string().ends_with("_log.txt")) text += stest::ReadFile(e.path().string());
    return text;
}

// Returns 0 while the database file does not exist yet or cannot be opened, so `WaitFor` can poll
// it before the recorder's first image. Otherwise it counts the records by walking from
// `MoveFirst` through `MoveNext` and closes the database again.
int CountImages(const std::string& root) {
    vg::ImageDatabase db;
    db.SetPath(root, 1, "00408C000001");
    if (!fs::exists(db.GetFilePath()) || !db.Open(0, 0)) return 0;
    int records = 0;
    if (db.MoveFirst(false)) do {
            ++records;
        } while (db.MoveNext(false));
    db.Close();
    return records;
}

// The recorder run from a program folder of its own (it finds its files beside its program).
class Recorder {
public:
    // The program is copied rather than linked, because it looks for its files beside itself; the
    // library beside it is only linked once. The environment strings are built before the fork, so
    // the child only takes pointers into them. A failed `execve` ends the child with 127.
    Recorder(const std::string& folder, const std::string& home) : log_(home + "/recorder.messages") {
        fs::copy_file(std::string(VIGIL_PROGRAM_DIR) + "/Virered", folder + "Virered",
                      fs::copy_options::overwrite_existing);
        fs::permissions(folder + "Virered", fs::perms::owner_all);
        if (!fs::exists(folder + "Dozadeda.dll"))
            fs::create_symlink(std::string(VIGIL_PROGRAM_DIR) + "/Dozadeda.dll", folder + "Dozadeda.dll");
        std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + std::string(getenv("XDG_RUNTIME_DIR")),
                                        "XDG_CONFIG_HOME=" + std::string(getenv("XDG_CONFIG_HOME")),
                                        "HOME=" + home, "QT_QPA_PLATFORM=offscreen", "VIRERED_DPI=96",
                                        "VIRERED_MESSAGE_LOG=" + log_, "PATH=/usr/bin:/bin"};
        // `fork` gives 0 in the child, the child's pid in the parent and -1 on failure; `Stop`
        // does nothing for any pid of 0 or less.
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char*> envp;
            for (auto& e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            std::string exe = folder + "Virered";
            char* argv[] = {exe.data(), nullptr};
            ::execve(exe.c_str(), argv, envp.data());
            ::_exit(127);
        }
    }
    // Ends the child even when an assertion leaves the test early.
    ~Recorder() { Stop(); }
    // Asked to end, it answers its exit question through the message log and shuts down.
    void Stop() {
        // `pid_` is set to -1 after the child is reaped, so the explicit `Stop` in the test and
        // the one in the destructor never signal twice.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        // SIGTERM gets 400 polls of 50 ms, about 20 s, to end the process; after that, SIGKILL and
        // a blocking wait reap it.
        for (int i = 0; i < 400; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // The recorder writes its shown messages to the file named by `VIRERED_MESSAGE_LOG` in its
    // environment.
    std::string Messages() const { return stest::ReadFile(log_); }

private:
    std::string log_;
    pid_t pid_ = -1;
};

TEST(StewardFlow, EventPulseAndScheduleDefinedInStewardMakeTheRecorderRecordOnTheDevicesAlarm) {
    stest::StewardFixture fx({});
    const std::string folder = fx.ProgramFolder();
    fx.AddDriver(std::string(VIGIL_PROGRAM_DIR) + "/Devices/Kivo5810.dll");
    fs::copy_file(std::string(VIGIL_PROGRAM_DIR) + "/Kv5810l.dll", folder + "Kv5810l.dll");
    vg::test::DevSim sim;
    ASSERT_TRUE(sim.ok());
    int alertPort = 0;
    {
        // The document is saved and destroyed before the main window opens, so the window starts
        // from the files written here.
        CStewardDocument doc(folder, nullptr);
        ASSERT_EQ(doc.LoadDrivers(), 1);
        auto r = std::make_unique<CDeviceRecord>();
        r->identifier = "00408C000001";
        r->Label = "Gate";
        r->IPAddress = "127.0.0.1";
        r->Username = "root";
        r->Password = "pass";
        r->FtpPort = sim.ftpPort();
        r->HttpPort = sim.httpPort();
        r->driver = doc.drivers.GetAt(0);
        for (int c = 0; c < 4; ++c) r->cameras[static_cast<size_t>(c)].Label = "Camera " + std::to_string(c + 1);
        auto& cam = r->cameras[0];
        cam.DatabasePath = folder + "db/";
        cam.FPSMode = 2;  // frames a second
        cam.FPS = 5;
        cam.DbLimitCount = 1000;
        cam.grid.Fill(true);
        doc.devices.SetAt(std::move(r));
        doc.settings.general = *vg::config::MainSettingsDefaults::Steward(folder).newConfiguration;
        // Only chosen here; the test types it into the receivers dialog, so the saved `AlertPort`
        // checked later proves that dialog's OK path.
        alertPort = FreePort();  // set through the receivers dialog below
        doc.settings.screen.Width = 1;
        doc.settings.cells[0] = {"00408C000001", 0};  // the recorder loads the devices it shows
        std::string error;
        ASSERT_TRUE(doc.Save(&error)) << error;
    }

    UiScript ui;
    CMainDlg w(folder, nullptr, nullptr);
    ASSERT_TRUE(w.OnInitDialog());
    CDeviceRecord* device = w.Document().devices.Lookup("00408C000001");
    ASSERT_NE(device, nullptr);

    // Events: the device's first offered event as "Door", an output pulse "Siren" of 3 s tried
    // on the device, then the receiver port.
    ui.ThenRaw([&](QDialog& d) {
        // The first dialog opened by the events button is the events dialog itself, which the cast
        // relies on.
        auto& events = static_cast<CEventsDlg&>(d);
        events.Select(device);
        // Queued for the event list that Add opens, because this device's driver offers its
        // events. The inner description dialog is queued before 2238 is clicked so it answers that
        // click.
        ui.ThenRaw([&](QDialog& list) {
            Find<QListWidget>(list, 2237)->setCurrentRow(0);
            ui.Then([](QDialog& desc) {
                Find<QLineEdit>(desc, 1343)->setText("Door");
                Find<QCheckBox>(desc, 1144)->setChecked(true);
            });
            Find<QPushButton>(list, 2238)->click();
            list.accept();
            return list.result();
        });
        Find<QPushButton>(d, 1340)->click();
        events.Select(device);
        ui.Then([&](QDialog& pulse) {
            Find<QLineEdit>(pulse, 1343)->setText("Siren");
            Find<QSpinBox>(pulse, 1345)->setValue(3);
            Find<QRadioButton>(pulse, 1199)->setChecked(true);
            // The test button sends the pulse from a worker thread, and OK is refused until it
            // returns. Hence the wait for both the simulator's 3000 and the button being enabled
            // again.
            Find<QPushButton>(pulse, 1229)->click();
            // OK is refused while the pulse is inside the driver: wait until the button is back.
            for (int i = 0; i < 400 && (sim.State().find("3000") == std::string::npos ||
                                        !Find<QPushButton>(pulse, 1229)->isEnabled());
                 ++i) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        });
        Find<QPushButton>(d, 1343)->click();
        ui.Then([&](QDialog& ports) { Find<QSpinBox>(ports, 1016)->setValue(alertPort); });
        Find<QPushButton>(d, 1342)->click();
        StewardDialog::SaveShot(&d, "flow_events_145");
        d.accept();
        return d.result();
    });
    // Each `ThenRaw` script runs inside the dialog that the click opens; the click returns when
    // that dialog is closed.
    ASSERT_TRUE(vg::ui::ClickControl(w, btn::kEvents));
    // 3 with radio 1199 is a length in seconds, which reaches the device as 3 × 1000 = 3000 ms.
    EXPECT_NE(sim.State().find("\"1:/3000\\\\\""), std::string::npos) << sim.State();

    // The output map: "Door" fires "Siren".
    ui.ThenRaw([](QDialog& d) {
        auto* events = Find<QTreeWidget>(d, 1214);
        auto* pulses = Find<QTreeWidget>(d, 1283);
        // With one device holding a non-pulse event and one pulse, the first child in each tree is
        // "Door" and "Siren" respectively.
        events->setCurrentItem(events->topLevelItem(0)->child(0));
        pulses->setCurrentItem(pulses->topLevelItem(0)->child(0));
        Find<QPushButton>(d, 1215)->click();
        d.accept();
        return d.result();
    });
    ASSERT_TRUE(vg::ui::ClickControl(w, btn::kOutputMap));

    // Schedules: camera 1 records on events all Monday and starts recording on "Door"; then a
    // drag over the whole week, answered "event recording".
    ui.ThenRaw([&](QDialog& d) {
        auto* start = Find<QComboBox>(d, 1373);
        const int door = start->findText("Door");
        start->setCurrentIndex(door);
        // Setting the index alone does not emit `activated`, and the dialog reacts only to that
        // signal.
        emit start->activated(door);
        ui.Then([](QDialog& range) {
            Find<QComboBox>(range, 1099)->setCurrentIndex(1);
            Find<QLineEdit>(range, 1100)->setText("0:00");
            Find<QComboBox>(range, 1101)->setCurrentIndex(2);
            Find<QLineEdit>(range, 1014)->setText("0:00");
            Find<QRadioButton>(range, 1103)->setChecked(true);
        });
        Find<QPushButton>(d, 1098)->click();
        EXPECT_EQ(w.Document().devices.Lookup("00408C000001")->cameras[0].schedules[vg::config::kEventSchedule],
                  (std::vector<vg::config::CScheduleRange>{{288, 576}}));
        CTimeLineCtrl* line = static_cast<CScheduleDlg&>(d).TimeLine();
        // Queued for the question the drag raises; button 1034 gives the answer the test comment
        // names, event recording.
        ui.ThenRaw([](QDialog& value) {
            Find<QPushButton>(value, 1034)->click();
            return value.result();
        });
        // Press, move and release are sent directly to the time line, so no window manager or
        // cursor is needed.
        for (auto [type, x] : {std::pair{QEvent::MouseButtonPress, 0}, {QEvent::MouseMove, 672},
                               {QEvent::MouseButtonRelease, 672}}) {
            QMouseEvent e(type, QPointF(x, 60), line->mapToGlobal(QPointF(x, 60)), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(line, &e);
        }
        d.accept();
        return d.result();
    });
    ASSERT_TRUE(vg::ui::ClickControl(w, btn::kSchedules));
    // `messages[0]` is only streamed when the expectation fails, that is when the vector holds a
    // message.
    EXPECT_TRUE(ui.messages.empty()) << ui.messages[0];
    w.OnCancel();  // writes every file

    const vg::ProfileFile events = vg::ProfileFile::Load(folder + "Events.ini");
    const std::string s = "00408C000001";
    // The two entries are the input event "Door" (000) and the pulse "Siren" (001).
    EXPECT_EQ(events.GetInt(s, "NoEntries", 0), 2);
    EXPECT_EQ(events.GetString(s, "EventName000", ""), "Door");
    EXPECT_EQ(events.GetInt(s, "EventType000", -1), 4);
    EXPECT_EQ(events.GetInt(s, "SendEmail000", 0), 1);
    EXPECT_NE(events.GetString(s, "EventDevice000", "").find("INPUT="), std::string::npos);
    // `OutputName000_000` is the first output fired by entry 000, linked by the output map.
    EXPECT_EQ(events.GetString(s, "OutputName000_000", ""), "Siren");
    EXPECT_EQ(events.GetString(s, "EventName001", ""), "Siren");
    EXPECT_EQ(events.GetInt(s, "EventType001", -1), 3);
    const vg::ProfileFile main = vg::ProfileFile::Load(folder + "Vigilor2.ini");
    EXPECT_EQ(main.GetInt("General", "AlertPort", 0), alertPort);
    EXPECT_EQ(main.GetString(s, "EventNameStart1", ""), "Door");
    const vg::ProfileFile schedule = vg::ProfileFile::Load(folder + "Event.sch");
    // The drag over the whole week replaced Monday's range with the full span 0 to 2016.
    EXPECT_EQ(schedule.GetString(s + "_1", "Schedule0", ""), "0 - 2016");

    // The recorder started afterwards programs the device and records on its alarm.
    Recorder recorder(folder, fx.Home());
    ASSERT_TRUE(WaitFor([&] { return DailyLog(folder).find("Recorder started") != std::string::npos; }, 30000))
        << DailyLog(folder) << recorder.Messages();
    // The recorder has programmed the device once the simulator reports input IO0 with the "/"
    // edge.
    ASSERT_TRUE(WaitFor([&] { return sim.State().find("(IO0:/)") != std::string::npos; }, 20000))
        << sim.State() << DailyLog(folder) << recorder.Messages();
    // Triggers that edge; the simulator answers with the event names the device sends, so
    // `["Door"]` shows the description reached the device.
    const std::string sent = sim.Control("/devsim/input?io=0&edge=/");
    EXPECT_EQ(sent, "[\"Door\"]");
    const std::string dbRoot = folder + "db/";
    EXPECT_TRUE(WaitFor([&] { return CountImages(dbRoot) > 0; }, 30000)) << recorder.Messages();
    // Stopped before the count is repeated, so the database is read after the recorder has closed
    // it.
    recorder.Stop();
    EXPECT_GT(CountImages(dbRoot), 0);
    const std::string messages = recorder.Messages();
    // SIGTERM ends the recorder without its exit question; no other message was shown.
    EXPECT_TRUE(messages.empty()) << messages;
}

}  // namespace
}  // namespace steward::test
