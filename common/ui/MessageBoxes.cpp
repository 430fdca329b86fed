/*
 * Sends every message through the process-wide presenter kept in UiProcessState, with texts loaded
 * by string-table id from the language library and their placeholders filled. Without a presenter
 * a message goes to standard error and gets a positive answer. ShowMessageOver sets the shared
 * owner only for the length of one call. RecordingPresenter records each message, can append it to
 * a log file, and answers it. PresenterFromEnvironment builds such a recorder when the environment
 * asks for one.
 */
#include "common/ui/MessageBoxes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/config/ConfigText.h"
#include "common/ui/UiProcessState.h"
#include "platform/LanguageLibrary.h"

// C linkage and default visibility give the accessor an unmangled name that loaded libraries can
// look up.
extern "C" __attribute__((visibility("default"))) void* vg_UiProcessState() {
    // Never destroyed: libraries may still show a message while the process exits.
    static vg::UiProcessState* state = new vg::UiProcessState;
    return state;
}

namespace vg {

namespace {
MessageAnswer Present(unsigned id, const std::string& text, MessageButtons buttons) {
    if (MessagePresenter* p = UiProcessState::Get().presenter.load()) return p->Present(id, text, buttons);
    std::fprintf(stderr, "%s\n", text.c_str());
    // A YesNo box gets Yes; Ok, OkCancel and Error boxes all get Ok.
    return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
}

// The answer as the buttons shown can give it.
MessageAnswer ForButtons(MessageAnswer answer, MessageButtons buttons) {
    // For example, a fixed No on an OkCancel box becomes Cancel, and a Yes on an Error box becomes
    // Ok.
    const bool positive = answer == MessageAnswer::Ok || answer == MessageAnswer::Yes;
    switch (buttons) {
    case MessageButtons::Ok:
    case MessageButtons::Error: return MessageAnswer::Ok;
    case MessageButtons::YesNo: return positive ? MessageAnswer::Yes : MessageAnswer::No;
    case MessageButtons::OkCancel: return positive ? MessageAnswer::Ok : MessageAnswer::Cancel;
    }
    return answer;
}

// An empty variable counts as unset: with VG_MESSAGE_LOG set to "" and VIRERED_MESSAGE_LOG set to
// a path, the path is returned.
const char* FirstSet(const char* a, const char* b) {
    const char* v = std::getenv(a);
    if (v && *v) return v;
    v = std::getenv(b);
    return (v && *v) ? v : nullptr;
}
}  // namespace

void SetMessagePresenter(MessagePresenter* presenter) { UiProcessState::Get().presenter.store(presenter); }
MessagePresenter* CurrentMessagePresenter() { return UiProcessState::Get().presenter.load(); }

namespace {
// Where the first "%s" or "%d" of text lies, npos when there is none.
size_t FindPlaceholder(const std::string& text) {
    // "%%" is a literal percent, so its second character is stepped over. In "100%%d", i moves
    // from 3 past 4 to 5 and npos is returned. A trailing '%' is never a placeholder.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '%' && (text[i + 1] == 's' || text[i + 1] == 'd')) return i;
        if (text[i] == '%' && text[i + 1] == '%') ++i;
    }
    return std::string::npos;
}

std::string LoadMessage(unsigned id) {
    std::string text = LoadResString(id);
    // An empty string-table entry still shows something: id 42 gives "Message 42".
    return text.empty() ? "Message " + std::to_string(id) : text;
}
}  // namespace

std::string FormatText(const std::string& text, const std::string& arg) {
    const size_t at = FindPlaceholder(text);
    // Only the two placeholder characters are replaced: "Copy %s?" with "a" gives "Copy a?". Any
    // later placeholder stays as it is.
    return at == std::string::npos ? text : text.substr(0, at) + arg + text.substr(at + 2);
}

std::string FormatText(const std::string& text, const std::string& arg, const std::string& arg2) {
    const size_t at = FindPlaceholder(text);
    // The second search starts after the first placeholder, so arg is never searched. With only
    // one placeholder, arg2 is dropped.
    return at == std::string::npos ? text : text.substr(0, at) + arg + FormatText(text.substr(at + 2), arg2);
}

MessageAnswer ShowMessageId(unsigned id, MessageButtons buttons, const std::string& arg) {
    return Present(id, FormatText(LoadMessage(id), arg), buttons);
}

MessageAnswer ShowMessageId(unsigned id, MessageButtons buttons, const std::string& arg, const std::string& arg2) {
    return Present(id, FormatText(LoadMessage(id), arg, arg2), buttons);
}

MessageAnswer ShowMessageOver(QWidget* owner, unsigned id, MessageButtons buttons, const std::string& arg,
                              const std::string& arg2) {
    // Boxes are modal and may open one inside the other: each call puts the previous owner back.
    struct Owner {
        // The reference and the saved value put the shared owner back on every way out of the
        // call, so a nested call restores its caller's owner.
        QWidget*& current;
        QWidget* const previous;
        ~Owner() { current = previous; }
    } scope{UiProcessState::Get().messageOwner, UiProcessState::Get().messageOwner};
    scope.current = owner;
    // An empty arg2 uses the one-argument form, which leaves a second placeholder standing instead
    // of blanking it.
    return arg2.empty() ? ShowMessageId(id, buttons, arg) : ShowMessageId(id, buttons, arg, arg2);
}

QWidget* CurrentMessageOwner() { return UiProcessState::Get().messageOwner; }

MessageAnswer ShowBuiltInMessage(const std::string& text, MessageButtons buttons) { return Present(0, text, buttons); }

MessageAnswer ShowNameMessage(const std::string& name, unsigned id, MessageButtons buttons) {
    std::string text = LoadResString(id);
    if (text.empty()) text = "Message " + std::to_string(id);
    // The name is not searched for placeholders.
    return Present(id, "\"" + name + "\": " + text, buttons);
}

bool CheckTypedText(std::string_view text, unsigned messageId, unsigned zeroByteMessageId) {
    if (config::IsStorableText(text)) return true;
    const bool zeroByte = text.find('\0') != std::string_view::npos;
    // The zero-byte message is used only when its id is non-zero.
    ShowMessageId(zeroByte && zeroByteMessageId ? zeroByteMessageId : messageId);
    return false;
}

std::vector<unsigned> RecordingPresenter::Ids() const {
    std::vector<unsigned> ids;
    for (const auto& e : entries_) ids.push_back(e.id);
    return ids;
}

MessageAnswer RecordingPresenter::Present(unsigned id, const std::string& text, MessageButtons buttons) {
    entries_.push_back({id, text, buttons});
    if (!path_.empty()) {
        // The file is opened and closed for each message, so every line is written out at once.
        // When it fails to open, the message is still recorded and answered.
        if (FILE* f = std::fopen(path_.c_str(), "a")) {
            std::string line;
            for (char c : text) line += (c == '\n') ? std::string("\\n") : std::string(1, c);
            std::fprintf(f, "%u\t%s\n", id, line.c_str());
            std::fclose(f);
        }
    }
    // The callback runs before the answer is worked out.
    if (onMessage) onMessage(id);
    MessageAnswer answer = answer_;
    // An answer set with AnswerFor for this id overrides the fixed answer.
    if (auto it = answers_.find(id); it != answers_.end()) answer = it->second;
    return ForButtons(answer, buttons);
}

std::unique_ptr<MessagePresenter> PresenterFromEnvironment() {
    const char* log = FirstSet("VG_MESSAGE_LOG", "VIRERED_MESSAGE_LOG");
    if (!log) return nullptr;
    const char* answer = FirstSet("VG_MESSAGE_ANSWER", "VIRERED_MESSAGE_ANSWER");
    // Only the exact lower-case "no" counts: "No" is answered Yes.
    const bool no = answer && std::strcmp(answer, "no") == 0;
    return std::make_unique<RecordingPresenter>(no ? MessageAnswer::No : MessageAnswer::Yes, log);
}

}  // namespace vg
