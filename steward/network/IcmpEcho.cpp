/*
 * Builds ICMP echo requests with their checksum and reads echo replies, with or without a leading
 * IPv4 header. FillEchoRequest lays out the fields with the checksum still zero, Checksum sums the
 * whole buffer, and BuildEchoRequest runs them in that order so the checksum covers the finished
 * bytes. ParseEchoReply reads back the type, identifier, sequence and the stamp the sender wrote.
 */
#include "steward/network/IcmpEcho.h"

#include <unistd.h>

#include <chrono>
#include <cstring>

namespace steward {

namespace {
// Identifier, sequence and checksum are big-endian on the wire, so these read and write the high
// byte first.
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void Write16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
}  // namespace

uint16_t ProcessEchoId() { return static_cast<uint16_t>(::getpid() & 0xFFFF); }

uint32_t EchoClockMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void FillEchoRequest(uint8_t* buffer, size_t size, uint16_t identifier, uint16_t sequence, uint32_t stampMs) {
    if (size < kEchoHeaderSize) return;
    // Zeroing the whole header leaves the checksum field 0 while Checksum sums the buffer, as the
    // algorithm requires.
    std::memset(buffer, 0, kEchoHeaderSize);
    buffer[0] = kEchoRequestType;
    Write16(buffer + 4, identifier);
    Write16(buffer + 6, sequence);
    if (size > kEchoFillOffset) std::memset(buffer + kEchoFillOffset, 0x45, size - kEchoFillOffset);
    // The stamp is stored in the byte order of the sender; only the sender reads it back.
    if (size >= kEchoFillOffset) std::memcpy(buffer + kEchoStampOffset, &stampMs, sizeof stampMs);
}

uint16_t Checksum(const uint8_t* buffer, size_t size) {
    uint32_t sum = 0;
    size_t i = 0;
    // Bytes are added in pairs as words. For 12 34 56 the loop adds 0x1234, and the odd 0x56 is
    // added below as 0x5600.
    for (; i + 1 < size; i += 2) sum += Read16(buffer + i);
    if (i < size) sum += static_cast<uint32_t>(buffer[i]) << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    // The carries above bit 15 were folded back in by the loop above. For example, 0x2DDF0 folds
    // to 0xDDF2, which inverts to 0x220D.
    return static_cast<uint16_t>(~sum);
}

void BuildEchoRequest(uint8_t* buffer, size_t size, uint16_t identifier, uint16_t sequence, uint32_t stampMs) {
    FillEchoRequest(buffer, size, identifier, sequence, stampMs);
    if (size >= kEchoHeaderSize) Write16(buffer + 2, Checksum(buffer, size));
}

EchoReply ParseEchoReply(const uint8_t* packet, size_t size, uint16_t expectedIdentifier) {
    EchoReply reply;
    if (size == 0) return reply;
    size_t header = 0;
    // A high nibble of 4 marks an IPv4 header whose low nibble counts 32-bit words. 0x45 gives 20
    // bytes, so 28 bytes are then needed to reach past the ICMP header.
    if ((packet[0] >> 4) == 4) header = static_cast<size_t>(packet[0] & 15) * 4;
    reply.headerLength = header;
    if (size < header + kEchoHeaderSize) return reply;
    const uint8_t* icmp = packet + header;
    reply.type = icmp[0];
    reply.identifier = Read16(icmp + 4);
    reply.sequence = Read16(icmp + 6);
    // The stamp is copied only when its four bytes lie inside the packet; otherwise it keeps its
    // 0.
    if (size >= header + kEchoFillOffset) std::memcpy(&reply.stampMs, icmp + kEchoStampOffset, sizeof reply.stampMs);
    if (reply.type != kEchoReplyType) {
        reply.status = EchoReply::NotEchoReply;
    } else if (reply.identifier != expectedIdentifier) {
        reply.status = EchoReply::OtherIdentifier;
    } else {
        reply.status = EchoReply::Ok;
    }
    return reply;
}

}  // namespace steward
