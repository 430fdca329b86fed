#pragma once
// Base64 of RFC 2045 without line breaks; decoding skips every character outside the alphabet.
#include <cstddef>
#include <string>

namespace vg {

class CBase64Coder {
public:
    void Encode(const void* data, size_t length);
    void EncodeText(const char* text);  // no-op for a null text
    void Decode(const std::string& text);
    void Decode(const char* text, size_t length);
    const std::string& EncodedText() const { return encoded_; }
    // The decoded bytes (std::string keeps them zero-terminated for callers that want text).
    const std::string& DecodedData() const { return decoded_; }

private:
    std::string encoded_;
    std::string decoded_;
};

std::string Base64Encode(const std::string& data);
std::string Base64Decode(const std::string& text);

}  // namespace vg
