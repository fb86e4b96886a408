// The JSON record readers: any text is read or refused with a reader error,
// and what is read writes back to text that reads to the same record,
// compact and indented alike. The first byte picks the record type.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "catalog/records.hpp"
#include "model/records.hpp"

using namespace velkin;
using namespace velkin::model;

namespace {

// Aborts so that libFuzzer stops and keeps the input as a crash; the two texts printed are the
// ones that disagreed.
[[noreturn]] void broken(const char* what, const std::string& a, const std::string& b) {
    std::fprintf(stderr, "%s\n  first:  %s\n  second: %s\n", what, a.c_str(), b.c_str());
    std::abort();
}

template <class T>
void round_trip(std::string_view text) {
    // A refusal passes only when its detail carries a position (" at line "); a reader error
    // without one aborts.
    auto first = read_text<T>(text);
    if (!first.ok()) {
        if (first.error().detail().find(" at line ") == std::string::npos)
            broken("error without a position", first.error().detail(), std::string(text));
        return;
    }
    // The compact text is the reference. The second read must write it back byte for byte, so a
    // field that is dropped or altered by writing or reading shows up as a difference.
    const std::string compact = to_compact(first.value());
    auto second = read_text<T>(compact);
    if (!second.ok()) broken("written text does not read back", compact, second.error().detail());
    if (to_compact(second.value()) != compact) broken("record changed on a round trip", compact, to_compact(second.value()));
    // The indented form must read back to a record whose compact text is that same reference.
    auto third = read_text<T>(to_pretty(first.value()));
    if (!third.ok()) broken("indented text does not read back", to_pretty(first.value()), third.error().detail());
    if (to_compact(third.value()) != compact) broken("indented round trip differs", compact, to_compact(third.value()));
}

using Reader = void (*)(std::string_view);
// The first input byte modulo the 13 entries picks the type; for example, byte 14 gives 1,
// AppSettings. Reordering or adding entries changes which type a saved corpus input exercises.
constexpr Reader kReaders[] = {
    &round_trip<PersistedState>,
    &round_trip<AppSettings>,
    &round_trip<InstalledPluginRecord>,
    &round_trip<InstallHistoryEntry>,
    &round_trip<InstallBackupRecord>,
    &round_trip<InstallRequest>,
    &round_trip<PluginCatalogEntry>,
    &round_trip<std::vector<PluginCatalogEntry>>,
    &round_trip<GitHubApiRelease>,
    &round_trip<UpdateMetadataResponse>,
    &round_trip<AnalyticsEventRequest>,
    &round_trip<SupportSubmissionRequest>,
    &round_trip<SupportSubmissionResponse>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty input has no selector byte, so it returns before data[0] is read.
    if (size == 0) return 0;
    const Reader read = kReaders[data[0] % std::size(kReaders)];
    // The bytes after the selector are the text; a one-byte input reads the empty text.
    read(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}
