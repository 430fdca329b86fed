#pragma once
// The message presenter of a program with windows: a message box with the program's title, run
// through the modal-dialog seam.
#include <string>

#include "common/ui/MessageBoxes.h"

namespace vg::ui {

class QtMessagePresenter : public MessagePresenter {
public:
    explicit QtMessagePresenter(std::string title) : title_(std::move(title)) {}
    MessageAnswer Present(unsigned id, const std::string& text, MessageButtons buttons) override;

private:
    std::string title_;
};

// What a program installs at start: the environment's recording presenter for unattended runs
// (PresenterFromEnvironment), else message boxes titled `title`.
std::unique_ptr<MessagePresenter> MakeProgramPresenter(const std::string& title);

}  // namespace vg::ui
