#!/usr/bin/env bash
# Installs what the build, the application and the tests need and is missing:
# Debian packages first, then the front end's npm packages from its lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache clang-format clang-tidy
  clang libclang-rt-14-dev lld
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth x11-utils libxtst-dev dbus dbus-x11
  nlohmann-json3-dev libspdlog-dev libfmt-dev libboost-dev libboost-system-dev
  libfftw3-dev libcurl4-openssl-dev libssl-dev libarchive-dev libbrotli-dev brotli libudev-dev
  libpulse-dev pulseaudio pulseaudio-utils libhidapi-dev libsecret-1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-numpy python3-scipy python3-dbusmock lrzsz socat gnome-keyring qpdf poppler-utils
  chromium chromium-driver
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js and npm: the machine's own when present, else Debian's.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing Debian packages: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Front-end packages: reinstall only when the lock file changed since the last install.
stamp=frontend/node_modules/.zuno-lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s frontend/package-lock.json "$stamp"; then
  echo "Installing front-end packages (npm ci)"
  (cd frontend && npm ci --no-audit --no-fund)
  cp frontend/package-lock.json "$stamp"
fi
