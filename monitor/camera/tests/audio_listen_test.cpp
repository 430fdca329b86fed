// The listen thread between a camera's audio queue, its archive and the player, and the main
// window's preset keys and outside notifications.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <thread>
#include <unistd.h>

#include "FakeCamera.h"
#include "common/audio/AudioCodec.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/camera/MainControls.h"
#include "monitor/camera/MonitorAudio.h"
#include "monitor/camera/RecorderCameras.h"
#include "monitor/core/CommandThread.h"
#include "platform/sound/tests/SoundTestDevice.h"

namespace fs = std::filesystem;

namespace {

const VgAudioSink* g_sink = nullptr;
int StartAudioFake(const VgAudioSink* sink, const char*, const char*, int) {
    g_sink = sink;
    sink->setFormat(sink->context, 1, 200);
    return 1;
}
int StopAudioFake(const char*, int) { return 1; }
int QueryAudioInputsFake() { return 1; }
void MoveFake(const char*, int, int) {}

bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class AudioListen : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("vg-listen-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        program = folder.string() + "/";
        fakecam::Reset();
        driver = fakecam::MakeDriver();
        driver.pfnQueryAudioInputs = &QueryAudioInputsFake;
        driver.pfnStartAudio = &StartAudioFake;
        driver.pfnStopAudio = &StopAudioFake;
        driver.pfnMoveCamera2 = &MoveFake;
        driver.hasAudio = 1;
    }
    void TearDown() override { fs::remove_all(folder); }
    void Load(CCameraChannel& channel, int camera, const std::string& keys = "") {
        channel.LoadSettings(vg::ProfileFile::Parse("[00408C000001]\nLabel=Gate\nAudioSupport=1\nDatabasePath1=" + program +
                                                    "db/\nDatabasePath2=" + program + "db/\n" + keys),
                             vg::ProfileFile(), program, "00408C000001", camera, &driver);
    }

    fs::path folder;
    std::string program;
    CDeviceDriver driver;
};

TEST_F(AudioListen, EveryChunkIsArchivedAndOnlyTheSelectedUnmutedCameraIsPlayed) {
    CCameraChannel first, second;
    Load(first, 1);
    Load(second, 2);  // only the first camera of a device carries audio
    CRecorderCameras cameras;
    CMonitorAudio audio(cameras);
    const std::string sound = program + "sound.raw";
    audio.Start({&first, &second, nullptr}, vg::test::FileSoundDevice(sound), [](const std::string&) {});
    ASSERT_EQ(audio.Listener().Channels(), std::vector<CCameraChannel*>{&first});
    first.StartAudio();
    ASSERT_TRUE(first.IsAudioStarted());
    ASSERT_NE(g_sink, nullptr);
    vg::AudioIndexHeader header{};
    ASSERT_TRUE(first.AudioArchive().GetHeader(&header));
    EXPECT_EQ(header.writerFlag, 1u);

    // G.726 blocks as a device sends them.
    std::vector<uint8_t> coded(200 * 40);
    for (size_t i = 0; i < coded.size(); ++i) coded[i] = uint8_t(i * 13 + (i >> 7));
    auto send = [&](size_t from, size_t to) {
        for (size_t b = from; b < to; ++b) {
            g_sink->put(g_sink->context, coded.data() + b * 200, 200);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };

    // Not selected (and muted): archived, not played.
    send(0, 10);
    ASSERT_TRUE(WaitFor([&] { return audio.Listener().ChunksArchived() >= 5; }));
    EXPECT_EQ(audio.Listener().ChunksPlayed(), 0u);

    // Selected, with the box "audio off" set: still archived, not played.
    audio.OnViewSelected(&first);
    audio.OnAudioCheck(true);
    EXPECT_TRUE(audio.Listener().Player().IsMuted());
    send(10, 20);
    ASSERT_TRUE(WaitFor([&] { return audio.Listener().ChunksArchived() >= 15; }));
    EXPECT_EQ(audio.Listener().ChunksPlayed(), 0u);

    // The box cleared: the selected camera is heard.
    audio.OnAudioCheck(false);
    EXPECT_FALSE(audio.Listener().Player().IsMuted());
    send(20, 40);
    ASSERT_TRUE(WaitFor([&] { return audio.Listener().ChunksPlayed() >= 10; }));
    const uint64_t playedAt = audio.Listener().Player().Output().FramesWritten();
    ASSERT_TRUE(WaitFor([&] { return audio.Listener().Player().Output().FramesWritten() > playedAt + 8000; }));
    audio.Stop();
    first.StopAudio();

    // The archive holds every byte in order.
    std::vector<uint8_t> archived;
    for (const auto& e : fs::directory_iterator(program + "db/00408C000001_1"))
        if (e.path().extension() == ".adt") {
            std::ifstream in(e.path(), std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
            archived.insert(archived.end(), bytes.begin() + 20, bytes.end());
        }
    // (The queue's marks may hold the last few blocks back until more arrive.)
    ASSERT_GE(archived.size(), 200u * 30);
    EXPECT_TRUE(std::equal(archived.begin(), archived.end(), coded.begin()));

    // Sound was heard once the box was cleared: whole segments of it, silence around them.
    std::vector<int16_t> played = vg::test::ReadSamples(sound);
    size_t heard = 0;
    for (size_t s = 0; s + 1000 <= played.size(); s += 1000)
        if (std::any_of(played.begin() + long(s), played.begin() + long(s + 1000), [](int16_t v) { return v != 0; }))
            heard += 1000;
    EXPECT_GE(heard, 2000u);
}

// The schedule starts the selected camera: it is heard at once unless it has no audio or the
// box "audio off" is set; other cameras leave the player alone; a scheduled stop mutes it.
TEST_F(AudioListen, TheSelectedCameraIsHeardWhenItsScheduleStartsIt) {
    std::ofstream(folder / "Vigilor2.ini") << "[00408C000001]\nLabel=Gate\nIPAddress=127.0.0.1\nAudioSupport=1\n"
                                           << "DatabasePath1=" << program << "db/\nDatabasePath2=" << program << "db/\n";
    fakecam::TheScript().frames = {fakecam::MakeJpeg(32, 32, 0, 0)};
    struct Case {
        const char* name;
        int selected;   // tile whose camera the operator selected (camera 2 has no audio)
        int scheduled;  // camera whose record schedule covers the whole week
        bool audioOff;  // box 1032
        bool heard;
    };
    const Case cases[] = {
        {"selected camera with audio", 1, 1, false, true},
        {"audio off", 1, 1, true, false},
        {"selected camera without audio", 2, 2, false, false},
        {"another camera starts", 1, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(folder / "Record.sch")
            << "[00408C000001_" << c.scheduled << "]\nNoEntries=1\nSchedule0=0 - 2016\n";
        vg::MessageQueue tile1, tile2;
        CRecorderCameras cameras;
        CCameraChannel* one = cameras.AddCamera(0, program, "00408C000001", 1, &driver, &tile1, 1);
        CCameraChannel* two = cameras.AddCamera(1, program, "00408C000001", 2, &driver, &tile2, 2);
        ASSERT_TRUE(one->IsAudioAvailable());
        CMonitorAudio audio(cameras);
        audio.Start({one, two}, vg::test::FileSoundDevice(program + "sound.raw"), [](const std::string&) {});
        audio.OnAudioCheck(c.audioOff);
        audio.OnViewSelected(c.selected == 1 ? one : two);
        ASSERT_TRUE(audio.Listener().Player().IsMuted());  // nothing runs yet

        cameras.OnTimer([&](CCameraChannel* channel, CaptureAction action) {
            if (action == CaptureAction::Start) audio.OnScheduledStart(channel);
        });
        CCameraChannel* started = c.scheduled == 1 ? one : two;
        EXPECT_TRUE(started->startPending.load() || started->capturing.load());
        EXPECT_EQ(audio.Listener().Player().IsMuted(), !c.heard);
        EXPECT_EQ(audio.MutedFlag(), !c.heard);

        audio.OnScheduledStop(started);
        EXPECT_TRUE(audio.Listener().Player().IsMuted());
        audio.Stop();
        cameras.StopAll();
    }
}

TEST_F(AudioListen, PresetKeysPagesAndOutsideMovesGoToTheCommandWorker) {
    CCameraChannel channel;
    std::string presets = "Positions1=12\n";
    for (int i = 1; i <= 12; ++i)
        presets += "PreName1_" + std::to_string(i) + "=P" + std::to_string(i) + "\nPreZoom1_" + std::to_string(i) + "=" +
                   std::to_string(i * 10) + "\n";
    presets += "PreDeviceDefined1_12=1\n";
    Load(channel, 1, presets);
    ASSERT_EQ(channel.Presets().GetCount(), 12);
    CCommandThread commands;  // no executor: commands only queue
    CMainControls controls(commands);

    struct Key {
        char c;
        bool ptzBox;
        int kind;   // expected command kind, -1 none
        int index;  // preset index, or name number for a device preset
    };
    const Key keys[] = {
        {'1', true, CCameraCommand::GotoPosition, 0}, {'c', true, -1, 0},  {'1', true, CCameraCommand::GotoPosition, 10},
        {'2', true, CCameraCommand::GotoPreset, 12},  {'5', true, -1, 0},  {'x', true, -1, 0},
        {'3', false, -1, 0},  // outputs: this camera has none
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(std::string(1, k.c));
        auto r = controls.OnChar(&channel, k.c, k.ptzBox);
        auto command = commands.Take();
        if (k.kind < 0) {
            EXPECT_EQ(command, nullptr);
            continue;
        }
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->kind, k.kind);
        if (k.kind == CCameraCommand::GotoPosition) {
            EXPECT_EQ(command->presetIndex, k.index);
            EXPECT_EQ(r.zoom, (k.index + 1) * 10);
        } else {
            EXPECT_EQ(command->presetName, "P" + std::to_string(k.index));
        }
    }
    EXPECT_EQ(controls.Page(), 2);

    // The outside notification names a tile: only an existing tile with a pan/tilt/zoom camera.
    std::vector<CCameraChannel*> tiles{nullptr, &channel};
    for (uintptr_t index : {uintptr_t(0), uintptr_t(2), uintptr_t(-1), uintptr_t(1)})
        EXPECT_EQ(controls.OnPtzNotification(tiles, index, 3), 1);
    auto move = commands.Take();
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->kind, CCameraCommand::Move);
    EXPECT_EQ(move->direction, 3);
    EXPECT_EQ(commands.Take(), nullptr);
    commands.Close();
}

}  // namespace
