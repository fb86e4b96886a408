#pragma once
// The add-on the download-length and TLS-break installs offer, "sized": a
// zip, a tar.xz and a vendor installer of some tens of KiB that no
// compressor shrinks, and its GitHub release listing one of them, with its
// size, on GitHub's storage host.

#include <cstddef>
#include <map>
#include <string>

#include "installs/install_e2e_fixture.hpp"

namespace velkin::test_support::sized {

enum class Kind { Zip, TarXz, Installer };

inline std::string file_of(Kind kind) {
    return kind == Kind::Zip     ? "sized-1.0-windows-x64.zip"
           : kind == Kind::TarXz ? "sized-1.0-windows-x64.tar.xz"
                                 : "sized.v1.0.installer.win.x64.exe";
}

inline std::map<Kind, std::string> packages() {
    std::map<Kind, std::string> out;
    out[Kind::Installer] = noise(60002, 7);
    out[Kind::Zip] =
        zip_bytes({{"sized/bin/64bit/sized.dll", noise(40000, 8)}, {"sized/data/locale/en-US.ini", "A=1"}});
    out[Kind::TarXz] =
        tar_xz_bytes({{"sized/bin/64bit/sized.dll", noise(40000, 9)}, {"sized/data/effect.effect", "fx"}});
    return out;
}

// The release of velkin-test/sized, listing `kind`'s package as `size` bytes.
inline std::string release_of(Kind kind, std::size_t size) {
    const std::string file = file_of(kind);
    return R"({"tag_name":"v1.0","html_url":"https://github.com/velkin-test/sized/releases/tag/v1.0","assets":[)"
           R"({"name":")" + file + R"(","browser_download_url":"https://objects.githubusercontent.com/)" + file +
           R"(","size":)" + std::to_string(size) + "}]}";
}

}  // namespace velkin::test_support::sized
