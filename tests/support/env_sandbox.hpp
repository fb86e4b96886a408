/*
 * Redirects HOME and TMPDIR into a fresh folder under /tmp, named after the running test and the
 * process id. It also unsets the XDG, Windows folder and folder-picker variables, so the code
 * under test falls back to paths under that home. set records the first value of each variable it
 * touches, and the destructor puts back every recorded value and deletes the folder. The free
 * helpers write and read files and lay out a fake OBS install holding a generated PE file.
 */
#pragma once
// Points HOME, the XDG folders, TMPDIR and the Windows folder variables into
// a fresh temporary folder for one test, and puts everything back after.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include <unistd.h>

#include "support/pe_builder.hpp"

namespace velkin::test_support {

class EnvSandbox {
public:
    EnvSandbox() {
        namespace fs = std::filesystem;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "velkin-";
        // Outside a running test info is null and the name stays "velkin-". Slashes from
        // parameterized names are replaced so the name remains one path component.
        if (info) name += std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        root = fs::path("/tmp") / (name + "-" + std::to_string(::getpid()));
        // Removes whatever an earlier run with the same name and pid left behind.
        fs::remove_all(root);
        fs::create_directories(root / "home");
        fs::create_directories(root / "tmp");
        home = root / "home";
        set("HOME", home.string());
        set("TMPDIR", (root / "tmp").string());
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "APPDATA", "LOCALAPPDATA",
                                "ProgramW6432", "ProgramFiles", "ProgramFiles(x86)", "ProgramData",
                                "VELKIN_PICK_FOLDER"})
            set(var, std::nullopt);
    }
    ~EnvSandbox() {
        // Restores variables in name order; a variable that was unset before is unset again.
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing.
        std::filesystem::remove_all(root, ec);
    }
    // Copying is disabled because two copies would each restore the environment and delete the
    // same folder.
    EnvSandbox(const EnvSandbox&) = delete;
    EnvSandbox& operator=(const EnvSandbox&) = delete;

    void set(const std::string& name, std::optional<std::string> value) {
        // Only the first call for a name saves the old value, so repeated sets still restore the
        // value from before the sandbox.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }

    // Default locations under the sandbox's HOME.
    std::filesystem::path state_file() const { return home / ".local/share/com.velkin.desktop/state.json"; }
    std::filesystem::path autostart_entry() const { return home / ".config/autostart/com.velkin.desktop.desktop"; }

    std::filesystem::path root;
    std::filesystem::path home;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

inline void write_file(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An OBS folder with bin/64bit/obs64.exe (or bin/32bit/obs32.exe) carrying
// the given product version.
inline void make_obs(const std::filesystem::path& root, PeVersion product = {30, 2, 3, 0}, bool only_32bit = false) {
    PeFixture f;
    f.product_version = product;
    f.pe32 = only_32bit;
    // ASSERT_TRUE returns from make_obs on failure; only_32bit picks between the 32-bit and 64-bit
    // folder and file name.
    ASSERT_TRUE(write_pe_file(root / (only_32bit ? "bin/32bit/obs32.exe" : "bin/64bit/obs64.exe"), f));
}

}  // namespace velkin::test_support
