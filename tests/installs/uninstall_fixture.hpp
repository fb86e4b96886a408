#pragma once
// The uninstall tests' sandbox: records stored in the state file, and the
// command run with its "[uninstall] " lines kept.

#include <string>

#include "installs/install_fixture.hpp"

namespace velkin::test_support {

namespace fs = std::filesystem;

class Uninstall : public test_support::InstallTest {
protected:
    fs::path loc() const { return env.root / "obs/plugins"; }
    void store(const model::InstalledPluginRecord& r) {
        auto s = load_state();
        s.installedPlugins[r.pluginId] = r;
        save_state(s);
    }
    // Runs the command, keeping its standard-error lines.
    Reply run(const std::string& id) {
        testing::internal::CaptureStderr();
        Reply r = call("uninstall_plugin", {{"pluginId", id}});
        err = testing::internal::GetCapturedStderr();
        return r;
    }
    json::Value ok(const std::string& id) {
        Reply r = run(id);
        EXPECT_TRUE(r.ok) << r.body << "\n" << err;
        return r.ok ? json::Value::parse(r.body) : json::Value();
    }
    std::string err;
};

}  // namespace velkin::test_support
