/*
 * A scripted test camera driver. MakeDriver fills a CDeviceDriver with functions that count opens,
 * closes, fetches and output triggers in the shared Script and serve its frames in the chosen
 * mode. Reset returns the script to a good, empty state between tests, and MakeJpeg builds frames
 * to feed it.
 */
#include "FakeCamera.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/base/JpegImage.h"

namespace fakecam {
namespace {

int Open(const char*, const char*, int, int) {
    ++TheScript().opens;
    if (TheScript().onOpen) TheScript().onOpen();
    return 1;
}

void Close(const char*, int) { ++TheScript().closes; }

// The buffer comes from malloc and is handed to the caller through the out pointer; Get keeps no
// reference to it.
unsigned char* Copy(const std::vector<uint8_t>& bytes) {
    auto* p = static_cast<unsigned char*>(std::malloc(bytes.size()));
    std::memcpy(p, bytes.data(), bytes.size());
    return p;
}

int Get(const char*, int, unsigned char** jpeg) {
    Script& s = TheScript();
    ++s.fetches;
    // A hook that returns true fails the fetch before any stall or frame is used; fetches has
    // already been counted.
    if (s.onFetch && s.onFetch()) return 0;
    int stall;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        // stallMs is read under the lock, but the sleep happens outside it, so a test can change
        // the script while a fetch is stalled.
        stall = s.stallMs;
    }
    if (stall) std::this_thread::sleep_for(std::chrono::milliseconds(stall));
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.frames.empty()) return 0;
    // Frames are served in turn: with three frames, fetches give 0, 1, 2, 0 and so on. Fail mode
    // also advances the turn.
    const auto& frame = s.frames[s.next++ % s.frames.size()];
    switch (s.mode) {
        case Mode::Fail: ++s.failedFetches; return 0;
        case Mode::Good: *jpeg = Copy(frame); return int(frame.size());
        case Mode::Garbage: {
            std::vector<uint8_t> junk(5000, 0x5A);
            *jpeg = Copy(junk);
            return int(junk.size());
        }
        case Mode::Truncated: {
            // Keeps only the first half of the frame, so the image data ends early.
            std::vector<uint8_t> half(frame.begin(), frame.begin() + long(frame.size() / 2));
            *jpeg = Copy(half);
            return int(half.size());
        }
        case Mode::Huge: {
            // A valid start of a JPEG whose frame header claims 60000 x 60000 pixels.
            std::vector<uint8_t> bytes = frame;
            // Looks for a baseline (C0) or progressive (C2) start-of-frame marker; its height and
            // width fields lie five to eight bytes past the FF, and the bound keeps them inside
            // the buffer. With no marker, the frame goes out unchanged.
            for (size_t i = 2; i + 9 < bytes.size(); ++i)
                if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
                    bytes[i + 5] = 0xEA, bytes[i + 6] = 0x60, bytes[i + 7] = 0xEA, bytes[i + 8] = 0x60;
                    break;
                }
            *jpeg = Copy(bytes);
            return int(bytes.size());
        }
    }
    return 0;
}

int Begin(const char*, const char*, const char*, int) { return 1; }
int Define(const char*, const char*, const char*, const char*, int) { return 1; }
int End(const char*, const char*, const char*) { return 1; }
int DeviceId() { return 5811; }
int Cams() { return 1; }
void Trigger(const char*, const char*, int, int) { ++TheScript().triggers; }

}  // namespace

Script& TheScript() {
    static Script script;
    return script;
}

void Reset() {
    Script& s = TheScript();
    std::lock_guard<std::mutex> lock(s.mu);
    s.mode = Mode::Good;
    s.frames.clear();
    s.stallMs = 0;
    s.fetches = s.opens = s.closes = s.triggers = s.failedFetches = 0;
    s.next = 0;
    s.onOpen = nullptr;
    s.onFetch = nullptr;
}

CDeviceDriver MakeDriver() {
    CDeviceDriver d;
    d.pfnOpenConnection = Open;
    d.pfnCloseConnection2 = Close;
    d.pfnGetImage2 = Get;
    d.pfnBeginDefineEvent = Begin;
    d.pfnDefineEvent = Define;
    d.pfnEndDefineEvent = End;
    d.pfnQueryDeviceId = DeviceId;
    d.pfnQueryNumberOfCam = Cams;
    d.pfnTriggerOutput = Trigger;
    return d;
}

std::vector<uint8_t> MakeJpeg(int w, int h, int x, int y) {
    // A grey background with a bright 16 by 16 square at (x, y), clipped at the right and bottom
    // edges, so two frames can differ only in where the square is.
    std::vector<uint8_t> pixels(size_t(w) * h * 3, 40);
    for (int r = y; r < y + 16 && r < h; ++r)
        for (int c = x; c < x + 16 && c < w; ++c)
            for (int k = 0; k < 3; ++k) pixels[(size_t(r) * w + c) * 3 + k] = 230;
    vg::JpegImage image;
    image.Attach(pixels.data(), w, h, 85);
    // Output room is the raw pixel size plus headroom; a failed encode yields an empty vector.
    std::vector<uint8_t> out(size_t(w) * h * 3 + 4096);
    uint32_t size = uint32_t(out.size());
    if (!image.Encode(nullptr, out.data(), &size)) return {};
    out.resize(size);
    return out;
}

}  // namespace fakecam
