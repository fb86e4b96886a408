# Included from the top CMakeLists.txt, ahead of src/: builds the front end
# in ui/ and packs its output into a target of its own, velkin_page_assets,
# which only the programs serving the page (the window, velkin-devserver) and
# the tests link. Ahead, because Ninja (1.11) starts the steps that are ready
# in the order they are written: written before the core library's, the
# packer and the page's build (npm ci and Vite, the longest step) start at
# once instead of after the core's compiles.

# The packer (tools/assetgen), kept at build/tools/ with the other tools.
pkg_check_modules(VELKIN_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(VELKIN_SODIUM REQUIRED IMPORTED_TARGET libsodium)
add_executable(velkin-assetgen ${PROJECT_SOURCE_DIR}/tools/assetgen/main.cpp)
target_link_libraries(velkin-assetgen PRIVATE PkgConfig::VELKIN_BROTLIENC PkgConfig::VELKIN_SODIUM)
set_target_properties(velkin-assetgen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(VELKIN_UI_DIR ${PROJECT_SOURCE_DIR}/ui)
set(VELKIN_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
set(VELKIN_ASSETS_CPP ${CMAKE_BINARY_DIR}/src/generated/embedded_assets.cpp)

# The front end's sources: everything in ui/ except installed packages, build
# output and test suites, so only a real change rebuilds it.
set(VELKIN_UI_INPUTS)
file(GLOB VELKIN_UI_TOP LIST_DIRECTORIES true CONFIGURE_DEPENDS ${VELKIN_UI_DIR}/*)
foreach(entry IN LISTS VELKIN_UI_TOP)
  get_filename_component(name ${entry} NAME)
  if(name MATCHES "^(node_modules|dist|tests|e2e|injected|coverage|test-results)$" OR name MATCHES "^\\.")
    continue()
  endif()
  if(IS_DIRECTORY ${entry})
    file(GLOB_RECURSE sub CONFIGURE_DEPENDS ${entry}/*)
    list(APPEND VELKIN_UI_INPUTS ${sub})
  elseif(NOT name MATCHES "\\.timestamp-")
    list(APPEND VELKIN_UI_INPUTS ${entry})
  endif()
endforeach()

add_custom_command(
  OUTPUT ${VELKIN_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -DUI_DIR=${VELKIN_UI_DIR} -DOUT_DIR=${VELKIN_UI_DIST}
          -P ${PROJECT_SOURCE_DIR}/src/config/build_ui.cmake
  COMMAND velkin-assetgen ${VELKIN_UI_DIST} ${VELKIN_ASSETS_CPP}
  DEPENDS ${VELKIN_UI_INPUTS} ${PROJECT_SOURCE_DIR}/src/config/build_ui.cmake velkin-assetgen
  COMMENT "Building the front end and packing it into the program"
  VERBATIM USES_TERMINAL)
# Only the headers of src/: linking the core here would hold the page's
# build back until the core library is archived.
add_library(velkin_page_assets_archive STATIC ${VELKIN_ASSETS_CPP})
target_include_directories(velkin_page_assets_archive PRIVATE ${PROJECT_SOURCE_DIR}/src)
# Users link the archive as a file, not as a target: Ninja lets no compile of
# a target begin before the generated sources of the targets it links exist,
# so linking the archive target would hold every compile of its users back
# until npm ci and Vite are done. As a file it is only an input of their link
# step. (The build is always Ninja: scripts/deps.sh.)
add_library(velkin_page_assets INTERFACE)
target_link_libraries(velkin_page_assets INTERFACE $<TARGET_FILE:velkin_page_assets_archive>)
