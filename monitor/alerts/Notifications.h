#pragma once
// What the main window does with notifications: the 25-slot table of windows of other programs
// that want new-image notices, the release/reconnect exchange with the outside programs that
// hold camera databases open, and the alarm sound.
//
// Windows of other programs are message-bus endpoints: a slot holds the endpoint's name. A slot
// whose endpoint is gone (the post is refused because nobody listens there any more) is cleared
// when a notice to it fails, so dead viewers cannot fill the table.
#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vg {
class SoundOutput;
}

namespace alerts {

enum class PostResult { Delivered, Busy, Gone };
// Posts a registered message to a bus endpoint without waiting.
using BusPoster = std::function<PostResult(const std::string& to, const std::string& message, int64_t wParam,
                                           int64_t lParam)>;
// Sends a registered message and waits for the answer (nullopt: no answer, no such window).
using BusSender = std::function<std::optional<int64_t>(const std::string& to, const std::string& message)>;

BusPoster DefaultBusPoster(const std::string& from);
// Waits at most timeoutMs for each answer.
BusSender DefaultBusSender(int timeoutMs);

class CRegistrationTable {
public:
    static constexpr int kSlots = 25;

    explicit CRegistrationTable(BusPoster poster = {});
    void SetPoster(BusPoster poster);

    // "Fernstead New Image Registration": wParam 0 registers the window (a window registering
    // twice takes two slots), 1 unregisters its first slot. 1 on success, else 0 (table full,
    // window not found, any other wParam).
    int OnRegisterWindow(int64_t wParam, const std::string& window);
    // "Fernstead New Image Notification" (wParam the camera index from 0) to every window.
    // Callable from capture threads.
    void NotifyNewImage(int cameraIndex);
    // The registered windows, slot by slot (empty: free).
    std::array<std::string, kSlots> Slots() const;
    void Clear();

private:
    mutable std::mutex mu_;
    std::array<std::string, kSlots> slots_;
    BusPoster poster_;
};

// The release and reconnect of the outside programs around work on the camera databases (daily
// archive, disk-space work): the HTTP server window and every registered window are sent
// "Strata Release Database" and answer; afterwards only the server that answered non-zero and
// the windows that answered 1 get "Strata Reconnect Database".
class COutsidePrograms {
public:
    static constexpr const char* kHttpServerWindow = "Kivo HTTP Server";

    COutsidePrograms(CRegistrationTable& table, BusSender sender, std::string server = kHttpServerWindow);
    void ReleaseAll();
    void ReconnectAll();
    bool Released() const { return released_; }

private:
    CRegistrationTable& table_;
    BusSender sender_;
    std::string server_;
    bool released_ = false;
    int64_t serverAnswer_ = 0;
    std::array<std::string, CRegistrationTable::kSlots> windows_;
    std::array<int64_t, CRegistrationTable::kSlots> answers_{};
};

// 16-bit PCM samples of a RIFF/WAVE file; false (and *error) for anything else.
bool ReadWave(const std::string& path, std::vector<int16_t>* samples, uint32_t* rate, uint32_t* channels,
              std::string* error);

// "alarm.wav" of the program folder, played without waiting, at most once in 6 seconds however
// many cameras are in alarm.
class CAlarmSound {
public:
    using Clock = std::function<std::time_t()>;
    CAlarmSound(vg::SoundOutput* output, std::string wavePath, Clock clock = {});
    // True when the sound was started.
    bool Play();

private:
    vg::SoundOutput* output_;
    std::string path_;
    Clock clock_;
    std::time_t last_;
    std::vector<int16_t> samples_;
    uint32_t rate_ = 0, channels_ = 0;
    bool loaded_ = false;
};

}  // namespace alerts
