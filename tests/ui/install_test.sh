#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop takes from it: the icon at
# every size and scalable, a desktop entry that opens a log, and MIME definitions that tell GYM
# and VGM logs by their magic and their extensions.
# Usage: install_test.sh BUILD_DIR MIME_TYPE_CHECK
set -euo pipefail
build=$1 checker=$2

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null 2>&1
share=$prefix/share
failed=0
expect() {  # WHAT COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}

for size in 16 24 32 48 64 128 256; do
  icon=$share/icons/hicolor/${size}x${size}/apps/korvane.png
  expect "a $size px icon" test "$(identify -format %wx%h "$icon" 2>/dev/null)" = "${size}x${size}"
done
expect "a scalable icon" grep -q '<svg ' "$share/icons/hicolor/scalable/apps/korvane.svg"

entry=$share/applications/korvane.desktop
expect "desktop-file-validate accepts the desktop entry" desktop-file-validate "$entry"
expect "the entry opens one file" grep -qx 'Exec=korvane %f' "$entry"
for type in audio/x-gym audio/x-vgm audio/x-vgz; do
  expect "the entry lists $type" grep -q "^MimeType=.*$type;" "$entry"
done
expect "the entry names the icon" grep -qx 'Icon=korvane' "$entry"

# Installed straight into a prefix, the MIME database there is built from the definitions.
expect "the install builds the MIME database" test -f "$share/mime/mime.cache"
logs=$prefix/logs
mkdir "$logs"
printf '\x00\x01\x2a\x80' >"$logs/headerless.gym"  # no header: known by its extension
{ printf 'GYMX'; head -c 424 /dev/zero; } >"$logs/tagged-log"
{ printf 'Vgm '; head -c 60 /dev/zero; } >"$logs/vgm-log"
{ printf 'Vgm '; head -c 60 /dev/zero; } | gzip -c >"$logs/packed.vgz"
# Only the installed definitions and the system's own.
types=$(XDG_DATA_HOME="$prefix/none" XDG_DATA_DIRS="$share:/usr/share" "$checker" \
  "$logs/headerless.gym" "$logs/tagged-log" "$logs/vgm-log" "$logs/packed.vgz" | tr '\n' ' ')
expect "the logs' types (got: $types)" test "$types" = "audio/x-gym audio/x-gym audio/x-vgm audio/x-vgz "

exit "$failed"
