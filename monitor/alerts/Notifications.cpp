/*
 * Keeps the table of bus endpoints that asked for new-image notices, runs the release/reconnect
 * exchange with outside programs, and plays a throttled alarm sound. CRegistrationTable guards its
 * slots and poster with one mutex, and NotifyNewImage posts from a copy so no bus call is made
 * under the lock. COutsidePrograms copies the table's slots when ReleaseAll runs and keeps each
 * answer beside its window, so ReconnectAll must follow ReleaseAll and goes only to those windows.
 * CAlarmSound reads its wave file through ReadWave on its first allowed play and keeps the samples
 * for every later play.
 */
#include "monitor/alerts/Notifications.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "monitor/core/RecorderMessages.h"
#include "platform/MessageBus.h"
#include "platform/sound/SoundOutput.h"

namespace alerts {

BusPoster DefaultBusPoster(const std::string& from) {
    return [from](const std::string& to, const std::string& message, int64_t wParam, int64_t lParam) {
        // errno is cleared first so the test below sees only what this post left, not a value from
        // an earlier call.
        errno = 0;
        if (vg::BusPost(to, message, wParam, lParam, from)) return PostResult::Delivered;
        // Nobody listens there any more (no socket file, or a stale one): the window is gone. A
        // full queue is a live but slow window.
        return errno == ENOENT || errno == ECONNREFUSED || errno == ENOTSOCK ? PostResult::Gone : PostResult::Busy;
    };
}

BusSender DefaultBusSender(int timeoutMs) {
    return [timeoutMs](const std::string& to, const std::string& message) {
        // Every send carries wParam and lParam 0, and the bus call's result becomes the sender's
        // answer.
        return vg::BusSend(to, message, 0, 0, timeoutMs);
    };
}

// --- Registration table -------------------------------------------------------------------------

CRegistrationTable::CRegistrationTable(BusPoster poster) : poster_(std::move(poster)) {}

void CRegistrationTable::SetPoster(BusPoster poster) {
    std::lock_guard<std::mutex> lock(mu_);
    poster_ = std::move(poster);
}

int CRegistrationTable::OnRegisterWindow(int64_t wParam, const std::string& window) {
    std::lock_guard<std::mutex> lock(mu_);
    // An empty name would look like a free slot, so it is refused for both register and
    // unregister.
    if (window.empty()) return 0;
    if (wParam == 0) {
        // Registering takes the first free slot with no check for the name already being present;
        // with all 25 slots taken it returns 0.
        for (std::string& slot : slots_)
            if (slot.empty()) {
                slot = window;
                return 1;
            }
        return 0;
    }
    if (wParam == 1) {
        // Only the first slot holding the name is cleared, so a window registered twice needs two
        // unregister messages.
        for (std::string& slot : slots_)
            if (slot == window) {
                slot.clear();
                return 1;
            }
    }
    return 0;
}

void CRegistrationTable::NotifyNewImage(int cameraIndex) {
    BusPoster poster;
    std::array<std::string, kSlots> windows;
    {
        std::lock_guard<std::mutex> lock(mu_);
        poster = poster_;
        windows = slots_;
    }
    if (!poster) return;
    for (size_t i = 0; i < windows.size(); ++i) {
        if (windows[i].empty()) continue;
        // Delivered and Busy keep the slot; only Gone clears it.
        if (poster(windows[i], vg::kMsgNewImageNotification, cameraIndex, 0) != PostResult::Gone) continue;
        std::lock_guard<std::mutex> lock(mu_);
        // The slot is cleared only if it still holds the same name, because between the copy and
        // now it may have been freed and taken by another window.
        if (slots_[i] == windows[i]) slots_[i].clear();
    }
}

std::array<std::string, CRegistrationTable::kSlots> CRegistrationTable::Slots() const {
    std::lock_guard<std::mutex> lock(mu_);
    return slots_;
}

void CRegistrationTable::Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    for (std::string& slot : slots_) slot.clear();
}

// --- Outside programs ---------------------------------------------------------------------------

COutsidePrograms::COutsidePrograms(CRegistrationTable& table, BusSender sender, std::string server)
    : table_(table), sender_(std::move(sender)), server_(std::move(server)) {}

void COutsidePrograms::ReleaseAll() {
    // A second release before a reconnect does nothing, so no program is asked twice; without a
    // sender nothing is marked released.
    if (released_ || !sender_) return;
    released_ = true;
    // No answer counts as 0, which means no reconnect later.
    serverAnswer_ = sender_(server_, vg::kMsgReleaseDatabase).value_or(0);
    // The window list is copied now, so windows registering during the database work are not sent
    // a reconnect.
    windows_ = table_.Slots();
    for (size_t i = 0; i < windows_.size(); ++i)
        answers_[i] = windows_[i].empty() ? 0 : sender_(windows_[i], vg::kMsgReleaseDatabase).value_or(0);
}

void COutsidePrograms::ReconnectAll() {
    if (!released_) return;
    released_ = false;
    if (serverAnswer_ != 0) sender_(server_, vg::kMsgReconnectDatabase);
    serverAnswer_ = 0;
    for (size_t i = 0; i < windows_.size(); ++i) {
        // A window needs an answer of exactly 1 to be reconnected, while the server needs any
        // non-zero answer.
        if (answers_[i] == 1) sender_(windows_[i], vg::kMsgReconnectDatabase);
        answers_[i] = 0;
        windows_[i].clear();
    }
}

// --- Alarm sound --------------------------------------------------------------------------------

namespace {
// The top byte is widened to uint32_t before shifting, so a byte of 0x80 or more does not shift
// into an int's sign bit.
uint32_t Le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
}  // namespace

bool ReadWave(const std::string& path, std::vector<int16_t>* samples, uint32_t* rate, uint32_t* channels,
              std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    // An alarm sound is short; a file beyond this is no alarm sound.
    constexpr size_t kMaxBytes = 16u << 20;
    std::vector<unsigned char> bytes;
    bytes.reserve(4096);
    char buffer[65536];
    // Reads in 64 KiB blocks; the gcount test keeps the last, short block, whose read sets
    // failbit.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
        // Checked after each block, so up to one block past 16 MiB is held before the refusal.
        if (bytes.size() > kMaxBytes) {
            if (error) *error = path + ": too large for an alarm sound";
            return false;
        }
    }
    auto fail = [&](const char* why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return fail("no RIFF/WAVE file");
    bool haveFormat = false;
    size_t at = 12;
    // Walks the chunks after the 12-byte RIFF header; each has a 4-byte id and a 4-byte
    // little-endian size.
    while (at + 8 <= bytes.size()) {
        const uint32_t size = Le32(&bytes[at + 4]);
        const size_t body = at + 8;
        // Written as a subtraction so a huge declared size cannot overflow; body never exceeds
        // bytes.size() because the loop test holds at + 8 within it.
        if (size > bytes.size() - body) return fail("a chunk runs past the end of the file");
        // A fmt chunk shorter than 16 bytes is skipped like an unknown chunk rather than refused.
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16) {
            const uint16_t format = Le16(&bytes[body]);
            *channels = Le16(&bytes[body + 2]);
            *rate = Le32(&bytes[body + 4]);
            const uint16_t bits = Le16(&bytes[body + 14]);
            if (format != 1 || bits != 16 || (*channels != 1 && *channels != 2) || *rate < 1000 || *rate > 192000)
                return fail("only 16-bit PCM in one or two channels is played");
            haveFormat = true;
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            if (!haveFormat) return fail("sound data before its format");
            // An odd byte count drops the last byte, so size 7 gives 3 samples; only the first
            // data chunk is read.
            samples->resize(size / 2);
            for (size_t i = 0; i < samples->size(); ++i) (*samples)[i] = int16_t(Le16(&bytes[body + 2 * i]));
            return true;
        }
        // Chunks are padded to even length: a 27-byte chunk at 12 has its body at 20 and the next
        // chunk at 48.
        at = body + size + (size & 1);
    }
    return fail("no sound data");
}

CAlarmSound::CAlarmSound(vg::SoundOutput* output, std::string wavePath, Clock clock)
    : output_(output), path_(std::move(wavePath)), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return std::time(nullptr); };
    // 1998-01-01 01:01:01 local time: long ago, so the first alarm sounds.
    std::tm t{};
    t.tm_year = 98;
    t.tm_mday = 1;
    t.tm_hour = t.tm_min = t.tm_sec = 1;
    t.tm_isdst = -1;
    last_ = std::mktime(&t);
}

bool CAlarmSound::Play() {
    const std::time_t now = clock_();
    // More than 5 whole seconds since the last one: several cameras in alarm sound once in 6 s.
    if (!(now - last_ > 5 || now < last_)) return false;
    // last_ moves before the output and file checks, so a missing output or unreadable file still
    // uses up the 6-second window.
    last_ = now;
    if (!output_) return false;
    if (!loaded_) {
        std::string error;
        // A failed read leaves loaded_ false, so the next allowed play tries the file again.
        if (!ReadWave(path_, &samples_, &rate_, &channels_, &error)) return false;
        loaded_ = true;
    }
    return output_->PlayBuffer(samples_.data(), samples_.size(), vg::SoundFormat{rate_, channels_}, false);
}

}  // namespace alerts
