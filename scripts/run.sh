#!/usr/bin/env bash
# The main job: installs what is missing, builds the driver and qvserver,
# starts qvserver on loopback with the SQLite database build/demo/demo.db
# (created by the first run, kept for the next ones), and runs the example
# program against it through the driver's ODBC entry points.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh"

mkdir -p "$build/demo"
database=$build/demo/demo.db
work=$(mktemp -d)
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A fresh account for this run only: no built-in password.
password=$(head -c 4 /dev/urandom | od -An -tx1 | tr -d ' \n')  # passwords have at most 8 characters
(umask 077 && printf 'demo:%s\n' "$password" > "$work/accounts")

"$build/server/qvserver" --listen 127.0.0.1:0 --database "$database" \
  --accounts "$work/accounts" --log "$work/qvserver.log" > "$work/server.out" &
server_pid=$!
for _ in $(seq 100); do
  [[ -s "$work/server.out" ]] && break
  sleep 0.1
done
listen=$(head -n 1 "$work/server.out")
if [[ $listen != "listening on "* ]]; then
  echo "qvserver did not start" >&2
  exit 1
fi
port=${listen##*:}
echo "qvserver: $listen (database $database)"

cat > "$work/qvconfig.ini" <<INI
[DEMO]
DB_SVADR=127.0.0.1
DB_PTNUM=$port
INI
TAVRUNE="$work" "$build/examples/qvdemo" DEMO demo "$password"
