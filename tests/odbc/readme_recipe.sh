#!/usr/bin/env bash
# readme_recipe.sh README BUILD ISQL - follows the README's first-connection
# recipe literally and checks what it prints and the errors it quotes.
#
# The shell lines are the fenced blocks between "<!-- recipe -->" and
# "<!-- /recipe -->" in README.md, and what they print the blocks between
# "<!-- recipe output -->" and "<!-- /recipe output -->", in the same order.
# Only the recipe's three settings are replaced: QV_BUILD by BUILD (the folder
# that holds libqvodbc.so), QV_HOME by a temporary folder and QV_PORT by a
# free port; the port in the output is read back as the README's.  The
# blocks run in one shell, in an empty current folder with HOME in the
# temporary folder, so they register the driver and start qvserver exactly as
# the README says.  In that shell's environment the test then runs the
# example program once more against the same database, lets it take the user
# from DB_USRID, and makes each failure of the README's troubleshooting list
# happen, checking that the README quotes the message isql prints.
set -euo pipefail
readme=$1
build=$2
isql=$3

dir=$(mktemp -d /tmp/qvrecipe-XXXXXX)
trap 'rm -rf "$dir"' EXIT

fail() {
    echo "$*"
    exit 1
}

# Writes the lines of the fenced blocks between <!-- $1 --> and <!-- /$1 -->
# into $dir/$2.1, $dir/$2.2, ...; prints how many blocks there were.
extract() {
    awk -v start="<!-- $1 -->" -v stop="<!-- /$1 -->" -v out="$dir/$2" '
        $0 == start { inside = 1; fence = 0; n++; printf "" > (out "." n); next }
        $0 == stop { inside = 0; next }
        inside && /^```/ { fence = !fence; next }
        inside && fence { print > (out "." n) }
        END { print n + 0 }' "$readme"
}
blocks=$(extract recipe recipe)
outputs=$(extract "recipe output" output)
[[ $blocks -ge 1 && $blocks -eq $outputs ]] ||
    fail "README: $blocks recipe blocks but $outputs output blocks"

readme_port=$(sed -n 's/^QV_PORT=\([0-9][0-9]*\).*/\1/p' "$dir"/recipe.*)
[[ -n $readme_port ]] || fail "README: the recipe sets no QV_PORT"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
for setting in "QV_BUILD=$build" "QV_HOME=$dir/demo" "QV_PORT=$port"; do
    name=${setting%%=*}
    [[ $(cat "$dir"/recipe.* | grep -c "^$name=") -eq 1 ]] ||
        fail "README: the recipe does not set $name once"
    sed -i "s|^$name=.*|$setting|" "$dir"/recipe.*
done

# The README quotes $1, a message isql printed, as a code span.
quoted() {
    [[ -n $1 ]] || fail "isql printed no message where the README quotes one"
    grep -qF -- "\`$1\`" "$readme" || fail "README does not quote: $1"
}
# The first diagnostic line that isql ($@) prints, without the origin and
# details that follow the driver's message.
message() {
    "$@" </dev/null 2>&1 | grep -m1 '^\[' | sed -E 's/ \[[^]]*\],[-0-9,]*$//' || true
}

mkdir "$dir/cwd" "$dir/home"
(
    cd "$dir/cwd"
    PATH=$(dirname "$isql"):$PATH
    export HOME=$dir/home
    trap 'if [[ -n ${QV_PID:-} ]]; then kill "$QV_PID" 2>/dev/null; wait "$QV_PID" 2>/dev/null; fi' EXIT

    # The blocks, as an interactive shell runs them; each printed what the
    # README shows.  The example block runs twice against the same database.
    runBlock() {
        set +eu +o pipefail
        # shellcheck disable=SC1090
        source "$dir/recipe.$1" >"$dir/got.$1" 2>&1
        set -eu -o pipefail
        sed -i "s/127\.0\.0\.1:$port\b/127.0.0.1:$readme_port/g" "$dir/got.$1"
        diff -u "$dir/output.$1" "$dir/got.$1" || fail "recipe block $1 printed other lines than the README shows"
    }
    for ((qvBlock = 1; qvBlock <= blocks; qvBlock++)); do runBlock "$qvBlock"; done
    runBlock "$blocks"
    [[ -n ${QV_PID:-} && -f $ODBCSYSINI/odbcinst.ini && $ODBCINI == "$dir/demo/"* && $TAVRUNE == "$dir/demo" ]] ||
        fail "the recipe did not leave QV_PID, ODBCSYSINI, ODBCINI and TAVRUNE set"

    # The example program names the user it logged in as, also when the
    # section gave it.
    IFS=: read -r user password <"$QV_HOME/accounts"
    printf '[BYCONFIG]\nDB_PTNUM = %s\nDB_USRID = %s\nDB_PASWD = %s\n' "$port" "$user" "$password" \
        >>"$TAVRUNE/qvconfig.ini"
    out=$("$QV_BUILD/examples/qvdemo" BYCONFIG 2>&1) || fail "qvdemo with DB_USRID failed: $out"
    [[ ${out%%$'\n'*} == "connected to BYCONFIG as $user (Tavrune 3.5)" ]] || fail "qvdemo with DB_USRID: $out"

    # A statement with a parameter marker: 07002, which isql shows as 07001.
    out=$(echo "SELECT 6 * 7 WHERE 1 = ?" | "$isql" -b -v DEMO "$user" "$password" 2>&1)
    [[ $out == *"[07001][Tavrune] not enough parameters have been bound for execution"* ]] ||
        fail "a parameter marker: $out"

    # The troubleshooting list, one failure after the other.
    quoted "$(cd / && unset TAVRUNE && message "$isql" -b -v DEMO "$user" "$password")"
    wrong=nopass
    [[ $password != "$wrong" ]] || wrong=other
    quoted "$(message "$isql" -b -v DEMO "$user" "$wrong")"
    quoted "$(message "$isql" -b -v DEMO "$user" 123456789)"
    long=$(message "$isql" -b -v DEMO abcdefghi "$password")
    quoted "${long#*\[Tavrune\] }"
    mkdir "$dir/relative" "$dir/none"
    printf '[Tavrune]\nDriver = libqvodbc.so\n' >"$dir/relative/odbcinst.ini"
    cp "$ODBCINI" "$dir/relative/odbc.ini"
    quoted "$(ODBCSYSINI=$dir/relative ODBCINI=$dir/relative/odbc.ini message "$isql" -b -v DEMO "$user" "$password")"
    touch "$dir/none/odbcinst.ini" "$dir/none/odbc.ini"
    quoted "$(ODBCSYSINI=$dir/none ODBCINI=$dir/none/odbc.ini message "$isql" -b -v DEMO "$user" "$password")"
    kill "$QV_PID"
    wait "$QV_PID" || true
    QV_PID=
    quoted "$(message "$isql" -b -v DEMO "$user" "$password")"
)
echo "the README's recipe registered the driver, started qvserver and printed what the README shows"
