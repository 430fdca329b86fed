// The browse window's audio index against a writer of the same archive, and the wave export of
// the archived audio.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "browser/app/tests/BrowserTestSupport.h"
#include "browser/audio/BrowserAudio.h"
#include "browser/export/ExportDlg.h"
#include "browser/export/tests/ExportFixture.h"
#include "browser/repair/ArchiveFolders.h"
#include "browser/ui/BrowserDlg.h"
#include "browser/ui/BrowserIds.h"
#include "common/imagedb/CameraFolders.h"
#include "monitor/camera/CameraSettings.h"
#include "platform/LanguageLibrary.h"
#include "platform/Utf8Text.h"
#include "common/audio/CDirectSoundPlayer.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/ModalDialogs.h"
#include "platform/tests/TempFolder.h"

namespace {

struct BrowserAudioFixture : ::testing::Test {
    struct AppFirst {
        AppFirst() { btest::App(); }
    } appFirst;  // before any widget member
    // seconds of mu-law audio in one finished file; its index entry.
    vg::AudioIndexEntry Record(vg::AudioIndex& writer, int seconds = 2) {
        writer.SetCodecId(0);
        std::vector<uint8_t> bytes(size_t(seconds) * 8000);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
        writer.Write(bytes.data(), uint32_t(bytes.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        writer.CloseFile();
        vg::AudioIndexEntry e{};
        EXPECT_EQ(writer.GetEntry(writer.EntryCount() - 1, &e), 1);
        return e;
    }
    // The export dialog of the range with the audio box ticked and the pictures' box clear, OK
    // pressed: the wave of the index's audio into folder.
    static bool ExportAudioOnly(vg::browser::CExportDlg& dialog, const std::string& folder, vg::AudioIndex* index,
                                const vg::AudioIndexEntry& e, vg::ImageDatabase& db) {
        dialog.folder = folder;
        dialog.audioAvailable = true;
        dialog.audioIndex = index;
        vg::ui::ModalScript script;
        script.Then("152", [](QDialog& d) {
            d.findChild<QCheckBox*>("1053")->setChecked(false);
            d.findChild<QCheckBox*>("1052")->setChecked(true);
            vg::ui::ClickControl(d, 1);
        });
        dialog.Run(e.start + etest::kMs, e.end, &db, 1);
        return script.Done();
    }
    vg::test::TempFolder dir;
    QWidget context;
};

TEST_F(BrowserAudioFixture, NotifiedWhenAudioIsAppendedAndFindsIt) {
    int appended = 0;
    vg::browser::CBrowserAudioIndex browse(&context, [&] { ++appended; });
    vg::AudioIndex writer;
    ASSERT_EQ(writer.Open(dir.Path(), false), 1);
    ASSERT_EQ(browse.Open(dir.Path()), 1);
    EXPECT_TRUE(browse.IsRegistered());
    const vg::AudioIndexEntry e = Record(writer);
    for (int i = 0; i < 200 && appended == 0; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(appended, 1);
    const uint64_t inside = e.start + (e.end - e.start) / 2;
    EXPECT_TRUE(browse.HasAudioAt(inside));
    EXPECT_FALSE(browse.HasAudioAt(e.end + 10 * etest::kMs));
    uint64_t start = 0;
    EXPECT_TRUE(browse.FindFileAt(inside, &start));
    EXPECT_EQ(start, e.start);
    // Opening again (another audio camera) leaves one slot for this window, not two.
    ASSERT_EQ(browse.Open(dir.Path()), 1);
    vg::AudioIndexHeader header{};
    ASSERT_TRUE(writer.GetHeader(&header));
    EXPECT_TRUE(browse.IsRegistered());
}

TEST_F(BrowserAudioFixture, WaveExportHoldsTheDecodedArchive) {
    std::filesystem::create_directories(dir / "audio");
    vg::AudioIndex writer;
    ASSERT_EQ(writer.Open(dir / "audio", false), 1);
    const vg::AudioIndexEntry e = Record(writer);
    vg::browser::CBrowserAudioIndex browse(&context, {});
    ASSERT_EQ(browse.Open(dir / "audio"), 1);
    etest::WriteDatabase(dir / "db", 1, 64, 48);
    vg::ImageDatabase db;
    db.SetPath(dir / "db", 1, "Gate");
    ASSERT_TRUE(db.Open(1, 0));

    vg::browser::CExportDlg dialog(nullptr);
    // The audio alone, into a folder that is not there yet: it is made, as for the pictures.
    ASSERT_TRUE(ExportAudioOnly(dialog, dir / "new/sub", browse.Index(), e, db));
    const std::string wave = dir / "new/sub/waveout.wav";
    EXPECT_EQ(etest::Run("ffprobe -v error -show_entries stream=sample_rate,channels,bits_per_sample -of csv=p=0 " +
                         etest::Quote(wave)),
              "8000,1,16\n");
    etest::Run("ffmpeg -v error -y -i " + etest::Quote(wave) + " -f s16le " + etest::Quote(dir / "s.raw"));
    const auto raw = etest::ReadFile(dir / "s.raw");
    vg::CAudioDecoder decoder;
    std::vector<int16_t> expected;
    const uint32_t bytes = vg::CDirectSoundPlayer::DecodeAdtFile(&decoder, writer.EntryPath(e));
    ASSERT_GT(bytes, 0u);
    ASSERT_EQ(raw.size(), bytes);
    std::vector<int16_t> got(raw.size() / 2);
    std::memcpy(got.data(), raw.data(), raw.size());
    std::vector<int16_t> all;
    EXPECT_EQ(vg::CDirectSoundPlayer::ReadArchiveAudio(browse.Index(), &all, e.start + etest::kMs, e.end,
                                                       vg::CDirectSoundPlayer::kArchiveGap),
              int64_t(bytes));
    EXPECT_EQ(got, all);

    // A folder that cannot be made, for the pictures and the audio: said in one box, and the
    // dialog still closes.
    std::ofstream(dir / "plain-file") << "x";
    vg::RecordingPresenter messages;
    vg::SetMessagePresenter(&messages);
    dialog.folder = dir / "plain-file/sub";
    vg::ui::ModalScript again;
    again.Then("152", [](QDialog& d) {
        d.findChild<QCheckBox*>("1053")->setChecked(true);
        d.findChild<QCheckBox*>("1052")->setChecked(true);
        vg::ui::ClickControl(d, 1);
    });
    dialog.Run(e.start + etest::kMs, e.end, &db, 1);
    vg::SetMessagePresenter(nullptr);
    EXPECT_TRUE(again.Done());
    EXPECT_EQ(messages.Ids(), std::vector<unsigned>{57370});

    // The audio alone into a folder that is not absolute: said, and the dialog stays open.
    vg::SetMessagePresenter(&messages);
    messages.Clear();
    dialog.folder = "relative";
    vg::ui::ModalScript relative;
    relative.Then("152", [](QDialog& d) {
        d.findChild<QCheckBox*>("1053")->setChecked(false);
        d.findChild<QCheckBox*>("1052")->setChecked(true);
        vg::ui::ClickControl(d, 1);
        EXPECT_TRUE(d.isVisible());
        vg::ui::ClickControl(d, 2);
    });
    dialog.Run(e.start + etest::kMs, e.end, &db, 1);
    vg::SetMessagePresenter(nullptr);
    EXPECT_TRUE(relative.Done());
    EXPECT_EQ(messages.Ids(), std::vector<unsigned>{57353});
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists("relative", ec));
}

// The window over a program folder whose settings give camera Gate 1 (with audio) the root given.
struct AudioWindowFixture : BrowserAudioFixture {
    std::string Settings(const std::string& root) {
        const std::string text =
            "[Screen]\r\nWidth=1\r\nHeight=1\r\nHotSpotMode=0\r\n[Cameras]\r\nMonitorDevice01=Gate\r\n"
            "MonitorCamera01=1\r\n[Gate]\r\nLabel=Hall\r\nAudioSupport=1\r\nLabel1=Door\r\nDatabasePath1=" +
            root + "\r\n";
        std::ofstream(dir / "Vigilor2.ini") << text;
        return text;
    }
    void TearDown() override {
        CBrowserDlg::Hooks() = {};
        vg::SetMessagePresenter(nullptr);
    }
    vg::RecordingPresenter messages;
};

// A root written without its closing "/": the recorder keeps the camera's audio beside its images,
// and the browse window finds it there, plays it and exports it. Until the recorder has made the
// archive, the window finds none and makes none.
TEST_F(AudioWindowFixture, ARootWithoutItsSlashHasItsAudioBesideTheImages) {
    const std::string root = dir.Path() + "/db";
    const std::string text = Settings(root);
    etest::WriteDatabase(root, 1, 64, 48);
    const vg::CameraSettings recorder = vg::ReadCameraSettings(vg::ProfileFile::Parse(text), vg::ProfileFile(), "Gate", 1);
    const std::string audioFolder = recorder.AudioFolder("Gate", 1);
    EXPECT_EQ(audioFolder, dir.Path() + "/db/Gate_1/");
    EXPECT_TRUE(std::filesystem::exists(audioFolder + "Gate_1.pqz")) << "the images are there too";

    vg::browser::InstallAudioHooks();
    CBrowserDlg window(dir.Folder());
    ASSERT_TRUE(window.Create());
    auto* source = window.findChild<QComboBox*>("1049");
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->count(), 2);
    source->setCurrentIndex(1);
    emit source->activated(1);
    EXPECT_FALSE(window.Engine().IsAudioIndexOpen()) << "nothing recorded yet";
    EXPECT_FALSE(std::filesystem::exists(audioFolder + "audio.idx")) << "a reader makes no archive";

    vg::AudioIndex writer;  // the recorder's archive, where the recorder puts it
    ASSERT_EQ(writer.Open(audioFolder, false), 1);
    const vg::AudioIndexEntry e = Record(writer);
    emit source->activated(1);
    ASSERT_TRUE(window.Engine().IsAudioIndexOpen());

    vg::ImageDatabase db;
    db.SetPath(root, 1, "Gate");
    ASSERT_TRUE(db.Open(1, 0));
    vg::browser::CExportDlg dialog(nullptr);
    ASSERT_TRUE(ExportAudioOnly(dialog, dir / "out", vg::browser::CBrowserAudio::For(window).AudioIndex().Index(), e, db));
    std::error_code ec;
    EXPECT_GT(std::filesystem::file_size(dir / "out/waveout.wav", ec), 44u) << "the wave holds the audio";
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/dbGate_1")) << "no folder beside the root";
}

// A root longer than a database folder may be is refused and named, never cut: the window opens
// nothing from it (nor from its first 255 letters) and makes nothing.
TEST_F(AudioWindowFixture, ARootTooLongToUseWholeIsRefusedAndNamed) {
    std::string root = dir.Path() + "/";
    while (vg::Utf8Length(root) <= vg::kMaxDatabaseRootLetters) root += "folder/";
    Settings(root);
    const std::string cut(vg::Utf8Prefix(root, vg::kMaxDatabaseRootLetters));
    std::filesystem::create_directories(cut);
    etest::WriteDatabase(cut, 1, 64, 48);  // a database where the cut root leads
    vg::LanguageLibrary language;
    ASSERT_TRUE(language.Load(std::string(VIGIL_PROGRAM_DIR) + "/Browserl.dll"));
    struct Reset {
        const vg::LanguageLibrary* previous = vg::LanguageLibrary::Current();
        ~Reset() { vg::LanguageLibrary::SetCurrent(previous); }
    } reset;
    vg::LanguageLibrary::SetCurrent(&language);
    vg::SetMessagePresenter(&messages);
    vg::browser::InstallAudioHooks();
    CBrowserDlg window(dir.Folder());
    ASSERT_TRUE(window.Create());
    ASSERT_EQ(messages.Ids(), std::vector<unsigned>{vg::browser::kStrRootRefused});
    EXPECT_NE(messages.Entries()[0].text.find(root), std::string::npos) << messages.Entries()[0].text;
    EXPECT_FALSE(window.Engine().Database() && window.Engine().Database()->IsOpen()) << "the cut root is not opened";
    auto* source = window.findChild<QComboBox*>("1049");
    source->setCurrentIndex(1);
    emit source->activated(1);
    EXPECT_FALSE(window.Engine().IsAudioIndexOpen());
    EXPECT_FALSE(std::filesystem::exists(root)) << "nothing made where the root leads";
    EXPECT_EQ(vg::browser::CameraArchiveFolder(root, "Gate", 1), "") << "no archives listed from a cut root";
}

// The audio export says what it wrote and where, or why it wrote nothing or only part: the
// range's audio whole (also when the start mark falls before the first recording in it), only
// the first 93.75 s of a 100 s recording (the most a wave file of the export holds), and nothing
// at all for a range without audio, which leaves no folder behind. Recordings with a pause
// between them are all written, the pause as silence of its length.
TEST_F(BrowserAudioFixture, TheWaveExportSaysWhatItWroteOrWhyNot) {
    static vg::LanguageLibrary* language = [] {
        auto* l = new vg::LanguageLibrary;
        EXPECT_TRUE(l->Load(std::string(VIGIL_PROGRAM_DIR) + "/Browserl.dll"));
        vg::LanguageLibrary::SetCurrent(l);
        return l;
    }();
    ASSERT_TRUE(language);
    std::filesystem::create_directories(dir / "audio");
    vg::AudioIndex writer;
    ASSERT_EQ(writer.Open(dir / "audio", false), 1);
    const vg::AudioIndexEntry shortOne = Record(writer, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const vg::AudioIndexEntry afterPause = Record(writer, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const vg::AudioIndexEntry longOne = Record(writer, 100);
    ASSERT_GT(afterPause.start - shortOne.end, vg::CDirectSoundPlayer::kArchiveGap);
    const uint32_t pauseBytes = uint32_t((afterPause.start - shortOne.end) / etest::kMs * 8 * 2);
    vg::browser::CBrowserAudioIndex browse(&context, {});
    ASSERT_EQ(browse.Open(dir / "audio"), 1);
    etest::WriteDatabase(dir / "db", 1, 64, 48);
    vg::ImageDatabase db;
    db.SetPath(dir / "db", 1, "Gate");
    ASSERT_TRUE(db.Open(1, 0));
    vg::RecordingPresenter messages;
    vg::SetMessagePresenter(&messages);
    const uint64_t second = 1000 * etest::kMs;
    struct Case {
        const char* name;
        uint64_t start, end;
        uint32_t dataBytes;  // of the wave file; 0: none
        uint32_t silentFrom, silentBytes;  // a pause written as silence
        std::vector<unsigned> boxes;
        std::string said;    // {} stands for the file's path
    } cases[] = {
        {"whole", shortOne.start - 10 * second, shortOne.end, 32000, 0, 0, {},
         "The audio between the marks was written to {}."},
        {"across a pause", shortOne.start, afterPause.end, 32000 + pauseBytes + 32000, 32000, pauseBytes, {},
         "The audio between the marks was written to {}."},
        {"over-long", longOne.start, longOne.end, vg::browser::kMaxWaveBytes, 0, 0, {57377},
         "Only the first 1:33.750 of the audio between the marks was written to {}: an exported audio file holds no "
         "more. Set the marks closer together for the rest."},
        {"none", longOne.end + 60 * second, longOne.end + 120 * second, 0, 0, 0, {57378},
         "No audio was recorded between the marks: no audio file was written."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.Clear();
        const std::string folder = dir / (std::string(c.name) + "/sub");
        const std::string wave = folder + "/waveout.wav";
        vg::browser::CExportDlg dialog(nullptr);
        dialog.folder = folder;
        dialog.audioAvailable = true;
        dialog.audioIndex = browse.Index();
        vg::ui::ModalScript script;
        script.Then("152", [](QDialog& d) {
            d.findChild<QCheckBox*>("1053")->setChecked(false);
            d.findChild<QCheckBox*>("1052")->setChecked(true);
            vg::ui::ClickControl(d, 1);
        });
        dialog.Run(c.start, c.end, &db, 1);
        ASSERT_TRUE(script.Done());
        std::string said = c.said;
        if (const size_t at = said.find("{}"); at != std::string::npos) said.replace(at, 2, wave);
        EXPECT_EQ(dialog.statusText, said);
        EXPECT_EQ(messages.Ids(), c.boxes);
        if (!c.boxes.empty()) {
            EXPECT_EQ(messages.Entries().at(0).text, said);
        }
        if (c.dataBytes == 0) {
            EXPECT_FALSE(std::filesystem::exists(dir / c.name)) << "a folder was made for nothing";
            continue;
        }
        ASSERT_TRUE(std::filesystem::exists(wave));
        EXPECT_EQ(std::filesystem::file_size(wave), 44u + c.dataBytes);
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.6f\n", c.dataBytes / 16000.0);
        EXPECT_EQ(etest::Run("ffprobe -v error -show_entries stream=duration -of csv=p=0 " + etest::Quote(wave)),
                  duration);
        std::ifstream in(wave, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), {});
        const std::string pause = data.substr(44 + c.silentFrom, c.silentBytes);
        EXPECT_EQ(std::count(pause.begin(), pause.end(), '\0'), std::ptrdiff_t(c.silentBytes)) << "the pause is silent";
        const std::string tail = data.substr(data.size() - 2000);
        EXPECT_LT(std::count(tail.begin(), tail.end(), '\0'), 1000) << "the audio after the pause is there";
    }
    vg::SetMessagePresenter(nullptr);
}

}  // namespace
