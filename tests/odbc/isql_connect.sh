#!/usr/bin/env bash
# isql_connect.sh DRIVER QVSERVER ISQL - unixODBC's isql connects to a qvserver
# of this test's own through the driver and quits cleanly.
#
# The server, the folder and the data source QVTEST come from isql_env.sh.
set -euo pipefail
driver=$1
server=$2
isql=$3

source "$(dirname "$0")/isql_env.sh"

status=0
out=$("$isql" -b -v QVTEST test secret </dev/null 2>&1) || status=$?
if [[ $status -ne 0 || $out == *ERROR* ]]; then
    echo "isql failed (exit $status):"
    echo "$out"
    exit 1
fi
# The session was opened and ended: a login and a logout reached the server.
grep -q "login accepted" "$dir/server.log" || { echo "no login in the server log"; exit 1; }
grep -q "request 11 " "$dir/server.log" || { echo "no logout in the server log"; exit 1; }

# A wrong password is refused and isql says so.
status=0
out=$("$isql" -b -v QVTEST test wrong </dev/null 2>&1) || status=$?
if [[ $status -eq 0 || $out != *28000* ]]; then
    echo "a wrong password was not refused (exit $status):"
    echo "$out"
    exit 1
fi
# isql runs statements through the driver: a table is made, filled and read
# back, and the rows come out as isql prints them.
status=0
out=$(printf '%s\n' \
    "CREATE TABLE t (id INTEGER, name VARCHAR(10), price DECIMAL(8,2))" \
    "INSERT INTO t VALUES (1, 'one', 1.50)" \
    "INSERT INTO t VALUES (2, 'two', 22.25)" \
    "SELECT id, name, price FROM t ORDER BY id" |
    "$isql" -b -d'|' QVTEST test secret 2>&1) || status=$?
if [[ $status -ne 0 || $out == *ERROR* || $out != *"1|one"*"1.50"* || $out != *"2|two"*"22.25"* ]]; then
    echo "isql did not print the selected rows (exit $status):"
    echo "$out"
    exit 1
fi
echo "isql connected, ran a SELECT, printed its rows and quit cleanly"
