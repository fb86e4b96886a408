// Every count and rule the built-in catalogue's data keeps, list by list.

#include <gtest/gtest.h>

#include "catalog/catalog_facts.hpp"

using namespace velkin;
using namespace velkin::model;
using namespace velkin::catalog_facts;
using velkin::catalog::PluginCatalogEntry;

// The curated list is the first curated_ids.size() entries of the catalogue. The ASSERT stops the
// test on a size mismatch, because every count below would be measured over the wrong slice.
TEST(CatalogCounts, CuratedList) {
    const Entries cur = curated();
    ASSERT_EQ(cur.size(), facts().curated_ids.size());

    std::vector<std::string> cats, icons;
    for (const auto& e : cur) cats.push_back(e.category), icons.push_back(e.iconKey);
    // Both category lists are sorted before comparing, so catalogue order is ignored but repeats
    // still count. Two curated entries in one category need that category twice in facts.json.
    std::sort(cats.begin(), cats.end());
    auto want_cats = facts().file.at("curated").at("categories").get<std::vector<std::string>>();
    std::sort(want_cats.begin(), want_cats.end());
    EXPECT_EQ(cats, want_cats) << "curated: categories";
    // The number of distinct iconKeys equals the number of curated entries, so no two curated
    // entries may share an icon.
    EXPECT_EQ(std::set<std::string>(icons.begin(), icons.end()).size(), facts().curated_ids.size()) << "curated: distinct iconKey";
    expect_every("curated: iconKey is a known key", cur, [](const auto& e) { return facts().icon_keys.count(e.iconKey) > 0; });
    EXPECT_EQ(count_if(cur, [](const auto& e) { return e.verified; }), figure("curated", "verified")) << "curated: verified";
    EXPECT_EQ(count_if(cur, [](const auto& e) { return e.featured; }), figure("curated", "featured")) << "curated: featured";

    // kRepoRe allows exactly one slash, so githubRepo must read as owner/name with no host or
    // trailing path.
    expect_every("curated: githubRepo owner/name", cur,
                 [](const auto& e) { return e.githubRepo && matches(*e.githubRepo, kRepoRe); });
    // Comparing the optional URL to a string is false when the URL is null. The githubRepo test
    // also guards the dereference.
    expect_every("curated: githubReleaseUrl is the repo's releases page", cur, [](const auto& e) {
        return e.githubRepo && e.githubReleaseUrl == "https://github.com/" + *e.githubRepo + "/releases";
    });
    expect_every("curated: sourceUrl set", cur, [](const auto& e) { return e.sourceUrl && !e.sourceUrl->empty(); });
    expect_every("curated: three preferredAssetPatterns", cur, [](const auto& e) { return e.preferredAssetPatterns.size() == 3; });
    expect_every("curated: fallbackInstallType archive", cur,
                 [](const auto& e) { return e.fallbackInstallType == PackageInstallType::Archive; });
    // rfind(prefix, 0) == 0 is a starts-with test. Each of exactly two screenshots must begin with
    // "/screenshots/".
    expect_every("curated: two screenshots under /screenshots/", cur, [](const auto& e) {
        return e.screenshots.size() == 2 && std::all_of(e.screenshots.begin(), e.screenshots.end(), [](const auto& s) {
                   return s.rfind("/screenshots/", 0) == 0;
               });
    });
    expect_every("curated: three install notes", cur, [](const auto& e) { return e.installNotes.size() == 3; });
    expect_every("curated: iconUrl null", cur, [](const auto& e) { return !e.iconUrl; });
    // platforms_key joins platform names in stored order. An entry with windows then linux counts
    // under "windows,linux", and each key in the facts table must match exactly that many entries.
    // The init-capture gives the lambda a name for the structured binding.
    for (const auto& [key, n] : counts("curated", "platforms"))
        EXPECT_EQ(count_if(cur, [&wanted = key](const auto& e) { return platforms_key(e) == wanted; }), n)
            << "curated: supportedPlatforms " << key;

    // The guide-only entry and the packaged ones.
    Entries guide, packaged;
    // Entries are split by guideOnly so the single guide entry and the packaged ones can be
    // checked against different rules.
    for (const auto& e : cur) (e.guideOnly ? guide : packaged).push_back(e);
    // Both ASSERTs must hold before guide[0] is read. An empty guide list would make the indexing
    // below out of range.
    ASSERT_EQ(guide.size(), 1u) << "curated: guideOnly";
    ASSERT_EQ(figure("curated", "guideOnly"), 1) << "the checks below read one guide-only entry";
    EXPECT_TRUE(guide[0].packages.empty()) << "curated guide-only: packages";
    EXPECT_TRUE(guide[0].manualInstallUrl && guide[0].manualInstallUrl->rfind("https://", 0) == 0)
        << "curated guide-only: manualInstallUrl";
    // The guide entry's statusNote must equal the fixed "statusGuide" text from facts.json
    // exactly.
    EXPECT_EQ(guide[0].statusNote, std::optional<std::string>(text("statusGuide"))) << "curated guide-only: statusNote";
    EXPECT_TRUE(guide[0].installStrategy.has_value()) << "curated guide-only: installStrategy";
    expect_every("curated: packaged entries have no manualInstallUrl and a null statusNote", packaged,
                 [](const auto& e) { return !e.manualInstallUrl && !e.statusNote; });
    // The same figure is checked over all curated entries and over packaged ones only. Together
    // they require that the guide-only entry carries no maxOBSVersion.
    EXPECT_EQ(count_if(cur, [](const auto& e) { return e.maxOBSVersion.has_value(); }), figure("curated", "maxObsVersion"))
        << "curated: maxOBSVersion set";
    EXPECT_EQ(count_if(packaged, [](const auto& e) { return e.maxOBSVersion.has_value(); }), figure("curated", "maxObsVersion"))
        << "curated: maxOBSVersion is on a packaged entry";

    // Packages.
    std::size_t total = 0, fewest = 99, most = 0;
    // found and recommended run parallel to the curated_packages table. Index i tallies the
    // packages matched to row i and how many of those are recommended. fewest starts high so the
    // first packaged entry lowers it.
    std::vector<int> found(std::size(facts().curated_packages)), recommended(std::size(facts().curated_packages));
    for (const auto& e : packaged) {
        total += e.packages.size();
        fewest = std::min(fewest, e.packages.size());
        most = std::max(most, e.packages.size());
        std::set<std::string> ids;
        for (const auto& p : e.packages) {
            std::string where = "curated " + e.id + " package " + p.id;
            ids.insert(p.id);
            int row = -1;
            // The loop does not stop at the first match. When a labelled row and an any-label row
            // (empty label) both fit a package, the later row in table order takes it, so row
            // order in facts.json decides where a package is counted.
            for (std::size_t i = 0; i < std::size(facts().curated_packages); ++i) {
                const auto& k = facts().curated_packages[i];
                if (enum_name(p.os) == k.os && enum_name(p.fileType) == k.file_type &&
                    enum_name(p.installType) == k.install_type && (k.label.empty() || p.label == k.label))
                    row = static_cast<int>(i);
            }
            EXPECT_NE(row, -1) << where << ": kind not in the table (" << enum_name(p.os) << "/"
                               << enum_name(p.fileType) << "/" << enum_name(p.installType) << "/" << p.label << ")";
            // recommended is a bool added as 0 or 1.
            if (row >= 0) found[row] += 1, recommended[row] += p.recommended;
            EXPECT_EQ(p.notes.size(), 1u) << where << ": notes";
            // https://github.com/<repo>/releases/download/<tag>/<file>
            std::string prefix = "https://github.com/" + e.githubRepo.value_or("?") + "/releases/download/";
            bool asset = p.downloadUrl.rfind(prefix, 0) == 0;
            if (asset) {
                std::string rest = p.downloadUrl.substr(prefix.size());
                auto slash = rest.find('/');
                asset = slash != std::string::npos && slash > 0 && slash + 1 < rest.size() &&
                        rest.find('/', slash + 1) == std::string::npos &&
                        rest.find_first_of(" \t\r\n") == std::string::npos;
            }
            EXPECT_TRUE(asset) << where << ": not a GitHub release asset of its repo: " << p.downloadUrl;
        }
        // Collecting ids into a set and comparing sizes checks that package ids are unique within
        // one entry. The same id may appear in different entries.
        EXPECT_EQ(ids.size(), e.packages.size()) << "curated " << e.id << ": package ids unique";
    }
    EXPECT_EQ(static_cast<int>(total), figure("curated", "packagesTotal")) << "curated: packages in all";
    // range reads a two-element [low, high] array. The pair is the smallest and largest package
    // count over packaged entries only, so the guide entry's empty list does not pull the low end
    // to zero.
    EXPECT_EQ(std::pair(static_cast<int>(fewest), static_cast<int>(most)), range("curated", "packagesPerEntry"))
        << "curated: fewest and most packages of a packaged entry";
    // Every table row is compared, including rows no package matched. A row with count 0 therefore
    // asserts that no package of that kind exists.
    for (std::size_t i = 0; i < std::size(facts().curated_packages); ++i) {
        const auto& k = facts().curated_packages[i];
        std::string what = k.os + "/" + k.file_type + "/" + k.install_type + "/" + k.label;
        EXPECT_EQ(found[i], k.count) << "curated packages " << what << ": count";
        EXPECT_EQ(recommended[i], k.recommended) << "curated packages " << what << ": recommended";
    }

    // Install strategies.
    std::vector<std::size_t> dir_hints;
    for (const auto& e : cur) {
        if (!e.installStrategy) continue;
        const auto& s = *e.installStrategy;
        // s.kind is optional, so it is compared with an optional holding ObsPlugin. A null kind
        // fails.
        EXPECT_EQ(s.kind, std::optional(InstallStrategyKind::ObsPlugin)) << "curated " << e.id << ": strategy kind";
        EXPECT_EQ(s.moduleNameAliases.size(), 2u) << "curated " << e.id << ": module name aliases";
        EXPECT_EQ(s.binaryNameHints.size(), 2u) << "curated " << e.id << ": binary name hints";
        dir_hints.push_back(s.resourceDirHints.size());
    }
    // Only the collected sizes are sorted. The expected list is used as stored, so facts.json must
    // keep strategyResourceDirHints in ascending order for the comparison to hold.
    std::sort(dir_hints.begin(), dir_hints.end());
    EXPECT_EQ(dir_hints, facts().file.at("curated").at("strategyResourceDirHints").get<std::vector<std::size_t>>()) << "curated: resource folder hints per strategy";

    // Each downloadCount is tallied by its suffix. "3.2K+" and "12K+" count as "K+", "1.5M+" as
    // "M+". "3.25K+" or "3200" count as "other", because at most one decimal digit and a trailing
    // "+" are required. The static regex is built once across calls.
    EXPECT_EQ(tally(cur, [](const auto& e) {
                  static const std::regex form("^[0-9]+(\\.[0-9])?([KM])\\+$");
                  std::smatch m;
                  return std::regex_match(e.downloadCount, m, form) ? m[2].str() + "+" : std::string("other");
              }),
              counts("curated", "downloads"))
        << "curated: downloadCount forms";
}

// The imported list is every catalogue entry after the curated slice. Its length is asserted first
// because all later figures are counts over it.
TEST(CatalogCounts, ImportedList) {
    const Entries imp = imported();
    ASSERT_EQ(imp.size(), static_cast<std::size_t>(figure("imported", "count"))) << "imported: entry count";

    expect_every("imported: packageType url", imp, [](const auto& e) { return e.packageType == CatalogPackageType::Url; });
    expect_every("imported: downloadButtonPresent", imp, [](const auto& e) { return e.downloadButtonPresent; });
    // statusNote is an optional compared to the fixed text. A null note fails.
    expect_every("imported: statusNote", imp, [](const auto& e) { return e.statusNote == text("statusImported"); });
    expect_every("imported: maxOBSVersion null", imp, [](const auto& e) { return !e.maxOBSVersion; });
    expect_every("imported: no packages", imp, [](const auto& e) { return e.packages.empty(); });
    expect_every("imported: no screenshots", imp, [](const auto& e) { return e.screenshots.empty(); });
    // None of the five GitHub-related fields may be set on an imported entry.
    expect_every("imported: no GitHub fields", imp, [](const auto& e) {
        return !e.githubRepo && !e.githubReleaseUrl && !e.githubUrl && !e.githubReleaseTag && !e.githubStars;
    });
    expect_every("imported: no preferredAssetPatterns", imp, [](const auto& e) { return e.preferredAssetPatterns.empty(); });
    expect_every("imported: tagline equals description", imp, [](const auto& e) { return e.tagline == e.description; });
    // kForumPageRe requires a single path segment ending in ".<digits>" after the resources path,
    // with no query, fragment or trailing slash.
    expect_every("imported: homepageUrl is a forum resource page", imp,
                 [](const auto& e) { return matches(e.homepageUrl, kForumPageRe); });
    // The optional manualInstallUrl must equal homepageUrl with "/download" appended. For a page
    // ending ".123", that is ".123/download".
    expect_every("imported: manualInstallUrl is the page + /download", imp,
                 [](const auto& e) { return e.manualInstallUrl == e.homepageUrl + "/download"; });
    std::set<std::string> pages;
    for (const auto& e : imp) pages.insert(e.homepageUrl);
    // A smaller set than the list means two imported entries point at the same resource page.
    EXPECT_EQ(pages.size(), imp.size()) << "imported: distinct resource pages";
    expect_every("imported: moduleName equals id", imp, [](const auto& e) { return e.moduleName == e.id; });

    // The four kinds.
    Counts want_kinds;
    // Expected counts are keyed by kind name. Entries with a null resourceInstallType tally under
    // "<null>", which no kind row names, so any such entry makes the tally differ.
    for (const auto& k : facts().kinds) want_kinds[k.kind] = k.count;
    EXPECT_EQ(tally(imp, [](const auto& e) { return opt_name(e.resourceInstallType); }), want_kinds)
        << "imported: resourceInstallType counts";
    for (const auto& k : facts().kinds) {
        Entries group;
        for (const auto& e : imp)
            if (opt_name(e.resourceInstallType) == k.kind) group.push_back(e);
        std::string kind = k.kind;
        // The lambdas capture k by reference. This holds because expect_every runs them before the
        // loop moves to the next row.
        expect_every(kind + ": guideOnly", group, [&](const auto& e) { return e.guideOnly == k.guide_only; });
        expect_every(kind + ": installType and fallbackInstallType", group, [&](const auto& e) {
            return e.installType == k.install_type && opt_name(e.fallbackInstallType) == k.install_type;
        });
        expect_every(kind + ": managedExtractPath", group, [&](const auto& e) {
            // With a prefix, managedExtractPath must be prefix + id; a prefix "p/" and id "abc"
            // need "p/abc". Without a prefix, the path must be null.
            return k.managed_prefix ? e.managedExtractPath == *k.managed_prefix + e.id : !e.managedExtractPath;
        });
        expect_every(kind + ": installStrategy", group, [&](const auto& e) {
            if (!k.standalone_strategy) return !e.installStrategy;
            // The strategy must equal one built from StandaloneTool, a list holding only the
            // entry's id, and two empty lists, in PluginInstallStrategy's member order.
            return e.installStrategy == PluginInstallStrategy{InstallStrategyKind::StandaloneTool, {e.id}, {}, {}};
        });
        expect_every(kind + ": setupActions", group, [&](const auto& e) {
            // Actions are compared in order as (kind, label, entryRole) triples. A null entryRole
            // becomes "<null>" and only matches a facts role spelled that way. Any action with an
            // empty description fails the entry outright.
            std::vector<Action> got;
            for (const auto& a : e.setupActions) {
                if (a.description.empty()) return false;
                got.push_back({a.kind, a.label, a.entryRole.value_or("<null>")});
            }
            return got == k.actions;
        });
        // Every entry of a kind carries exactly that kind's number of follow-up steps, each equal
        // to the "scriptFollowup" text.
        expect_every(kind + ": obsFollowupSteps", group, [&](const auto& e) {
            return e.obsFollowupSteps.size() == k.followups &&
                   std::all_of(e.obsFollowupSteps.begin(), e.obsFollowupSteps.end(),
                               [](const auto& s) { return s == text("scriptFollowup"); });
        });
    }
    // Pairs of kind and description are collected across all entries. If one action kind had two
    // different descriptions, the set would outgrow the number of setupActions keys in facts.json.
    std::set<std::pair<std::string, std::string>> descriptions;
    for (const auto& e : imp)
        for (const auto& a : e.setupActions) descriptions.insert({a.kind, a.description});
    EXPECT_EQ(descriptions.size(), facts().file.at("setupActions").size()) << "imported: one description per set-up action kind";

    // Distributions.
    EXPECT_EQ(tally(imp, [](const auto& e) { return e.category; }), counts("imported", "categories")) << "imported: categories";
    // This is an equivalence in both directions. A Scripts entry that is not script_file fails,
    // and so does a script_file entry in another category.
    expect_every("imported: Scripts are exactly the script_file entries", imp, [](const auto& e) {
        return (e.category == "Scripts") == (e.resourceInstallType == ResourceInstallType::ScriptFile);
    });
    // This is a one-way implication. Themes must be manual_guide, but manual_guide entries may sit
    // in other categories.
    expect_every("imported: Themes are manual_guide", imp, [](const auto& e) {
        return e.category != "Themes" || opt_name(e.resourceInstallType) == "manual_guide";
    });
    // resourceType is an optional string. Null values tally under "<null>", which facts.json must
    // list if any exist.
    EXPECT_EQ(tally(imp, [](const auto& e) { return e.resourceType.value_or("<null>"); }), counts("imported", "resourceTypes"))
        << "imported: resourceType";
    EXPECT_EQ(tally(imp, [](const auto& e) { return e.iconKey; }), counts("imported", "icons")) << "imported: iconKey";
    std::set<std::pair<std::string, std::string>> accents;
    for (const auto& e : imp) accents.insert({e.accentFrom, e.accentTo});
    EXPECT_EQ(static_cast<int>(accents.size()), figure("imported", "accentPairs")) << "imported: accent colour pairs";
    EXPECT_EQ(count_if(imp, [](const auto& e) { return e.verified; }), figure("imported", "verified")) << "imported: verified";
    EXPECT_EQ(count_if(imp, [](const auto& e) { return e.featured; }), figure("imported", "featured")) << "imported: featured";
    EXPECT_EQ(tally(imp, platforms_key), counts("imported", "platforms")) << "imported: supportedPlatforms sets";

    Entries see, listed;
    // Entries split on whether supportedOBSVersions is the "seePage" text. All others must use the
    // "OBS <min>+" form checked below.
    for (const auto& e : imp) (e.supportedOBSVersions == text("seePage") ? see : listed).push_back(e);
    EXPECT_EQ(static_cast<int>(see.size()), figure("imported", "seePage")) << "imported: 'See official resource page'";
    expect_every("imported: unlisted OBS version is 0.0.0", see, [](const auto& e) { return e.minOBSVersion == "0.0.0"; });
    EXPECT_EQ(static_cast<int>(listed.size()), figure("imported", "obsListed")) << "imported: 'OBS <min>+'";
    // A minOBSVersion of "30.1" needs "OBS 30.1+". The version must be dotted with at least two
    // parts, and must not be "0.0.0", which is kept for see-page entries.
    expect_every("imported: 'OBS <min>+' form", listed, [](const auto& e) {
        return e.supportedOBSVersions == "OBS " + e.minOBSVersion + "+" && matches(e.minOBSVersion, kDottedRe) &&
               e.minOBSVersion != "0.0.0";
    });
    EXPECT_EQ(count_if(imp, [](const auto& e) { return e.sourceUrl.has_value(); }), figure("imported", "sourceUrl")) << "imported: sourceUrl set";
    EXPECT_EQ(count_if(imp, [](const auto& e) { return e.iconUrl.has_value(); }), figure("imported", "iconUrl")) << "imported: iconUrl set";

    // Only the longest installInstructions list is checked here. Entries with none are counted
    // separately just below.
    std::size_t most_instructions = 0;
    for (const auto& e : imp) most_instructions = std::max(most_instructions, e.installInstructions.size());
    EXPECT_EQ(static_cast<int>(most_instructions), figure("imported", "instructionsMax")) << "imported: most installInstructions";
    EXPECT_EQ(count_if(imp, [](const auto& e) { return e.installInstructions.empty(); }), figure("imported", "noInstructions"))
        << "imported: entries without installInstructions";

    // The keys are note counts written as decimal strings, so an entry with four notes tallies
    // under "4".
    EXPECT_EQ(tally(imp, [](const auto& e) { return std::to_string(e.installNotes.size()); }), counts("imported", "notes"))
        << "imported: installNotes lengths";
    expect_every("imported: installNotes rules", imp, [](const auto& e) {
        const auto& n = e.installNotes;
        // The first two notes are fixed texts. The third depends on the version split: "noteNoObs"
        // for see-page entries, otherwise "noteMinObs" with the minimum version filled in. Fewer
        // than three notes fails.
        if (n.size() < 3 || n[0] != text("noteImported") || n[1] != text("noteReview")) return false;
        if (n[2] != (e.supportedOBSVersions == text("seePage") ? text("noteNoObs") : filled("noteMinObs", e.minOBSVersion))) return false;
        std::vector<std::string> rest(n.begin() + 3, n.end());
        // In the notes after the third, the source note must appear exactly when sourceUrl is set.
        // The no-platform note may appear only when supportedPlatforms is empty. Any other note
        // must be the "noteSection" text filled by letters and spaces.
        bool source = std::find(rest.begin(), rest.end(), text("noteSource")) != rest.end();
        bool no_platform = std::find(rest.begin(), rest.end(), text("noteNoPlatform")) != rest.end();
        if (source != e.sourceUrl.has_value()) return false;
        if (no_platform && !e.supportedPlatforms.empty()) return false;
        return std::all_of(rest.begin(), rest.end(), [](const auto& s) {
            return s == text("noteSource") || s == text("noteNoPlatform") || fills("noteSection", s);
        });
    });

    EXPECT_EQ(tally(imp,
                    [](const auto& e) {
                        // "1.2K" counts as K, "3.4M" as M and "950" as plain. "12K" is "other",
                        // because the K and M forms require one decimal digit and allow no "+".
                        static const std::regex k("^[0-9]+\\.[0-9]K$"), m("^[0-9]+\\.[0-9]M$"), plain("^[0-9]+$");
                        if (matches(e.downloadCount, k)) return std::string("K");
                        if (matches(e.downloadCount, m)) return std::string("M");
                        if (matches(e.downloadCount, plain)) return std::string("plain");
                        return std::string("other");
                    }),
              counts("imported", "downloads"))
        << "imported: downloadCount forms";
}

// This test runs over the whole catalogue, curated and imported together, with figures from the
// "all" group.
TEST(CatalogCounts, BothLists) {
    const auto& all = catalogue();
    ASSERT_EQ(all.size(), static_cast<std::size_t>(figure("all", "count")));

    EXPECT_EQ(count_if(all, [](const auto& e) { return e.moduleName == e.id; }), figure("all", "moduleNameIsId")) << "all: moduleName equals id";
    EXPECT_EQ(count_if(all, [](const auto& e) { return e.guideOnly; }), figure("all", "guideOnly")) << "all: guideOnly";
    EXPECT_EQ(tally(all, [](const auto& e) { return opt_name(e.fallbackInstallType); }), counts("all", "fallback"))
        << "all: fallbackInstallType";
    EXPECT_EQ(count_if(all, [](const auto& e) { return e.verified; }), figure("all", "verified")) << "all: verified";
    EXPECT_EQ(count_if(all, [](const auto& e) { return e.featured; }), figure("all", "featured")) << "all: featured";
    Counts mentions;
    // Each platform is counted once per entry that lists it, so an entry with three platforms adds
    // one to each of three keys.
    for (const auto& e : all)
        for (auto p : e.supportedPlatforms) ++mentions[std::string(enum_name(p))];
    EXPECT_EQ(mentions, counts("all", "platformMentions")) << "all: platform mentions";
    expect_every("all: platforms unique and in windows, macos, linux order", all, [](const auto& e) {
        // adjacent_find with >= finds the first pair that is not strictly increasing. Finding none
        // means the list is strictly ascending by enum value, which also rules out repeats.
        return std::adjacent_find(e.supportedPlatforms.begin(), e.supportedPlatforms.end(),
                                  [](auto a, auto b) { return a >= b; }) == e.supportedPlatforms.end();
    });
    // version_form sorts each version into date, three, two, v, word or other, and the counts per
    // form come from facts.json.
    EXPECT_EQ(tally(all, [](const auto& e) { return version_form(e.version); }), counts("all", "versionForms")) << "all: version forms";

    expect_every("all: lastUpdated is a calendar date", all, [](const auto& e) { return is_date(e.lastUpdated); });
    // The year range starts from opposite extremes, so the first valid date sets both ends.
    // Entries with invalid dates are skipped here and reported by the check above.
    int first_year = 9999, last_year = 0;
    for (const auto& e : all)
        if (is_date(e.lastUpdated)) {
            int y = std::stoi(e.lastUpdated.substr(0, 4));
            first_year = std::min(first_year, y), last_year = std::max(last_year, y);
        }
    EXPECT_EQ(std::pair(first_year, last_year), range("all", "lastUpdatedYears")) << "all: lastUpdated year range";

    expect_every("all: accent colours", all,
                 [](const auto& e) { return matches(e.accentFrom, kColourRe) && matches(e.accentTo, kColourRe); });
    expect_every("all: iconKey", all, [](const auto& e) { return facts().icon_keys.count(e.iconKey) > 0; });
    expect_every("all: minOBSVersion dotted", all, [](const auto& e) { return matches(e.minOBSVersion, kDottedRe); });
    expect_every("all: homepageUrl https", all, [](const auto& e) { return e.homepageUrl.rfind("https://", 0) == 0; });
    expect_every("all: required texts non-empty and trimmed", all, [](const auto& e) {
        // A list of pointers lets one loop apply the same trim rule to each required text field.
        for (const auto* s : {&e.name, &e.tagline, &e.description, &e.longDescription, &e.author, &e.version,
                              &e.supportedOBSVersions, &e.category})
            if (!trimmed_non_empty(*s)) return false;
        return true;
    });

    // Fields no built-in entry carries.
    expect_every("all: none of the unused fields is set", all, [](const auto& e) {
        // Every listed optional field must be null and both lists empty on every entry.
        return !e.officialObsUrl && !e.githubUrl && !e.releaseUrl && !e.githubReleaseTag && !e.updatedAt &&
               !e.fileType && !e.verifiedSource && !e.downloadCountRaw && !e.githubStars && e.searchTags.empty() &&
               e.primaryEntryFiles.empty();
    });
}
