#include "monitor/camera/CameraCommands.h"

#include "monitor/camera/CameraChannel.h"
#include "monitor/camera/OutputAction.h"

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
        case CCameraCommand::GotoPreset: c.channel->GotoPreset(c.presetName); break;
        default: break;
    }
}

bool CCameraCommandExecutor::MoveAtOnce(CCameraChannel* channel, int direction) {
    if (!channel || !channel->IsIpixView()) return false;
    channel->MoveIpixView(direction);
    return true;
}
