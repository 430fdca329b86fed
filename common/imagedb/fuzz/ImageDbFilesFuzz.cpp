// An image database made of arbitrary files: the index, an image file and a rebuild's working
// file, read through the access class (open as a reader, every step and seek, the run and info
// readers) and, when the first byte asks, rebuilt from the image files first (the rebuild scan).
// Input: flags byte, then index, image file and working file as length-prefixed parts.
#include <cstddef>
#include <cstdint>

#include "common/imagedb/ImageDatabase.h"
#include "platform/fuzz/FuzzFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vg::fuzz::FuzzFolder dir;
    if (!dir.Ok()) return 0;
    vg::fuzz::InputParts parts(data, size);
    const uint8_t flags = parts.Byte();
    const std::string index = parts.Next(), pic = parts.Next(), chk = parts.Rest();
    if (!(flags & 1)) dir.Write("Cam_1.pqz", index.data(), index.size());
    dir.Write("Cam_1_00001.pic", pic.data(), pic.size());
    if (flags & 2) dir.Write("Cam_1_00002.chk", chk.data(), chk.size());

    vg::ImageDatabase db;
    db.SetFilePath(dir / "Cam_1.pqz");
    if (flags & 1) db.Rebuild(nullptr);
    if (!db.Open(0, 0)) return 0;
    db.GetImageCount();
    vg::ImageInfo info{};
    db.ReadInfo(&info);
    uint64_t middle = 0;
    if (db.MoveFirst()) {
        const uint64_t first = db.GetTime();
        for (int i = 0; i < 64 && db.MoveNext(); ++i) db.GetImageSize();
        if (db.MoveLast()) middle = first / 2 + db.GetTime() / 2;
        for (int i = 0; i < 8 && db.MovePrev(false); ++i) {
        }
    }
    db.MoveToTime(middle);
    db.MoveToTime(middle, false);
    vg::ImageRun run;
    db.DescribeRun(&run);
    for (int i = 0; i < 4 && db.MovePrevSequence(&run); ++i) {
    }
    for (int i = 0; i < 4 && db.MoveNextMarked(); ++i) {
    }
    if (db.GetImage()) {
        uint8_t last[256];
        db.ReadLastInto(last, sizeof last);
    }
    db.Close();
    return 0;
}
