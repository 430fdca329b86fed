// An audio archive made of an arbitrary index ("audio.idx") and ".adt" file: opened as the
// recorder opens it (repairing or rebuilding what it finds), every entry read and resolved to a
// path, a search by time, and the archive audio of the entries' range decoded as the playback
// library reads it. Input: index, then the ".adt" file, as length-prefixed parts.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/audio/AudioIndex.h"
#include "common/audio/CDirectSoundPlayer.h"
#include "platform/fuzz/FuzzFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vg::fuzz::FuzzFolder dir;
    if (!dir.Ok()) return 0;
    vg::fuzz::InputParts parts(data, size);
    const std::string index = parts.Next(), adt = parts.Rest();
    dir.Write(vg::AudioIndex::kIndexName, index.data(), index.size());
    dir.Write("1.adt", adt.data(), adt.size());

    vg::AudioIndex archive;
    if (!archive.Open(dir.Path(), false)) return 0;
    uint64_t first = ~0ull, last = 0;
    const uint32_t count = archive.EntryCount();
    for (uint32_t n = 0; n < count && n < 64; ++n) {
        vg::AudioIndexEntry entry;
        if (!archive.GetEntry(n, &entry)) break;
        archive.EntryPath(entry);
        first = std::min(first, entry.start);
        last = std::max(last, entry.end);
    }
    vg::AudioIndexEntry header;
    vg::AudioIndex::ReadAdtHeader(dir / "1.adt", &header);
    if (count > 0 && first < last) {
        uint64_t start = 0;
        archive.FindFileAt(first + (last - first) / 2, &start);
        std::vector<int16_t> samples;
        vg::CDirectSoundPlayer::ReadArchiveAudio(&archive, &samples, first, last, vg::CDirectSoundPlayer::kArchiveGap);
    }
    archive.Close();
    return 0;
}
