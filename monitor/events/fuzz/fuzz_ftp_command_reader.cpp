// Feeds arbitrary reads to the FTP receiver's command reader and PORT parser and checks the
// limits they promise, and that the answers do not depend on how the bytes fell into reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "monitor/events/FtpCommandReader.h"
#include "platform/Utf8Text.h"

namespace {

// Takes every line the reader holds, checks each command's limits and notes what the receiver
// answers to it: the command's word and text, or the refusal.
void TakeLines(events::CFtpCommandReader& reader, std::vector<std::string>& answers) {
    for (;;) {
        events::FtpCommand command;
        const auto result = reader.Next(command);
        if (result == events::CFtpCommandReader::Result::NeedMore) return;
        if (result == events::CFtpCommandReader::Result::TooLong) {
            answers.push_back("500");
            continue;
        }
        if (result == events::CFtpCommandReader::Result::BadWord) {
            answers.push_back("501");
            continue;
        }
        // The word limit counts letters (a 255-letter login in any script is taken); a line, and
        // so the whole text, is bounded in bytes.
        if (vg::Utf8Length(command.word) > events::CFtpCommandReader::kMaxWord ||
            vg::Utf8Length(command.argument) > events::CFtpCommandReader::kMaxWord ||
            command.text.size() > events::CFtpCommandReader::kMaxLine)
            std::abort();
        std::string address;
        uint16_t port = 0;
        if (events::ParsePortArgument(command.argument, address, port) && address.size() > 15) std::abort();
        events::SameCommand(command.word, "STOR");
        answers.push_back("C" + command.word + '\n' + command.text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    events::CFtpCommandReader reader;
    std::string stream;
    std::vector<std::string> answers;
    size_t p = 0;
    // The first byte of each chunk gives its length, so reads split in every way.
    while (p < size) {
        size_t length = data[p++] * 3u;
        if (length > size - p) length = size - p;
        reader.Feed(reinterpret_cast<const char*>(data + p), length);
        stream.append(reinterpret_cast<const char*>(data + p), length);
        p += length;
        TakeLines(reader, answers);
        // Once its lines are taken, only an unfinished line is held, and it is bounded.
        if (reader.Pending() > events::CFtpCommandReader::kMaxLine) std::abort();
    }
    // The same bytes in one read: the same answers, one refusal per over-long line either way.
    events::CFtpCommandReader whole;
    std::vector<std::string> wholeAnswers;
    whole.Feed(stream.data(), stream.size());
    TakeLines(whole, wholeAnswers);
    if (wholeAnswers != answers || whole.Pending() != reader.Pending()) std::abort();
    return 0;
}
