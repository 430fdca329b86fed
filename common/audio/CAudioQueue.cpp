/*
 * Put splits incoming bytes into blocks of at most kCarrySize and appends them. Get serves exactly
 * n bytes, first from the carry buffer and then from the front blocks, and keeps the unread tail
 * of the last block it touched in the carry. All state sits behind mu_, and the data event and
 * level posts follow queued_ after each change. The Sink record reaches Put, SetCodecId and
 * SetChunkSize through its context pointer.
 */
#include "common/audio/CAudioQueue.h"

#include <algorithm>
#include <cstring>

#include "platform/MessageBus.h"

namespace vg {

namespace {

int SinkPut(void* context, const unsigned char* data, int length) {
    // A negative length is refused before the cast, which would turn it into a count near four
    // billion.
    if (!context || length < 0) return 0;
    return static_cast<CAudioQueue*>(context)->Put(data, static_cast<uint32_t>(length));
}

void SinkSetFormat(void* context, int codecId, int chunkSize) {
    if (!context) return;
    auto* q = static_cast<CAudioQueue*>(context);
    // A negative value leaves that setting unchanged, so a driver may announce one without the
    // other.
    if (codecId >= 0) q->SetCodecId(static_cast<uint32_t>(codecId));
    if (chunkSize >= 0) q->SetChunkSize(static_cast<uint32_t>(chunkSize));
}

}  // namespace

CAudioQueue::CAudioQueue() : carry_(new uint8_t[kCarrySize]) {
    statusMessage_ = RegisterWindowMessage(kStatusMessageName);
    sink_.context = this;
    sink_.setFormat = &SinkSetFormat;
    sink_.put = &SinkPut;
}

CAudioQueue::~CAudioQueue() = default;

int CAudioQueue::Put(const void* bytes, uint32_t n) {
    if (n > 0 && !bytes) return 0;
    std::unique_lock<std::mutex> lock(mu_);
    // For example, n = 5000 with a carry of 2048 gives 3 pieces of 2048, 2048 and 904 bytes.
    const uint64_t pieces = (uint64_t(n) + kCarrySize - 1) / kCarrySize;
    // The list may reach one block more than the maximum, as consumers expect; a long block
    // split into pieces must fit as a whole.
    if (blocks_.size() > maxBlocks_ || (pieces > 1 && blocks_.size() + pieces - 1 > maxBlocks_)) return 0;
    // An empty put succeeds unless the list is full, queues nothing and neither sets the event nor
    // posts.
    if (n == 0) return 1;
    const auto* src = static_cast<const uint8_t*>(bytes);
    for (uint32_t off = 0; off < n; off += kCarrySize) {
        const uint32_t len = std::min(kCarrySize, n - off);
        blocks_.emplace_back(src + off, src + off + len);
    }
    queued_ += n;
    // With the default high mark of 20480, the event rises once 20481 bytes are queued.
    if (queued_ > highMark_) dataEvent_.Set();
    if (notify_) PostLevel(notify_, queued_);
    return 1;
}

int CAudioQueue::Get(void* out, uint32_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    // The check comes before anything is touched, so a refused Get leaves the queue as it was.
    if (n > queued_) return 0;
    if (n > 0 && !out) return 0;
    auto* dst = static_cast<uint8_t*>(out);
    // The carry alone covers the request. Its remainder is moved to the start of the buffer, and
    // no level is posted on this path.
    if (n <= carryFill_) {
        if (n > 0) {
            std::memcpy(dst, carry_.get(), n);
            std::memmove(carry_.get(), carry_.get() + n, carryFill_ - n);
        }
        carryFill_ -= n;
        queued_ -= n;
        // The event falls only below the low mark (601 by default), which gives the consumer its
        // hysteresis.
        if (queued_ < lowMark_) dataEvent_.Reset();
        return 1;
    }
    std::memcpy(dst, carry_.get(), carryFill_);
    uint32_t done = carryFill_;
    uint32_t remaining = n - carryFill_;
    carryFill_ = 0;
    // remaining > 0 and the list holds at least that many bytes (n <= queued_).
    while (remaining > blocks_.front().size()) {
        const auto& block = blocks_.front();
        std::memcpy(dst + done, block.data(), block.size());
        done += static_cast<uint32_t>(block.size());
        remaining -= static_cast<uint32_t>(block.size());
        blocks_.pop_front();
    }
    const auto& block = blocks_.front();
    std::memcpy(dst + done, block.data(), remaining);
    // For example, a 2048-byte block with remaining 500 leaves 1548 bytes in the carry.
    carryFill_ = static_cast<uint32_t>(block.size()) - remaining;  // <= kCarrySize: blocks never exceed it
    std::memcpy(carry_.get(), block.data() + remaining, carryFill_);
    blocks_.pop_front();

    queued_ -= n;
    if (queued_ < lowMark_) dataEvent_.Reset();
    const uint32_t level = queued_;
    MessageTarget* target = notify_;
    // The level and target are read under the lock, and the lock is released before posting so the
    // target runs without the queue lock.
    lock.unlock();
    if (target) PostLevel(target, level);
    return 1;
}

void CAudioQueue::PostLevel(MessageTarget* target, uint32_t level) { target->Post(statusMessage_, level, 0); }

uint32_t CAudioQueue::QueuedBytes() const {
    std::lock_guard<std::mutex> lock(mu_);
    return queued_;
}

size_t CAudioQueue::BlockCount() const {
    std::lock_guard<std::mutex> lock(mu_);
    return blocks_.size();
}

uint32_t CAudioQueue::CarryFill() const {
    std::lock_guard<std::mutex> lock(mu_);
    return carryFill_;
}

void CAudioQueue::SetMaxBlocks(uint32_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    maxBlocks_ = n;
}

uint32_t CAudioQueue::MaxBlocks() const {
    std::lock_guard<std::mutex> lock(mu_);
    return maxBlocks_;
}

void CAudioQueue::SetHighMark(uint32_t bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    highMark_ = bytes;
}

uint32_t CAudioQueue::HighMark() const {
    std::lock_guard<std::mutex> lock(mu_);
    return highMark_;
}

void CAudioQueue::SetLowMark(uint32_t bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    lowMark_ = bytes;
}

uint32_t CAudioQueue::LowMark() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lowMark_;
}

void CAudioQueue::SetNotifyTarget(MessageTarget* target) {
    std::lock_guard<std::mutex> lock(mu_);
    notify_ = target;
}

void CAudioQueue::SetName(const std::string& name) {
    std::lock_guard<std::mutex> lock(mu_);
    name_ = name;
}

std::string CAudioQueue::Name() const {
    std::lock_guard<std::mutex> lock(mu_);
    return name_;
}

}  // namespace vg
