// Writes the front end's description of the native side from the native
// tables themselves, so the two sides cannot drift apart: ui/api/types.ts
// (the records the native side sends and receives) and ui/api/commands.ts
// (every command with its argument keys and reply, and the default settings).
//
//   velkin-typesgen              print both files
//   velkin-typesgen --check DIR  exit 1 (and say so) when a file in DIR differs
//   velkin-typesgen --write DIR  write both files into DIR

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "catalog/records.hpp"
#include "commands/registry.hpp"
#include "installs/records/bootstrap.hpp"
#include "model/page_type.hpp"
#include "model/records.hpp"

namespace m = velkin::model;

namespace {

template <class E>
void write_enum(std::ostream& out) {
    out << "export type " << m::page_enum_name<E> << " =";
    for (auto name : m::EnumTraits<E>::names) out << "\n  | '" << name << "'";
    out << ";\n\n";
}

// `from_page`: the page builds this record for a command, so a field the
// reader fills with its default may be left out too.
template <class R>
void write_record(std::ostream& out, bool from_page = false) {
    out << "export interface " << m::RecordTraits<R>::name << " {\n";
    // A field the reader may find missing is optional on this side too.
    for (const auto& f : m::page_fields<R>(from_page))
        out << "  " << f.key << (f.may_be_absent ? "?: " : ": ") << f.type << ";\n";
    out << "}\n\n";
}

std::string generate_types() {
    std::ostringstream out;
    out << "// Records exchanged with the native side, with their JSON key names.\n"
           "// Generated from the native record tables by tools/typesgen (cmake --build <dir> --target ui-types);\n"
           "// do not edit by hand.\n\n";
    write_enum<m::InstalledPluginStatus>(out);
    write_enum<m::InstalledPluginSourceType>(out);
    write_enum<m::InstallKind>(out);
    write_enum<m::InstallHistoryAction>(out);
    write_enum<m::InstallMethod>(out);
    write_enum<m::VerificationStatus>(out);
    write_enum<m::PluginPlatform>(out);
    write_enum<m::PackageInstallType>(out);
    write_enum<m::InstallStrategyKind>(out);
    write_enum<m::ResourceInstallType>(out);
    write_enum<m::CatalogPackageType>(out);
    write_enum<m::PackageFileType>(out);
    write_enum<m::ReviewDetectedKind>(out);

    write_record<m::AppSettings>(out);
    write_record<m::ObsDetectionState>(out);
    write_record<m::PluginPackage>(out);
    write_record<m::PluginSetupAction>(out);
    write_record<m::PluginPrimaryEntryFile>(out);
    write_record<m::PluginInstallStrategy>(out);
    write_record<m::PluginCatalogEntry>(out);
    write_record<m::InstallBackupRecord>(out);
    write_record<m::InstalledPluginRecord>(out);
    write_record<m::InstallHistoryEntry>(out);
    write_record<m::BootstrapPayload>(out);
    write_record<m::InstallRequest>(out, true);
    write_record<m::InstallReviewItem>(out);
    write_record<m::InstallReviewPlan>(out);
    write_record<m::InstallPluginResponse>(out);
    write_record<m::InstallProgressPayload>(out);
    write_record<m::CancelInstallResponse>(out);
    write_record<m::UninstallPluginResponse>(out);
    write_record<m::MaintenanceResponse>(out);
    write_record<m::ReleaseAssetCandidate>(out);
    write_record<m::RejectedReleaseAsset>(out);
    write_record<m::GitHubReleaseInfo>(out);
    write_record<m::AppUpdateSnapshot>(out);
    write_record<m::AppUpdateProgressPayload>(out);
    write_record<m::AnalyticsEventRequest>(out, true);
    write_record<m::SupportSubmissionRequest>(out, true);
    write_record<m::SupportSubmissionResult>(out);
    write_record<m::SupportSubmissionErrorPayload>(out);
    std::string text = out.str();
    text.pop_back();  // one newline at the end
    return text;
}

// The record names a page type mentions ("GitHubReleaseInfo | null").
void add_names(std::set<std::string>& names, const std::string& type) {
    static const std::set<std::string> builtin{"string", "number", "boolean", "null", "unknown", "Record", "Readonly", "never"};
    std::string word;
    for (char c : type + ' ') {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            word += c;
        } else {
            if (!word.empty() && !builtin.contains(word)) names.insert(word);
            word.clear();
        }
    }
}

// A value as the page's code writes it: JSON, with a plain text in single quotes.
std::string literal(const velkin::json::Value& value) {
    std::string json = velkin::json::write_tree(value);
    if (value.is_string() && json.find_first_of("'\\") == std::string::npos)
        return "'" + json.substr(1, json.size() - 2) + "'";
    return json;
}

std::string generate_commands() {
    const auto rows = velkin::commands::all_command_rows();
    std::set<std::string> imported{"AppSettings"};
    std::ostringstream table;
    table << "/** Every command of the native side, in its table's order. */\n"
             "export const commandNames = [\n";
    for (const auto& row : rows) table << "  '" << row.name << "',\n";
    table << "] as const;\n\n"
             "export type CommandName = (typeof commandNames)[number];\n\n"
             "/** Each command's argument object, by its JSON keys. */\n"
             "export interface CommandArgs {\n";
    for (const auto& row : rows) {
        for (const auto& a : row.args) add_names(imported, a.type());
        table << "  " << row.name << ": " << velkin::page_args_type(row) << ";\n";
    }
    table << "}\n\n"
             "/** What each command answers with on success. */\n"
             "export interface CommandReplies {\n";
    for (const auto& row : rows) {
        std::string type = row.reply();
        add_names(imported, type);
        table << "  " << row.name << ": " << type << ";\n";
    }
    table << "}\n\n"
             "/** The settings of a fresh start, as the native side fills in a missing field. */\n"
             "export const defaultSettings: Readonly<AppSettings> = {\n";
    const m::AppSettings defaults = m::AppSettings::make_default();
    std::apply(
        [&](const auto&... field) {
            auto one = [&](const auto& f) {
                using T = std::remove_cvref_t<decltype(defaults.*(f.member))>;
                table << "  " << f.key << ": " << literal(m::Codec<T>::to_tree(defaults.*(f.member))) << ",\n";
            };
            (one(field), ...);
        },
        m::RecordTraits<m::AppSettings>::fields);
    table << "};\n";

    std::ostringstream out;
    out << "// The native side's commands and default settings.\n"
           "// Generated from the native command table and records by tools/typesgen\n"
           "// (cmake --build <dir> --target ui-types); do not edit by hand.\n\n"
           "import type {\n";
    for (const auto& name : imported) out << "  " << name << ",\n";
    out << "} from './types';\n\n" << table.str();
    return out.str();
}

struct Generated {
    std::string_view file;
    std::string text;
};

std::vector<Generated> generate_all() { return {{"types.ts", generate_types()}, {"commands.ts", generate_commands()}}; }

}  // namespace

int main(int argc, char** argv) {
    const auto files = generate_all();
    if (argc == 1) {
        for (const auto& f : files) std::cout << "// ---- " << f.file << "\n" << f.text;
        return 0;
    }
    const std::string_view mode = argv[1];
    if (argc != 3 || (mode != "--check" && mode != "--write")) {
        std::cerr << "usage: velkin-typesgen [--check DIR | --write DIR]\n";
        return 2;
    }
    const std::string dir = argv[2];
    int status = 0;
    for (const auto& f : files) {
        const std::string path = dir + "/" + std::string(f.file);
        if (mode == "--write") {
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            file << f.text;
            if (!file.flush()) {
                std::cerr << "velkin-typesgen: cannot write " << path << "\n";
                status = 1;
            }
            continue;
        }
        std::ifstream file(path, std::ios::binary);
        std::stringstream held;
        held << file.rdbuf();
        if (!file || held.str() != f.text) {
            std::cerr << path << " is not current: run cmake --build <build dir> --target ui-types and commit it\n";
            status = 1;
        }
    }
    return status;
}
