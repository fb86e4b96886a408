// The built-in catalogue's text form and the keys each list carries.

#include <gtest/gtest.h>

#include "catalog/catalog_facts.hpp"

using namespace velkin;
using namespace velkin::model;
using namespace velkin::catalog_facts;
using velkin::catalog::PluginCatalogEntry;

// ---- the text form ---------------------------------------------------------------------

TEST(CatalogText, BothTextsAreCrlfTwoSpaceRawUtf8Arrays) {
    // Each named text goes through the same checks. SCOPED_TRACE tags every failure below with the
    // list's name, so a failing expectation says which text broke.
    for (const auto& [name, text] : texts()) {
        SCOPED_TRACE(name);
        // The embedded copy must match its source file byte for byte, so every later check on the
        // embedded text also holds for the file.
        EXPECT_EQ(std::string(text), source_file(name)) << name << ": embedded text differs from the file";
        EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF") << name << ": starts with a byte-order mark";
        EXPECT_TRUE(json::valid_utf8(text)) << name << ": not valid UTF-8";
        EXPECT_EQ(text.find("\\u"), std::string_view::npos) << name << ": writes a \\u escape";

        // crlf counts CR LF pairs; lone counts any CR or LF that is not part of such a pair.
        std::size_t lone = 0, crlf = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // A CR followed by LF is one pair, and the index skips the LF so it is not counted
            // again as lone. For "a\r\nb\n", crlf ends at 1 and lone at 1.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++crlf;
                ++i;
            } else if (text[i] == '\r' || text[i] == '\n') {
                ++lone;
            }
        }
        EXPECT_EQ(lone, 0u) << name << ": line breaks other than CRLF";
        EXPECT_GT(crlf, 0u) << name << ": no line breaks at all";
        // Only the first byte is checked here; that the whole text is one array is checked after
        // parsing.
        EXPECT_EQ(text.substr(0, 1), "[") << name << ": not one JSON array";

        // Two-space indentation: the text is exactly the indented form of its
        // own content, keys in text order, non-ASCII written raw.
        std::vector<std::string> dups;
        // parse_ordered keeps object keys in text order and collects any key repeated within an
        // object into dups, so both key order and duplicates can be asserted.
        Ordered doc = parse_ordered(text, dups);
        EXPECT_TRUE(doc.is_array()) << name << ": not one JSON array";
        EXPECT_TRUE(dups.empty()) << name << ": duplicate keys: " << join(dups);
        // A dump with indent 2, space fill and no ASCII escaping gives the canonical form with LF
        // breaks. The loop below puts a CR before each LF so it can be compared with the CRLF
        // text.
        std::string canonical = doc.dump(2, ' ', false);
        std::string expect;
        for (char c : canonical) {
            if (c == '\n') expect += '\r';
            expect += c;
        }
        // Trailing line breaks are stripped because the dumped form ends at the closing bracket,
        // so a final CRLF at the end of the file is allowed.
        std::string body(text);
        while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
        if (body != expect) {
            std::size_t at = std::mismatch(body.begin(), body.end(), expect.begin(), expect.end()).first - body.begin();
            std::size_t line = 1 + std::count(body.begin(), body.begin() + static_cast<long>(at), '\n');
            ADD_FAILURE() << name << ": not in two-space indented form from line " << line;
        }
    }
}

// Checks, for each list, which keys each entry carries and in what order, against the expected key
// lists held in facts().
TEST(CatalogText, KeysAndKeyOrderPerList) {
    // Both parses share one dups vector, and it is not checked here; duplicates are asserted in
    // the text test above.
    std::vector<std::string> dups;
    Ordered cur = parse_ordered(catalog::curated_text(), dups);
    Ordered imp = parse_ordered(catalog::imported_text(), dups);
    ASSERT_TRUE(cur.is_array() && imp.is_array());
    ASSERT_EQ(cur.size(), facts().curated_ids.size()) << "curated: entry count";
    // The imported count comes from figure() as a number and is cast so it can be compared with
    // the array size.
    ASSERT_EQ(imp.size(), static_cast<std::size_t>(figure("imported", "count"))) << "imported: entry count";

    int strategies = 0;
    for (const auto& e : cur) {
        // value() with a default lets an entry without an id show as ? in failure messages instead
        // of throwing.
        std::string id = e.value("id", "?");
        bool has_strategy = e.contains("installStrategy");
        strategies += has_strategy;
        std::vector<std::string> want;
        // The expected curated key list includes installStrategy. It is dropped from want for an
        // entry that lacks it, so the remaining keys must still keep the listed order.
        for (const auto& k : facts().curated_keys)
            if (k != "installStrategy" || has_strategy) want.push_back(k);
        EXPECT_EQ(join(keys_of(e)), join(want)) << "curated " << id << ": keys and key order";
        // A missing packages key yields an empty array, so an entry without packages skips the
        // package key check.
        for (const auto& p : e.value("packages", Ordered::array())) {
            EXPECT_EQ(join(keys_of(p)), join(facts().package_keys)) << "curated " << id << " package " << p.value("id", "?");
        }
        if (has_strategy) {
            EXPECT_EQ(join(keys_of(e["installStrategy"])), join(facts().strategy_keys)) << "curated " << id << ": strategy keys";
        }
    }
    // Exactly two curated entries may carry an installStrategy; one more or one fewer fails.
    EXPECT_EQ(strategies, 2) << "curated: entries carrying installStrategy";

    // Imported entries only collect ids on a mismatch. A key layout broken across many entries
    // then gives one failure with a count and the first id, not one failure per entry.
    std::vector<std::string> bad_entry, bad_nested;
    for (const auto& e : imp) {
        std::string id = e.value("id", "?");
        if (keys_of(e) != facts().imported_keys) bad_entry.push_back(id);
        for (const auto& a : e.value("setupActions", Ordered::array()))
            if (keys_of(a) != facts().setup_action_keys) bad_nested.push_back(id + " setupActions");
        // installStrategy is checked only when it is present and is an object. A null or any other
        // value passes without a key check.
        if (e.contains("installStrategy") && e["installStrategy"].is_object() &&
            keys_of(e["installStrategy"]) != facts().strategy_keys)
            bad_nested.push_back(id + " installStrategy");
    }
    // The 41 in this message is fixed text and is not read from imported_keys.
    EXPECT_TRUE(bad_entry.empty()) << "imported: entries without the 41 keys in order: " << bad_entry.size()
                                   << ", first " << (bad_entry.empty() ? "" : bad_entry[0]);
    EXPECT_TRUE(bad_nested.empty()) << "imported: nested records with other keys or order: " << bad_nested.size()
                                    << ", first " << (bad_nested.empty() ? "" : bad_nested[0]);
}
