/*
 * Builds the program's fixed configuration record and the pixels of its default window icon. A
 * constexpr drawing routine computes the icon into a 32 x 32 RGBA array. The updater key and
 * endpoint are string constants whose lengths are checked at build time. build_generated_context
 * assembles the window, build, bundle, updater and package details from these constants, and
 * throws std::runtime_error if the dev address or the version format check fails.
 */
#include "config/app_config.hpp"

#include <stdexcept>

namespace velkin::config {
namespace {

// ---- default window icon ----------------------------------------------------
// Drawn at compile time so the pixels sit in read-only data: a violet
// rounded square with a white "V", 4 x 4 samples per pixel for smooth edges.

using IconPixels = std::array<std::uint8_t, kIconSize * kIconSize * 4>;

// Squared distance, scaled by 16 per axis, from a sample to the segment a-b.
constexpr bool near_segment(long px, long py, long ax, long ay, long bx, long by, long width2) {
    // Tests whether a sample lies within sqrt(width2) of segment a-b. t_num / len2 is clamped to
    // [0, 1], so points beyond either end measure to that end, which gives round caps. The offset
    // is kept multiplied by len2 to avoid division, which is why the bound is width2 * len2 *
    // len2. A sample exactly at a gives cx = cy = 0 and passes.
    long dx = bx - ax, dy = by - ay;
    long len2 = dx * dx + dy * dy;
    long t_num = (px - ax) * dx + (py - ay) * dy;
    if (t_num < 0) t_num = 0;
    if (t_num > len2) t_num = len2;
    // Closest point = a + (b - a) * t_num / len2, compared without division.
    long cx = ax * len2 + dx * t_num - px * len2;
    long cy = ay * len2 + dy * t_num - py * len2;
    return cx * cx + cy * cy <= width2 * len2 * len2;
}

constexpr bool in_rounded_square(long px, long py) {
    // Coordinates in 1/16 pixel; square 1..31 with corner radius 7.
    constexpr long lo = 16, hi = 31 * 16, r = 7 * 16;
    // The sample is clamped into the inner square 128..384 and must lie within r of that clamped
    // point, which rounds the corners. For example, sample (18, 18) is in the bounding box but
    // clamps to (128, 128): 110² + 110² = 24200 exceeds 112² = 12544, so it is outside.
    if (px < lo || px > hi || py < lo || py > hi) return false;
    long cx = px < lo + r ? lo + r : (px > hi - r ? hi - r : px);
    long cy = py < lo + r ? lo + r : (py > hi - r ? hi - r : py);
    long dx = px - cx, dy = py - cy;
    return dx * dx + dy * dy <= r * r;
}

constexpr IconPixels draw_icon() {
    IconPixels px{};
    constexpr long half_width = 26;  // 1.6 px in 1/16 units
    // Each pixel takes a 4 x 4 grid of samples at offsets of 2, 6, 10 and 14 sixteenths. inside
    // counts the samples in the rounded square; mark counts those that also fall on either stroke
    // of the V, whose strokes meet at pixel (16, 24).
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            int inside = 0, mark = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    long qx = x * 16 + sx * 4 + 2, qy = y * 16 + sy * 4 + 2;
                    if (!in_rounded_square(qx, qy)) continue;
                    ++inside;
                    bool v = near_segment(qx, qy, 9 * 16, 9 * 16, 16 * 16, 24 * 16, half_width * half_width) ||
                             near_segment(qx, qy, 23 * 16, 9 * 16, 16 * 16, 24 * 16, half_width * half_width);
                    if (v) ++mark;
                }
            }
            // Background: a vertical blend from #8B5CF6 to #5B21B6.
            long r = 0x8B + (0x5B - 0x8B) * y / (kIconSize - 1);
            long g = 0x5C + (0x21 - 0x5C) * y / (kIconSize - 1);
            long b = 0xF6 + (0xB6 - 0xF6) * y / (kIconSize - 1);
            // Samples on the V pull the pixel toward white in proportion. With inside = 16 and
            // mark = 8, each channel lands halfway between the blend and 0xFF. A pixel with no
            // inside samples keeps the blend colour but gets alpha 0.
            if (inside > 0) {
                r = (r * (inside - mark) + 0xFF * mark) / inside;
                g = (g * (inside - mark) + 0xFF * mark) / inside;
                b = (b * (inside - mark) + 0xFF * mark) / inside;
            }
            std::size_t at = static_cast<std::size_t>((y * kIconSize + x) * 4);
            px[at] = static_cast<std::uint8_t>(r);
            px[at + 1] = static_cast<std::uint8_t>(g);
            px[at + 2] = static_cast<std::uint8_t>(b);
            // Alpha is the covered share of the 16 samples: 16 samples give 255 and 8 give 127.
            px[at + 3] = static_cast<std::uint8_t>(inside * 255 / 16);
        }
    }
    return px;
}

constexpr IconPixels kIconPixels = draw_icon();
static_assert(kIconPixels.size() == 4096);

// ---- updater ------------------------------------------------------------------

// The public half of this program's update-signing key (a minisign public
// key file, base64), as stored: with a trailing CR LF.
constexpr std::string_view kUpdaterPublicKeyRaw =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDlEOEVBQjM3RDQwOEU0MzkKUldRNTVBalVONnVPblp5QnZFV1NC"
    "c0RCdmdhamFSSVdWb25nZm9nV3o0ODNXRnFZUFRnNzFDa0wK\r\n";
// Any edit to the literal fails the build unless this count is changed with it.
static_assert(kUpdaterPublicKeyRaw.size() == 154);

// A host under the reserved ".invalid" name: never contacted, since the
// update commands set their own endpoint before each use.
constexpr std::string_view kUpdaterEndpoint =
    "https://updates.invalid/api/update/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}";
static_assert(kUpdaterEndpoint.size() == 90);

// Accepts exactly three dot-separated runs of digits, with no leading zero except a lone 0.
// "1.1.5" passes; "1.2", "01.2.3", "1.2." and the empty string fail, the last two because an empty
// run is found.
bool is_semver_core(std::string_view v) {
    int parts = 0;
    std::size_t i = 0;
    while (i <= v.size()) {
        std::size_t j = i;
        while (j < v.size() && v[j] >= '0' && v[j] <= '9') ++j;
        if (j == i || (j - i > 1 && v[i] == '0')) return false;
        ++parts;
        if (j == v.size()) break;
        if (v[j] != '.') return false;
        i = j + 1;
    }
    return parts == 3;
}

// Sets every window field explicitly, several to the same value as the struct default. The window
// opens at 1440 x 960 and cannot be shrunk below 1180 x 760.
WindowConfig main_window() {
    WindowConfig w;
    w.label = "main";
    w.url = "index.html";
    w.title = "Velkin";
    w.width = 1440;
    w.height = 960;
    w.min_width = 1180;
    w.min_height = 760;
    w.create_at_startup = true;
    w.center = false;
    w.resizable = true;
    w.maximizable = true;
    w.minimizable = true;
    w.closable = true;
    w.maximized = false;
    w.fullscreen = false;
    w.focus = true;
    w.focusable = true;
    w.visible = true;
    w.decorations = true;
    w.transparent = false;
    w.shadow = true;
    w.always_on_top = false;
    w.always_on_bottom = false;
    w.visible_on_all_workspaces = false;
    w.content_protected = false;
    w.skip_taskbar = false;
    w.drag_drop_enabled = true;
    w.zoom_hotkeys_enabled = false;
    w.browser_extensions_enabled = false;
    w.incognito = false;
    w.use_https_scheme = false;
    w.javascript_disabled = false;
    w.allow_link_preview = true;
    // --app-bg of ui/theme/index.css, dark and light.
    w.background = ThemeBackground{.dark = {0x0f, 0x11, 0x15}, .light = {0xf3, 0xf4, 0xf6}};
    return w;
}

}  // namespace

std::span<const std::uint8_t> default_window_icon() { return kIconPixels; }

std::string_view updater_public_key_raw() { return kUpdaterPublicKeyRaw; }

std::string_view updater_public_key() {
    // Returns a view into the constant itself. Trailing CR, LF, space and tab and leading space
    // and tab are dropped, so the 154-character raw text yields 152 characters.
    std::string_view key = kUpdaterPublicKeyRaw;
    while (!key.empty() && (key.back() == '\r' || key.back() == '\n' || key.back() == ' ' || key.back() == '\t'))
        key.remove_suffix(1);
    while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.remove_prefix(1);
    return key;
}

std::string_view updater_endpoint_template() { return kUpdaterEndpoint; }

const WindowConfig* GeneratedContext::window(std::string_view label) const {
    // Searches the windows by label and returns a pointer into config.windows, or null when no
    // window has that label. In the context built below, only "main" matches.
    for (const auto& w : config.windows)
        if (w.label == label) return &w;
    return nullptr;
}

GeneratedContext build_generated_context(const AssetTable& assets) {
    GeneratedContext ctx;
    ApplicationConfig& c = ctx.config;
    c.product_name = std::string(kProductName);
    c.version = std::string(kVersion);
    c.identifier = std::string(kIdentifier);
    c.windows.push_back(main_window());

    c.build.dev_url = "http://localhost:5173/";
    c.build.frontend_dist = "../dist";
    if (!c.build.dev_url.starts_with("http://")) throw std::runtime_error("invalid development server address");

    c.bundle.active = true;
    c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};

    json::Value updater = json::Value::object();
    updater["endpoints"] = json::Value::array({std::string(kUpdaterEndpoint)});
    updater["pubkey"] = std::string(updater_public_key());
    updater["windows"] = json::Value{{"installMode", "passive"}};
    c.plugins = json::Value::object();
    c.plugins["updater"] = std::move(updater);

    if (!is_semver_core(kVersion)) throw std::runtime_error("invalid package version " + std::string(kVersion));
    ctx.package.name = std::string(kProductName);
    ctx.package.version = std::string(kVersion);
    ctx.package.authors = "Velkin contributors";
    ctx.package.description = std::string(kProductName) + ", a third-party desktop app built with GTK and WebKitGTK";
    ctx.package.package_name = "app";

    // Only the table's address is kept, so the table passed in must outlive the returned context.
    ctx.assets = &assets;
    ctx.access = &command_access_table();
    ctx.default_window_icon = default_window_icon();
    return ctx;
}

}  // namespace velkin::config
