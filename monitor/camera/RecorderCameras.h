#pragma once
// The recorder's cameras as the main window drives them: device loading at start (device
// entries: events, outputs, time-outs), one channel and capture thread per attached tile, the
// once-a-second start/stop by schedule, start/stop events, and the stop of every capture thread
// at shutdown. No widgets here: tiles and the main window are MessageTargets.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitor/camera/AudioSwitch.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/camera/CaptureRules.h"
#include "monitor/camera/CaptureThread.h"
#include "monitor/camera/DeviceEntry.h"

class CEventRegistrar;
class CCommandThread;

class CRecorderCameras {
public:
    struct Device {
        std::string section;
        const CDeviceDriver* driver = nullptr;
    };

    CRecorderCameras() = default;
    ~CRecorderCameras() { StopAll(); }
    CRecorderCameras(const CRecorderCameras&) = delete;
    CRecorderCameras& operator=(const CRecorderCameras&) = delete;

    // What every capture thread reaches (main window, log, alerts, new-image broadcast). The
    // view fields are filled per camera.
    void SetContext(const CCaptureContext& context) { m_context = context; }
    void SetCommandWorker(CCommandThread* worker) { m_commands = worker; }
    // While set, tiles show a new frame only while the operator holds the right button on them.
    void SetScreenUpdatesDisabled(bool disabled) { m_screenUpdatesDisabled = disabled; }
    // While set (the main window minimised or hidden), no frame is put into a display buffer
    // nor announced to a tile. Clearing it puts each camera's newest frame into its tile.
    void SetViewsHidden(bool hidden);
    bool ViewsHidden() const { return m_viewsHidden.load(); }

    // Loads each device with a driver through a device entry. registrar may be null.
    void LoadDevices(const std::string& programFolder, const std::vector<Device>& devices,
                     CEventRegistrar* registrar, int alertPort, int ftpPort, int smtpPort, int pollingFrequency);

    // Makes the channel and capture thread of one tile (index from 0 in the main window).
    CCameraChannel* AddCamera(int tileIndex, const std::string& programFolder, const std::string& section,
                              int camera, const CDeviceDriver* driver, vg::MessageTarget* tile, uintptr_t tileId);

    // Once a second: start and stop capture threads by the cameras' schedules. beforeAction
    // (may be empty) hears of each start or stop just before it is carried out, so that the
    // caller can set the audio of the camera first.
    using ActionHook = std::function<void(CCameraChannel* channel, CaptureAction action)>;
    void OnTimer(const ActionHook& beforeAction = {});
    // A device event by name: start/stop events of the cameras whose event schedule is active.
    void OnDeviceEvent(const std::string& eventName);
    // Operator start/stop of one camera. A start also starts the camera's device audio, a stop
    // stops it first; both through the audio switch, so no device call runs on the caller.
    void Start(CCameraChannel* channel);
    void Stop(CCameraChannel* channel);
    // Asks every thread to end (a read in progress is aborted); returns at once.
    void RequestStopAll();
    // Whether no capture thread runs any more.
    bool AllThreadsEnded() const;
    // Asks every thread to end, then waits for each, then stops every camera's device audio
    // (shutdown: afterwards no camera calls its driver).
    void StopAll();
    // StopAll, then the channels and threads go (before the driver libraries they call).
    void Clear();
    // Starts or stops one camera's device audio without starting or stopping its capture.
    void SwitchAudio(CCameraChannel* channel, bool on) { m_audioSwitch.Post(channel, on); }
    CAudioSwitch& AudioSwitch() { return m_audioSwitch; }

    int Count() const { return int(m_cameras.size()); }
    CCameraChannel* Channel(int i) const { return m_cameras[size_t(i)]->channel.get(); }
    CCaptureThread* Thread(int i) const { return m_cameras[size_t(i)]->thread.get(); }
    const COutputList& Outputs() const { return m_outputs; }
    const CTimeoutMap& Timeouts() const { return m_timeouts; }

private:
    struct Camera {
        std::unique_ptr<CCameraChannel> channel;
        std::unique_ptr<CCaptureThread> thread;
    };
    Camera* Find(CCameraChannel* channel);
    void Apply(Camera& camera, CaptureAction action);

    CCaptureContext m_context;
    std::atomic<bool> m_screenUpdatesDisabled{false};
    std::atomic<bool> m_viewsHidden{false};
    CCommandThread* m_commands = nullptr;
    COutputList m_outputs;
    CTimeoutMap m_timeouts;
    std::vector<std::unique_ptr<Camera>> m_cameras;
    // Declared last: its worker ends before the cameras it works on go.
    CAudioSwitch m_audioSwitch;
};
