// Live audio end to end: two simulated devices serve real G.726 (tones made by ffmpeg) through
// the real driver; the listen thread archives both cameras' audio and plays the selected one
// into an ALSA file device, where it must match ffmpeg's own decoding of what was archived;
// with the mute box set the archives keep growing and nothing more is heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

#include "common/audio/AudioCodec.h"
#include "drivers/framework/tests/DevSim.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/camera/DeviceDriverList.h"
#include "monitor/camera/MonitorAudio.h"
#include "monitor/camera/RecorderCameras.h"
#include "platform/sound/tests/SoundTestDevice.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

template <class F>
bool WaitFor(F done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The coded bytes of a camera's archive, file after file in name order.
std::string ArchiveBytes(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".adt") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::string all;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.size() > 20) all += bytes.substr(20);
    }
    return all;
}

TEST(SimAudio, SelectedCameraIsHeardAsFfmpegDecodesItAndEveryArchiveGrowsAlsoMuted) {
    vg::DynamicLibrary library;
    std::string error;
    ASSERT_TRUE(library.Load(std::string(VIGIL_PROGRAM_DIR) + "/Devices/Kivo5811.dll", &error)) << error;
    CDeviceDriver driver;
    ASSERT_TRUE(vg::BindDeviceDriver(library, &driver));
    ASSERT_TRUE(driver.hasAudio);

    const fs::path folder = fs::temp_directory_path() / ("vg-simaudio-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string program = folder.string() + "/";

    vg::test::DevSim simA({"--audio-tone", "440", "--no-ftp", "--channels", "1"});
    vg::test::DevSim simB({"--audio-tone", "1000", "--no-ftp", "--channels", "1"});
    ASSERT_TRUE(simA.ok() && simB.ok());
    auto load = [&](CCameraChannel& channel, const std::string& section, const vg::test::DevSim& sim) {
        const std::string ini = "[" + section + "]\nLabel=Sim\nLabel1=Cam\nIPAddress=127.0.0.1\nDefaultHttpPort=0\nHttpPort=" +
                                std::to_string(sim.httpPort()) + "\nPassword=pass\nAudioSupport=1\nDatabasePath1=" +
                                program + "db/\n";
        channel.LoadSettings(vg::ProfileFile::Parse(ini), vg::ProfileFile(), program, section, 1, &driver);
    };
    CCameraChannel a, b;
    load(a, "00408C5D1A01", simA);
    load(b, "00408C5D1A02", simB);

    CRecorderCameras cameras;
    CMonitorAudio audio(cameras);
    const std::string sound = program + "sound.raw";
    audio.Start({&a, &b}, vg::test::FileSoundDevice(sound), [](const std::string&) {});
    ASSERT_EQ(audio.Listener().Channels().size(), 2u);
    // Camera A is the audio camera from its first chunk on.
    audio.Listener().SetSelected(&a);
    audio.Listener().Player().Unmute();
    a.StartAudio();
    b.StartAudio();
    ASSERT_TRUE(a.IsAudioStarted() && b.IsAudioStarted());

    CAudioListener& listener = audio.Listener();
    ASSERT_TRUE(WaitFor([&] { return listener.ChunksPlayed() >= 50; }, 90s));  // 2.5 s heard
    // The mute box: every chunk is still archived, nothing more is played. A chunk the listen
    // thread was working on when the box was set may still be played; once the next chunk is
    // archived that one is done, and every later chunk sees the box.
    audio.OnAudioCheck(true);
    const uint64_t before = listener.ChunksArchived();
    ASSERT_TRUE(WaitFor([&] { return listener.ChunksArchived() > before; }, 90s));
    const uint64_t played = listener.ChunksPlayed();
    const uint64_t archived = listener.ChunksArchived();
    ASSERT_TRUE(WaitFor([&] { return listener.ChunksArchived() >= archived + 40; }, 90s));
    EXPECT_EQ(listener.ChunksPlayed(), played);
    audio.Stop();
    a.StopAudio();
    b.StopAudio();

    const std::string codedA = ArchiveBytes(program + "db/00408C5D1A01_1");
    const std::string codedB = ArchiveBytes(program + "db/00408C5D1A02_1");
    EXPECT_GE(codedA.size(), 200u * 60);
    EXPECT_GE(codedB.size(), 200u * 60);

    // ffmpeg's decoding of camera A's archive.
    const std::string g726 = program + "a.g726", pcm = program + "a.raw";
    std::ofstream(g726, std::ios::binary) << codedA;
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f g726le -code_size 4 -sample_rate 8000 -i " +
                                g726 + " -f s16le -ac 1 " + pcm;
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<int16_t> reference = vg::test::ReadSamples(pcm);

    // What the device heard: whole 125 ms segments; the silent ones (before the queue filled,
    // and after the mute) are left out, the others follow each other in the stream.
    const std::vector<int16_t> out = vg::test::ReadSamples(sound);
    std::vector<int16_t> heard;
    for (size_t s = 0; s + 1000 <= out.size(); s += 1000)
        if (std::any_of(out.begin() + long(s), out.begin() + long(s + 1000), [](int16_t v) { return v != 0; }))
            heard.insert(heard.end(), out.begin() + long(s), out.begin() + long(s + 1000));
    // The mute may fall inside the last segment heard.
    if (!heard.empty()) heard.resize(heard.size() - 1000);
    ASSERT_GE(heard.size(), 12000u);  // at least one and a half seconds
    ASSERT_GE(reference.size(), heard.size());
    double signal = 0, noise = 0;
    for (size_t i = 0; i < heard.size(); ++i) {
        signal += double(reference[i]) * reference[i];
        noise += (double(reference[i]) - heard[i]) * (double(reference[i]) - heard[i]);
    }
    const double snr = 10 * std::log10(signal / std::max(noise, 1.0));
    // The recorder's own decoder over the archive gives exactly what was heard.
    vg::CAudioDecoder own;
    ASSERT_EQ(own.SetCodec(1), 1);
    const int n = own.Decode(reinterpret_cast<const uint8_t*>(codedA.data()), int(codedA.size()));
    ASSERT_GE(size_t(n), heard.size());
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), own.GetOutput()));
    // ffmpeg departs from the recommendation in two details of its decoder, so the two agree
    // closely but not bit for bit.
    EXPECT_GT(snr, 30.0) << "heard " << heard.size() << " samples";
    std::printf("heard %zu samples, %.1f dB against ffmpeg\n", heard.size(), snr);
    RecordProperty("snr_db", std::to_string(snr));
    fs::remove_all(folder);
}

}  // namespace
