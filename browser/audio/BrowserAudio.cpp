#include "browser/audio/BrowserAudio.h"

#include "browser/ui/BrowserDlg.h"
#include "browser/ui/PlaybackWnd.h"
#include "browser/engine/CameraSettings.h"
#include "common/audio/AudioNotify.h"
#include "common/ui/MessageBoxes.h"
#include "platform/sound/SoundOutput.h"

namespace vg::browser {

extern vg::AudioIndex* (*g_exportAudioIndex)(CBrowserDlg&);

CBrowserAudioIndex::CBrowserAudioIndex(QObject* context, std::function<void()> onAppended)
    : context_(context), onAppended_(std::move(onAppended)) {
    token_ = vg::AudioNotify::Register(this);
}

CBrowserAudioIndex::~CBrowserAudioIndex() {
    Unregister();
    index_.Close();
    if (token_) vg::AudioNotify::Unregister(token_);
}

void CBrowserAudioIndex::Unregister() {
    if (isOpen_ && token_) index_.UnregisterNotify(token_);
    registered_ = false;
}

int CBrowserAudioIndex::Open(const std::string& folder) {
    Unregister();
    index_.Close();
    // Not read-only, so that an archive the recorder does not hold now is prepared and read (the
    // index grown to its mapping, rebuilt after a crash), but never made: the browse window makes
    // no archive where the recorder recorded none.
    isOpen_ = index_.Open(folder, false, false);
    // Both slots taken by others: no notifications, everything else works.
    if (isOpen_ && token_) registered_ = index_.AddNotifyWindow(token_, kAudioAppendedMessage, 0) == 1;
    return isOpen_;
}

void CBrowserAudioIndex::Close() {
    Unregister();
    index_.Close();
    isOpen_ = 0;
}

bool CBrowserAudioIndex::HasAudioAt(uint64_t time) { return isOpen_ && index_.FindEntryAt(time) != -1; }

bool CBrowserAudioIndex::FindFileAt(uint64_t time, uint64_t* start, std::string* path) {
    if (!isOpen_) return false;
    uint64_t s = 0;
    const std::string file = index_.FindFileAt(time, &s);
    if (file.empty()) return false;
    if (start) *start = s;
    if (path) *path = file;
    return true;
}

void CBrowserAudioIndex::Post(const vg::Message& message) {
    if (message.id != kAudioAppendedMessage || !onAppended_) return;
    QMetaObject::invokeMethod(context_, [f = onAppended_] { f(); }, Qt::QueuedConnection);
}

CBrowserAudio& CBrowserAudio::For(CBrowserDlg& dialog) {
    if (auto* existing = dialog.findChild<CBrowserAudio*>(QStringLiteral("BrowserAudio"), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new CBrowserAudio(dialog);
}

CBrowserAudio::CBrowserAudio(CBrowserDlg& dialog)
    : QObject(&dialog), dialog_(dialog), index_(this, [&dialog] { dialog.InvalidateStrip(false); }) {
    setObjectName("BrowserAudio");
    // The operator hears of a device that does not open in a box; standard error is no place
    // for it in a window program.
    player_.SetReport([](const std::string&) {});
}

CBrowserAudio::~CBrowserAudio() { player_.StopStream(); }

std::string CBrowserAudio::SoundDevice() const {
    const std::string device = vg::ProfileFile::Load(dialog_.ProgramFolder() + kMainSettingsFile)
                                   .GetString("General", "SoundDevice", "");
    return device.empty() ? vg::SoundOutput::kDefaultDevice : device;
}

void CBrowserAudio::Play(uint64_t time) {
    vg::AudioIndex* index = index_.Index();
    if (!index) return;
    // The setting is read at every start while no device is found, so a device set or plugged in
    // meanwhile is taken without reopening the window.
    if (!player_.HasDevice()) {
        player_.SetDevice(SoundDevice());
        player_.Init();
    }
    // Only a device that will not play is said: recorded audio that cannot be read (a file gone
    // from the archive) is no reason to blame the device or to let it go.
    bool deviceFailed = false;
    const bool played = player_.PlayFromArchive(index, time, &deviceFailed);
    if (!played && deviceFailed && index->FindEntryAt(time) != -1) {
        player_.ReleaseDevice();
        vg::ShowMessageId(kStrSoundOff, vg::MessageButtons::Error, player_.Output().Device());
    }
}

void CBrowserAudio::Stop() { player_.StopStream(); }

void InstallAudioHooks() {
    auto& hooks = CBrowserDlg::Hooks();
    hooks.openAudioIndex = [](CBrowserDlg& d, const std::string& folder) {
        return CBrowserAudio::For(d).AudioIndex().Open(folder) != 0;
    };
    hooks.closeAudioIndex = [](CBrowserDlg& d) { CBrowserAudio::For(d).AudioIndex().Close(); };
    hooks.hasAudioAt = [](CBrowserDlg& d, uint64_t time) { return CBrowserAudio::For(d).AudioIndex().HasAudioAt(time); };
    hooks.findAudioFile = [](CBrowserDlg& d, uint64_t time, uint64_t* start) {
        return CBrowserAudio::For(d).AudioIndex().FindFileAt(time, start);
    };
    hooks.playAudio = [](CBrowserDlg& d, uint64_t time) { CBrowserAudio::For(d).Play(time); };
    hooks.stopAudio = [](CBrowserDlg& d) { CBrowserAudio::For(d).Stop(); };
    g_exportAudioIndex = [](CBrowserDlg& d) { return CBrowserAudio::For(d).AudioIndex().Index(); };
}

}  // namespace vg::browser
