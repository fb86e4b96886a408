// The name rule of an install record: which files an install or an adoption
// may record. The input is up to four names, cut at NUL bytes (no name on
// disk holds one), each a path's bytes below the record's folder. For every
// pair a name as recorded and a name on disk that the rule accepts, the
// recorded text survives the record's JSON unchanged, and the uninstall's
// reading of it names exactly the file on disk: the same parts, "/" between
// them, and the same path below the folder, normal as it is. Two names on
// disk that the rule accepts never read back as one path. A refused name is
// named in its message escaped: valid UTF-8 and no control character.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "installs/records/tracked_paths.hpp"
#include "model/json.hpp"
#include "model/records.hpp"
#include "platform/fs.hpp"

namespace stdfs = std::filesystem;
using namespace velkin;

namespace {

[[noreturn]] void broken(const char* what, std::string_view tracked, std::string_view on_disk,
                         const std::string& got = {}) {
    auto hex = [](std::string_view s) {
        for (char c : s) std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
        std::fputc('\n', stderr);
    };
    std::fprintf(stderr, "%s\n  recorded:", what);
    hex(tracked);
    std::fprintf(stderr, "  on disk: ");
    hex(on_disk);
    if (!got.empty()) {
        std::fprintf(stderr, "  got:     ");
        hex(got);
    }
    std::abort();
}

const std::string kFolder = "/obs/obs-plugins/64bit";

// The record as the state file holds it, written and read back.
std::string through_the_record(std::string_view tracked, std::string_view on_disk, bool indented) {
    model::InstalledPluginRecord record;
    record.pluginId = "p";
    record.installLocation = kFolder;
    record.installedFiles = {std::string(tracked)};
    const std::string text = indented ? model::to_pretty(record) : model::to_compact(record);
    auto back = model::read_text<model::InstalledPluginRecord>(text);
    if (!back.ok()) broken("an accepted name's record does not read back", tracked, on_disk, back.error().detail());
    if (back.value().installedFiles.size() != 1) broken("the record lists another number of files", tracked, on_disk);
    return back.value().installedFiles.front();
}

// The path the uninstall reads from an accepted record, below kFolder.
std::string read_back(std::string_view tracked, std::string_view on_disk) {
    for (bool indented : {false, true})
        if (through_the_record(tracked, on_disk, indented) != tracked)
            broken("the record changed an accepted name", tracked, on_disk, through_the_record(tracked, on_disk, indented));
    installs::TrackedPathForm form;
    const auto parts = installs::split_tracked_path(tracked, form);
    if (!parts || form != installs::TrackedPathForm::Relative)
        broken("an accepted name is not read as a path below the folder", tracked, on_disk);
    std::string joined;
    stdfs::path target = kFolder;
    for (const auto& part : *parts) {
        joined += (joined.empty() ? "" : "/") + part;
        target /= part;
    }
    if (joined != on_disk) broken("an accepted name reads back as another", tracked, on_disk, joined);
    if (target.native() != kFolder + "/" + std::string(on_disk))
        broken("an accepted name reads back as another path", tracked, on_disk, target.native());
    if (const stdfs::path normal = platform::fs::normal_path(target); normal.native() != target.native())
        broken("an accepted name's path changes when made normal", tracked, on_disk, normal.native());
    return target.native();
}

void check_message(std::string_view tracked, std::string_view on_disk, const std::string& why) {
    if (why.empty()) broken("a refusal without a reason", tracked, on_disk);
    const std::string text = installs::unrecordable_text("file", on_disk, why);
    if (!json::valid_utf8(text)) broken("a refusal's text is not valid UTF-8", tracked, on_disk, text);
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            broken("a refusal's text holds a control character", tracked, on_disk, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> names;
    for (std::size_t at = 0; names.size() < 4;) {
        const std::size_t nul = input.find('\0', at);
        names.push_back(input.substr(at, nul == std::string_view::npos ? nul : nul - at));
        if (nul == std::string_view::npos) break;
        at = nul + 1;
    }
    struct Accepted {
        std::string_view on_disk;
        std::string path;
    };
    std::vector<Accepted> accepted;
    for (std::string_view on_disk : names) {
        for (std::string_view tracked : names) {
            const auto why = installs::unrecordable_reason(tracked, on_disk);
            if (why) {
                check_message(tracked, on_disk, *why);
                continue;
            }
            const std::string path = read_back(tracked, on_disk);
            for (const Accepted& other : accepted)
                if (other.on_disk != on_disk && other.path == path)
                    broken("two names on disk read back as one path", other.on_disk, on_disk, path);
            accepted.push_back({on_disk, path});
        }
    }
    return 0;
}
