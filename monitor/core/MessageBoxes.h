#pragma once
// Every message box of the recorder goes through here, named by its string-table id, so that
// tests (and unattended runs) can record which message was shown instead of showing it.
#include <memory>
#include <string>
#include <vector>

namespace vg {

enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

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

// Replaces the first "%s" or "%d" of text by arg.
std::string FormatText(const std::string& text, const std::string& arg);

// A presenter that records each message and gives a fixed answer. When a path is given, each
// message is also appended to that file as "<id>\t<text>" (one line, line breaks as "\n").
class RecordingPresenter : public MessagePresenter {
public:
    explicit RecordingPresenter(MessageAnswer answer = MessageAnswer::Yes, std::string path = {})
        : answer_(answer), path_(std::move(path)) {}
    MessageAnswer Present(unsigned id, const std::string& text, MessageButtons buttons) override;
    struct Entry {
        unsigned id;
        std::string text;
    };
    const std::vector<Entry>& Entries() const { return entries_; }

private:
    MessageAnswer answer_;
    std::string path_;
    std::vector<Entry> entries_;
};

}  // namespace vg
