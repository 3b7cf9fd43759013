#!/usr/bin/env bash
# isql_catalog.sh DRIVER QVSERVER ISQL - unixODBC's isql lists the tables
# (help, SQLTables) and the columns of a table (help TABLE, SQLColumns) of a
# qvserver of this test's own through the driver.
#
# The server, the folder and the data source QVTEST come from isql_env.sh.
set -euo pipefail
driver=$1
server=$2
isql=$3

source "$(dirname "$0")/isql_env.sh"

status=0
out=$(printf '%s\n' \
    "CREATE TABLE EMP (ID INTEGER PRIMARY KEY, NAME VARCHAR(20) NOT NULL, HIRED DATE)" \
    "help" "help EMP" |
    "$isql" -b -d'|' QVTEST test secret 2>&1) || status=$?
expected='|SYSTEM|SYSCOLUMN|SYSTEM TABLE|
|SYSTEM|SYSTABLE|SYSTEM TABLE|
|SYSTEM|SYSTYPEINFO|SYSTEM TABLE|
|test|EMP|TABLE|
|test|EMP|ID|4|INTEGER|10|4|0|10|0|||4|||1|NO
|test|EMP|NAME|12|VARCHAR|20|20|||0|||12||20|2|NO
|test|EMP|HIRED|9|DATE|11|6|0||1|||9|1||3|YES'
if [[ $status -ne 0 || $out != "$expected" ]]; then
    echo "isql's help and help EMP (exit $status):"
    echo "$out"
    echo "expected:"
    echo "$expected"
    exit 1
fi
