#pragma once
// Export of a marked range as JPEG files named by their recorded time and of its audio as one
// wave file (template 152). The writing runs on the window thread when OK is pressed.
#include <cstdint>
#include <string>
#include <vector>

#include "common/ui/HelpDialog.h"

class QCheckBox;
class QLineEdit;
class QProgressBar;

namespace vg {
class AudioIndex;
class ImageDatabase;
}  // namespace vg

namespace vg::browser {

// "YYYYMMDDhhmmssmmm.jpg" of a file time: milliseconds in three digits so that names sort.
std::string ExportFileName(uint64_t fileTime);
// Writes bytes to a new file in folder named by the time; when that name is taken a "_2",
// "_3", ... goes before ".jpg", so no file is ever overwritten. The file's access and
// modification times become the recorded time. The file appears whole or not at all. The path
// written, empty on failure (*error: the system's error number).
std::string WriteExportFile(const std::string& folder, uint64_t fileTime, const uint8_t* data, uint32_t length,
                            int* error = nullptr);
// A canonical 8000 Hz mono 16-bit PCM wave file, replacing any file at path only once it is
// whole. false (and nothing new at path) when the file cannot be written.
bool WriteWaveFile(const std::string& path, const std::vector<int16_t>& samples);
// The range's audio: at most this many bytes of samples.
inline constexpr uint32_t kMaxWaveBytes = 1500000;
// What the samples of a range leave out of the audio recorded in it.
struct RangeAudioLeftOut {
    bool beyondWave = false;  // recorded audio lay after the part a wave file holds
    uint32_t unread = 0;      // recordings whose file could not be read: silent in the samples
};
// The audio from `from` to `to` as 8000 Hz samples: sample i is what was recorded at from +
// i / 8000 s, silence where nothing was, so the samples are the range's span long, cut inside
// recordings at the marks. At most kMaxWaveBytes of them: a longer range gives its first part.
// *leftOut says what recorded audio is not in them. Their byte count, -1 when no audio was
// recorded in the range.
int64_t ReadRangeAudio(AudioIndex* index, uint64_t from, uint64_t to, std::vector<int16_t>* samples,
                       RangeAudioLeftOut* leftOut);
// A length of audio of that many samples as minutes, seconds and milliseconds ("1:33.750").
std::string AudioLengthText(size_t samples);

class CExportDlg : public HelpDialog {
    Q_OBJECT
public:
    explicit CExportDlg(QWidget* parent);
    // Stores the range, database and count and runs the dialog (through the modal seam).
    int Run(uint64_t start, uint64_t end, ImageDatabase* database, uint32_t imageCount);

    std::string folder;
    bool audioAvailable = false;
    AudioIndex* audioIndex = nullptr;
    uint32_t exportedCount = 0;
    // What the last OK wrote and where, or why nothing or only part was written: the window's
    // status line after the export.
    std::string statusText;
    bool exportAudio = false;
    bool exportImages = true;

protected:
    void showEvent(QShowEvent* event) override;
    void accept() override;

private:
    void Browse();
    // false when a picture could not be written (*writeError: the system's error number of the
    // first such failure). unread: records counted for the dialog that could not be read.
    bool WriteImages(const std::string& target, uint32_t* unread, int* writeError);
    // "waveout.wav" of samples (read as bytes; leftOut: the recorded audio not in them) in the
    // folder made for the export; says how it went (text for the status line) and whether a
    // file was written.
    bool WriteAudio(const std::string& target, const std::vector<int16_t>& samples, int64_t bytes,
                    const RangeAudioLeftOut& leftOut, std::string* said);

    ImageDatabase* database_ = nullptr;
    uint32_t imageCount_ = 0;
    uint64_t rangeStart_ = 0, rangeEnd_ = 0;
    bool initialised_ = false;
    QProgressBar* progress_ = nullptr;
    QLineEdit* folderEdit_ = nullptr;
    QCheckBox* audioCheck_ = nullptr;
    QCheckBox* imagesCheck_ = nullptr;
};

}  // namespace vg::browser
