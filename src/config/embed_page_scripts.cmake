# Writes OUT, a C++ source holding the scripts the window injects at document
# start (ui/injected/) as text. Run with -DOUT=... -DBRIDGE=... -DTHEME=...

function(read_script out_var path)
  file(READ ${path} text)
  string(FIND "${text}" ")VELKIN_JS\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${path} holds the raw-string delimiter )VELKIN_JS\"")
  endif()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

read_script(bridge ${BRIDGE})
read_script(theme ${THEME})

set(source "// Generated from ui/injected/ by src/config/embed_page_scripts.cmake.
#include \"config/page_scripts.hpp\"

namespace velkin::config {

std::string_view page_bridge_js() {
    return R\"VELKIN_JS(${bridge})VELKIN_JS\";
}

std::string_view stored_theme_js() {
    return R\"VELKIN_JS(${theme})VELKIN_JS\";
}

}  // namespace velkin::config
")

file(WRITE ${OUT} "${source}")
