#!/bin/sh
# Runs the host program on a fresh embedded demo installation in a temporary
# folder: demo-host.sh BIN_DIR SOURCE_DIR [host arguments...]
set -eu
bin=$1
src=$2
shift 2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bin/tessaro-appserver" --init-db "$tmp/server" --candidates 30 >/dev/null
mkdir -p "$tmp/client"
cp -r "$src/data/client/." "$tmp/client/"
printf '[General]\nClientPath=%s/\nServerPath=%s/\n' "$tmp/client" "$tmp/server" > "$tmp/Steward.conf"
ORV_REGISTRY="$tmp/Steward.conf" "$bin/helmworkcenter" "$@"
