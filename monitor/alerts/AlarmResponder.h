#pragma once
// What the recorder does when a camera reports motion or a device reports an event: alerts by
// e-mail and SMS (paced per camera), the alarm sound, the log entry, event time-outs, preset
// moves and device outputs. The window thread calls it; nothing here waits for a device or the
// network (mail leaves on the mailer's thread, SMS through the outbox, moves and outputs through
// the command worker).
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "monitor/alerts/EventActions.h"
#include "monitor/camera/DeviceEntry.h"

class CCameraChannel;
class CCommandThread;

namespace vg {
class CLogFile;
}

namespace alerts {

class CAlertSenders;
class CAlarmSound;

// The text of a string-table entry with its first "%s" replaced by arg (never used as a format).
std::string FormatRes(unsigned id, const std::string& arg);

class CAlarmResponder {
public:
    using Clock = std::function<std::time_t()>;
    struct Context {
        CAlertSenders* senders = nullptr;
        CAlarmSound* sound = nullptr;
        CCommandThread* commands = nullptr;
        vg::CLogFile* log = nullptr;
        const EventActions* actions = nullptr;
        const CTimeoutMap* timeouts = nullptr;
        Clock clock;  // empty: the wall clock
    };
    // How the window stands when an event comes.
    struct WindowState {
        bool manualMode = false;  // check box 1003
        bool ptzControl = false;  // check box 1005
        const CCameraChannel* selected = nullptr;
    };
    // The enlarged view's zoom follows a preset move of the camera it shows.
    using ZoomFollow = std::function<void(CCameraChannel* channel, int zoom)>;

    explicit CAlarmResponder(Context context);

    // A camera's new image with motion: its motion-alert flag is taken (and cleared), then the
    // alerts it calls for and the sound.
    void OnNewImage(CCameraChannel& channel);
    // Whether a tile reporting images should become the selected one (hot-spot follow): not
    // selected, HotSpotAlert on, and more than 5 seconds since the last switch.
    bool FollowHotSpot(bool isSelected, bool hotSpotAlert);
    // A named device event: alerts, log, time-outs and presets (not in manual mode), then the
    // outputs (always). The event-driven start and stop of cameras is the caller's.
    void OnDeviceEvent(const std::string& name, const std::vector<CCameraChannel*>& channels,
                       const WindowState& window, const ZoomFollow& zoom = {});
    // The armed time-outs that have elapsed, taken off the list (their names, in list order).
    std::vector<std::string> TakeDueTimeouts();
    size_t PendingTimeouts() const { return pending_.size(); }

    // The preset move of a channel by preset index (patrol, events): device presets by name,
    // others to the stored position; the zoom follower hears of stored positions.
    static void QueuePresetMove(CCommandThread* commands, CCameraChannel* channel, int presetIndex,
                                const ZoomFollow& zoom);

private:
    std::time_t Now() const;
    struct Paced {
        std::time_t mail = 0, sms = 0;
    };

    Context c_;
    std::map<const CCameraChannel*, Paced> paced_;
    std::time_t lastFollow_ = 0;
    std::vector<CStringItem> pending_;
};

}  // namespace alerts
