# Sourced by scripts/run and scripts/test: installs the Debian packages the build and the tests
# need, only those that are missing.
KORVEL_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev
  nlohmann-json3-dev libsodium-dev libcurl4-openssl-dev libpng-dev zlib1g-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libdbusmenu-glib-dev libnotify-dev
  nodejs minisign openssl python3 python3-gi python3-dbus gir1.2-glib-2.0
  xvfb xauth dbus imagemagick xdotool openbox x11-utils
  appstream desktop-file-utils dpkg-dev lintian
  clang-16 libclang-rt-16-dev
)

korvel_install_deps() {
  local missing=()
  for p in "${KORVEL_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "==> all Debian packages present"
    return 0
  fi
  echo "==> installing Debian packages: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

korvel_install_npm() {
  if [ -f package-lock.json ]; then
    echo "==> npm ci"
    npm ci --no-audit --no-fund
  fi
}
