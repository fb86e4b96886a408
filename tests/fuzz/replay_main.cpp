// The fuzz targets' main where libFuzzer is not linked (the normal build):
// replays each file given, or each file in a folder given, through the
// target once. A target's check aborts on a fault, which fails the run; so
// does an argument that names no input, since a replay of nothing proves
// nothing.
//   fuzz_NAME FILE-OR-FOLDER...

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace stdfs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE-OR-FOLDER...\n", argv[0]);
        return 2;
    }
    std::vector<stdfs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        const stdfs::path given = argv[i];
        if (stdfs::is_directory(given, ec)) {
            std::vector<stdfs::path> files;
            for (const auto& e : stdfs::directory_iterator(given, ec))
                if (e.is_regular_file()) files.push_back(e.path());
            if (ec || files.empty()) {
                std::fprintf(stderr, "%s: no inputs in %s\n", argv[0], given.c_str());
                return 1;
            }
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else if (stdfs::is_regular_file(given, ec)) {
            inputs.push_back(given);
        } else {
            std::fprintf(stderr, "%s: no file or folder %s\n", argv[0], given.c_str());
            return 1;
        }
    }
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    for (const auto& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], path.c_str());
            return 1;
        }
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        // Named first: a fault aborts the process inside the call.
        std::fprintf(stderr, "replaying %s (%zu bytes)\n", path.c_str(), bytes.size());
        // An exact copy, so a read past the end lands outside it.
        std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    std::fprintf(stderr, "%zu inputs replayed without a fault\n", inputs.size());
    return 0;
}
