#pragma once
// A fresh temporary folder per test, removed afterwards, and the paths
// longer than the system allows that packages may hold.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace velkin::testing {

// `top` + "/data/", then 22 folders of 200 bytes, then "deep.ini": longer
// than any path the system takes whole (4096 bytes), each name well inside
// its limit.
inline std::string past_path_max(const std::string& top) {
    std::string path = top + "/data/";
    for (int i = 0; i < 22; ++i) path += std::string(200, static_cast<char>('a' + i)) + "/";
    return path + "deep.ini";
}

// Makes the folders of `relative` below `root` and the file at its end,
// each opened from the one above, as a path this long cannot be given
// whole. False when a step fails. Such a tree is removed with the file-system
// layer's remove_tree, which opens folders the same way.
inline bool make_deep_file(const std::filesystem::path& root, const std::string& relative, const std::string& data) {
    std::filesystem::create_directories(root);
    int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t start = 0; dir >= 0;) {
        const std::size_t slash = relative.find('/', start);
        const std::string name = relative.substr(start, slash == std::string::npos ? slash : slash - start);
        if (slash == std::string::npos) {
            const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const bool written = fd >= 0 && ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
            if (fd >= 0) ::close(fd);
            ::close(dir);
            return written;
        }
        if (::mkdirat(dir, name.c_str(), 0755) != 0 && errno != EEXIST) break;
        const int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(dir);
        dir = next;
        start = slash + 1;
    }
    if (dir >= 0) ::close(dir);
    return false;
}

class TestDir {
public:
    TestDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "velkin-installs-XXXXXX").string();
        root_ = ::mkdtemp(tmpl.data());
    }
    ~TestDir() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;
    const std::filesystem::path& path() const { return root_; }

    // Every entry below the folder ("/"-separated, sorted), links not followed.
    std::vector<std::string> listing() const { return listing_of(root_); }

    static std::vector<std::string> listing_of(const std::filesystem::path& dir) {
        std::vector<std::string> out;
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            out.push_back(std::filesystem::relative(it->path(), dir).generic_string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::filesystem::path root_;
};

}  // namespace velkin::testing
