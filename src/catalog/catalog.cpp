#include "catalog/catalog.hpp"

#include "model/record.hpp"

namespace velkin::catalog {

namespace {

// Appends the entries of one JSON array to `out`, so both texts fill one
// list without moving entries around.
Result<void> append_entries(std::string_view text, std::vector<PluginCatalogEntry>& out) {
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
            out.emplace_back();
            model::Codec<PluginCatalogEntry>::read(r, out.back());
        }
        r.end_seq();
        r.leave_nested();
        r.expect_end();
        return {};
    } catch (const json::ReadError& e) {
        return AppError::json(e.what());
    }
}

}  // namespace

Result<std::vector<PluginCatalogEntry>> load_plugin_catalog_from(std::string_view curated, std::string_view imported) {
    std::vector<PluginCatalogEntry> entries;
    entries.reserve(1024);
    if (auto r = append_entries(curated, entries); !r) return r.error();
    if (auto r = append_entries(imported, entries); !r) return r.error();
    return entries;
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
