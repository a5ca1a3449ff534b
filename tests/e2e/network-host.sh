#!/bin/sh
# Runs the host program against an application server daemon on a loopback
# port, serving a fresh demo installation:
#   network-host.sh BIN_DIR SOURCE_DIR server|config [host arguments...]
# "server" names the daemon with --server and talks to it without TLS, as
# the loopback address allows; "config" names it in the client configuration
# (the networked workstation's StewardC.ini) and goes the shipped way: the
# daemon makes its certificate at its first start and the workstation trusts
# a copy of it. The workstation has no embedded databases, so everything it
# shows came over the socket.
set -eu
bin=$1
src=$2
mode=$3
shift 3
tmp=$(mktemp -d)
daemon=
cleanup() {
  [ -n "$daemon" ] && kill "$daemon" 2>/dev/null && wait "$daemon" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
"$bin/tessaro-appserver" --init-db "$tmp/server" --candidates 30 >/dev/null
printf '[Server]\nAddress=127.0.0.2\nPort=0\nLogFile=%s/appserver.log\n' "$tmp" > "$tmp/appserver.conf"
if [ "$mode" = config ]; then
  printf 'Certificate=appserver.crt\nPrivateKey=appserver.key\nCreateCertificate=true\n' >> "$tmp/appserver.conf"
fi
printf '[Storage]\nDriver=sqlite\nFolder=%s/server\n' "$tmp" >> "$tmp/appserver.conf"
"$bin/tessaro-appserver" --config "$tmp/appserver.conf" &
daemon=$!
port=
for _ in $(seq 200); do
  port=$(sed -n 's/.*listening on .* port \([0-9]*\).*/\1/p' "$tmp/appserver.log" 2>/dev/null | tail -1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "network-host.sh: the daemon did not start" >&2; exit 1; }

mkdir -p "$tmp/client" "$tmp/nothing"
cp -r "$src/data/client/." "$tmp/client/"
printf '[General]\nClientPath=%s/\nServerPath=%s/\n' "$tmp/client" "$tmp/nothing" > "$tmp/Steward.conf"
if [ "$mode" = config ]; then
  grep -q "listening on .* with TLS" "$tmp/appserver.log" || { echo "network-host.sh: the daemon runs without TLS" >&2; exit 1; }
  cp "$tmp/appserver.crt" "$tmp/client/"
  sed -e "s/^ComputerName=.*/ComputerName=127.0.0.2/" -e "s/^ServerPort=.*/ServerPort=$port/" \
    "$src/data/client-network/StewardC.ini" > "$tmp/client/StewardC.ini"
  set -- "$@"
else
  set -- --server "127.0.0.2:$port" "$@"
fi
ORV_REGISTRY="$tmp/Steward.conf" "$bin/helmworkcenter" "$@"
grep -q "logged in as user" "$tmp/appserver.log" || { echo "network-host.sh: nobody logged in" >&2; exit 1; }
kill -TERM "$daemon"
wait "$daemon"
daemon=
