#pragma once
// ICMP echo packets: building a request, the Internet checksum and reading a reply. A reply
// read from a raw socket starts with the IP header; one read from an ICMP datagram socket does
// not. Both are accepted: an ICMP message never starts with a byte whose high nibble is 4
// (type 0x4N does not exist), so that nibble tells an IPv4 header apart.
#include <cstddef>
#include <cstdint>

namespace steward {

inline constexpr size_t kEchoHeaderSize = 8;  // type, code, checksum, identifier, sequence
inline constexpr size_t kEchoStampOffset = 8;  // 32-bit send time in milliseconds
inline constexpr size_t kEchoFillOffset = 12;  // 0x45 bytes from here on
inline constexpr uint8_t kEchoRequestType = 8;
inline constexpr uint8_t kEchoReplyType = 0;

// The low 16 bits of the process id: the identifier of this process's echo requests.
uint16_t ProcessEchoId();

// Type 8, code 0, checksum 0, identifier, sequence, the send time at offset 8 (when the buffer
// holds it) and 0x45 in every byte from offset 12. size must be at least 8.
void FillEchoRequest(uint8_t* buffer, size_t size, uint16_t identifier, uint16_t sequence, uint32_t stampMs);
// Ones' complement of the ones'-complement sum of the 16-bit words (an odd last byte alone).
uint16_t Checksum(const uint8_t* buffer, size_t size);
// Fills the request, then stores its checksum.
void BuildEchoRequest(uint8_t* buffer, size_t size, uint16_t identifier, uint16_t sequence, uint32_t stampMs);

struct EchoReply {
    enum Status { TooShort, NotEchoReply, OtherIdentifier, Ok };
    Status status = TooShort;
    uint8_t type = 0;
    uint16_t identifier = 0;
    uint16_t sequence = 0;
    uint32_t stampMs = 0;  // 0 when the reply carries no send time
    size_t headerLength = 0;  // the IP header skipped (0 without one)
};

// Reads a received packet, with or without its IP header.
EchoReply ParseEchoReply(const uint8_t* packet, size_t size, uint16_t expectedIdentifier);

// Monotonic milliseconds, cut to 32 bits like the stamp a request carries.
uint32_t EchoClockMs();

}  // namespace steward
