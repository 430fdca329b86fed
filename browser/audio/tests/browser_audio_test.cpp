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
#include <random>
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
    // Every sample of a wave file as ffmpeg reads it.
    std::vector<int16_t> WaveSamples(const std::string& wave) {
        etest::Run("ffmpeg -v error -y -i " + etest::Quote(wave) + " -f s16le " + etest::Quote(dir / "s.raw"));
        const auto raw = etest::ReadFile(dir / "s.raw");
        std::vector<int16_t> samples(raw.size() / 2);
        std::memcpy(samples.data(), raw.data(), samples.size() * 2);
        return samples;
    }
    static constexpr uint64_t kTicksPerSample = 1250;  // 100 ns units of one sample at 8000 Hz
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
    // The marks' span of the recording, from 1 ms (8 samples) into it on.
    const std::vector<int16_t> got = WaveSamples(wave);
    vg::CAudioDecoder decoder;
    ASSERT_GT(vg::CDirectSoundPlayer::DecodeAdtFile(&decoder, writer.EntryPath(e)), 0u);
    std::vector<int16_t> expected((e.end - e.start - etest::kMs) / kTicksPerSample, 0);
    for (size_t i = 0; i < expected.size() && i + 8 < size_t(decoder.GetOutputSize()); ++i)
        expected[i] = decoder.GetOutput()[i + 8];
    EXPECT_EQ(got, expected);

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

// The audio export lines up with the pictures of the same marks and says what it wrote and
// where, or why it wrote nothing or only part. The wave's first sample is the audio at the
// start mark and its length the marks' span: recordings are cut inside at the marks (G.726,
// whose blocks of 120 samples are cut in the middle), pauses of 0.2 s and 1 s and the time
// before the first and after the last recording are silence of their length. A span longer than
// a wave file of the export holds (93.75 s) gives its first part, said when recorded audio was
// left out; a recording whose file cannot be read is silent and said; a range without audio
// writes nothing and leaves no folder behind.
TEST_F(BrowserAudioFixture, TheWaveExportLinesUpWithTheMarksAndSaysWhatItWrote) {
    static vg::LanguageLibrary* language = [] {
        auto* l = new vg::LanguageLibrary;
        EXPECT_TRUE(l->Load(std::string(VIGIL_PROGRAM_DIR) + "/Browserl.dll"));
        vg::LanguageLibrary::SetCurrent(l);
        return l;
    }();
    ASSERT_TRUE(language);
    const uint64_t ms = etest::kMs, t0 = etest::BaseTime();
    // Recordings as the recorder leaves them: 4000 bytes of G.726 a second (whole blocks), as
    // long as their times say unless given. Starts half a millisecond off t0's milliseconds put
    // the marks inside blocks.
    struct Recording {
        uint64_t start, end;
        size_t samples = 0;  // coded; 0: as long as the times say
        std::vector<int16_t> decoded = {};
    } recordings[] = {
        {t0 + 4200 * ms + 5000, t0 + 13200 * ms + 5000},    // A, 9 s
        {t0 + 13400 * ms + 5000, t0 + 15500 * ms + 5000},   // B, 2.1 s after a 0.2 s pause
        {t0 + 16500 * ms + 5000, t0 + 18600 * ms + 5000},   // C, 2.1 s after a 1 s pause
        {t0 + 100000 * ms, t0 + 202000 * ms},               // D, 102 s
        // Samples and times a little apart, as a file's end is taken from another clock than the
        // next file's start: E's 2.1 s of samples reach 0.1 s into F, and G, closed late (its
        // device fell silent), holds 2.1 s in 5 s.
        {t0 + 30000 * ms, t0 + 32000 * ms, 16800},          // E
        {t0 + 32000 * ms, t0 + 34100 * ms},                 // F
        {t0 + 40000 * ms, t0 + 45000 * ms, 16800},          // G
        // H's file is gone once the index lists it (purged, a failing disk): its time is silent
        // and said, I after it is read.
        {t0 + 250000 * ms, t0 + 252100 * ms},               // H
        {t0 + 252400 * ms, t0 + 254500 * ms},               // I
    };
    std::filesystem::create_directories(dir / "audio");
    std::mt19937 random(7);
    for (Recording& r : recordings) {
        const std::string path = dir / ("audio/" + std::to_string(&r - recordings) + ".adt");
        if (r.samples == 0) r.samples = (r.end - r.start) / kTicksPerSample;
        std::string bytes(20 + r.samples / 2, 0);  // two samples a byte
        const uint32_t codec = vg::kCodecG726;
        std::memcpy(&bytes[0], &codec, 4), std::memcpy(&bytes[4], &r.start, 8), std::memcpy(&bytes[12], &r.end, 8);
        for (size_t i = 20; i < bytes.size(); ++i) bytes[i] = char(random());
        std::ofstream(path, std::ios::binary) << bytes;
        vg::CAudioDecoder decoder;
        ASSERT_EQ(vg::CDirectSoundPlayer::DecodeAdtFile(&decoder, path), r.samples * 2);
        r.decoded.assign(decoder.GetOutput(), decoder.GetOutput() + decoder.GetOutputSize());
    }
    vg::AudioIndex writer;  // the recorder's index of those files
    ASSERT_EQ(writer.Open(dir / "audio", false), 1);
    ASSERT_EQ(writer.EntryCount(), std::size(recordings));
    std::filesystem::remove(dir / "audio/7.adt");
    vg::browser::CBrowserAudioIndex browse(&context, {});
    ASSERT_EQ(browse.Open(dir / "audio"), 1);
    etest::WriteDatabase(dir / "db", 1, 64, 48);
    vg::ImageDatabase db;
    db.SetPath(dir / "db", 1, "Gate");
    ASSERT_TRUE(db.Open(1, 0));
    vg::RecordingPresenter messages;
    vg::SetMessagePresenter(&messages);
    const std::string written = "The audio between the marks was written to {}.";
    struct Piece {
        size_t at;           // sample of the wave
        int recording;       // of recordings[]
        size_t from, count;  // its samples; the rest of the wave is silent
    };
    struct Case {
        const char* name;
        uint64_t start, end;
        size_t samples;  // of the wave; 0: no file
        std::vector<Piece> pieces;
        std::vector<unsigned> boxes;
        std::string said;  // {} stands for the file's path
    } cases[] = {
        // 10:00:06 to 10:00:11 in a recording of 10:00:04.2005 to 10:00:13.2005.
        {"inside a recording", t0 + 6000 * ms, t0 + 11000 * ms, 40000, {{0, 0, 14396, 40000}}, {}, written},
        {"across two pauses", t0 + 10000 * ms, t0 + 17500 * ms, 60000,
         {{0, 0, 46396, 25604}, {27204, 1, 0, 16800}, {52004, 2, 0, 7996}}, {}, written},
        {"around the recordings", t0, t0 + 20000 * ms, 160000,
         {{33604, 0, 0, 72000}, {107204, 1, 0, 16800}, {132004, 2, 0, 16800}}, {}, written},
        {"longer than a wave, its audio in the first part", t0, t0 + 99000 * ms, 750000,
         {{33604, 0, 0, 72000}, {107204, 1, 0, 16800}, {132004, 2, 0, 16800}, {240000, 4, 0, 16000},
          {256000, 5, 0, 16800}, {320000, 6, 0, 16800}},
         {},
         written},
        {"samples and times a little apart", t0 + 30000 * ms, t0 + 46000 * ms, 128000,
         {{0, 4, 0, 16000}, {16000, 5, 0, 16800}, {80000, 6, 0, 16800}}, {}, written},
        {"over-long", t0 + 100000 * ms, t0 + 202000 * ms, 750000, {{0, 3, 0, 750000}}, {57377},
         "Only the first 1:33.750 of the audio between the marks was written to {}: an exported audio file holds no "
         "more. Set the marks closer together for the rest."},
        {"a recording that cannot be read", t0 + 249000 * ms, t0 + 255000 * ms, 48000, {{27200, 8, 0, 16800}},
         {57384},
         "The audio between the marks was written to {}. 1 of the recordings between the marks could not be read: "
         "the audio file is silent where they lie."},
        {"none", t0 + 300000 * ms, t0 + 360000 * ms, 0, {}, {57378},
         "No audio was recorded between the marks: no audio file was written."},
        {"ending where a recording begins", t0, recordings[0].start, 0, {}, {57378},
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
        // The box says what the status line says, or its last sentence after where the file is.
        if (!c.boxes.empty() && !messages.Entries().empty()) {
            const std::string& box = messages.Entries().back().text;
            EXPECT_TRUE(said == box || said.ends_with(". " + box)) << box;
        }
        if (c.samples == 0) {
            EXPECT_FALSE(std::filesystem::exists(dir / c.name)) << "a folder was made for nothing";
            continue;
        }
        ASSERT_TRUE(std::filesystem::exists(wave));
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.6f\n", c.samples / 8000.0);
        EXPECT_EQ(etest::Run("ffprobe -v error -show_entries stream=duration -of csv=p=0 " + etest::Quote(wave)),
                  duration);
        std::vector<int16_t> expected(c.samples, 0);
        for (const Piece& p : c.pieces) {
            const auto& from = recordings[p.recording].decoded;
            ASSERT_LE(p.from + p.count, from.size());
            std::copy(from.begin() + ptrdiff_t(p.from), from.begin() + ptrdiff_t(p.from + p.count),
                      expected.begin() + ptrdiff_t(p.at));
        }
        const std::vector<int16_t> got = WaveSamples(wave);
        EXPECT_EQ(got.size(), expected.size());
        const size_t both = std::min(got.size(), expected.size());
        const auto differ = std::mismatch(got.begin(), got.begin() + ptrdiff_t(both), expected.begin());
        EXPECT_EQ(differ.first - got.begin(), ptrdiff_t(both)) << "the first sample that differs";
    }
    vg::SetMessagePresenter(nullptr);
}

}  // namespace
