#pragma once
// The program's built-in configuration: identity, the one window, page
// security, build and packaging settings, the updater settings, the package
// details and the default window icon. Nothing here is read from outside the
// program; the shell builds the record once at start-up and only reads it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/assets.hpp"
#include "config/permissions.hpp"
#include "model/json.hpp"

namespace velkin::config {

inline constexpr std::string_view kProductName = "Velkin";
inline constexpr std::string_view kVersion = "1.1.5";
inline constexpr std::string_view kIdentifier = "com.velkin.desktop";

// The origin the window's page is served from (a scheme of our own).
inline constexpr std::string_view kAppScheme = "velkin";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppOrigin = "velkin://localhost";

struct WindowConfig {
    std::string label;
    std::string url;  // a page of the embedded assets
    std::string title;
    int width = 0, height = 0;
    int min_width = 0, min_height = 0;
    std::optional<int> max_width, max_height;
    std::optional<int> x, y;
    bool create_at_startup = true;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool maximized = false;
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool visible = true;
    bool decorations = true;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool drag_drop_enabled = true;  // dropped files go to the shell, never to the page
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool incognito = false;
    bool use_https_scheme = false;
    bool javascript_disabled = false;
    bool allow_link_preview = true;
    std::optional<bool> devtools;  // unset: on in debug builds only
};

struct SecurityConfig {
    std::optional<std::string> csp;      // none
    std::optional<std::string> dev_csp;  // none
    bool freeze_prototype = false;
    bool dangerous_disable_asset_csp_modification = false;
    bool asset_protocol_enabled = false;
    std::vector<std::string> asset_protocol_scope;  // empty
    bool isolation_pattern = false;                 // plain: no isolation page
};

struct BuildConfig {
    std::string dev_url = "http://localhost:5173/";
    std::string frontend_dist = "../dist";
};

struct BundleConfig {
    bool active = true;
    std::vector<std::string> icons;
    std::string windows_webview_install = "downloadBootstrapper";
    bool windows_webview_install_silent = true;
    bool windows_allow_downgrades = true;
};

struct ApplicationConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    bool with_global_api = false;  // window.__VELKIN__ is not put on the page
    bool macos_private_api = false;
    bool linux_app_id_from_identifier = false;
    BuildConfig build;
    BundleConfig bundle;
    json::Value plugins;  // {"updater": {...}}
};

struct PackageDetails {
    std::string name;
    std::string version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// 32 x 32 pixels, 8-bit RGBA, rows top to bottom.
inline constexpr int kIconSize = 32;
std::span<const std::uint8_t> default_window_icon();

// The updater's minisign public key as built in: base64 text followed by a
// carriage return and line feed. updater_public_key() is the trimmed text.
std::string_view updater_public_key_raw();
std::string_view updater_public_key();
// The update endpoint template: https://<placeholder host>/api/update/{{target}}/...
std::string_view updater_endpoint_template();
// The maker's web service (update metadata, updater endpoint, support requests).
inline constexpr std::string_view kServiceOrigin = "https://api.velkin.app";

struct GeneratedContext {
    ApplicationConfig config;
    PackageDetails package;
    std::span<const std::uint8_t> default_window_icon;  // points into read-only data
    const AssetTable* assets = nullptr;
    const CommandAccessTable* access = nullptr;

    const WindowConfig* window(std::string_view label) const;
};

// Builds the record from the compiled-in constants. Throws only if a
// constant fails to parse, which the shell treats as a fatal start-up error.
GeneratedContext build_generated_context(const AssetTable& assets = embedded_assets());

}  // namespace velkin::config
