#pragma once
// Recorded audio in the browse window: the audio index of the chosen audio camera, told when the
// recorder appends audio, and the process's audio player for playing it.
#include <QObject>
#include <cstdint>
#include <string>

#include "common/audio/AudioIndex.h"
#include "common/audio/CDirectSoundPlayer.h"
#include "platform/MessageTarget.h"

class CBrowserDlg;

namespace vg::browser {

// The recorder posts this to registered receivers when a finished audio file joins the index.
inline constexpr uint32_t kAudioAppendedMessage = vg::WM_USER + 1;

// The audio index of one camera, registered for notifications while open.
class CBrowserAudioIndex : public vg::MessageTarget {
public:
    // onAppended runs on the window thread of context.
    CBrowserAudioIndex(QObject* context, std::function<void()> onAppended);
    ~CBrowserAudioIndex() override;
    // Unregisters from the previous index, then opens the folder's index and registers there.
    int Open(const std::string& folder);
    void Close();
    bool IsOpen() const { return isOpen_ != 0; }
    bool HasAudioAt(uint64_t time);
    // The start of the file that holds the time; false when none does.
    bool FindFileAt(uint64_t time, uint64_t* start, std::string* path = nullptr);
    vg::AudioIndex* Index() { return isOpen_ ? &index_ : nullptr; }
    bool IsRegistered() const { return registered_; }
    // MessageTarget: from any thread.
    void Post(const vg::Message& message) override;
    using vg::MessageTarget::Post;

private:
    void Unregister();
    QObject* context_;
    std::function<void()> onAppended_;
    uint32_t token_ = 0;
    bool registered_ = false;
    vg::AudioIndex index_;
    int isOpen_ = 0;
};

// Said when recorded audio cannot be played: the sound device (named) does not open.
inline constexpr unsigned kStrSoundOff = 57390;

// The browse window's audio: index, player and the window's audio hooks. It plays on the
// recorder's sound device ("SoundDevice" of [General] in the main settings file, read as the
// recorder reads it), so both programs sound in the same place.
class CBrowserAudio : public QObject {
    Q_OBJECT
public:
    static CBrowserAudio& For(CBrowserDlg& dialog);
    explicit CBrowserAudio(CBrowserDlg& dialog);
    ~CBrowserAudio() override;
    CBrowserAudioIndex& AudioIndex() { return index_; }
    vg::CDirectSoundPlayer& Player() { return player_; }
    // Plays from the time on; when there is audio there but the device will not play it, the
    // operator is told (string 57390 with the device's name) instead of hearing nothing.
    void Play(uint64_t time);
    void Stop();
    // The device the settings name ("default" when they name none).
    std::string SoundDevice() const;

private:
    CBrowserDlg& dialog_;
    CBrowserAudioIndex index_;
    vg::CDirectSoundPlayer player_;
};

void InstallAudioHooks();

}  // namespace vg::browser
