#pragma once
// The temporaries an export killed part way left in the folder it wrote to
// (".<name>.XXXXXX.vgpart" beside the file it was writing), removed by the next export into that
// folder. The folder is the user's, so only the names our exports write are taken: AVI and JPEG
// files, "waveout.wav" and the file being exported now. A temporary another export is writing
// is never taken.
#include <cstddef>
#include <string>

namespace vg::browser {

size_t SweepExportTemporaries(const std::string& folder, const std::string& exportName = {});

}  // namespace vg::browser
