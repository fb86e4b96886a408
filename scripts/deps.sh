#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
# Sourced by scripts/run and scripts/test.

VELKIN_APT_PACKAGES=(
  cmake ninja-build g++ pkg-config git ca-certificates
  nlohmann-json3-dev libcurl4-openssl-dev libcurl3-gnutls libzip-dev libarchive-dev liblzma-dev libsodium-dev
  libbrotli-dev libspdlog-dev libcpp-httplib-dev libidn2-dev zlib1g-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev libfontconfig-dev fonts-dejavu-core
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth chromium python3 x11-apps netpbm minisign dbus-daemon libglib2.0-bin
)

velkin_sudo() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

velkin_install_deps() {
  local missing=()
  local pkg
  for pkg in "${VELKIN_APT_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    missing+=(nodejs npm)
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing missing packages: ${missing[*]}"
    velkin_sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
    velkin_sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

velkin_build() {
  local root="$1" build="$2"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build"
}
