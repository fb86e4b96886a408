// The environment readers: what counts as unset for each, the one raw read
// that keeps an empty inherited value, and a setting's fallback.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fixtures/env_sandbox.hpp"
#include "platform/env.hpp"

namespace velkin::platform {
namespace {

constexpr const char* kName = "VELKIN_ENV_TEST_VALUE";

TEST(Env, EachReaderTellsUnsetEmptyAndBadValuesItsOwnWay) {
    using Opt = std::optional<std::string>;
    // One row per raw environment value, giving what each of the five readers must return for it;
    // nullopt means that reader treats the value as unset.
    struct Case {
        Opt value;
        Opt var, text, setting, inherited;
        bool flag;
    };
    const std::string not_utf8 = "ab\xff";
    // Reading down the columns: an empty value is unset for all but env_inherited; blanks pass
    // env_var and env_text but not env_setting, which trims; a byte that is not UTF-8 passes
    // env_var but not env_text; env_flag is false only when the value is unset, empty or "0".
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
        {"", std::nullopt, std::nullopt, std::nullopt, "", false},
        {"  ", "  ", "  ", std::nullopt, "  ", true},
        {" http://x/ ", " http://x/ ", " http://x/ ", "http://x/", " http://x/ ", true},
        {"0", "0", "0", "0", "0", false},
        {"1", "1", "1", "1", "1", true},
        {not_utf8, not_utf8, std::nullopt, std::nullopt, not_utf8, true},
    };
    test_support::EnvSandbox env;
    for (const auto& c : cases) {
        // The sandbox is shared by all rows, so each set overwrites the previous row's value, and
        // the first row removes it.
        env.set(kName, c.value);
        SCOPED_TRACE(c.value ? "\"" + *c.value + "\"" : "unset");
        EXPECT_EQ(env_var(kName), c.var);
        EXPECT_EQ(env_text(kName), c.text);
        EXPECT_EQ(env_setting(kName), c.setting);
        EXPECT_EQ(env_inherited(kName), c.inherited);
        EXPECT_EQ(env_flag(kName), c.flag);
    }
}

TEST(Env, ASettingFallsBackToItsBuiltInValueTrimmed) {
    test_support::EnvSandbox env;
    env.set(kName, " ");
    // A blank variable falls through to the built-in value, which is trimmed too; a built-in value
    // that trims to nothing yields nullopt.
    EXPECT_EQ(env_setting(kName, " https://api.example.test "), "https://api.example.test");
    EXPECT_EQ(env_setting(kName, "  "), std::nullopt);
    // A non-blank variable wins over the built-in value.
    env.set(kName, "http://127.0.0.1:9");
    EXPECT_EQ(env_setting(kName, "https://api.example.test"), "http://127.0.0.1:9");
}

}  // namespace
}  // namespace velkin::platform
