# cmake -DUI_DIR=... -DOUT_DIR=... -P build_ui.cmake
# Builds the front end into OUT_DIR. Without a front end (no package.json) a
# small placeholder page stands in, so the program still builds and starts.

if(NOT EXISTS "${UI_DIR}/package.json")
  file(REMOVE_RECURSE "${OUT_DIR}")
  file(MAKE_DIRECTORY "${OUT_DIR}")
  file(WRITE "${OUT_DIR}/index.html" [=[<!doctype html>
<html lang="en">
  <head>
    <meta charset="UTF-8" />
    <title>Velkin</title>
  </head>
  <body style="font-family: sans-serif; background: #111; color: #eee">
    <div id="root"><p>The Velkin front end was not built into this program.</p></div>
    <script>
      const bridge = window.__VELKIN_INTERNALS__;
      if (bridge) {
        bridge.invoke('bootstrap', {}).then(
          (v) => { document.getElementById('root').append('Native side answered: version ' + v.currentVersion); },
          (e) => { document.getElementById('root').append('Native side refused: ' + e); });
      }
    </script>
  </body>
</html>
]=])
  message(STATUS "ui/package.json not found: embedding a placeholder page")
  return()
endif()

find_program(NPM npm)
if(NOT NPM)
  message(FATAL_ERROR "npm is needed to build the front end in ${UI_DIR} (scripts/deps.sh installs it)")
endif()

if(NOT EXISTS "${UI_DIR}/node_modules")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
  endif()
endif()

# Into the build folder, so build folders never race over ui/dist.
execute_process(COMMAND "${NPM}" run build -- --outDir "${OUT_DIR}" --emptyOutDir
                WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the front-end build failed (npm run build in ${UI_DIR})")
endif()
