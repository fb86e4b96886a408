/*
 * Each test builds its own folder under /tmp, named after the test and the process id, after
 * wiping any leftover, and removes it all afterwards. put, get and outside_intact give whole-file
 * writes, whole-file reads and the check that the outside file still reads as written. walk_names
 * turns a walk into short strings that tests compare directly.
 */
#pragma once
// A scratch folder for the file-system layer's tests, with a folder outside
// it that links may point at and nothing may change.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/fs.hpp"

namespace velkin::platform::fs::test_support {

class FsLayer : public ::testing::Test {
protected:
    FsLayer() {
        // The test name keeps tests apart, and the process id keeps separate processes apart.
        base = stdfs::path("/tmp") / ("velkin-fs-" + std::string(::testing::UnitTest::GetInstance()
                                                                      ->current_test_info()
                                                                      ->name()) +
                                      "-" + std::to_string(::getpid()));
        // A leftover folder with the same name is removed, so each test starts empty.
        stdfs::remove_all(base);
        stdfs::create_directories(base / "root");
        stdfs::create_directories(base / "outside");
        root = base / "root";
        outside = base / "outside";
        put(outside / "secret.txt", "secret");
    }
    ~FsLayer() override {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of the destructor.
        stdfs::remove_all(base, ec);
    }

    static void put(const stdfs::path& p, const std::string& text) {
        // put makes any missing parents and writes in binary, so get reads the text back byte for
        // byte.
        stdfs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string get(const stdfs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void outside_intact() {
        EXPECT_EQ(get(outside / "secret.txt"), "secret");
    }
    std::vector<std::string> walk_names(const stdfs::path& dir, WalkOptions options = {}) {
        std::vector<std::string> seen;
        auto walked = walk(dir, options, [&](const WalkEntry& e) {
            // Each entry becomes kind letter, depth, colon and relative path; for example, a file
            // at depth 1 named a/b gives "f1:a/b". Anything that is not a file, folder or link is
            // "o".
            const char* kind = e.type == EntryType::File        ? "f"
                               : e.type == EntryType::Directory ? "d"
                               : e.type == EntryType::Link      ? "l"
                                                                : "o";
            seen.push_back(std::string(kind) + std::to_string(e.depth) + ":" + e.relative);
            return true;
        });
        EXPECT_TRUE(walked.ok());
        return seen;
    }

    stdfs::path base, root, outside;
};

}  // namespace velkin::platform::fs::test_support
