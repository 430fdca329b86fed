#include "monitor/events/FtpCommandReader.h"

#include <cctype>
#include <cstring>

#include "platform/Utf8Text.h"

namespace events {

bool CFtpCommandReader::Feed(const char* data, size_t length) {
    if (length > kMaxRead) {
        // The line it belongs to is refused with it: what came before it goes, and so does the
        // rest of the line, up to its line feed, should more of it follow.
        const char* lf = static_cast<const char*>(std::memchr(data, '\n', length));
        // A read that only carries on a line refused already (a long line comes in several
        // reads) gets no reply of its own: a second refusal would answer the client's next
        // command and leave every reply after it one behind.
        const bool sameLine = discarding_ && (lf == nullptr || lf == data + length - 1);
        pending_.clear();
        discarding_ = data[length - 1] != '\n';
        return sameLine;
    }
    pending_.append(data, length);
    return true;
}

CFtpCommandReader::Result CFtpCommandReader::Next(FtpCommand& out) {
    size_t lf = pending_.find('\n');
    if (discarding_ && lf != std::string::npos) {
        // The end of a line already refused: drop it quietly.
        pending_.erase(0, lf + 1);
        discarding_ = false;
        lf = pending_.find('\n');
    }
    if (lf == std::string::npos) {
        if (pending_.size() > kMaxLine) {
            // Keep nothing of the over-long line; what follows its line feed counts again.
            pending_.clear();
            if (discarding_) return Result::NeedMore;  // refused once already
            discarding_ = true;
            return Result::TooLong;
        }
        return Result::NeedMore;
    }
    std::string line = pending_.substr(0, lf);
    pending_.erase(0, lf + 1);
    if (line.size() > kMaxLine) return Result::TooLong;

    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    size_t p = 0;
    auto nextWord = [&](std::string& word) {
        while (p < line.size() && isBlank(line[p])) ++p;
        const size_t start = p;
        while (p < line.size() && !isBlank(line[p])) ++p;
        word.assign(line, start, p - start);
    };
    out = FtpCommand{};
    nextWord(out.word);
    if (p < line.size()) {
        out.text.assign(line, p + 1, std::string::npos);
        if (!out.text.empty() && out.text.back() == '\r') out.text.pop_back();
    }
    nextWord(out.argument);
    if (vg::Utf8Length(out.word) > kMaxWord || vg::Utf8Length(out.argument) > kMaxWord) return Result::BadWord;
    return Result::Command;
}

bool ParsePortArgument(const std::string& argument, std::string& address, uint16_t& port) {
    int values[6];
    size_t p = 0;
    for (int i = 0; i < 6; ++i) {
        while (p < argument.size() && argument[p] == ' ') ++p;
        int value = 0;
        size_t digits = 0;
        while (p < argument.size() && std::isdigit(static_cast<unsigned char>(argument[p]))) {
            value = value * 10 + (argument[p] - '0');
            ++p;
            if (++digits > 3) return false;
        }
        if (digits == 0 || value > 255) return false;
        values[i] = value;
        while (p < argument.size() && argument[p] == ' ') ++p;
        if (i < 5) {
            if (p >= argument.size() || argument[p] != ',') return false;
            ++p;
        }
    }
    if (p != argument.size()) return false;
    address = std::to_string(values[0]) + "." + std::to_string(values[1]) + "." + std::to_string(values[2]) + "." +
              std::to_string(values[3]);
    port = static_cast<uint16_t>(values[4] * 256 + values[5]);
    return true;
}

bool SameCommand(const std::string& word, const char* command) {
    size_t i = 0;
    for (; command[i]; ++i) {
        if (i >= word.size()) return false;
        if (std::toupper(static_cast<unsigned char>(word[i])) != command[i]) return false;
    }
    return i == word.size();
}

}  // namespace events
