// Whole installs through the dispatcher, from fake GitHub, download and
// resource-page services on loopback into a Windows-layout OBS tree.

#include <gtest/gtest.h>

#include <chrono>

#include "installs/install_command.hpp"
#include "installs/install_e2e_fixture.hpp"
#include "installs/install_test_dir.hpp"
#include "fixtures/archive_builder.hpp"
#include "fixtures/loopback_server.hpp"
#include "fixtures/wait.hpp"
#include "model/text.hpp"

namespace velkin::test_support {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The release of zip-plugin; its Windows asset is `zip_size` bytes long.
std::string zip_plugin_release(std::size_t zip_size) {
    return R"({"tag_name":"v1.0","name":"One","html_url":"https://github.com/velkin-test/zip-plugin/releases/tag/v1.0",
  "published_at":"2024-05-01T00:00:00Z","assets":[
  {"name":"zip-plugin-1.0-windows-x64.zip","browser_download_url":"https://github.com/velkin-test/zip-plugin/releases/download/v1.0/zip-plugin-1.0-windows-x64.zip","content_type":"application/zip","size":)" +
           std::to_string(zip_size) + R"(},
  {"name":"zip-plugin-1.0-source.zip","browser_download_url":"https://github.com/velkin-test/zip-plugin/releases/download/v1.0/zip-plugin-1.0-source.zip","size":40000},
  {"name":"zip-plugin-1.0-macos.pkg","browser_download_url":"https://github.com/velkin-test/zip-plugin/releases/download/v1.0/zip-plugin-1.0-macos.pkg","size":40000}]})";
}

// Runs one GitHub-released plugin through its whole lifecycle. The first install succeeds. A
// repeat install without overwrite reports FILE_CONFLICT. A repeat with overwrite succeeds, and
// the uninstall then brings the OBS tree back to the snapshot taken before any install.
TEST_F(InstallE2eTest, GitHubZipPluginInstallsConflictsOverwritesAndUninstallsCleanly) {
    // Giving the entry a githubRepo sends the install through the latest-release data served below
    // rather than through curated packages.
    auto e = entry("zip-plugin");
    e.githubRepo = "velkin-test/zip-plugin";
    catalog.push_back(e);
    // Above the size the release lists for "very small" assets.
    std::string zip = zip_bytes({{"zip-plugin/bin/64bit/zip-plugin.dll", noise(30000)},
                                 {"zip-plugin/data/locale/en-US.ini", "Name=Zip"}});
    // The listed size is spliced in from the real archive, so the release JSON and the served body
    // agree byte for byte. The source zip and the macOS pkg in the same release are the assets the
    // selection has to pass over.
    serve("/repos/velkin-test/zip-plugin/releases/latest", zip_plugin_release(zip.size()), "application/json");
    // GitHub answers asset downloads with a redirect to its storage host.
    srv.server().Get("/velkin-test/zip-plugin/releases/download/v1.0/zip-plugin-1.0-windows-x64.zip",
                     [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/storage/asset-1"); });
    // This is the end of the redirect: the actual archive bytes are served from the storage path.
    serve("/storage/asset-1", zip);

    // The plugin folder is created before the baseline snapshot, so "before" already contains the
    // folder the install writes into.
    fs::create_directories(portable_plugins());
    // This baseline is compared at the end, after install, overwrite and uninstall have all run.
    auto before = snapshot_tree(obs_root);
    auto reply = install({{"pluginId", "zip-plugin"}});
    ASSERT_TRUE(reply["success"].get<bool>()) << reply.dump();
    EXPECT_EQ(reply["selectedAssetName"], "zip-plugin-1.0-windows-x64.zip");
    EXPECT_EQ(reply["githubReleaseUrl"], "https://github.com/velkin-test/zip-plugin/releases/tag/v1.0");
    // On the GitHub route the reason lists each platform token that matched, here both windows and
    // x64.
    EXPECT_EQ(reply["selectedAssetReason"], "best match for windows x64: matched windows, matched x64");
    auto s = stages();
    // At least five stages are required, so s.back() is a different event from s[3]; with exactly
    // five stages, back() is s[4]. Stages in the middle beyond "inspecting" are left unpinned.
    ASSERT_GE(s.size(), 5u);
    EXPECT_EQ(s[0], "preparing");
    EXPECT_EQ(s[1], "downloading");
    EXPECT_EQ(s[2], "extracting");
    EXPECT_EQ(s[3], "inspecting");
    EXPECT_EQ(s.back(), "completed");
    // On the GitHub route, the first progress event repeats the asset choice and its reason.
    EXPECT_EQ(events->payloads[0]["detail"],
              "Selected asset: zip-plugin-1.0-windows-x64.zip. Reason: best match for windows x64: matched windows, matched x64");
    EXPECT_EQ(events->of_stage("downloading").back()["progress"], 42);
    EXPECT_TRUE(events->last()["terminal"].get<bool>());
    // Written as i + 1 < size so that an empty payload list skips the loop instead of wrapping
    // size_t around. Every event except the last must be non-terminal.
    for (std::size_t i = 0; i + 1 < events->payloads.size(); ++i) EXPECT_FALSE(events->payloads[i]["terminal"].get<bool>());
    auto files = reply["installedPlugin"]["installedFiles"];
    // Exactly the two archive members are recorded, so directories are not counted as installed
    // files.
    ASSERT_EQ(files.size(), 2u) << files.dump();
    // No workspace is left behind.
    EXPECT_TRUE(fs::is_empty(env.root / "tmp"));

    // The files from the first install are now on disk, so the same request without overwrite must
    // stop with FILE_CONFLICT instead of replacing them.
    auto conflict = install({{"pluginId", "zip-plugin"}});
    EXPECT_EQ(conflict["code"], "FILE_CONFLICT") << conflict.dump();
    // Setting overwrite lets the same install proceed over the files it placed before.
    auto again = install({{"pluginId", "zip-plugin"}, {"overwrite", true}});
    EXPECT_TRUE(again["success"].get<bool>()) << again.dump();

    // The uninstall goes through the dispatcher by command name, just as the installs do.
    auto removed = call_json("uninstall_plugin", {{"pluginId", "zip-plugin"}});
    EXPECT_TRUE(removed["success"].get<bool>()) << removed.dump();
    auto after = snapshot_tree(obs_root);
    // Nothing from either install, including the overwrite, remains under obs_root.
    EXPECT_SAME_TREE(before, after);
}

// Covers three curated zip or tar.xz packages: a tar.xz plugin archive, a zip whose only program
// is an exe at the top of its folder, and a zip whose members fit no known layout.
TEST_F(InstallE2eTest, CuratedTarXzToolBundleAndReviewPackages) {
    auto txz = entry("txz-plugin");
    txz.packages.push_back(package("txz", model::PackageFileType::TarXz, model::PackageInstallType::Archive,
                                   "https://obsproject.com/files/txz-plugin.tar.xz"));
    auto tool = entry("my-tool");
    tool.packages.push_back(package("tool", model::PackageFileType::Zip, model::PackageInstallType::Archive,
                                    "https://obsproject.com/files/my-tool.zip"));
    auto review = entry("unclear");
    review.packages.push_back(package("unclear", model::PackageFileType::Zip, model::PackageInstallType::Archive,
                                      "https://obsproject.com/files/"));
    // Assigning replaces the whole catalog, so only these three entries can be resolved in this
    // test.
    catalog = {txz, tool, review};
    serve("/files/txz-plugin.tar.xz", tar_xz_bytes({{"txz-plugin/bin/64bit/txz-plugin.dll", std::string(25000, 'x')},
                                                    {"txz-plugin/data/effect.effect", "fx"}}));
    serve("/files/my-tool.zip", zip_bytes({{"MyTool/MyTool.exe", std::string(25000, 'e')}, {"MyTool/config.json", "{}"}}));
    // The "unclear" package URL ends at the directory, which serves a zip holding only notes/ and
    // misc/ entries, with no bin/64bit folder.
    serve("/files/", zip_bytes({{"notes/a.txt", "a"}, {"misc/b.bin", "b"}}));

    auto r1 = install({{"pluginId", "txz-plugin"}});
    EXPECT_TRUE(r1["success"].get<bool>()) << r1.dump();
    // packageId records the curated package's own id ("txz"), not the catalog entry id.
    EXPECT_EQ(r1["installedPlugin"]["packageId"], "txz");
    // On the curated route, the first event describes the workspace setup instead of an asset
    // choice.
    EXPECT_EQ(events->payloads[0]["detail"], "Creating a temporary workspace and validating your OBS folders.");

    auto r2 = install({{"pluginId", "my-tool"}});
    EXPECT_TRUE(r2["success"].get<bool>()) << r2.dump();
    // An exe at the top of the archive's folder, with no plugin layout around it, is recorded as a
    // standalone tool.
    EXPECT_EQ(r2["installedPlugin"]["sourceType"], "standalone-tool") << r2.dump();

    auto r3 = install({{"pluginId", "unclear"}});
    // An archive whose layout cannot be classified stops with REVIEW_REQUIRED and a review plan
    // rather than being placed.
    EXPECT_EQ(r3["code"], "REVIEW_REQUIRED") << r3.dump();
    EXPECT_FALSE(r3["reviewPlan"].is_null());
    EXPECT_EQ(events->last()["stage"], "review");
    // The workspace is removed even though the run stopped partway at review.
    EXPECT_TRUE(fs::is_empty(env.root / "tmp"));
}

// A tar.xz keeps a name's bytes as they are: one that is no UTF-8 would be
// placed byte for byte but recorded as another name, so the install is
// refused naming it before anything is placed or recorded. A newline is
// recorded as it is, and the uninstall removes exactly that file.
TEST_F(InstallE2eTest, TarXzNamesAreInstalledOnlyWhenTheRecordHoldsThemExactly) {
    // Both entries are tar.xz packages, each holding a dll plus one data file with an awkward
    // name.
    auto odd = entry("odd");
    odd.packages.push_back(package("odd", model::PackageFileType::TarXz, model::PackageInstallType::Archive,
                                   "https://obsproject.com/files/odd.tar.xz"));
    auto nl = entry("nl");
    nl.packages.push_back(package("nl", model::PackageFileType::TarXz, model::PackageInstallType::Archive,
                                  "https://obsproject.com/files/nl.tar.xz"));
    catalog = {odd, nl};
    // The second member's name contains bytes that are not valid UTF-8.
    serve("/files/odd.tar.xz", tar_xz_bytes({{"odd/bin/64bit/odd.dll", "dll"}, {"odd/data/\xFF\xFE-caf\xE9.ini", "x"}}));
    // This member's name contains a raw newline character.
    serve("/files/nl.tar.xz", tar_xz_bytes({{"nl/bin/64bit/nl.dll", "dll"}, {"nl/data/line\nbreak.ini", "x"}}));
    // A user's file named after the part before the newline. It is part of the baseline, so the
    // final comparison proves the uninstall left it alone.
    touch(portable_plugins() / "nl/data/line", "mine");
    const auto before = snapshot_tree(obs_root);
    // The state file is captured so the test can show that a refused install records nothing.
    const std::string state_before = read_file(env.state_file());

    auto refused = install({{"pluginId", "odd"}});
    EXPECT_EQ(refused["code"], "INSTALL_FAILED") << refused.dump();
    // In the message, the bad bytes appear as literal backslash-x escapes. "\\x" in this literal
    // is a backslash followed by x, not the raw byte.
    EXPECT_EQ(refused["message"],
              "Could not install Test odd: the file \"odd/data/\\xFF\\xFE-caf\\xE9.ini\" has a name that is not valid "
              "UTF-8, so Velkin's install record could not name it exactly and an uninstall could not remove it. "
              "Nothing was changed.");
    EXPECT_SAME_TREE(before, snapshot_tree(obs_root));
    EXPECT_EQ(read_file(env.state_file()), state_before);
    EXPECT_TRUE(fs::is_empty(env.root / "tmp"));

    auto installed = install({{"pluginId", "nl"}});
    ASSERT_TRUE(installed["success"].get<bool>()) << installed.dump();
    // The data file is second in the record. Its name keeps the raw newline rather than an escaped
    // form.
    EXPECT_EQ(installed["installedPlugin"]["installedFiles"][1], "nl/data/line\nbreak.ini");
    auto removed = call_json("uninstall_plugin", {{"pluginId", "nl"}});
    // Two files are removed: the dll and the newline-named file. The user's "line" file is not
    // among them.
    EXPECT_EQ(removed["removedFiles"], 2) << removed.dump();
    EXPECT_SAME_TREE(before, snapshot_tree(obs_root));
}

// A package holding a path longer than the system allows is refused before
// anything changes, naming the file and saying its path is too long: where
// it is unpacked (zip, tar.xz) or where it would go (an extracted folder),
// with or without overwrite. Never "would overwrite files that already
// exist", nor a backup of a file that is not there.
TEST_F(InstallE2eTest, PathsLongerThanTheSystemAllowsAreRefusedNamingTheFile) {
    // A path under "deep" made longer than the system's path limit. The same string is expected
    // back verbatim in the messages below.
    const std::string deep = velkin::testing::past_path_max("deep");
    auto zip = entry("deep");
    zip.packages.push_back(package("deep", model::PackageFileType::Zip, model::PackageInstallType::Archive,
                                   "https://obsproject.com/files/deep.zip"));
    auto txz = entry("deep-txz");
    // The module name "deep" makes both entries target the same deep/ folder, so both run into the
    // existing deep.dll placed below.
    txz.moduleName = "deep";
    txz.packages.push_back(package("deep-txz", model::PackageFileType::TarXz, model::PackageInstallType::Archive,
                                   "https://obsproject.com/files/deep.tar.xz"));
    catalog = {zip, txz};
    // The zip and the tar.xz carry identical members, so the two unpackers are held to the same
    // refusal.
    serve("/files/deep.zip", zip_bytes({{"deep/bin/64bit/deep.dll", "dll"}, {deep, "x"}}));
    serve("/files/deep.tar.xz", tar_xz_bytes({{"deep/bin/64bit/deep.dll", "dll"}, {deep, "x"}}));
    // The extracted folder's route, with the module of the built-in catalogue.
    const std::string folder_deep = velkin::testing::past_path_max("move-transition");
    // This package folder lies outside obs_root, so it is not part of the snapshots. It must be
    // removed by hand at the end.
    const fs::path folder = env.root / "pkg";
    touch(folder / "move-transition/bin/64bit/move-transition.dll", "dll");
    // The folder route needs the over-long file to actually exist. A failure to create it ends the
    // test here.
    ASSERT_TRUE(velkin::testing::make_deep_file(folder, folder_deep, "x"));
    // Files already there: a conflict or a backup would be asked of them.
    touch(portable_plugins() / "deep/bin/64bit/deep.dll", "mine");
    touch(portable_plugins() / "move-transition/bin/64bit/move-transition.dll", "mine");
    const auto before = snapshot_tree(obs_root);
    const std::string state_before = read_file(env.state_file());
    // This suffix is shared by all three refusals: both unpack refusals and the folder-route
    // refusal.
    const std::string too_long = " is longer than this system allows.";

    // Each route is tried once without overwrite and once with it. SCOPED_TRACE labels any failure
    // with the pass and the entry id.
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwrite" : "no overwrite");
        for (const char* id : {"deep", "deep-txz"}) {
            SCOPED_TRACE(id);
            // The raw call is used because this refusal comes back as a plain error body, not a
            // JSON reply.
            Reply r = call("install_plugin", {{"request", {{"pluginId", id}, {"overwrite", overwrite}}}});
            ASSERT_FALSE(r.ok) << r.body;
            // The workspace name continues after "velkin-<id>-" with a part that differs per run.
            // So only the prefix up to that point and the "/extracted" suffix are checked.
            const std::string head = "Could not unpack the package: the path of \"" + deep + "\" in " +
                                     (env.root / "tmp").string() + "/velkin-" + id + "-";
            EXPECT_TRUE(r.body.starts_with(head)) << r.body.substr(0, 200);
            EXPECT_TRUE(r.body.ends_with("/extracted" + too_long)) << r.body.substr(r.body.size() - 200);
        }
        // The folder route goes through the command-line entry point. "--overwrite" is appended
        // only on the second pass.
        std::vector<std::string> args = {"--install-folder", "move-transition", folder.string()};
        if (overwrite) args.push_back("--overwrite");
        auto out = run_invoke(args);
        // The process exits with status 0 even though the install failed. The failure is reported
        // in the JSON printed to stdout.
        EXPECT_EQ(out.status, 0) << out.err;
        const auto reply = json::Value::parse(out.out);
        EXPECT_EQ(reply["code"], "INSTALL_FAILED");
        EXPECT_EQ(reply["message"], "Could not install Move Transition: the path of \"" + folder_deep +
                                        "\" in Portable OBS plugin folder" + too_long + " Nothing was changed.");
        // move-transition.dll already exists, yet no conflicts are reported. The length refusal
        // has to come before any conflict check.
        EXPECT_TRUE(reply["conflicts"].is_null());
        EXPECT_SAME_TREE(before, snapshot_tree(obs_root));
        EXPECT_EQ(read_file(env.state_file()), state_before);
        EXPECT_TRUE(fs::is_empty(env.root / "tmp"));
        // Even the overwrite pass must not create a backup directory for the existing files.
        EXPECT_FALSE(fs::exists(data_folder() / "install-backups"));
    }
    // The package folder with its over-long file is removed here, and the removal must report
    // success.
    EXPECT_TRUE(platform::fs::remove_tree(folder).ok());
}

// A name may take the system's whole 255 bytes: the install places it (and
// backs up the hand copy it replaces) through temporaries that fit, and the
// uninstall removes it.
TEST_F(InstallE2eTest, NamesOfTheWholeAllowedLengthInstallOverAHandCopyAndUninstall) {
    // 251 'n' characters plus ".ini" gives 255 bytes, the longest single name the test allows.
    const std::string name = std::string(251, 'n') + ".ini";  // 255 bytes
    auto e = entry("long-names");
    e.packages.push_back(package("long-names", model::PackageFileType::Zip, model::PackageInstallType::Archive,
                                 "https://obsproject.com/files/long-names.zip"));
    catalog = {e};
    serve("/files/long-names.zip", zip_bytes({{"long-names/bin/64bit/long-names.dll", "dll"},
                                              {"long-names/data/" + name, "new"}}));
    // The hand copy that the install must back up and then replace.
    touch(portable_plugins() / "long-names/data" / name, "mine");

    // Overwrite is required because a file with this name already exists.
    auto reply = install({{"pluginId", "long-names"}, {"overwrite", true}});
    // The dump is cut to 400 characters because the reply repeats the 255-byte name.
    ASSERT_TRUE(reply["success"].get<bool>()) << reply.dump().substr(0, 400);
    EXPECT_EQ(read_file(portable_plugins() / "long-names/data" / name), "new");
    // Only the one name may remain in the folder, so no temporary file is left beside it.
    EXPECT_EQ(names_in(portable_plugins() / "long-names/data"), std::vector<std::string>{name});
    // The backup mirrors the file's relative path below the backupRoot the reply reports, and it
    // holds the hand copy's content.
    const std::string backup = reply["installedPlugin"]["backup"]["backupRoot"].get<std::string>();
    EXPECT_EQ(read_file(fs::path(backup) / "long-names/data" / name), "mine");

    auto removed = call_json("uninstall_plugin", {{"pluginId", "long-names"}});
    EXPECT_TRUE(removed["success"].get<bool>()) << removed.dump().substr(0, 400);
    // The uninstall leaves no long-names folder at all, so the hand copy is not put back in its
    // old place.
    EXPECT_FALSE(fs::exists(portable_plugins() / "long-names"));
    EXPECT_TRUE(fs::is_empty(env.root / "tmp"));
}

// Both entries have only a resource-page URL, so each install must find its download link on the
// served HTML.
TEST_F(InstallE2eTest, ResourcePagesLeadToThemeAndScriptInstalls) {
    auto theme = entry("cool-theme");
    theme.category = "Themes";
    theme.manualInstallUrl = "https://obsproject.com/forum/resources/cool-theme.7/";
    auto script = entry("my-script");
    script.manualInstallUrl = "https://obsproject.com/forum/resources/my-script.8/";
    catalog = {theme, script};
    // The page has an image link first and a relative "download?version=3" link second. Resolved
    // against the page, that link reaches the download route below, where the query string plays
    // no part in matching.
    serve("/forum/resources/cool-theme.7/",
          "<html><a href=\"/forum/resources/cool-theme.7/logo.png\">x</a>"
          "<a href=\"download?version=3\">Download</a></html>",
          "text/html; charset=utf-8");
    std::string theme_zip = zip_bytes({{"Cool.obt", "@OBSThemeMeta { name: 'Cool'; }"}});
    // The archive is captured by value because the handler outlives this statement. The filename
    // in Content-Disposition is percent-encoded.
    srv.server().Get("/forum/resources/cool-theme.7/download", [theme_zip](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"Cool%20Theme.zip\"");
        res.set_content(theme_zip, "application/octet-stream");
    });
    // The script page links to a GitHub blob URL with an encoded space in it.
    serve("/forum/resources/my-script.8/", "<a href='https://github.com/o/s/blob/main/scripts/my%20script.lua'>s</a>",
          "text/html");
    // The blob path serves only an HTML view of the file.
    serve("/o/s/blob/main/scripts/my script.lua", "<html>blob view</html>", "text/html");
    // The script text is served at the same path without the "blob" segment. The install succeeds
    // only by downloading the text from this path rather than the HTML view.
    serve("/o/s/main/scripts/my script.lua", "obs = obslua\n", "text/plain");

    auto r1 = install({{"pluginId", "cool-theme"}});
    EXPECT_TRUE(r1["success"].get<bool>()) << r1.dump();
    // The catalog-import route opens with its own first-event detail.
    EXPECT_EQ(events->payloads[0]["detail"], "Resolving the official download source for this catalog import.");
    EXPECT_EQ(events->of_stage("extracting").at(0)["message"], "Unpacking the theme archive into a temporary workspace.");

    auto r2 = install({{"pluginId", "my-script"}});
    ASSERT_TRUE(r2["success"].get<bool>()) << r2.dump();
    // The saved download keeps the decoded space in its file name.
    EXPECT_NE(r2["downloadPath"].get<std::string>().find("my script.lua"), std::string::npos) << r2.dump();
}

// Vendor packages are downloaded to a folder under the home directory. The exe is never started
// and the deb is handed to the opener. A repeat install is recorded as a repair.
TEST_F(InstallE2eTest, VendorInstallersAreDownloadedAndNeverRun) {
    auto exe = entry("vendor-exe");
    exe.packages.push_back(package("setup", model::PackageFileType::Exe, model::PackageInstallType::External,
                                   "https://obsproject.com/files/setup.exe"));
    auto deb = entry("vendor-deb");
    deb.packages.push_back(package("deb", model::PackageFileType::Deb, model::PackageInstallType::External,
                                   "https://obsproject.com/files/pkg.deb"));
    catalog = {exe, deb};
    serve("/files/setup.exe", "MZ-not-really");
    serve("/files/pkg.deb", "!<arch>");
    auto folder = env.home / "Downloads/Velkin";
    // A link planted under the download name is replaced, never written through.
    auto outside = env.root / "outside.txt";
    write_file(outside, "keep");
    fs::create_directories(folder);
    // The download name is pre-occupied by a symlink pointing outside the vendor folder.
    fs::create_symlink(outside, folder / "setup.exe");

    auto r1 = install({{"pluginId", "vendor-exe"}});
    ASSERT_TRUE(r1["success"].get<bool>()) << r1.dump();
    // On this system the exe cannot be started, but the user may still open it by hand from the
    // path given below.
    EXPECT_FALSE(r1["installerStarted"].get<bool>());
    EXPECT_TRUE(r1["canOpenInstallerManually"].get<bool>());
    EXPECT_EQ(r1["message"], "Test vendor-exe downloaded successfully, but the installer could not be started automatically.");
    EXPECT_EQ(r1["manualInstallerPath"], (folder / "setup.exe").string());
    // The link's target keeps its content, and the download name now holds a regular file with the
    // downloaded bytes.
    EXPECT_EQ(read_file(outside), "keep");
    EXPECT_EQ(read_file(folder / "setup.exe"), "MZ-not-really");
    EXPECT_FALSE(fs::is_symlink(folder / "setup.exe"));
    EXPECT_EQ(events->last()["stage"], "manual");
    EXPECT_EQ(events->last()["message"], "Package setup downloaded");
    // The detail carries the underlying reason the installer could not be started.
    EXPECT_NE(events->last()["detail"].get<std::string>().find(
                  "could not be started automatically: I/O error: Windows installers cannot be started on this system."),
              std::string::npos);
    auto state = load_state();
    // The plugin is recorded as needing a manual step, and the history entry is an Install.
    EXPECT_EQ(state.installedPlugins.at("vendor-exe").status, model::InstalledPluginStatus::ManualStep);
    EXPECT_EQ(state.installHistory.back().action, model::InstallHistoryAction::Install);
    // The exe is never passed to the opener either.
    EXPECT_TRUE(opener->opened().empty());

    auto r2 = install({{"pluginId", "vendor-deb"}});
    ASSERT_TRUE(r2["success"].get<bool>()) << r2.dump();
    // A deb cannot be opened the way the exe can. Instead, its path is passed to the opener
    // exactly once.
    EXPECT_FALSE(r2["canOpenInstallerManually"].get<bool>());
    ASSERT_EQ(opener->opened().size(), 1u);
    EXPECT_EQ(opener->opened()[0], (folder / "pkg.deb").string());

    // Installing an entry that is already recorded again is logged as a Repair rather than an
    // Install.
    auto r3 = install({{"pluginId", "vendor-exe"}});
    EXPECT_TRUE(r3["success"].get<bool>());
    EXPECT_EQ(load_state().installHistory.back().action, model::InstallHistoryAction::Repair);
}

// Each entry meets a different misbehaving server: pages that link in a cycle, a huge declared
// download, a page with 100000 links, an oversized page, and a URL with ".." segments. Every run
// must end with a specific error.
TEST_F(InstallE2eTest, HostileServersEndWithClearErrors) {
    auto loop = entry("loop");
    loop.manualInstallUrl = "https://obsproject.com/loop/a";
    auto huge = entry("huge");
    huge.packages.push_back(package("huge", model::PackageFileType::Zip, model::PackageInstallType::Archive,
                                    "https://obsproject.com/files/huge.zip"));
    auto many = entry("many");
    many.manualInstallUrl = "https://obsproject.com/many/";
    auto bigpage = entry("bigpage");
    bigpage.manualInstallUrl = "https://obsproject.com/big/";
    auto missing = entry("missing");
    missing.packages.push_back(package("m", model::PackageFileType::Zip, model::PackageInstallType::Archive,
                                       "https://obsproject.com/files/../../nothing.zip"));
    // For the three page-based entries, the homepage is set to the same page as the manual install
    // URL.
    for (auto* e : {&loop, &many, &bigpage}) e->homepageUrl = *e->manualInstallUrl;
    catalog = {loop, huge, many, bigpage, missing};
    // Pages /loop/a and /loop/b link only to each other, so following links never reaches a
    // package.
    serve("/loop/a", "<a href=\"/loop/b\">b</a>", "text/html");
    serve("/loop/b", "<a href=\"/loop/a\">a</a>", "text/html");
    srv.server().Get("/files/huge.zip", [](const httplib::Request&, httplib::Response& res) {
        // The declared length is 3ull << 30 = 3221225472 bytes, while the provider returns false
        // without writing anything. The refusal must therefore come from the declared size alone.
        res.set_content_provider(3ull << 30, "application/zip",
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
    });
    std::string links;
    // 100000 links, each leading to a page that answers 404.
    for (int i = 0; i < 100000; ++i) links += "<a href=\"/many/p" + std::to_string(i) + "\">x</a>";
    serve("/many/", links, "text/html");
    std::atomic<int> hits{0};
    srv.server().Get(R"(/many/p\d+)", [&hits](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.status = 404;
    });
    // A page of 6 << 20 = 6291456 spaces.
    serve("/big/", std::string(6 << 20, ' '), "text/html");

    auto r1 = install({{"pluginId", "loop"}});
    EXPECT_EQ(r1["code"], "UNSUPPORTED_FORMAT");
    EXPECT_EQ(r1["message"], "The official resource page did not expose a direct downloadable package for one-click install.");

    // A run refused with an error ends with the failure event a failed result's run sends.
    auto ended_in_error = [this](const Reply& reply) {
        // A failing ASSERT in this lambda only leaves the lambda; the test itself continues.
        ASSERT_FALSE(events->payloads.empty());
        const auto& last = events->last();
        EXPECT_EQ(last["stage"], "error");
        EXPECT_EQ(last["message"], "Installation failed");
        EXPECT_EQ(last["detail"], reply.body);
        EXPECT_TRUE(last["terminal"].get<bool>());
    };
    // The raw call is used here because the size refusal is a plain error body, not a JSON reply.
    auto r2 = call("install_plugin", json::Value{{"request", {{"pluginId", "huge"}}}});
    EXPECT_FALSE(r2.ok);
    EXPECT_EQ(r2.body, "The download is too large to save safely.");
    ended_in_error(r2);

    auto r3 = install({{"pluginId", "many"}});
    EXPECT_EQ(r3["code"], "UNSUPPORTED_FORMAT");
    // At most 20 of the 100000 linked pages may be requested before the page is given up on.
    EXPECT_LE(hits.load(), 20);

    auto r4 = install({{"pluginId", "bigpage"}});
    EXPECT_EQ(r4["code"], "UNSUPPORTED_FORMAT");
    EXPECT_EQ(r4["message"], "The official download page was too large to read.");

    auto r5 = call("install_plugin", json::Value{{"request", {{"pluginId", "missing"}}}});
    EXPECT_FALSE(r5.ok);
    // rfind(..., 0) == 0 tests for a prefix, so only the "Network error: " start of the body is
    // pinned.
    EXPECT_EQ(r5.body.rfind("Network error: ", 0), 0u) << r5.body;
    ended_in_error(r5);
    // None of the five failed runs leaves a workspace behind.
    EXPECT_TRUE(fs::is_empty(env.root / "tmp"));
}

TEST_F(InstallE2eTest, ReleaseAssetsOnLoopbackAreRefusedInEveryForm) {
    auto e = entry("loopy");
    e.githubRepo = "velkin-test/loopy";
    catalog = {e};
    // The release names whatever asset address the case sets; the asset host
    // redirects to `hop` for the cases behind a redirect.
    std::string asset_url, asset_name, hop;
    // The handler captures by reference, so it reads asset_name and asset_url at request time.
    // Each case only has to set them before its call.
    srv.server().Get("/repos/velkin-test/loopy/releases/latest", [&](const httplib::Request&, httplib::Response& res) {
        json::Value asset{{"name", asset_name}, {"browser_download_url", asset_url}, {"size", 40000}};
        json::Value release{{"tag_name", "v1"}, {"html_url", "https://github.com/velkin-test/loopy/releases/tag/v1"},
                            {"assets", json::Value::array()}};
        release["assets"].push_back(std::move(asset));
        res.set_content(release.dump(), "application/json");
    });
    // Every GitHub-hosted asset address redirects to whatever hop the current case set.
    srv.server().Get("/velkin-test/loopy/releases/download/v1/.*",
                     [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(hop); });
    std::atomic<int> downloads{0};
    srv.server().Get("/dl/.*", [&](const httplib::Request&, httplib::Response& res) {
        ++downloads;
        res.set_content("PK", "application/zip");
    });

    const std::string port = ":" + std::to_string(srv.port());
    const std::string refused = "Network error: refusing a private or local address: ";
    const std::string plain = "Network error: refusing a non-https address: ";
    struct Case {
        std::string asset;
        std::string hop;  // where the public-looking asset address redirects; empty: none
        std::string error;
    };
    // The canonical loopback address that the http and alternate forms are expected to be reported
    // as.
    const std::string v4 = "https://127.0.0.1" + port + "/dl/a.zip";
    // In the first case, the http address is asked over https first, so the error names the https
    // form. The last two cases go through a redirect. An https hop is refused as a private
    // address, while an http hop is refused for not being https and is named as written.
    std::vector<Case> cases = {
        {"http://127.0.0.1" + port + "/dl/a.zip", "", refused + v4},  // asked over https first
        {"https://LocalHost" + port + "/dl/a.zip", "", refused + "https://LocalHost" + port + "/dl/a.zip"},
        {"http://[::1]" + port + "/dl/a.zip", "", refused + "https://[::1]" + port + "/dl/a.zip"},
        {"https://[::ffff:7f00:1]" + port + "/dl/a.zip", "", refused + "https://[::ffff:7f00:1]" + port + "/dl/a.zip"},
        {"https://github.com/velkin-test/loopy/releases/download/v1/a.zip", v4, refused + v4},
        {"https://github.com/velkin-test/loopy/releases/download/v1/a.zip", "http://127.0.0.1" + port + "/dl/a.zip",
         plain + "http://127.0.0.1" + port + "/dl/a.zip"},
    };
    // Each written form must be recognized as 127.0.0.1. Over http, the error names v4 rather than
    // the form itself.
    for (const char* form : {"2130706433", "0177.0.0.1", "0x7f.1", "127.1", "0x7f000001", "127.0.0.1.",
                             "%31%32%37.0.0.1", "\xef\xbc\x91\xef\xbc\x92\xef\xbc\x97.0.0.1"}) {
        // An https address is named as written; an http one by the https form it was asked as.
        const std::string https = "https://" + std::string(form) + port + "/dl/a.zip";
        cases.push_back({"http://" + std::string(form) + port + "/dl/a.zip", "", refused + v4});
        cases.push_back({https, "", refused + https});
    }
    const fs::path vendor_folder = env.home / "Downloads/Velkin";
    // There are 6 fixed cases plus 8 forms times 2 schemes, for 22 cases. Each is tried with two
    // asset names, giving 44 refused installs in total.
    for (const auto& c : cases) {
        // Archives go to a workspace, installers to the vendor folder: both refused alike.
        for (const char* name : {"loopy-windows-x64.zip", "loopy-setup-windows-x64.exe"}) {
            SCOPED_TRACE(c.asset + " " + name);
            asset_url = c.asset;
            asset_name = name;
            hop = c.hop;
            auto r = call("install_plugin", json::Value{{"request", {{"pluginId", "loopy"}}}});
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.body, c.error);
        }
    }
    // No case ever reached the download body.
    EXPECT_EQ(downloads.load(), 0);
    EXPECT_TRUE(fs::is_empty(env.root / "tmp"));
    // The vendor folder may not exist at all. If it does, it must be empty.
    EXPECT_TRUE(!fs::exists(vendor_folder) || fs::is_empty(vendor_folder));
}

// The record and the reply name a vendor installer by its path: in a
// Downloads folder whose path is not UTF-8 it is refused before anything is
// downloaded, opened or recorded.
TEST_F(InstallE2eTest, AVendorInstallerPathThatIsNotUtf8IsRefusedBeforeTheDownload) {
    auto deb = entry("vendor-deb");
    deb.packages.push_back(package("deb", model::PackageFileType::Deb, model::PackageInstallType::External,
                                   "https://obsproject.com/files/pkg.deb"));
    catalog = {deb};
    std::atomic<int> asked{0};
    // Counts requests for the deb, which must stay at zero.
    srv.server().Get("/files/pkg.deb", [&](const httplib::Request&, httplib::Response& res) {
        ++asked;
        res.set_content("!<arch>", "application/octet-stream");
    });
    // The Downloads folder is taken from the XDG user-dirs file, and here its path contains bytes
    // that are not valid UTF-8. The literal is split so the hex escape ends before "chargements",
    // whose leading c would otherwise be read as another hex digit.
    write_file(config_home() / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/T\xE9l\xE9" "chargements\"\n");
    const std::string saved = read_file(env.state_file());

    auto r = call("install_plugin", json::Value{{"request", {{"pluginId", "vendor-deb"}}}});
    EXPECT_FALSE(r.ok);
    // The expected path is passed through escape_controls, just as the message names it.
    EXPECT_EQ(r.body, "Could not download the installer of Test vendor-deb to \"" +
                          text::escape_controls((env.home / "T\xE9l\xE9" "chargements/Velkin/pkg.deb").native()) +
                          "\": its path is not valid UTF-8, so Velkin's install record could not name it exactly. "
                          "Nothing was downloaded.");
    // The refusal happens before the download starts, before the opener is called, and before the
    // state file changes.
    EXPECT_EQ(asked.load(), 0);
    EXPECT_TRUE(opener->opened().empty());
    EXPECT_EQ(read_file(env.state_file()), saved);
}

TEST_F(InstallE2eTest, ReleaseInfoForTheCuratedEntries) {
    // With an empty catalog source, the lookups below reach the built-in entries by id.
    installs::set_catalog_source({});
    struct Case {
        std::string id, repo, asset;
    };
    // Each case gives a built-in entry id, its repository, and the asset name expected to be
    // selected from that repository's release.
    std::vector<Case> cases{
        {"move-transition", "exeldro/obs-move-transition", "move-transition-3.2.1-windows-programdata.zip"},
        {"advanced-scene-switcher", "WarmUpTill/SceneSwitcher", "advanced-scene-switcher-1.34.2-windows-x64-Installer.exe"},
        {"multiple-rtmp-output", "sorayuki/obs-multi-rtmp", "obs-multi-rtmp-0.7.3.0-windows-x64.zip"},
        {"tuna", "univrsal/tuna", "tuna-1.9.9-windows-x64.zip"},
        {"streamfx", "Xaymar/obs-StreamFX", "streamfx-windows-2019-0.10.1.0-gc8484f65.exe"},
    };
    // Builds one asset object under the release tag "t", with a fixed size of 5000000.
    auto asset = [](const std::string& repo, const std::string& name) {
        return json::Value{{"name", name},
                           {"browser_download_url", "https://github.com/" + repo + "/releases/download/t/" + name},
                           {"size", 5000000}};
    };
    for (const auto& c : cases) {
        // The release has no name and no published_at. So releaseName falls back to the tag "t"
        // and publishedAt comes back null.
        json::Value release{{"tag_name", "t"},
                            {"html_url", "https://github.com/" + c.repo + "/releases/tag/t"},
                            {"assets", json::Value::array({asset(c.repo, c.asset), asset(c.repo, "x-macos-universal.pkg"),
                                                           asset(c.repo, "x-x86_64-linux-gnu.deb")})}};
        serve("/repos/" + c.repo + "/releases/latest", release.dump(), "application/json");
    }
    for (const auto& c : cases) {
        auto info = call_json("get_github_release_info", {{"pluginId", c.id}});
        ASSERT_TRUE(info.is_object()) << c.id;
        EXPECT_EQ(info["repo"], c.repo);
        EXPECT_EQ(info["releaseName"], "t");
        EXPECT_TRUE(info["publishedAt"].is_null());
        EXPECT_EQ(info["selectedAsset"]["name"], c.asset) << info.dump();
        // The macOS pkg and the Linux deb are the two assets rejected in every case.
        EXPECT_EQ(info["rejectedAssets"].size(), 2u) << info.dump();
    }
    // The id differs only in case from a built-in one, and the lookup does not match it.
    auto missing = call("get_github_release_info", {{"pluginId", "Move-Transition"}});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.body, "The requested plugin is not part of the current catalog.");
}

}  // namespace
}  // namespace velkin::test_support

namespace velkin::test_support {
namespace {

// Covers routes that end without installing, plus one AppImage route that succeeds by opening the
// download folder.
TEST_F(InstallE2eTest, RoutesFallbacksAndCodedFailures) {
    auto gh = entry("gh");
    gh.githubRepo = "velkin-test/gh";
    // gh's only curated package has the install type Guide.
    gh.packages.push_back(package("cur", model::PackageFileType::Zip, model::PackageInstallType::Guide,
                                  "https://obsproject.com/files/guide"));
    auto src_only = entry("src-only");
    src_only.githubRepo = "velkin-test/src-only";
    auto guide = entry("guide");
    guide.guideOnly = true;
    // This entry is guide-only and has an empty homepage, which leaves it with no download URL at
    // all.
    guide.homepageUrl = "";
    auto app_image = entry("appimg");
    app_image.packages.push_back(package("ai", model::PackageFileType::Appimage, model::PackageInstallType::External,
                                         "https://obsproject.com/files/Tool.AppImage"));
    catalog = {gh, src_only, guide, app_image};
    // "gh" has no release (404): logged and left for its curated package.
    serve("/repos/velkin-test/src-only/releases/latest",
          R"({"tag_name":"v1","html_url":"https://github.com/velkin-test/src-only/releases/tag/v1","assets":[
             {"name":"src-only-source.zip","browser_download_url":"https://github.com/x/src.zip","size":90000},
             {"name":"notes.txt","browser_download_url":"https://github.com/x/notes.txt","size":90000}]})",
          "application/json");
    serve("/files/Tool.AppImage", "ELF");

    // With no release served for gh, the install falls back to its Guide package and answers
    // MANUAL_ONLY.
    auto r1 = install({{"pluginId", "gh"}});
    EXPECT_EQ(r1["code"], "MANUAL_ONLY");
    EXPECT_EQ(r1["message"], "Test gh currently requires the official upstream guide instead of an automatable package.");
    EXPECT_TRUE(events->payloads.empty());  // built directly, no event

    // An unknown packageId finds no curated package and is reported as UNSUPPORTED_OS.
    auto r2 = install({{"pluginId", "gh"}, {"packageId", "nope"}});
    EXPECT_EQ(r2["code"], "UNSUPPORTED_OS");
    EXPECT_EQ(r2["message"], "Test gh does not currently have a curated package for windows.");
    EXPECT_TRUE(events->payloads.empty());

    // Naming an asset forces the GitHub route, so the 404 release becomes a fetch failure with a
    // network-error message.
    auto r3 = install({{"pluginId", "gh"}, {"githubAssetName", "x.zip"}});
    EXPECT_EQ(r3["code"], "GITHUB_RELEASE_FETCH_FAILED");
    EXPECT_EQ(r3["message"].get<std::string>().rfind("Could not load GitHub release data for Test gh: Network error: ", 0), 0u);

    // The release holds only a source zip and a text file, so no Windows x64 asset qualifies.
    auto r4 = install({{"pluginId", "src-only"}});
    EXPECT_EQ(r4["code"], "UNSUPPORTED_OS");
    EXPECT_EQ(r4["message"], "No Windows x64 installable asset was found in the latest GitHub release. Only source code or "
                             "non-installable files were detected.");
    EXPECT_EQ(r4["githubReleaseUrl"], "https://github.com/velkin-test/src-only/releases/tag/v1");

    // Naming the source zip explicitly still cannot select it, so the answer is ASSET_NOT_FOUND
    // together with the release URL.
    auto r5 = install({{"pluginId", "src-only"}, {"githubAssetName", "src-only-source.zip"}});
    EXPECT_EQ(r5["code"], "ASSET_NOT_FOUND");
    EXPECT_EQ(r5["githubReleaseUrl"], "https://github.com/velkin-test/src-only/releases/tag/v1");

    // A guide-only entry without a homepage has nowhere to point the user.
    auto r6 = install({{"pluginId", "guide"}});
    EXPECT_EQ(r6["code"], "MANUAL_ONLY");
    EXPECT_EQ(r6["message"], "Test guide does not have an official download URL in the local catalog yet.");

    // The id is not in the catalog, yet the final event still carries the requested id.
    auto r7 = install({{"pluginId", "nowhere"}});
    EXPECT_EQ(r7["code"], "PLUGIN_NOT_FOUND");
    EXPECT_EQ(events->last()["pluginId"], "nowhere");

    // An AppImage is downloaded and succeeds. Unlike the deb, it is the vendor folder that gets
    // opened, not the file itself.
    auto r8 = install({{"pluginId", "appimg"}});
    EXPECT_TRUE(r8["success"].get<bool>()) << r8.dump();
    ASSERT_FALSE(opener->opened().empty());
    EXPECT_EQ(opener->opened().back(), (env.home / "Downloads/Velkin").string());
}

}  // namespace
}  // namespace velkin::test_support
