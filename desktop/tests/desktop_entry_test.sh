#!/usr/bin/env bash
# The desktop entry and its icons as scripts/install-desktop-entry puts them
# in a data folder of the test's own: the entry names the icon and the built
# program (quoted, even with a space in its path), and every size of the
# icon is a PNG of that size.
set -euo pipefail
root=${1:?root}
build=${2:?build}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
# A build folder reached through a path with a space in it.
mkdir -p "$data/a b"
ln -s "$build" "$data/a b/build"
"$root/scripts/install-desktop-entry" "$data/a b/build" "$data/share"
entry="$data/share/applications/app.zev.desktop.desktop"
fail() { echo "desktop entry: $*" >&2; exit 1; }
grep -qx 'Icon=app.zev.desktop' "$entry" || fail "no Icon line"
grep -qx 'StartupWMClass=app.zev.desktop' "$entry" || fail "no StartupWMClass line"
grep -qxF "Exec=\"$data/a b/build/desktop/zev-desktop\"" "$entry" || fail "Exec: $(grep ^Exec= "$entry")"
for size in 16 24 32 48 64 128 256 512; do
  png="$data/share/icons/hicolor/${size}x${size}/apps/app.zev.desktop.png"
  [[ -s $png ]] || fail "no ${size}px icon"
  [[ $(head -c 8 "$png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] || fail "${size}px icon is not a PNG"
  # Width and height: big-endian at bytes 16 and 20.
  w=$(od -An -tu1 -j16 -N4 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
  h=$(od -An -tu1 -j20 -N4 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
  [[ $w == "$size" && $h == "$size" ]] || fail "${size}px icon is ${w}x${h}"
done
[[ -s "$data/share/icons/hicolor/scalable/apps/app.zev.desktop.svg" ]] || fail "no scalable icon"
echo "desktop entry: ok"
