// CPU per second of listened audio: the recorder's listen path (queue, archive, decoding, the
// stream ring and the sound output writing to an ALSA file device) against ffmpeg decoding the
// same G.726 to PCM, in the same run.
//
// The recorder's figures are the CPU time of every thread but the bench's feeding thread.
//   live:       10 s of audio arriving at the device's pace (20 blocks of 200 bytes a second),
//               selected and heard; process CPU time over the audio seconds.
//   throughput: 600 s of audio fed as fast as the listen thread takes it (archive + decoding,
//               the player muted); process CPU time over the audio seconds.
//   ffmpeg:     "ffmpeg -f g726le ... -f s16le" of the same 10 s and 600 s; the child's CPU time.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "monitor/camera/AudioListener.h"
#include "monitor/camera/CameraChannel.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const VgAudioSink* g_sink = nullptr;
int StartAudio(const VgAudioSink* sink, const char*, const char*, int) {
    g_sink = sink;
    sink->setFormat(sink->context, 1, 200);
    return 1;
}
int StopAudio(const char*, int) { return 1; }
int AudioInputs() { return 1; }
int QueryOne() { return 1; }

double ProcessCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU of every thread but the calling one (the feeder of the bench).
double OtherThreadsCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return ProcessCpu() - (double(t.tv_sec) + double(t.tv_nsec) / 1e9);
}

double ChildrenCpu() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// ms of CPU per second of audio for ffmpeg decoding a G.726 file to PCM.
double FfmpegMsPerSecond(const std::string& g726, const std::string& pcm, double seconds) {
    const double before = ChildrenCpu();
    if (!Run("ffmpeg -nostdin -loglevel error -y -f g726le -code_size 4 -sample_rate 8000 -i " + g726 +
             " -f s16le -ac 1 " + pcm))
        return -1;
    return (ChildrenCpu() - before) * 1000 / seconds;
}

struct Listening {
    explicit Listening(const std::string& folder) {
        driver.pfnQueryAudioInputs = &AudioInputs;
        driver.pfnStartAudio = &StartAudio;
        driver.pfnStopAudio = &StopAudio;
        driver.pfnQueryDeviceId = &QueryOne;
        driver.hasAudio = 1;
        channel.LoadSettings(vg::ProfileFile::Parse("[00408C000001]\nLabel=Bench\nAudioSupport=1\nAudioAgeMins=600\n"
                                                    "DatabasePath1=" + folder + "db/\n"),
                             vg::ProfileFile(), folder, "00408C000001", 1, &driver);
    }
    CDeviceDriver driver;
    CCameraChannel channel;
};

}  // namespace

int main() {
    const fs::path folder = fs::temp_directory_path() / ("vg-listen-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string dir = folder.string() + "/";
    const std::string g10 = dir + "speech10.g726", g600 = dir + "speech600.g726";
    // A tone with a changing pitch keeps the decoder's adaptation busy, as speech does.
    for (auto [file, seconds] : {std::pair{g10, 10}, std::pair{g600, 600}}) {
        if (!Run("ffmpeg -nostdin -loglevel error -y -f lavfi -i 'sine=frequency=300:beep_factor=3:sample_rate=8000:duration=" +
                 std::to_string(seconds) + "' -ac 1 -c:a g726le -b:a 32k -f g726le " + file)) {
            std::fprintf(stderr, "ffmpeg cannot make the test audio\n");
            return 1;
        }
    }
    const std::string coded10 = ReadAll(g10), coded600 = ReadAll(g600);

    // --- live: real-time pace, selected and heard ----------------------------------------------
    double liveMs = 0;
    {
        Listening l(dir + "live/");
        CAudioListener listener;
        listener.Player().SetDevice("file:'" + dir + "live.raw',raw");
        listener.Start({&l.channel});
        listener.SetSelected(&l.channel);
        listener.Player().Unmute();
        l.channel.StartAudio();
        const double cpu0 = OtherThreadsCpu();
        const auto start = Clock::now();
        const size_t blocks = coded10.size() / 200;
        for (size_t b = 0; b < blocks; ++b) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(50 * (b + 1)));
            g_sink->put(g_sink->context, reinterpret_cast<const unsigned char*>(coded10.data()) + b * 200, 200);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        liveMs = (OtherThreadsCpu() - cpu0) * 1000 / 10.0;
        std::printf("live:       %.0f of %zu chunks archived, %.0f heard\n", double(listener.ChunksArchived()), blocks,
                    double(listener.ChunksPlayed()));
        listener.Stop();
        l.channel.StopAudio();
    }

    // --- throughput: as fast as the listen thread goes ------------------------------------------
    double fastMs = 0;
    {
        Listening l(dir + "fast/");
        CAudioListener listener;
        listener.Player().SetDevice("vg_no_sound_device_for_the_bench");
        listener.Player().SetReport([](const std::string&) {});
        listener.Start({&l.channel});
        listener.SetSelected(&l.channel);  // decoded as for playing (nothing takes the samples)
        l.channel.StartAudio();
        const size_t blocks = coded600.size() / 200;
        const double cpu0 = OtherThreadsCpu();
        for (size_t b = 0; b < blocks; ++b) {
            while (l.channel.AudioQueue().QueuedBytes() > 40000) std::this_thread::yield();
            g_sink->put(g_sink->context, reinterpret_cast<const unsigned char*>(coded600.data()) + b * 200, 200);
            // The playback queue has no consumer here: keep it from refusing.
            std::vector<uint8_t> drain(2000);
            while (listener.PlaybackQueue().Get(drain.data(), 2000)) {
            }
        }
        // The marks hold the last few blocks back; they are not part of the figure.
        while (listener.ChunksArchived() + 6 < blocks) std::this_thread::yield();
        fastMs = (OtherThreadsCpu() - cpu0) * 1000 / 600.0;
        listener.Stop();
        l.channel.StopAudio();
    }

    const double ff10 = FfmpegMsPerSecond(g10, dir + "ff10.raw", 10);
    const double ff600 = FfmpegMsPerSecond(g600, dir + "ff600.raw", 600);

    std::printf("CPU per second of listened audio (ms/s; 1000 = one core busy):\n");
    std::printf("  recorder, live (10 s at the device's pace, heard on an ALSA file device): %7.3f\n", liveMs);
    std::printf("  recorder, throughput (600 s: archive + decoding):                          %7.3f\n", fastMs);
    std::printf("  ffmpeg g726le -> s16le, 10 s file (start-up included):                     %7.3f\n", ff10);
    std::printf("  ffmpeg g726le -> s16le, 600 s file:                                        %7.3f\n", ff600);
    fs::remove_all(folder);
    return 0;
}
