#include "monitor/alerts/DiskCutSizing.h"

#include <algorithm>

namespace upkeep {

double RoomLacking(double freeBytes, double keepFreeBytes, double takesBytes) {
    return std::max(0.0, std::max(0.0, keepFreeBytes) + std::max(0.0, takesBytes) - freeBytes);
}

std::vector<CutRoom> SizeCuts(const DriveNeed& drive, const std::vector<CutCamera>& cameras) {
    std::vector<CutRoom> rooms(cameras.size());
    // Every camera on the file system takes room until the next round, cut now or not.
    double headroom = 0, growth = 0, cutBytes = 0;
    size_t cut = 0;
    for (const CutCamera& c : cameras) {
        headroom += std::max(0.0, c.headroomBytes);
        growth += std::max(0.0, c.growthBytes);
        if (c.cut) {
            cutBytes += std::max(0.0, c.databaseBytes);
            ++cut;
        }
    }
    if (cut == 0) return rooms;
    // The free space already there counts: only what it does not hold is cut.
    const double forStores = RoomLacking(drive.freeBytes, 0, headroom + growth);
    double forLimit = drive.keepFreeBytes > 0 ? RoomLacking(drive.freeBytes, drive.keepFreeBytes, growth) : 0;
    // A limit that cutting every image on the file system would not reach (a file system smaller
    // than it) is not cut for: that would only take the history, a round at a time.
    double allBytes = 0;
    for (const CutCamera& c : cameras) allBytes += std::max(0.0, c.databaseBytes);
    if (forLimit >= allBytes) forLimit = 0;
    for (size_t i = 0; i < cameras.size(); ++i) {
        if (!cameras[i].cut) continue;
        // By database size: each camera gives the same share of its history. Databases of no
        // size yet share equally.
        const double share = cutBytes > 0 ? std::max(0.0, cameras[i].databaseBytes) / cutBytes : 1.0 / double(cut);
        rooms[i] = CutRoom{std::max(forStores * share, cameras[i].nextImageBytes), forLimit * share};
    }
    return rooms;
}

}  // namespace upkeep
