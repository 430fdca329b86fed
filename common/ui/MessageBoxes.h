#pragma once
// Every message box of every deliverable goes through here, named by its string-table id, so
// that tests (and unattended runs) can record which message was shown and answer it instead of
// showing it. The presenter in use is process-wide: the recorder, the playback library it loads
// and the administration program all reach the executable's one copy (see UiProcessState.h).
// No Qt here, so the windowless cores can show messages too.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace vg {

// OkCancel asks for confirmation of a step with consequences: it shows an exclamation icon.
// Error is an OK box that reports a failure (something could not be done or was refused): it
// shows the error icon.
enum class MessageButtons { Ok, YesNo, OkCancel, Error };
enum class MessageAnswer { Ok, Yes, No, Cancel };

class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    // id 0 marks a built-in text that has no string-table entry.
    virtual MessageAnswer Present(unsigned id, const std::string& text, MessageButtons buttons) = 0;
};

// The presenter in use (null: messages only go to standard error and are answered Yes/Ok).
void SetMessagePresenter(MessagePresenter* presenter);
MessagePresenter* CurrentMessagePresenter();

// Shows string id of the current language library; "%s" or "%d" in it is replaced by arg.
MessageAnswer ShowMessageId(unsigned id, MessageButtons buttons = MessageButtons::Ok, const std::string& arg = {});
// Shows a built-in text (only for what must be said before the language library is loaded).
MessageAnswer ShowBuiltInMessage(const std::string& text, MessageButtons buttons = MessageButtons::Ok);
// Shows string id about a name: the name in double quotes, a colon and a blank before the text.
MessageAnswer ShowNameMessage(const std::string& name, unsigned id, MessageButtons buttons = MessageButtons::Ok);

// ShowMessageId for a caller that knows the window the operator is looking at: the box opens in
// front of owner's window (a box without one opens in front of the window in front, see
// ui::RunModal).
MessageAnswer ShowMessageOver(QWidget* owner, unsigned id, MessageButtons buttons = MessageButtons::Ok,
                              const std::string& arg = {}, const std::string& arg2 = {});
// The owner of the message being shown (null: none given); for presenters that show windows.
QWidget* CurrentMessageOwner();

// Replaces the first "%s" or "%d" of text by arg.
std::string FormatText(const std::string& text, const std::string& arg);
// The same for a text with two: the first gets arg, the next after it arg2 (the text of arg is
// never searched).
std::string FormatText(const std::string& text, const std::string& arg, const std::string& arg2);
MessageAnswer ShowMessageId(unsigned id, MessageButtons buttons, const std::string& arg, const std::string& arg2);

// Entry check of a text a user typed (labels, names, paths): the configuration files cannot
// carry CR, LF, a double quote or a zero byte. Such a text is refused (false) with message
// messageId, or zeroByteMessageId when it holds a zero byte (0: messageId); the caller keeps its
// dialog open.
bool CheckTypedText(std::string_view text, unsigned messageId, unsigned zeroByteMessageId = 0);

// A presenter that records each message and answers it: by the answer given for its id, else
// the fixed answer. Answers are read for the buttons shown: Yes and Ok mean the same, as do No
// and Cancel. When a path is given, each message is also appended to that file as
// "<id>\t<text>" (one line, line breaks as "\n").
class RecordingPresenter : public MessagePresenter {
public:
    explicit RecordingPresenter(MessageAnswer answer = MessageAnswer::Yes, std::string path = {})
        : answer_(answer), path_(std::move(path)) {}
    MessageAnswer Present(unsigned id, const std::string& text, MessageButtons buttons) override;
    struct Entry {
        unsigned id;
        std::string text;
        MessageButtons buttons = MessageButtons::Ok;
    };
    const std::vector<Entry>& Entries() const { return entries_; }
    std::vector<unsigned> Ids() const;
    void Clear() { entries_.clear(); }
    void AnswerFor(unsigned id, MessageAnswer answer) { answers_[id] = answer; }
    // Called for each message after it was recorded (a test may act while the box is "up").
    std::function<void(unsigned id)> onMessage;

private:
    MessageAnswer answer_;
    std::string path_;
    std::map<unsigned, MessageAnswer> answers_;
    std::vector<Entry> entries_;
};

// Installs a presenter for the life of the object and puts the previous one back after.
class ScopedMessagePresenter {
public:
    explicit ScopedMessagePresenter(MessagePresenter* presenter) : previous_(CurrentMessagePresenter()) {
        SetMessagePresenter(presenter);
    }
    ~ScopedMessagePresenter() { SetMessagePresenter(previous_); }
    ScopedMessagePresenter(const ScopedMessagePresenter&) = delete;
    ScopedMessagePresenter& operator=(const ScopedMessagePresenter&) = delete;

private:
    MessagePresenter* previous_;
};

// Unattended runs (process tests, scripted demos): when VG_MESSAGE_LOG (or the recorder's older
// VIRERED_MESSAGE_LOG) names a file, a RecordingPresenter that appends to it; yes/no questions
// are answered No when VG_MESSAGE_ANSWER (or VIRERED_MESSAGE_ANSWER) is "no", else Yes.
// Null when neither variable is set.
std::unique_ptr<MessagePresenter> PresenterFromEnvironment();

}  // namespace vg
