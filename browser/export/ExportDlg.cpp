#include "browser/export/ExportDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "browser/export/ExportMessages.h"
#include "browser/export/ExportStrings.h"
#include "browser/export/ExportTemporaries.h"
#include "common/audio/AudioIndex.h"
#include "common/audio/CDirectSoundPlayer.h"
#include "common/base/SysTime.h"
#include "common/imagedb/ImageDatabase.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/ModalDialogs.h"
#include "platform/FileOps.h"
#include "platform/LanguageLibrary.h"
#include "platform/PendingFile.h"
#include "platform/Profile.h"

namespace vg::browser {

namespace {

QString Caption(int id) { return QString::fromStdString(vg::LoadResString(unsigned(kExportTemplate * 10000 + id))); }

void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char(uint8_t(v >> (8 * i)));
}
void Put16(std::string& s, uint16_t v) { s += char(uint8_t(v)), s += char(uint8_t(v >> 8)); }

// The recorded time is a local calendar time.
timespec LocalTimespec(uint64_t fileTime) {
    const SysTime t = SysTime::FromFileTime(fileTime);
    std::tm tm{};
    tm.tm_year = t.GetYear() - 1900, tm.tm_mon = t.GetMonth() - 1, tm.tm_mday = t.GetDay();
    tm.tm_hour = t.GetHour(), tm.tm_min = t.GetMinute(), tm.tm_sec = t.GetSecond();
    tm.tm_isdst = -1;
    return {std::mktime(&tm), long(t.GetMilliseconds() % 1000) * 1000000L};
}

std::string Joined(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The folders of an absolute path that are not there yet, the deepest first.
std::vector<std::string> MissingFolders(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::vector<std::string> missing;
    while (path.size() > 1 && vg::KindOfPath(path) == vg::PathKind::Missing) {
        missing.push_back(path);
        path = vg::FolderOf(path);
    }
    return missing;
}

// Removes the folders an export made when it wrote nothing into them; a folder that holds
// anything stays (rmdir removes only empty ones).
void RemoveMadeFolders(const std::vector<std::string>& made) {
    for (const std::string& folder : made)
        if (::rmdir(folder.c_str()) != 0) return;
}

}  // namespace

std::string ExportFileName(uint64_t fileTime) {
    const SysTime t = SysTime::FromFileTime(fileTime);
    char name[40];
    std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d%03d.jpg", t.GetYear(), t.GetMonth(), t.GetDay(),
                  t.GetHour(), t.GetMinute(), t.GetSecond(), t.GetMilliseconds() % 1000);
    return name;
}

std::string WriteExportFile(const std::string& folder, uint64_t fileTime, const uint8_t* data, uint32_t length,
                            int* error) {
    // Taken before the unfinished file is removed, which may change errno.
    const auto failed = [error](int number) {
        if (error) *error = number;
        return std::string();
    };
    const std::string name = ExportFileName(fileTime);
    const timespec t = LocalTimespec(fileTime);
    const timespec times[2] = {t, t};
    for (int n = 1; n < 1000; ++n) {
        const std::string path =
            Joined(folder, n == 1 ? name : name.substr(0, name.size() - 4) + "_" + std::to_string(n) + ".jpg");
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) continue;
        // Whole or not at all: a kill or a full disk never leaves a cut picture under the name.
        vg::PendingFile file;
        if (!file.Create(path) || !vg::WriteAllTo(file.Fd(), data, length) || ::futimens(file.Fd(), times) != 0)
            return failed(errno);
        if (file.Commit(false)) return path;
        if (errno != EEXIST) return failed(errno);  // else the name was taken meanwhile: the next one
    }
    return failed(EEXIST);
}

int64_t ReadRangeAudio(AudioIndex* index, uint64_t from, uint64_t to, std::vector<int16_t>* samples,
                       RangeAudioLeftOut* leftOut) {
    samples->clear();
    *leftOut = {};
    if (!index || to < from) return -1;
    // The wave lines up with the pictures of the same marks: its sample 0 is the start mark and
    // its length the marks' span, so a picture's sound lies as far into the file as the picture
    // was taken after the start mark. A recording begun before the start mark, or ending after
    // the end mark, is cut there at the sample; a pause, and the time before the first or after
    // the last recording, is silence of its length.
    constexpr uint64_t kTicksPerSample = vg::CDirectSoundPlayer::kSecond / vg::CDirectSoundPlayer::kSampleRate;
    constexpr uint64_t kMostSamples = kMaxWaveBytes / 2;
    // Every codec gives at least one sample a coded byte, and a G.726 block (at most 75 bytes)
    // decodes only whole: this many bytes more than samples are needed give all of them.
    constexpr uint64_t kBlockSlack = 128;
    const uint64_t span = (to - from) / kTicksPerSample;
    if (span == 0) return -1;  // marks less than a sample apart hold no audio
    const size_t length = size_t(std::min(span, kMostSamples));
    const uint64_t windowEnd = from + length * kTicksPerSample;
    bool any = false;
    AudioIndexEntry e{};
    // Entries ascend by start time: the first one starting at the end mark or later ends the
    // search (it holds nothing of the span; an entry holds its start and not its end).
    for (uint32_t n = 0; index->GetEntry(n, &e) == 1 && e.start < to; ++n) {
        if (e.end <= from || e.end < e.start) continue;
        if (!any) samples->assign(length, 0);
        any = true;
        if (e.end > windowEnd && span > kMostSamples) leftOut->beyondWave = true;
        if (e.start >= windowEnd) {
            if (leftOut->beyondWave) break;  // nothing later is in the wave
            continue;
        }
        // Where the recording's first sample falls in the wave, to the nearest sample: either
        // `at` samples into it, or `skip` samples before its start (a recording that began
        // before the start mark).
        const uint64_t at = e.start >= from ? (e.start - from + kTicksPerSample / 2) / kTicksPerSample : 0;
        const uint64_t skip = e.start < from ? (from - e.start + kTicksPerSample / 2) / kTicksPerSample : 0;
        if (at >= length) continue;
        // A recording is decoded from its start (a G.726 block cannot be entered in the middle)
        // and no further than the wave needs.
        const uint64_t needed = skip + (length - at);
        CAudioDecoder decoder;
        const uint32_t maxBytes = uint32_t(std::min<uint64_t>(needed + kBlockSlack, UINT32_MAX));
        // A file that cannot be read (gone, damaged, a failing disk) leaves its time silent, as
        // a pause would, and is counted so that the silence is not taken for what was heard.
        bool unreadable = false;
        const uint32_t decodedBytes =
            vg::CDirectSoundPlayer::DecodeAdtFile(&decoder, index->EntryPath(e), maxBytes, &unreadable);
        if (unreadable) ++leftOut->unread;
        if (decodedBytes == 0) continue;
        const int16_t* decoded = decoder.GetOutput();
        const uint64_t count = uint64_t(decoder.GetOutputSize());
        if (skip >= count) continue;
        // Each recording runs from its own start for as many samples as it holds, whatever its
        // recorded end says: the end is taken when its last chunk was written, and its samples
        // run about a chunk longer (a file closed late, its device silent, holds fewer). Where
        // they reach the start of the next recording, the later one is placed over them, so no
        // drift builds up from one recording to the next.
        const uint64_t copied = std::min(count - skip, uint64_t(length) - at);
        std::copy(decoded + skip, decoded + skip + copied, samples->begin() + ptrdiff_t(at));
    }
    if (!any) return -1;
    return int64_t(samples->size() * sizeof(int16_t));
}

std::string AudioLengthText(size_t samples) {
    const uint64_t ms = uint64_t(samples) * 1000 / 8000;
    char text[40];
    std::snprintf(text, sizeof text, "%llu:%02llu.%03llu", static_cast<unsigned long long>(ms / 60000),
                  static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));
    return text;
}

bool WriteWaveFile(const std::string& path, const std::vector<int16_t>& samples) {
    const uint32_t n = uint32_t(samples.size() * 2);
    std::string wave = "RIFF";
    Put32(wave, 36 + n);
    wave += "WAVEfmt ";
    Put32(wave, 16), Put16(wave, 1), Put16(wave, 1), Put32(wave, 8000), Put32(wave, 16000);
    Put16(wave, 2), Put16(wave, 16);
    wave += "data";
    Put32(wave, n);
    // Samples are stored little-endian, as on every machine this runs on.
    wave.append(reinterpret_cast<const char*>(samples.data()), n);
    return vg::WriteFileAtomically(path, wave);
}

CExportDlg::CExportDlg(QWidget* parent) : HelpDialog(kExportTemplate, parent) {
    setObjectName(QString::number(kExportTemplate));
    setWindowTitle(Caption(0));
    auto* grid = new QGridLayout(this);
    auto* info = new QLabel(this);
    info->setObjectName("1022");
    grid->addWidget(info, 0, 0, 1, 3);
    grid->addWidget(new QLabel(Caption(1013), this), 1, 0);
    folderEdit_ = new QLineEdit(this);
    folderEdit_->setObjectName("1014");
    folderEdit_->setMinimumWidth(300);
    grid->addWidget(folderEdit_, 1, 1);
    auto* browse = new QPushButton(Caption(1027), this);
    browse->setObjectName("1027");
    connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
    grid->addWidget(browse, 1, 2);
    imagesCheck_ = new QCheckBox(Caption(1053), this);
    imagesCheck_->setObjectName("1053");
    audioCheck_ = new QCheckBox(Caption(1052), this);
    audioCheck_->setObjectName("1052");
    grid->addWidget(imagesCheck_, 2, 0, 1, 3);
    grid->addWidget(audioCheck_, 3, 0, 1, 3);
    progress_ = new QProgressBar(this);
    progress_->setObjectName("1016");
    grid->addWidget(progress_, 4, 0, 1, 3);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &CExportDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 5, 0, 1, 3);
}

int CExportDlg::Run(uint64_t start, uint64_t end, ImageDatabase* database, uint32_t imageCount) {
    rangeStart_ = start, rangeEnd_ = end, database_ = database, imageCount_ = imageCount;
    if (imageCount_ == 0 || !database_) {
        vg::ShowMessageOver(this, kStrNothingToExport);
        return QDialog::Rejected;
    }
    progress_->setRange(0, int(std::min<uint32_t>(imageCount_, 0xFFFF)));
    progress_->setValue(0);
    findChild<QLabel*>("1022")->setText(
        QString::fromStdString(vg::FormatText(vg::LoadResString(kStrExportInfo), std::to_string(imageCount_))));
    folderEdit_->setText(QString::fromStdString(folder));
    imagesCheck_->setChecked(exportImages);
    audioCheck_->setChecked(exportAudio);
    audioCheck_->setEnabled(audioAvailable);
    return vg::ui::RunModal(*this);
}

void CExportDlg::showEvent(QShowEvent* event) {
    HelpDialog::showEvent(event);
    raise();
}

void CExportDlg::Browse() {
    QFileDialog chooser(this, windowTitle(), folderEdit_->text());
    chooser.setObjectName(kFolderDialogName);
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    if (vg::ui::RunModal(chooser) != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
    folderEdit_->setText(chooser.selectedFiles().first());
}

void CExportDlg::accept() {
    folder = folderEdit_->text().toStdString();
    exportImages = imagesCheck_->isChecked();
    exportAudio = audioCheck_->isChecked();
    exportedCount = 0;
    statusText.clear();
    if (!exportImages && !exportAudio) {
        vg::ShowMessageOver(this, kStrChooseSomething);
        return;
    }
    const bool images = exportImages && imageCount_ > 0;
    const bool audio = exportAudio && audioIndex;
    const std::string target = QString::fromStdString(folder).trimmed().toStdString();
    // What is exported goes into an absolute folder, as into a drive path before: a relative one
    // would land wherever the program happened to be started.
    if ((images || audio) && (target.empty() || target[0] != '/')) {
        vg::ShowMessageOver(this, kStrNotAFolder);
        return;
    }
    // The audio is read first: a range without any makes no folder for it.
    std::vector<int16_t> samples;
    RangeAudioLeftOut audioLeftOut;
    const int64_t audioBytes = audio ? ReadRangeAudio(audioIndex, rangeStart_, rangeEnd_, &samples, &audioLeftOut) : -1;
    const bool anything = images || audioBytes > 0;
    // The folder is made whatever is exported, the audio alone too. One that cannot be made is
    // said once, and nothing is written (nothing could be written into it).
    const std::vector<std::string> made = anything ? MissingFolders(target) : std::vector<std::string>{};
    if (anything && !vg::CreateFolderTree(target)) {
        vg::ShowMessageOver(this, kStrFolderNotCreated, vg::MessageButtons::Error, target);
        statusText = vg::FormatText(vg::LoadResString(kStrFolderNotCreated), target);
        HelpDialog::accept();
        return;
    }
    std::vector<std::string> said;
    if (images) {
        // What an export killed part way left in this folder goes now.
        SweepExportTemporaries(target);
        uint32_t unread = 0;
        int writeError = 0;
        if (!WriteImages(target, &unread, &writeError))
            WriteFailureMessage(kStrImagesNotWritten, kStrImagesWriteError, target, writeError)
                .Show(vg::MessageButtons::Error, this);
        if (unread > 0) vg::ShowMessageOver(this, kStrImagesNotRead, vg::MessageButtons::Ok, std::to_string(unread));
        said.push_back(vg::FormatText(vg::LoadResString(kStrExported), std::to_string(exportedCount), target));
    }
    bool waveWritten = false;
    if (audio) {
        std::string audioSaid;
        waveWritten = WriteAudio(target, samples, audioBytes, audioLeftOut, &audioSaid);
        said.push_back(audioSaid);
    }
    // A folder made for files that could not be written is not left behind empty.
    if (exportedCount == 0 && !waveWritten) RemoveMadeFolders(made);
    for (const std::string& part : said) statusText += (statusText.empty() ? "" : " ") + part;
    HelpDialog::accept();
}

bool CExportDlg::WriteImages(const std::string& target, uint32_t* unread, int* writeError) {
    bool allWritten = true;
    uint32_t read = 0;
    bool found = database_->MoveToTime(rangeStart_, true);
    while (found && database_->GetTime() <= rangeEnd_) {
        const uint8_t* data = database_->GetImageData();
        const uint32_t size = database_->GetImageSize();
        if (data && size > 0) {
            ++read;
            // A picture that cannot be written is skipped; the others may still fit.
            int error = 0;
            if (!WriteExportFile(target, database_->GetTime(), data, size, &error).empty()) {
                ++exportedCount;
            } else {
                // A full disk is said as such whenever it was one of the causes.
                if (allWritten || error == ENOSPC) *writeError = error;
                allWritten = false;
            }
        }
        progress_->setValue(std::min(progress_->value() + 1, progress_->maximum()));
        found = database_->MoveNext(true);
    }
    // The count announced in the dialog holds every record of the range, unreadable ones
    // included; the walk steps over those, so the difference is what could not be read.
    *unread = imageCount_ > read ? imageCount_ - read : 0;
    return allWritten;
}

bool CExportDlg::WriteAudio(const std::string& target, const std::vector<int16_t>& samples, int64_t bytes,
                            const RangeAudioLeftOut& leftOut, std::string* said) {
    if (bytes <= 0) {
        // Nothing recorded between the marks: no file, and the operator hears it.
        *said = vg::LoadResString(kStrNoAudioBetweenMarks);
        vg::ShowMessageOver(this, kStrNoAudioBetweenMarks);
        return false;
    }
    const std::string path = Joined(target, "waveout.wav");
    SweepExportTemporaries(vg::FolderOf(path));
    if (!WriteWaveFile(path, samples)) {
        *said = vg::FormatText(vg::LoadResString(kStrWaveNotWritten), path);
        vg::ShowMessageOver(this, kStrWaveNotWritten, vg::MessageButtons::Error, path);
        return false;
    }
    if (!leftOut.beyondWave) {
        *said = vg::FormatText(vg::LoadResString(kStrWaveWritten), path);
    } else {
        // Recorded audio lay beyond what a wave file of the export holds: its first part only,
        // and that is said.
        const std::string length = AudioLengthText(samples.size());
        *said = vg::FormatText(vg::LoadResString(kStrWaveCut), length, path);
        vg::ShowMessageOver(this, kStrWaveCut, vg::MessageButtons::Ok, length, path);
    }
    if (leftOut.unread > 0) {
        // Recordings that could not be read are silence in the file: said, so that the silence
        // is not taken for what was heard there.
        const std::string count = std::to_string(leftOut.unread);
        *said += " " + vg::FormatText(vg::LoadResString(kStrWaveUnread), count);
        vg::ShowMessageOver(this, kStrWaveUnread, vg::MessageButtons::Ok, count);
    }
    return true;
}

}  // namespace vg::browser
