// The memory a process tree holds, independent of what it shares with other
// programs: the number of distinct physical pages mapped by any of the given
// processes (each counted once however many map it), read from
// /proc/PID/pagemap. Needs root: without CAP_SYS_ADMIN the kernel hides the
// page frame numbers. Prints "footprint PAGES PAGE-BYTES" or an error.
//
//     bench_shell_footprint PID...

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kPresent = 1ull << 63;
constexpr std::uint64_t kSwapped = 1ull << 62;
constexpr std::uint64_t kFrameMask = (1ull << 55) - 1;

// Appends a key per resident or swapped page of `pid`: the frame number, or
// the swap entry with the top bit set so the two never meet.
bool collect(const std::string& pid, long page, std::vector<std::uint64_t>& keys) {
    std::ifstream maps("/proc/" + pid + "/maps");
    int fd = open(("/proc/" + pid + "/pagemap").c_str(), O_RDONLY);
    if (!maps || fd < 0) {
        if (fd >= 0) close(fd);
        return false;
    }
    std::vector<std::uint64_t> entries;
    std::string line;
    while (std::getline(maps, line)) {
        std::uint64_t start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%" SCNx64 "-%" SCNx64, &start, &end) != 2) continue;
        if (line.find("[vsyscall]") != std::string::npos) continue;
        for (std::uint64_t at = start; at < end;) {
            std::uint64_t pages = std::min<std::uint64_t>((end - at) / page, 1 << 16);
            entries.resize(pages);
            ssize_t got = pread(fd, entries.data(), pages * 8, static_cast<off_t>(at / page * 8));
            if (got <= 0) break;
            for (std::size_t i = 0; i < static_cast<std::size_t>(got) / 8; ++i) {
                std::uint64_t e = entries[i];
                if (e & kPresent)
                    keys.push_back(e & kFrameMask);
                else if (e & kSwapped)
                    keys.push_back((1ull << 63) | (e & kFrameMask));
            }
            at += pages * page;
        }
    }
    close(fd);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_shell_footprint PID...\n");
        return 2;
    }
    long page = sysconf(_SC_PAGESIZE);
    std::vector<std::uint64_t> keys;
    for (int i = 1; i < argc; ++i) collect(argv[i], page, keys);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    if (!keys.empty() && std::all_of(keys.begin(), keys.end(), [](std::uint64_t k) { return (k & kFrameMask) == 0; })) {
        std::fprintf(stderr, "bench_shell_footprint: page frame numbers are hidden (run as root)\n");
        return 1;
    }
    std::printf("footprint %zu %ld\n", keys.size(), page);
}
