#include "monitor/camera/ChannelDatabaseCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "common/base/CLogFile.h"
#include "common/view/PictureDecoder.h"
#include "common/imagedb/DatabaseWriterLock.h"
#include "common/imagedb/ImageDatabase.h"
#include "common/imagedb/ImageStore.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/camera/CaptureThread.h"
#include "common/ui/MessageBoxes.h"
#include "monitor/core/RecorderMessages.h"

namespace {

// The camera's database as the channel opens it (folder named by the device section).
void SetDatabasePath(vg::ImageDatabase& db, const CCameraChannel& channel) {
    db.SetPath(channel.Settings().databasePath, channel.GetCameraNumber(), channel.GetSection());
}

// Puts the camera's last recorded picture on its tile, greyed as not live; false when a capture
// has begun since the check (it shows its own pictures, or says why it has none) or the picture
// is larger than a frame of the camera may be.
bool ShowGreyed(CCameraChannel& channel, const vg::ViewFrame& image) {
    if (uint64_t(image.Width()) * uint64_t(image.Height()) * 3 > CCaptureThread::kMaxFrameBytes) return false;
    {
        std::lock_guard<std::mutex> lock(channel.FrameLock());
        if (channel.GetFrameWidth() != 0 || !channel.threadEnded.load() || channel.startPending.load() ||
            channel.capturing.load())
            return false;
        channel.SetFrameSize(image.Width(), image.Height());
        std::memcpy(channel.MutableDisplayBuffer().data(), image.Pixels(),
                    size_t(image.Width()) * size_t(image.Height()) * sizeof(uint32_t));
    }
    channel.greyed = false;
    channel.GreyOut();
    return true;
}

}  // namespace

CChannelDatabaseCheck::~CChannelDatabaseCheck() { ForgetTiles(); }

void CChannelDatabaseCheck::SetTiles(std::vector<Tile> tiles) {
    ForgetTiles();
    m_tiles = std::move(tiles);
}

void CChannelDatabaseCheck::ForgetTiles() {
    {
        // Waits at most for a picture being put on a tile, never for a decode.
        std::lock_guard<std::mutex> lock(m_given->lock);
        m_given->there = false;
    }
    for (const Tile& t : m_tiles) vg::PictureDecoder::Shared().Drop(t.channel);
    m_given = std::make_shared<Tiles>();
}

bool CChannelDatabaseCheck::Describe(int tile, const CCameraChannel& channel, vg::CameraDatabase* out) {
    const vg::CameraSettings& s = channel.Settings();
    if (s.host.empty() || s.databasePath.empty()) return false;
    vg::ImageDatabase db;
    SetDatabasePath(db, channel);
    out->tile = tile;
    out->logName = channel.GetLogPrefix();
    out->databaseName = db.GetFilePath();
    out->repairStrategy = s.dbRepairStrategy;
    return true;
}

vg::DatabaseOpenResult CChannelDatabaseCheck::ClassifyOpenFailure(uint32_t openStatus, bool writerActive) {
    if (openStatus == vg::kStoreNotFound) return vg::DatabaseOpenResult::Missing;
    // An index that reads as damaged while another program writes to the database (a rebuild
    // or a copy in progress) is not ours to repair.
    if (openStatus == vg::kStoreDamaged && !writerActive) return vg::DatabaseOpenResult::Damaged;
    return vg::DatabaseOpenResult::Busy;
}

bool CChannelDatabaseCheck::WriterActive(const std::string& databaseFile) {
    return vg::WriterClaimHeld(vg::WriterLockPathOfIndex(databaseFile));
}

const CChannelDatabaseCheck::Tile* CChannelDatabaseCheck::Find(int tile) const {
    for (const Tile& t : m_tiles)
        if (t.index == tile && t.channel) return &t;
    return nullptr;
}

vg::DatabaseOpenResult CChannelDatabaseCheck::OpenAndShowLast(const vg::CameraDatabase& camera) {
    const Tile* t = Find(camera.tile);
    if (!t) return vg::DatabaseOpenResult::Missing;
    CCameraChannel& channel = *t->channel;
    vg::ImageDatabase db;
    SetDatabasePath(db, channel);
    if (!db.Open(1, 0)) return ClassifyOpenFailure(db.GetOpenStatus(), WriterActive(db.GetFilePath()));

    std::vector<uint8_t> last;
    if (db.GetImageCount() > 0 && db.MoveLast(true) && db.GetImageData() && db.GetImageSize() > 0)
        last.assign(db.GetImageData(), db.GetImageData() + db.GetImageSize());
    db.Close();
    if (last.empty()) return vg::DatabaseOpenResult::Opened;

    // The last recorded picture, greyed as not live, until the capture shows live ones.
    vg::MessageTarget* view = t->view;
    vg::PictureDecoder::Shared().Post(
        &channel, last.data(), last.size(), {},
        [given = m_given, &channel, view](vg::ViewFrame&& image, bool decoded) {
            std::lock_guard<std::mutex> lock(given->lock);
            if (!given->there || !decoded || !ShowGreyed(channel, image)) return;
            if (view) view->Post(vg::kMsgTileImage, CCaptureThread::kTileRepaint, 0);
        },
        [given = m_given, &channel] {
            // No tile waits for the picture once the tiles are given up or the capture has
            // begun (ShowGreyed would refuse it): a long decode is given up then.
            std::lock_guard<std::mutex> lock(given->lock);
            return given->there && channel.threadEnded.load() && !channel.startPending.load() &&
                   !channel.capturing.load();
        });
    return vg::DatabaseOpenResult::Opened;
}

void CChannelDatabaseCheck::Archive(const vg::CameraDatabase& camera) {
    const Tile* t = Find(camera.tile);
    if (!t) return;
    vg::ImageDatabase db;
    SetDatabasePath(db, *t->channel);
    // The archive folder's name says that the database was damaged.
    db.SetDamaged(1);
    // The log already says it was archived: say where, or that it was not (the files were moved
    // back).
    if (!db.Archive())
        Log(1, camera.logName, camera_text::kDamagedDatabaseStays);
    else if (m_log && !db.GetArchiveFolder().empty())
        m_log->Write(1, camera.logName, vg::DatabaseSetAsideText(db.GetArchiveFolder()));
}

void CChannelDatabaseCheck::DeleteFiles(const vg::CameraDatabase& camera) {
    const Tile* t = Find(camera.tile);
    if (!t) return;
    vg::ImageDatabase db;
    SetDatabasePath(db, *t->channel);
    db.DeleteFiles();
    struct stat st {};
    if (::lstat(db.GetFilePath().c_str(), &st) == 0) Log(1, camera.logName, camera_text::kDamagedDatabaseStays);
}

void CChannelDatabaseCheck::Log(int kind, const std::string& source, unsigned stringId) {
    if (m_log) m_log->WriteById(kind, source, stringId);
}

void CChannelDatabaseCheck::RunRepairDialog(const std::vector<std::string>& names) {
    if (m_repairDialog) {
        m_repairDialog(names);
        return;
    }
    std::string list;
    for (const std::string& name : names) {
        Log(1, name, camera_text::kDatabaseKeptForRepair);
        list += (list.empty() ? "" : "\n") + name;
    }
    vg::ShowMessageId(camera_text::kDatabasesKeptForRepair, vg::MessageButtons::Error, list);
}

void CChannelDatabaseCheck::Repaint() {
    for (const Tile& t : m_tiles)
        if (t.view) t.view->Post(vg::kMsgTileImage, CCaptureThread::kTileRepaint, 0);
}
