#pragma once
// The start-up check of the camera databases over the real camera channels: each camera's
// image database is opened once (its last picture shown greyed on the tile), and a damaged one
// is archived or deleted as its repair strategy says. No widgets here: the tiles are
// MessageTargets, the operator's notice goes through the message boxes.
//
// The last picture is decoded by the picture decoder, so the start-up never waits on it (a
// progressive picture of hundreds of scans takes seconds); it is put on the tile when it has
// decoded, unless a capture of the camera has begun meanwhile or the tiles were given up.
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "monitor/core/DatabaseCheck.h"
#include "platform/MessageTarget.h"

class CCameraChannel;
namespace vg {
class CLogFile;
}

namespace camera_text {
constexpr unsigned kDatabasesKeptForRepair = 4102;  // message box, "%s": the database paths
constexpr unsigned kDatabaseKeptForRepair = 4103;   // log line, the database path as source
constexpr unsigned kDamagedDatabaseStays = 4104;    // log line after a failed archive or delete
}  // namespace camera_text

class CChannelDatabaseCheck : public vg::DatabaseCheckActions {
public:
    struct Tile {
        int index = 0;                      // tile index in the main window
        CCameraChannel* channel = nullptr;  // not owned
        vg::MessageTarget* view = nullptr;  // the tile; repainted with WM_USER+128
    };

    ~CChannelDatabaseCheck() override;

    // Replaces the tiles; a last picture still decoding for the tiles given before is dropped
    // (the shutdown gives them up before the tiles and channels go).
    void SetTiles(std::vector<Tile> tiles);
    void SetLog(vg::CLogFile* log) { m_log = log; }
    // The repair dialog over the database files left for the operator; without one they are
    // named in a message.
    void SetRepairDialog(std::function<void(const std::vector<std::string>&)> dialog) {
        m_repairDialog = std::move(dialog);
    }

    // What the check needs of a tile's camera; false when the camera has no address or no
    // database folder (such a camera has no database to check).
    static bool Describe(int tile, const CCameraChannel& channel, vg::CameraDatabase* out);

    // How a failed open counts: only a damaged index that no other process is writing to is
    // Damaged; a missing database is Missing; everything else (locked, unreadable for now)
    // is Busy and left alone.
    static vg::DatabaseOpenResult ClassifyOpenFailure(uint32_t openStatus, bool writerActive);
    // True while another handle (in any process) holds the database's writer lock.
    static bool WriterActive(const std::string& databaseFile);

    vg::DatabaseOpenResult OpenAndShowLast(const vg::CameraDatabase& camera) override;
    void Archive(const vg::CameraDatabase& camera) override;
    void DeleteFiles(const vg::CameraDatabase& camera) override;
    void Log(int kind, const std::string& source, unsigned stringId) override;
    // The repair dialog when one is set; else the operator is told which databases were kept
    // unchanged, and each is logged.
    void RunRepairDialog(const std::vector<std::string>& names) override;
    void Repaint() override;

private:
    // What the decoder's thread reaches: whether the tiles of the requests are still there.
    struct Tiles {
        std::mutex lock;
        bool there = true;
    };

    const Tile* Find(int tile) const;
    void ForgetTiles();

    std::vector<Tile> m_tiles;
    std::shared_ptr<Tiles> m_given = std::make_shared<Tiles>();
    vg::CLogFile* m_log = nullptr;
    std::function<void(const std::vector<std::string>&)> m_repairDialog;
};
