/*
 * Tests velkin-invoke's developer commands end to end. --extract unpacks a hand-built ZIP into a
 * folder, and --plan reads a folder and prints a JSON install plan. run_invoke reduces each child
 * run to its exit status and standard output, so the expectations compare pairs. The plan tests
 * check the detected layout and whether copy entries or a review list is proposed.
 */
#include <gtest/gtest.h>

#include "install_test_dir.hpp"
#include "model/json.hpp"
#include "fixtures/archive_builder.hpp"
#include "fixtures/invoke_run.hpp"

namespace velkin::installs {
namespace {

// The exit status and standard output.
std::pair<int, std::string> run_invoke(std::vector<std::string> args) {
    auto run = test_support::run_invoke(std::move(args));
    return {run.status, run.out};
}

TEST(InvokeDev, ExtractThenPlanAnArchiveByHand) {
    testing::TestDir dir;
    const auto zip = (dir.path() / "mt.zip").string();
    const auto out = (dir.path() / "out").string();
    testing::write_zip(zip, {{"move-transition/bin/64bit/move-transition.dll", "x"},
                             {"move-transition/data/locale/en-US.ini", "y"}});

    // A successful extraction exits 0 and prints nothing.
    EXPECT_EQ(run_invoke({"--extract", "zip", zip, out}), std::make_pair(0, std::string()));
    // A filled destination is refused rather than emptied.
    EXPECT_EQ(run_invoke({"--extract", "zip", zip, out}).first, 1);
    // The refused second run left the first extraction's files in place.
    EXPECT_TRUE(std::filesystem::exists(out + "/move-transition/bin/64bit/move-transition.dll"));
    // A fresh destination is used here, so this refusal comes from the archive kind and not from a
    // filled folder.
    EXPECT_EQ(run_invoke({"--extract", "tar.gz", zip, out + "2"}),
              std::make_pair(1, std::string("Only ZIP and tar.xz archives support one-click extraction in this MVP.\n")));

    auto [status, text] = run_invoke({"--plan", "move-transition", out});
    ASSERT_EQ(status, 0) << text;
    auto plan = json::Value::parse(text);
    EXPECT_EQ(plan["kind"], "layout");
    EXPECT_EQ(plan["layout"], "module-folder");
    EXPECT_EQ(plan["copyEntries"][0]["source"], "move-transition/bin");
    EXPECT_EQ(plan["copyEntries"][0]["destination"], "move-transition/bin");
}

TEST(InvokeDev, PlanShowsTheReviewWhenNoEntryPlacesTheModule) {
    testing::TestDir dir;
    const auto folder = dir.path() / "pkg";
    testing::write_bytes(folder / "aaa/bin/x.dll", "dll");
    testing::write_bytes(folder / "move-transition/data/x.ini", "ini");
    auto [status, text] = run_invoke({"--plan", "move-transition", folder.string()});
    ASSERT_EQ(status, 0) << text;
    auto plan = json::Value::parse(text);
    EXPECT_EQ(plan["layout"], "module-folder");
    // The DLL sits under aaa rather than the module folder, so no copy entry is proposed and the
    // DLL appears as a review item instead.
    EXPECT_FALSE(plan.contains("copyEntries"));
    EXPECT_EQ(plan["review"]["items"][0]["proposedDestination"], "OBS plugin bin/x.dll");
}

}  // namespace
}  // namespace velkin::installs
