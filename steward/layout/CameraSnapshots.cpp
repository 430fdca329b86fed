/*
 * Returns a camera's still picture and memoizes it per device identifier and camera index. Each
 * camera's database or snapshot file is read at most once for the life of the object, even when it
 * yields no picture.
 */
#include "steward/layout/CameraSnapshots.h"

#include "common/config/DeviceRecord.h"
#include "common/imagedb/ImageDatabase.h"
#include "steward/device/DeviceCheck.h"

namespace steward {

QImage CameraSnapshots::Get(const vg::config::CDeviceRecord& device, int camera) {
    const auto key = std::make_pair(device.identifier, camera);
    if (auto found = cache_.find(key); found != cache_.end()) return found->second;
    QImage image;
    vg::ImageDatabase db;
    // SetPath takes the camera number from 1, hence camera + 1.
    db.SetPath(device.cameras[static_cast<size_t>(camera)].DatabasePath, camera + 1, device.identifier);
    if (db.Open(1, 0)) {
        if (db.GetImageCount() > 0 && db.MoveLast(true) && db.GetImageData() && db.GetImageSize() > 0)
            image.loadFromData(db.GetImageData(), static_cast<int>(db.GetImageSize()), "JPG");
        db.Close();
    } else {
        // Reached only when the database cannot be opened; a database that opens but holds no
        // image yields a null image without trying the file.
        image.load(QString::fromStdString(SnapshotPath(programFolder_, device.identifier, camera + 1)), "JPG");
    }
    cache_[key] = image;
    return image;
}

}  // namespace steward
