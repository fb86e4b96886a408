// The built-in configuration the shell starts from.

#include <gtest/gtest.h>

#include <string>

#include "config/app_config.hpp"
#include "core/app.hpp"

using namespace velkin;
using namespace velkin::config;

namespace {

// Decodes standard base64 for the key checks below and stops at the first padding character. Any
// character outside the alphabet turns the whole result into the marker <invalid>.
std::string base64_decode(std::string_view in) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : in) {
        if (c == '=') break;
        auto v = alphabet.find(c);
        if (v == std::string::npos) return "<invalid>";
        // Each character adds 6 bits, and once 8 or more are held, the top 8 of them are emitted.
        // For "TQ==", T and Q give 12 bits, bits drops to 4, and buffer >> 4 is 0x4D, so the
        // output is "M".
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

}  // namespace

TEST(AppConfig, TheMainWindowHasItsSizesAndFrame) {
    // Builds the configuration the shell starts from: window list, package data, assets and access
    // table.
    auto ctx = build_generated_context();
    EXPECT_EQ(ctx.config.product_name, "Velkin");
    EXPECT_EQ(ctx.config.version, VELKIN_VERSION);
    EXPECT_EQ(ctx.config.identifier, "com.velkin.desktop");
    ASSERT_EQ(ctx.config.windows.size(), 1u);
    const WindowConfig* w = ctx.window("main");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->title, "Velkin");
    EXPECT_EQ(w->url, "index.html");
    EXPECT_EQ(w->width, 1440);
    EXPECT_EQ(w->height, 960);
    EXPECT_EQ(w->min_width, 1180);
    EXPECT_EQ(w->min_height, 760);
    EXPECT_FALSE(w->max_width || w->max_height || w->x || w->y);
    EXPECT_TRUE(w->resizable && w->maximizable && w->minimizable && w->closable && w->decorations && w->visible &&
                w->focus);
    EXPECT_FALSE(w->center || w->maximized || w->fullscreen || w->always_on_top || w->transparent);
    EXPECT_EQ(ctx.window("settings"), nullptr);

    EXPECT_FALSE(ctx.config.security.csp.has_value());
    EXPECT_FALSE(ctx.config.with_global_api);
    EXPECT_EQ(ctx.package.version, VELKIN_VERSION);
    EXPECT_EQ(ctx.package.name, "Velkin");
    EXPECT_NE(ctx.assets, nullptr);
    // The context must point at the very access table the permission checks use; this compares
    // addresses.
    EXPECT_EQ(ctx.access, &command_access_table());

    // The handle every command sees reports the same identity, so the page's
    // framework queries and the start-up snapshot agree with the configuration.
    AppInfo info;
    // A default-constructed AppInfo must report the same name, version and identifier as the built
    // configuration.
    EXPECT_EQ(info.name, ctx.config.product_name);
    EXPECT_EQ(info.version, ctx.package.version);
    EXPECT_EQ(info.identifier, ctx.config.identifier);
}

TEST(AppConfig, UpdaterSettingsCarryTheEndpointTemplateKeyAndInstallMode) {
    auto ctx = build_generated_context();
    const json::Value& updater = ctx.config.plugins.at("updater");
    ASSERT_EQ(updater.at("endpoints").size(), 1u);
    std::string endpoint = updater.at("endpoints")[0].get<std::string>();
    // Only the endpoint's length, scheme and path template are checked; the host is pinned by
    // length alone.
    EXPECT_EQ(endpoint.size(), 90u);
    EXPECT_TRUE(endpoint.starts_with("https://"));
    EXPECT_TRUE(endpoint.ends_with("/api/update/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}"));
    EXPECT_EQ(endpoint, updater_endpoint_template());
    EXPECT_EQ(updater.at("windows"), json::Value({{"installMode", "passive"}}));

    // The key as built in ends with CR LF; everyone gets it trimmed.
    EXPECT_EQ(updater_public_key_raw().size(), 154u);
    EXPECT_TRUE(updater_public_key_raw().ends_with("\r\n"));
    std::string key = updater.at("pubkey").get<std::string>();
    EXPECT_EQ(key.size(), 152u);
    EXPECT_EQ(key, updater_public_key());

    // A minisign public key file: comment line with the key id, then the key.
    std::string file = base64_decode(key);
    auto nl = file.find('\n');
    ASSERT_NE(nl, std::string::npos);
    std::string comment = file.substr(0, nl);
    std::string keyline = file.substr(nl + 1);
    EXPECT_EQ(comment.size(), 56u);
    EXPECT_TRUE(comment.starts_with("untrusted comment: minisign public key: "));
    ASSERT_FALSE(keyline.empty());
    EXPECT_EQ(keyline.back(), '\n');
    // The final LF is dropped before decoding. The 56-character key line then yields 56 / 4 * 3 =
    // 42 bytes, since it has no padding.
    keyline.pop_back();
    EXPECT_EQ(keyline.size(), 56u);
    std::string raw = base64_decode(keyline);
    ASSERT_EQ(raw.size(), 42u);
    EXPECT_EQ(raw.substr(0, 2), "Ed");
}

TEST(AppConfig, TheDefaultIconIs32By32Rgba) {
    auto icon = default_window_icon();
    ASSERT_EQ(icon.size(), 4096u);
    // Pixels are row-major at 4 bytes each, with alpha at offset 3. For (16, 16) that is (16 * 32
    // + 16) * 4 + 3 = 2115, inside the 4096 bytes of a 32 by 32 image.
    auto alpha = [&](int x, int y) { return icon[static_cast<std::size_t>((y * 32 + x) * 4 + 3)]; };
    EXPECT_EQ(alpha(0, 0), 0);     // rounded corner
    EXPECT_EQ(alpha(16, 16), 255);  // solid middle
    // Equal data pointers show that the context refers to the same bytes rather than a copy.
    EXPECT_EQ(build_generated_context().default_window_icon.data(), icon.data());  // not copied
}
