#!/bin/sh
# Runs the host program on a fresh embedded demo installation in a temporary
# folder: demo-host.sh BIN_DIR SOURCE_DIR [host arguments...]
# DEMO_UI_CODEPAGE (936, 950 or 437) sets the display code page.
set -eu
bin=$1
src=$2
shift 2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bin/tessaro-appserver" --init-db "$tmp/server" --candidates 30 >/dev/null
mkdir -p "$tmp/client"
cp -r "$src/data/client/." "$tmp/client/"
if [ -n "${DEMO_UI_CODEPAGE:-}" ]; then
  sed -i "s/^DBCodePage=936/DBCodePage=936\nUICodePage=$DEMO_UI_CODEPAGE/" "$tmp/client/StewardC.ini"
fi
printf '[General]\nClientPath=%s/\nServerPath=%s/\n' "$tmp/client" "$tmp/server" > "$tmp/Steward.conf"
ORV_REGISTRY="$tmp/Steward.conf" "$bin/helmworkcenter" "$@"
