/*
 * Owns one channel and capture thread per tile and turns schedule ticks, device events and
 * operator commands into start or stop actions on them. Every action passes through Apply, which
 * starts a thread or asks it to stop and posts the matching audio change to the audio switch, so
 * no caller waits on a device. LoadDevices fills the shared output list and time-out map that
 * AddCamera later hands to each channel. Shutdown runs through StopAll, which Clear and the
 * destructor both call.
 */
#include "monitor/camera/RecorderCameras.h"

#include "common/base/CLogFile.h"

void CRecorderCameras::LoadDevices(const std::string& programFolder, const std::vector<Device>& devices,
                                   CEventRegistrar* registrar, int alertPort, int ftpPort, int smtpPort,
                                   int pollingFrequency) {
    // The two profile files and the address list are loaded once and shared by pointer with every
    // entry; each entry is a loop local, so what outlasts the call is what Load leaves in
    // m_outputs and m_timeouts.
    const vg::ProfileFile ini = vg::ProfileFile::Load(programFolder + "Vigilor2.ini");
    const vg::ProfileFile events = vg::ProfileFile::Load(programFolder + "Events.ini");
    const vg::CLocalAddressList local;
    for (const Device& d : devices) {
        if (!d.driver) continue;
        CDeviceEntry entry;
        entry.SetFiles(&ini, &events);
        entry.SetLocalAddresses(&local);
        entry.SetTimeoutMap(&m_timeouts);
        entry.SetGeneral(alertPort, ftpPort, smtpPort, pollingFrequency);
        if (vg::CLogFile* log = m_context.log)
            entry.SetLog([log](const std::string& line) { log->Write(9, "Events", line); });
        entry.Load(d.section, d.driver, registrar, &m_outputs);
    }
}

CCameraChannel* CRecorderCameras::AddCamera(int tileIndex, const std::string& programFolder,
                                            const std::string& section, int camera, const CDeviceDriver* driver,
                                            vg::MessageTarget* tile, uintptr_t tileId) {
    auto c = std::make_unique<Camera>();
    c->channel = std::make_unique<CCameraChannel>();
    c->channel->SetOutputList(&m_outputs);
    c->channel->SetCommandWorker(m_commands);
    c->channel->LoadSettings(programFolder, section, camera, driver);
    // Channel indices count from 1, tile indices from 0.
    c->channel->SetIndex(tileIndex + 1);
    // Each thread gets its own copy of the shared context with its tile filled in; the two flags
    // go by pointer, so later Set calls reach threads already running.
    CCaptureContext context = m_context;
    context.view = tile;
    context.viewId = tileId;
    context.screenUpdatesDisabled = &m_screenUpdatesDisabled;
    context.viewsHidden = &m_viewsHidden;
    c->thread = std::make_unique<CCaptureThread>();
    c->thread->Attach(c->channel.get(), context);
    // Cameras are held by unique_ptr, so the returned channel pointer stays valid when the vector
    // grows, until Clear.
    m_cameras.push_back(std::move(c));
    return m_cameras.back()->channel.get();
}

void CRecorderCameras::SetViewsHidden(bool hidden) {
    // exchange returns the old value: nothing happens when the flag is unchanged or when views
    // become hidden; only the change from hidden to shown pushes the newest frames.
    if (m_viewsHidden.exchange(hidden) == hidden || hidden) return;
    for (auto& c : m_cameras) c->thread->ShowLatestFrame();
}

CRecorderCameras::Camera* CRecorderCameras::Find(CCameraChannel* channel) {
    for (auto& c : m_cameras)
        if (c->channel.get() == channel) return c.get();
    return nullptr;
}

// None does nothing. A start switches audio on only when the channel has audio; a stop switches
// audio off before asking the thread to end.
void CRecorderCameras::Apply(Camera& camera, CaptureAction action) {
    // Stopping only asks: the window thread never waits for a device here.
    if (action == CaptureAction::Start) {
        camera.thread->Start();
        if (camera.channel->IsAudioAvailable()) m_audioSwitch.Post(camera.channel.get(), true);
    }
    if (action == CaptureAction::Stop) {
        if (camera.channel->IsAudioStarted()) m_audioSwitch.Post(camera.channel.get(), false);
        camera.thread->RequestStop();
    }
}

void CRecorderCameras::OnTimer(const ActionHook& beforeAction) {
    for (auto& c : m_cameras) {
        const CaptureAction action = DecideScheduledCapture(*c->channel);
        // The hook runs before Apply and is skipped for None, so the caller acts before the thread
        // is started or asked to stop.
        if (action != CaptureAction::None && beforeAction) beforeAction(c->channel.get(), action);
        Apply(*c, action);
    }
}

void CRecorderCameras::OnDeviceEvent(const std::string& eventName) {
    for (auto& c : m_cameras) Apply(*c, DecideOnDeviceEvent(*c->channel, eventName));
}

void CRecorderCameras::Start(CCameraChannel* channel) {
    if (Camera* c = Find(channel)) Apply(*c, CaptureAction::Start);
}

void CRecorderCameras::Stop(CCameraChannel* channel) {
    if (Camera* c = Find(channel)) Apply(*c, CaptureAction::Stop);
}

void CRecorderCameras::RequestStopAll() {
    for (auto& c : m_cameras) c->thread->RequestStop();
}

bool CRecorderCameras::AllThreadsEnded() const {
    for (const auto& c : m_cameras)
        if (c->thread->IsRunning()) return false;
    return true;
}

void CRecorderCameras::StopAll() {
    // The audio switch is stopped first; all stop requests go out before the first wait, so the
    // threads wind down together, and device audio is stopped only after every thread has ended.
    m_audioSwitch.Stop();
    for (auto& c : m_cameras) c->thread->RequestStop();
    for (auto& c : m_cameras) c->thread->StopAndWait();
    for (auto& c : m_cameras) c->channel->StopAudio();
}

void CRecorderCameras::Clear() {
    // StopAll first, so no thread is still using a channel when the cameras are destroyed.
    StopAll();
    m_cameras.clear();
}
