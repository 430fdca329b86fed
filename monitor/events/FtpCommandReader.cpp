/*
 * Turns the byte stream of an FTP control connection into commands, and parses PORT arguments and
 * command words. Feed cuts each read at its line feeds. It keeps an unfinished line in partial_
 * and queues finished lines or refusal markers in lines_. Next takes these in arrival order and
 * splits off the first and second blank-separated words and the rest of the line. held_ and
 * partial_ together give Pending.
 */
#include "monitor/events/FtpCommandReader.h"

#include <cctype>
#include <cstring>
#include <string_view>

#include "platform/Utf8Text.h"

namespace events {

void CFtpCommandReader::RefuseUnfinished() {
    partial_.clear();
    discarding_ = true;
    // The empty marker stands for the refused line and makes Next return TooLong once; it carries
    // no text, so held_ is unchanged.
    lines_.push_back(Line{true, std::string()});
}

void CFtpCommandReader::Feed(const char* data, size_t length) {
    std::string_view rest(data, length);
    while (!rest.empty()) {
        const size_t lf = rest.find('\n');
        const std::string_view piece = rest.substr(0, lf);  // up to the line feed, or all
        if (discarding_) {
            // The rest of a line refused already: no reply of its own, and what follows its
            // line feed counts again.
            dropping_ += piece.size();
            if (lf == std::string_view::npos) return;
            discarding_ = false;
            dropping_ = 0;
        } else if (partial_.size() + piece.size() > kMaxLine) {
            dropping_ = partial_.size() + piece.size();
            RefuseUnfinished();
            if (lf == std::string_view::npos) return;
            discarding_ = false;
            dropping_ = 0;
        } else {
            partial_.append(piece);
            if (lf == std::string_view::npos) return;
            held_ += partial_.size();
            lines_.push_back(Line{false, std::move(partial_)});
            partial_.clear();
        }
        // Each branch has returned when lf is npos, so lf + 1 here steps exactly past the line
        // feed.
        rest.remove_prefix(lf + 1);
    }
}

size_t CFtpCommandReader::Pending() const { return held_ + partial_.size(); }

CFtpCommandReader::Result CFtpCommandReader::Next(FtpCommand& out) {
    if (lines_.empty()) return Result::NeedMore;
    Line next = std::move(lines_.front());
    lines_.pop_front();
    if (next.tooLong) return Result::TooLong;
    held_ -= next.text.size();
    const std::string line = std::move(next.text);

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
        // p stops at the first blank after the word, and skipping only that blank keeps any
        // further leading blanks. For example, "PASS  a b\r" gives text " a b" and argument "a".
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
            // More than three digits fail even when they are leading zeros such as "0001".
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
        // Only word is upper-cased, so command must be passed in upper case to match.
        if (std::toupper(static_cast<unsigned char>(word[i])) != command[i]) return false;
    }
    return i == word.size();
}

}  // namespace events
