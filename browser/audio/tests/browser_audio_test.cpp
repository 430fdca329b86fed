// The browse window's audio index against a writer of the same archive, and the wave export of
// the archived audio.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QWidget>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "browser/app/tests/BrowserTestSupport.h"
#include "browser/audio/BrowserAudio.h"
#include "browser/export/ExportDlg.h"
#include "browser/export/tests/ExportFixture.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/ModalDialogs.h"
#include "platform/tests/TempFolder.h"

namespace {

struct BrowserAudioFixture : ::testing::Test {
    struct AppFirst {
        AppFirst() { btest::App(); }
    } appFirst;  // before any widget member
    // Two seconds of mu-law audio in one finished file; its index entry.
    vg::AudioIndexEntry Record(vg::AudioIndex& writer) {
        writer.SetCodecId(0);
        std::vector<uint8_t> bytes(16000);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
        writer.Write(bytes.data(), uint32_t(bytes.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        writer.CloseFile();
        vg::AudioIndexEntry e{};
        EXPECT_EQ(writer.GetEntry(writer.EntryCount() - 1, &e), 1);
        return e;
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
    dialog.folder = dir / "new/sub";
    dialog.audioAvailable = true;
    dialog.audioIndex = browse.Index();
    vg::ui::ModalScript script;
    script.Then("152", [](QDialog& d) {
        d.findChild<QCheckBox*>("1053")->setChecked(false);
        d.findChild<QCheckBox*>("1052")->setChecked(true);
        vg::ui::ClickControl(d, 1);
    });
    dialog.Run(e.start + etest::kMs, e.end, &db, 1);
    ASSERT_TRUE(script.Done());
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

}  // namespace
