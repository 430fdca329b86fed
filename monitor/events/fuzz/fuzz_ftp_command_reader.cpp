// Feeds arbitrary reads to the FTP receiver's command reader and PORT parser and checks the
// limits they promise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "monitor/events/FtpCommandReader.h"
#include "platform/Utf8Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    events::CFtpCommandReader reader;
    size_t p = 0;
    // The first byte of each chunk gives its length, so reads split in every way.
    while (p < size) {
        size_t length = data[p++] * 3u;
        if (length > size - p) length = size - p;
        reader.Feed(reinterpret_cast<const char*>(data + p), length);
        p += length;
        for (;;) {
            events::FtpCommand command;
            const auto result = reader.Next(command);
            if (result == events::CFtpCommandReader::Result::NeedMore) break;
            if (result == events::CFtpCommandReader::Result::Command) {
                // The word limit counts letters (a 255-letter login in any script is taken); a
                // line, and so the whole text, is bounded in bytes.
                if (vg::Utf8Length(command.word) > events::CFtpCommandReader::kMaxWord ||
                    vg::Utf8Length(command.argument) > events::CFtpCommandReader::kMaxWord ||
                    command.text.size() > events::CFtpCommandReader::kMaxLine)
                    std::abort();
                std::string address;
                uint16_t port = 0;
                if (events::ParsePortArgument(command.argument, address, port) && address.size() > 15) std::abort();
                events::SameCommand(command.word, "STOR");
            }
        }
        // Once its lines are taken, only an unfinished line is held, and it is bounded.
        if (reader.Pending() > events::CFtpCommandReader::kMaxLine) std::abort();
    }
    return 0;
}
