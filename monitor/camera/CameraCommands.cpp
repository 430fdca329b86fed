#include "monitor/camera/CameraCommands.h"

#include "common/base/CLogFile.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/camera/OutputAction.h"
#include "platform/LanguageLibrary.h"
#include "platform/Utf8Text.h"

namespace {
constexpr int kKindError = 9;
}

void CCameraCommandExecutor::Execute(const CCameraCommand& c) {
    if (c.kind == CCameraCommand::TriggerOutput) {
        if (c.output) c.output->Fire();
        return;
    }
    if (!c.channel) return;
    switch (c.kind) {
        case CCameraCommand::Move: c.channel->MoveCamera(c.direction); break;
        case CCameraCommand::GotoPosition: c.channel->Ptz(c.presetIndex); break;
        case CCameraCommand::PanTilt: c.channel->PanTilt(c.x, c.y); break;
        case CCameraCommand::Zoom: c.channel->Zoom(c.zoom); break;
        case CCameraCommand::GotoPreset: GotoPreset(*c.channel, c.presetName); break;
        default: break;
    }
}

void CCameraCommandExecutor::GotoPreset(CCameraChannel& channel, const std::string& name) {
    const auto key = std::make_pair(static_cast<const CCameraChannel*>(&channel), name);
    switch (channel.GotoPreset(name)) {
        case CCameraChannel::PresetMove::NotSent: return;
        case CCameraChannel::PresetMove::Moved: failed_.erase(key); return;
        case CCameraChannel::PresetMove::Failed: break;
    }
    // Without this line an event's or a patrol's move that the device refuses would leave the
    // camera where it is with no trace. The name is shown as its button shows it (a name
    // written on Windows in its own letters), printable, never a format.
    if (!failed_.insert(key).second || !log_) return;
    std::string text = vg::LoadResString(kStrPresetMoveFailed);
    const std::string shown = vg::PrintableText(vg::SettingsTextToUtf8(name), 300);
    const size_t at = text.find("%s");
    text = at == std::string::npos ? text + " \"" + shown + "\"" : text.replace(at, 2, shown);
    log_->Write(kKindError, channel.GetLogPrefix(), text);
}

bool CCameraCommandExecutor::MoveAtOnce(CCameraChannel* channel, int direction) {
    if (!channel || !channel->IsIpixView()) return false;
    channel->MoveIpixView(direction);
    return true;
}
