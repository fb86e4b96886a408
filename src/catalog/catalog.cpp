#include "catalog/catalog.hpp"

#include <functional>

#include "model/record.hpp"

namespace velkin::catalog {

namespace {

// Reads the entries of one catalogue text in order; `visit` returns false
// to stop there. True when the text was read to its end.
Result<bool> read_entries(std::string_view text, const std::function<bool(PluginCatalogEntry&&)>& visit) {
    try {
        // The texts are part of the program, so their UTF-8 is not re-checked.
        json::TextReader r(text, false);
        int c = r.peek_ws();
        if (c < 0) r.fail_peek("EOF while parsing a value");
        if (c != '[') r.fail_invalid_type("a sequence");
        r.enter_nested();
        r.eat();
        bool first = true;
        while (r.next_element(first)) {
            PluginCatalogEntry entry;
            model::Codec<PluginCatalogEntry>::read(r, entry);
            if (!visit(std::move(entry))) return false;
        }
        r.end_seq();
        r.leave_nested();
        r.expect_end();
        return true;
    } catch (const json::ReadError& e) {
        return AppError::json(e.text());
    }
}

}  // namespace

Result<std::vector<PluginCatalogEntry>> load_plugin_catalog_from(std::string_view curated, std::string_view imported) {
    std::vector<PluginCatalogEntry> entries;
    entries.reserve(1024);
    auto keep = [&](PluginCatalogEntry&& e) {
        entries.push_back(std::move(e));
        return true;
    };
    if (auto r = read_entries(curated, keep); !r) return r.error();
    if (auto r = read_entries(imported, keep); !r) return r.error();
    return entries;
}

Result<std::optional<PluginCatalogEntry>> load_plugin_entry(std::string_view id) {
    // Entries not asked for are dropped as soon as they are read, so a
    // one-off lookup never holds the whole catalogue.
    std::optional<PluginCatalogEntry> found;
    auto match = [&](PluginCatalogEntry&& e) {
        if (e.id != id) return true;
        found = std::move(e);
        return false;
    };
    auto curated = read_entries(curated_text(), match);
    if (!curated) return curated.error();
    if (curated.value()) {
        auto imported = read_entries(imported_text(), match);
        release_text_pages();
        if (!imported) return imported.error();
    }
    return found;
}

Result<std::vector<PluginCatalogEntry>> load_plugin_catalog() {
    auto entries = load_plugin_catalog_from(curated_text(), imported_text());
    release_text_pages();
    return entries;
}

const PluginCatalogEntry* find_plugin(const std::vector<PluginCatalogEntry>& catalog, std::string_view id) {
    for (const auto& e : catalog)
        if (e.id == id) return &e;
    return nullptr;
}

}  // namespace velkin::catalog
