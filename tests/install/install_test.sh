#!/usr/bin/env bash
# `cmake --install` of the build folder into a temporary prefix: the two
# programs, a valid desktop entry that starts the installed program, and the
# application icon at each size under the hicolor theme.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install_test: $*" >&2; exit 1; }
for program in quorvel quorvel-call; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
done
entry="$prefix/share/applications/com.pellimore.quorvel.desktop"
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
grep -qx 'Exec=quorvel' "$entry" || fail "the desktop entry does not start quorvel"
grep -qx 'Icon=com.pellimore.quorvel' "$entry" || fail "the desktop entry names another icon"
for size in 32 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/com.pellimore.quorvel.png"
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  # The PNG header's width and height (big-endian, bytes 16 to 23).
  dims="$(od -An -tu4 --endian=big -j16 -N8 "$icon" | tr -s ' ')"
  [ "$dims" = " $size $size" ] || fail "the ${size}x${size} icon is$dims"
done
echo "install_test: 1 passed, 0 failed"
