#pragma once
// A fresh temporary folder per test, removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace velkin::testing {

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
