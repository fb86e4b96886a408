#pragma once
// The scripts the window injects at document start, built into the program
// from ui/injected/ as they are written there (the front end's type check
// reads them too).

#include <string_view>

namespace velkin::config {

// pageBridge.js: the declaration of `velkinPageBridge(options)`, which
// defines window.__VELKIN_INTERNALS__; the caller wraps it and calls it.
std::string_view page_bridge_js();

// storedTheme.js: paints window.__VELKIN_STORED_THEME__ on the document
// element as soon as that exists.
std::string_view stored_theme_js();

}  // namespace velkin::config
