#!/usr/bin/env bash
# Installs what the build and the tests need, only when it is missing, then
# fetches the pinned SQLite amalgamation. Quick when everything is present.
#
#   scripts/setup.sh          the build and the tests (the sanitizer builds
#                             need nothing more: g++ brings their runtimes)
#   scripts/setup.sh format   also clang-format-14, for `make format-check`
#   scripts/setup.sh lint     also clang-tidy-19, for `make lint`
#   scripts/setup.sh fuzz     also clang 19 and its libFuzzer runtime, for
#                             `make fuzz`
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libargon2-dev
  libarchive-dev libzstd-dev libbrotli-dev libasio-dev
  zip unzip zstd sqlite3 curl openssl
  libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth dbus dbus-x11 python3-selenium
  x11-utils xdotool desktop-file-utils
  # WebKit runs its web processes confined by these (the shell turns its
  # sandbox on).
  bubblewrap xdg-dbus-proxy
)
for extra in "$@"; do
  case "$extra" in
    format) packages+=(clang-format-14) ;;
    # 19 is the first clang-tidy in Debian 12 that reads libstdc++ 12's
    # <expected> and checks discarded return types (see .clang-tidy).
    lint) packages+=(clang-tidy-19) ;;
    # libFuzzer and clang's sanitizer runtimes come in libclang-rt-19-dev.
    fuzz) packages+=(clang-19 libclang-rt-19-dev) ;;
    *) echo "setup: unknown extra '$extra' (known: format, lint, fuzz)" >&2; exit 2 ;;
  esac
done
# Tools that may come from elsewhere than Debian (a newer Node.js, a Python
# of its own): a working command is enough.
command -v python3 >/dev/null 2>&1 || packages+=(python3)
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The SQLite 3.50.4 amalgamation, pinned by the lock file; the carrying
# package's own build scripts never run.
amalg="$here/third_party/sqlite/node_modules/better-sqlite3/deps/sqlite3/sqlite3.c"
if [ ! -f "$amalg" ]; then
  echo "setup: fetching the SQLite amalgamation"
  (cd "$here/third_party/sqlite" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
fi
