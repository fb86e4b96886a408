// The built-in catalogue's load order, ids and lookups.

#include <gtest/gtest.h>

#include "catalog/catalog_facts.hpp"

using namespace velkin;
using namespace velkin::model;
using namespace velkin::catalog_facts;
using velkin::catalog::PluginCatalogEntry;

// ---- the loaded list -----------------------------------------------------------------------

TEST(CatalogCounts, LoadOrderIdsAndLookup) {
    // The expected size comes from the shared facts table rather than a literal, so this check
    // follows that table whenever the catalogue data changes.
    const auto& all = catalogue();
    ASSERT_EQ(all.size(), static_cast<std::size_t>(figure("all", "count"))) << "entries loaded";

    // Curated first in text order, then imported in text order.
    std::vector<std::string> dups;
    // The raw curated and imported texts are parsed again here, apart from the loader, to give a
    // reference order; one dups vector is shared by both calls.
    Ordered cur = parse_ordered(catalog::curated_text(), dups);
    Ordered imp = parse_ordered(catalog::imported_text(), dups);
    std::vector<std::string> text_ids, loaded_ids;
    for (const auto& e : cur) text_ids.push_back(e["id"].get<std::string>());
    for (const auto& e : imp) text_ids.push_back(e["id"].get<std::string>());
    for (const auto& e : all) loaded_ids.push_back(e.id);
    EXPECT_EQ(loaded_ids, text_ids) << "loaded order differs from text order";
    // The first five loaded entries are the curated ones, so index 5 is where the imported list
    // starts; the checks on all[5] and the lookups below depend on this split.
    EXPECT_EQ(std::vector<std::string>(loaded_ids.begin(), loaded_ids.begin() + 5), facts().curated_ids) << "curated ids";
    EXPECT_EQ(all[5].id, imp[0]["id"].get<std::string>()) << "entry 6 is the first imported entry";
    EXPECT_EQ(all[5].statusNote, std::optional<std::string>(text("statusImported")));

    std::set<std::string> unique(loaded_ids.begin(), loaded_ids.end());
    EXPECT_EQ(unique.size(), all.size()) << "ids are unique across both lists";
    expect_every("all: id form", all, [](const auto& e) { return matches(e.id, kIdRe); });
    // Only id lengths are compared, so the result is the first shortest and the last longest
    // entry; only their sizes are checked.
    auto [shortest, longest] = std::minmax_element(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return a.id.size() < b.id.size();
    });
    EXPECT_EQ(std::pair(static_cast<int>(shortest->id.size()), static_cast<int>(longest->id.size())),
              range("all", "idLength"))
        << "shortest and longest id";

    // Lookup is exact and case-sensitive, and returns the entry in the list.
    for (std::size_t i : {std::size_t{0}, std::size_t{4}, std::size_t{5}, all.size() - 1}) {
        const auto* hit = catalog::find_plugin(all, all[i].id);
        EXPECT_EQ(hit, &all[i]) << "lookup of " << all[i].id;
        std::string upper = all[i].id, first_upper = all[i].id;
        // Each probe differs from a real id only by letter case, a trailing space or a dropped
        // last character, so any case folding, trimming or prefix matching would make one of them
        // return a hit.
        std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
        first_upper[0] = static_cast<char>(std::toupper(first_upper[0]));
        EXPECT_EQ(catalog::find_plugin(all, upper), nullptr) << upper;
        EXPECT_EQ(catalog::find_plugin(all, first_upper), nullptr) << first_upper;
        EXPECT_EQ(catalog::find_plugin(all, all[i].id + " "), nullptr);
        EXPECT_EQ(catalog::find_plugin(all, all[i].id.substr(0, all[i].id.size() - 1)), nullptr);
        // The one-off lookup finds the same entry.
        auto one = catalog::load_plugin_entry(all[i].id);
        ASSERT_TRUE(one.ok() && one.value().has_value()) << all[i].id;
        EXPECT_TRUE(*one.value() == all[i]) << all[i].id;
        EXPECT_FALSE(catalog::load_plugin_entry(upper).value().has_value()) << upper;
    }
    EXPECT_EQ(catalog::find_plugin(all, ""), nullptr);
    EXPECT_EQ(catalog::find_plugin(all, "no-such-plugin"), nullptr);
    EXPECT_FALSE(catalog::load_plugin_entry("no-such-plugin").value().has_value());

    // Each load parses afresh and gives an equal, separate list.
    auto again = catalog::load_plugin_catalog();
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again.value() == all);
    EXPECT_NE(again.value().data(), all.data());
}
