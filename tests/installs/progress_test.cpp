/*
 * Checks the install progress helpers and the OBS target check against the InstallTest fixture's
 * app and its recorded events. The terminal builders each emit one install-progress event and then
 * return a failed response. The reply and event serializers write every key, using null where a
 * value is absent. check_obs_install_target returns a variant, either an ObsInstallTarget or a
 * failure response. current_install_roots decides which folders count as install roots without
 * creating any of them.
 */
#include "installs/progress.hpp"

#include "installs/install_fixture.hpp"
#include "installs/apply/target_check.hpp"

namespace velkin::installs {
namespace {

using test_support::InstallTest;

class Progress : public InstallTest {};

TEST_F(Progress, TerminalBuildersSendTheirEventBeforeTheResult) {
    struct Case {
        std::string stage, event_message, code;
        // This is a plain function pointer, so each lambda below must be captureless and receives
        // the app as an argument instead of capturing it.
        model::InstallPluginResponse (*build)(AppContext&);
    };
    const std::vector<Case> cases{
        {"error", "Installation failed", "BACKUP_FAILED",
         [](AppContext& a) { return build_failure_result("p", "BACKUP_FAILED", "it broke", a); }},
        {"review", "Review required", "REVIEW_REQUIRED",
         [](AppContext& a) {
             model::InstallReviewPlan plan;
             plan.summary = "s";
             return build_review_result("p", "it broke", plan, a);
         }},
        {"canceled", "Download canceled", "CANCELED",
         [](AppContext& a) { return finish_canceled_install("p", "it broke", a); }},
    };
    for (const auto& c : cases) {
        // Only payloads is cleared, so the size check counts just this builder's events; names
        // keeps growing, but back() still reads the latest one.
        events->payloads.clear();
        auto r = c.build(app);
        ASSERT_EQ(events->payloads.size(), 1u) << c.stage;
        EXPECT_EQ(events->names.back(), "install-progress");
        const auto& e = events->last();
        EXPECT_EQ(e["stage"], c.stage);
        // A terminal event reports 100 whatever its stage, so failure, review and cancel all read
        // as finished.
        EXPECT_EQ(e["progress"], 100);
        EXPECT_EQ(e["terminal"], true);
        EXPECT_EQ(e["message"], c.event_message);
        EXPECT_EQ(e["detail"], "it broke");
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.message, "it broke");
        // Only the review builder attaches a plan; the other two leave reviewPlan empty.
        EXPECT_EQ(r.reviewPlan.has_value(), c.stage == "review");
    }
}

TEST_F(Progress, EveryReplyKeyIsWrittenAndConflictsStayNull) {
    auto r = build_failure_result("p", "X", "m", app);
    auto j = json::Value::parse(model::to_compact(r));
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // Absent fields are still written: the 14 keys include conflicts and installedPlugin as null
    // rather than leaving them out.
    EXPECT_EQ(keys.size(), 14u);
    EXPECT_TRUE(j["conflicts"].is_null());
    EXPECT_TRUE(j["installedPlugin"].is_null());
    // rfind with position 0 matches only at the start, which pins success, code and message as the
    // first three keys in that order.
    EXPECT_EQ(model::to_compact(r).rfind("{\"success\":false,\"code\":\"X\",\"message\":\"m\",", 0), 0u);
}

TEST_F(Progress, EventWithoutDetailWritesNullAndFalse) {
    emit_install_progress(app, "p", "installing", 72, "Installing X", std::nullopt);
    auto raw = model::to_compact(model::InstallProgressPayload{"p", "installing", 72, "Installing X", {}, false});
    // The empty {} for detail serializes as an explicit null, matching what emit_install_progress
    // sends for std::nullopt.
    EXPECT_EQ(raw, R"({"pluginId":"p","stage":"installing","progress":72,"message":"Installing X","detail":null,"terminal":false})");
    EXPECT_TRUE(events->last()["detail"].is_null());
    EXPECT_EQ(events->last()["terminal"], false);
}

TEST_F(Progress, ReleaseDetailsKeepCodeAndMessage) {
    model::ReleaseAssetCandidate asset;
    asset.name = "a.zip";
    asset.reason = "best";
    // The asset's name and reason and the release URL are copied in, while code and message pass
    // through unchanged.
    auto r = attach_release_details(failed_result("UNSUPPORTED_OS", "m"), &asset, "https://x/r");
    EXPECT_EQ(r.code, "UNSUPPORTED_OS");
    EXPECT_EQ(r.message, "m");
    EXPECT_EQ(r.selectedAssetName, "a.zip");
    EXPECT_EQ(r.selectedAssetReason, "best");
    EXPECT_EQ(r.githubReleaseUrl, "https://x/r");
    // A null asset and no URL clear all three release fields that were set above.
    r = attach_release_details(r, nullptr, std::nullopt);
    EXPECT_FALSE(r.selectedAssetName || r.selectedAssetReason || r.githubReleaseUrl);
}

TEST_F(Progress, InspectionCancelIsACancellationError) {
    // The flag is shared and atomic, and each check reads its value at call time, so setting it
    // later turns the next check into an error.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    EXPECT_TRUE(check_inspection_canceled(flag).ok());
    flag->store(true);
    auto r = check_inspection_canceled(flag);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), AppError::Kind::Canceled);
    EXPECT_EQ(r.error().display(), "The install was canceled while inspecting the package.");
}

class TargetCheck : public InstallTest {};

TEST_F(TargetCheck, FailuresAreObsPathInvalidWithTheirMessage) {
    // Not configured.
    auto r = check_obs_install_target(app, "p");
    // Index 1 of the variant is the failure response and index 0 is the ObsInstallTarget, so
    // std::get<1> reads the failure.
    ASSERT_TRUE(std::holds_alternative<model::InstallPluginResponse>(r));
    EXPECT_EQ(std::get<1>(r).code, "OBS_PATH_INVALID");
    EXPECT_EQ(std::get<1>(r).message, std::string(kObsNotConfigured));
    // Even the failure path for an unconfigured OBS emits an error-stage progress event.
    EXPECT_EQ(events->last()["stage"], "error");

    // Deleted after setup.
    configure_obs();
    std::filesystem::remove_all(obs_root);
    r = check_obs_install_target(app, "p");
    ASSERT_TRUE(std::holds_alternative<model::InstallPluginResponse>(r));
    EXPECT_NE(std::get<1>(r).message.find("is not a valid OBS location"), std::string::npos);

    // A state file that cannot be read at all.
    std::filesystem::remove(env.state_file());
    // Putting a directory where the state file was makes the read fail with an I/O error, and that
    // error is still reported as OBS_PATH_INVALID.
    std::filesystem::create_directories(env.state_file());
    r = check_obs_install_target(app, "p");
    ASSERT_TRUE(std::holds_alternative<model::InstallPluginResponse>(r));
    EXPECT_EQ(std::get<1>(r).code, "OBS_PATH_INVALID");
    EXPECT_EQ(std::get<1>(r).message.rfind("I/O error: ", 0), 0u) << std::get<1>(r).message;
}

TEST_F(TargetCheck, ScopeMovesStandardPluginsOnlyForStandardLayouts) {
    configure_obs(false, "user");
    auto r = check_obs_install_target(app, "p");
    ASSERT_TRUE(std::holds_alternative<ObsInstallTarget>(r));
    EXPECT_EQ(std::get<0>(r).install_target, user_plugins());
    EXPECT_EQ(std::get<0>(r).install_target_label, "OBS user plugin folder");

    // With the scope still set to user, passing true switches the target to the portable plugin
    // folder and its label.
    configure_obs(true, "user");
    r = check_obs_install_target(app, "p");
    ASSERT_TRUE(std::holds_alternative<ObsInstallTarget>(r));
    EXPECT_EQ(std::get<0>(r).install_target, portable_plugins());
    EXPECT_EQ(std::get<0>(r).install_target_label, "Portable OBS plugin folder");
    // Successful target checks emit no progress events.
    EXPECT_TRUE(events->payloads.empty());
}

// The one set of folders installers place files in, found without making
// any of them; recovery acts only on a journal whose folder is among them.
TEST_F(TargetCheck, InstallRootsAreTheFoldersInstallersUse) {
    configure_obs(true, "user");
    auto roots = current_install_roots(app, load_state().settings);
    ASSERT_TRUE(roots.obs.ok());
    const auto tools = data_folder() / "managed-tools";
    // includes matches a root exactly. A trailing slash still matches, but a parent (tools), a
    // child (obs-tool/bin), the OBS root and a relative path do not.
    const std::vector<std::pair<std::filesystem::path, bool>> cases{
        {portable_plugins(), true},
        {obs_root / "data/obs-studio/themes", true},
        {obs_root / "data/obs-studio/scripts", true},
        {tools / "obs-tool", true},
        {portable_plugins() / "", true},
        {tools, false},
        {tools / "obs-tool/bin", false},
        {user_plugins(), false},
        {obs_root, false},
        {"/", false},
        {"data/plugins", false},
    };
    for (const auto& [root, included] : cases) EXPECT_EQ(roots.includes(root), included) << root;
    // Computing the roots created neither the theme and script folders nor the tools folder.
    EXPECT_FALSE(std::filesystem::exists(obs_root / "data/obs-studio"));
    EXPECT_FALSE(std::filesystem::exists(tools));

    // A standard layout under the user scope: the user's folders.
    configure_obs(false, "user");
    std::filesystem::remove(obs_root / "portable_mode.txt");
    roots = current_install_roots(app, load_state().settings);
    EXPECT_TRUE(roots.includes(user_plugins()));
    EXPECT_TRUE(roots.includes(config_home() / "obs-studio/themes"));
    EXPECT_FALSE(roots.includes(portable_plugins()));

    // No valid OBS folder: only the tools' folders remain.
    std::filesystem::remove_all(obs_root);
    // With OBS gone, roots.obs holds an error, but the tool roots under the data folder stay
    // included.
    roots = current_install_roots(app, load_state().settings);
    EXPECT_FALSE(roots.obs.ok());
    EXPECT_FALSE(roots.includes(user_plugins()));
    EXPECT_TRUE(roots.includes(tools / "obs-tool"));
    EXPECT_TRUE(events->payloads.empty());
}

}  // namespace
}  // namespace velkin::installs
