// bench_decode_floor <folder of .jpg> [seconds]: the TurboJPEG decode of the pictures of a folder
// in a tight loop, into 32-bit pixels as the recorder decodes them (header read, then
// TJPF_BGRA into a reused buffer). Prints "<ms CPU per picture> <pictures decoded>" on one line.
// The CPU is this thread's own, so the figure is the floor a recorder's frame cannot go below.
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder of .jpg> [seconds]\n", argv[0]);
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
        if (entry.path().extension() == ".jpg") names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    std::vector<std::vector<unsigned char>> pictures;
    for (const auto& name : names) {
        std::ifstream in(name, std::ios::binary);
        pictures.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (pictures.empty()) {
        std::fprintf(stderr, "%s: no .jpg in %s\n", argv[0], argv[1]);
        return 1;
    }
    tjhandle tj = tjInitDecompress();
    std::vector<unsigned char> pixels;
    long decoded = 0;
    const double start = ThreadCpuSeconds();
    double used = 0;
    while (used < seconds) {
        for (const auto& jpeg : pictures) {
            int w = 0, h = 0, subsamp = 0, colorspace = 0;
            if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &subsamp, &colorspace) != 0) return 1;
            pixels.resize(size_t(w) * size_t(h) * 4);
            if (tjDecompress2(tj, jpeg.data(), jpeg.size(), pixels.data(), w, w * 4, h, TJPF_BGRA,
                              TJFLAG_LIMITSCANS) != 0)
                return 1;
            ++decoded;
        }
        used = ThreadCpuSeconds() - start;
    }
    tjDestroy(tj);
    std::printf("%.4f %ld\n", used * 1000.0 / double(decoded), decoded);
    return 0;
}
