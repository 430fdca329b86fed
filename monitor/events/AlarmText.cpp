#include "monitor/events/AlarmText.h"

#include "platform/Utf8Text.h"

namespace events {

std::string AlarmTextKey(std::string_view text) {
    // Blanks are the same byte in both code pages, so they go before the conversion.
    return vg::SettingsTextToUtf8(vg::WithoutEndBlanks(text));
}

size_t TextLineEnd(std::string_view text) { return text.find_first_of("\r\n"); }

}  // namespace events
