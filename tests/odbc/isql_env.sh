# isql_env.sh - sourced by the isql scripts after they have set driver,
# server and isql: a temporary folder of the test's own (removed on exit),
# a qvserver in it on a free loopback port with a fresh database, the account
# test:secret and its log in server.log, and the files that make the server
# the data source QVTEST: the driver registered in an odbcinst.ini and the
# data source in an odbc.ini of the folder (ODBCSYSINI and ODBCINI point
# there, so the machine's own files are never read or written), and the
# data source's section in the folder's qvconfig.ini (TAVRUNE).
dir=$(mktemp -d /tmp/qvodbc-XXXXXX)
pid=
cleanup() {
    if [[ -n $pid ]]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT

# The server prints "listening on ADDR:PORT" once it listens on a free port.
mkfifo "$dir/ready"
"$server" --listen 127.0.0.1:0 --database "$dir/test.db" --user test:secret \
    --log "$dir/server.log" >"$dir/ready" &
pid=$!
read -r line <"$dir/ready"
port=${line##*:}
[[ $line == "listening on "* && -n $port ]] || { echo "qvserver did not start: $line"; exit 1; }

cat >"$dir/odbcinst.ini" <<INI
[Tavrune]
Description = Tavrune ODBC driver
Driver = $driver
INI
cat >"$dir/odbc.ini" <<INI
[QVTEST]
Description = qvserver of this test
Driver = Tavrune
INI
cat >"$dir/qvconfig.ini" <<INI
[QVTEST]
DB_SVADR = 127.0.0.1
DB_PTNUM = $port
INI
export ODBCSYSINI=$dir ODBCINI=$dir/odbc.ini TAVRUNE=$dir
