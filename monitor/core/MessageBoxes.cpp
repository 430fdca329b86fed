/*
 * Routes every message box through one process-wide presenter. ShowMessageId loads a string-table
 * text by id, fills in one argument and passes it on with its id, while ShowBuiltInMessage passes
 * fixed text with id 0. With no presenter set, the text goes to stderr and the box is answered at
 * once. RecordingPresenter keeps each message and, when it has a path, also appends it to a file.
 */
#include "monitor/core/MessageBoxes.h"

#include <atomic>
#include <cstdio>

#include "platform/LanguageLibrary.h"

namespace vg {

namespace {
std::atomic<MessagePresenter*> g_presenter{nullptr};

MessageAnswer Present(unsigned id, const std::string& text, MessageButtons buttons) {
    if (MessagePresenter* p = g_presenter.load()) return p->Present(id, text, buttons);
    std::fprintf(stderr, "%s\n", text.c_str());
    // Without a presenter, a YesNo box counts as Yes and any other box as Ok, so callers continue
    // without waiting for input.
    return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
}
}  // namespace

void SetMessagePresenter(MessagePresenter* presenter) { g_presenter.store(presenter); }
MessagePresenter* CurrentMessagePresenter() { return g_presenter.load(); }

// Only the first %s or %d is replaced, and %% is left as two characters. For example, "Saved %d of
// %s" with "3" gives "Saved 3 of %s". Text with no placeholder comes back unchanged, and arg is
// dropped.
std::string FormatText(const std::string& text, const std::string& arg) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '%' && (text[i + 1] == 's' || text[i + 1] == 'd')) return text.substr(0, i) + arg + text.substr(i + 2);
        // Skipping the second % keeps "%%s" from being read as a placeholder.
        if (text[i] == '%' && text[i + 1] == '%') ++i;
    }
    return text;
}

MessageAnswer ShowMessageId(unsigned id, MessageButtons buttons, const std::string& arg) {
    std::string text = LoadResString(id);
    // A missing string still shows something, such as "Message 155".
    if (text.empty()) text = "Message " + std::to_string(id);
    return Present(id, FormatText(text, arg), buttons);
}

MessageAnswer ShowBuiltInMessage(const std::string& text, MessageButtons buttons) { return Present(0, text, buttons); }

MessageAnswer RecordingPresenter::Present(unsigned id, const std::string& text, MessageButtons buttons) {
    entries_.push_back({id, text});
    if (!path_.empty()) {
        if (FILE* f = std::fopen(path_.c_str(), "a")) {
            std::string line;
            // Newlines become a backslash and n, so each message takes exactly one line of the
            // file.
            for (char c : text) line += (c == '\n') ? std::string("\\n") : std::string(1, c);
            std::fprintf(f, "%u\t%s\n", id, line.c_str());
            std::fclose(f);
        }
    }
    if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    // A non-Ok box gets the configured answer_, with Ok mapped to Yes.
    return answer_ == MessageAnswer::Ok ? MessageAnswer::Yes : answer_;
}

}  // namespace vg
