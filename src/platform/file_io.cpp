/*
 * Reads a file whole with plain open and read in 64 KiB chunks, reporting errno instead of
 * throwing.
 */
#include "platform/file_io.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace velkin::platform {

int read_whole_file(const std::filesystem::path& path, std::string& out, bool follow_links) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW));
    if (fd < 0) return errno;
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            // An interrupted read is retried; any other error closes the descriptor and is
            // returned, leaving out partly filled.
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return err;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return 0;
}

}  // namespace velkin::platform
