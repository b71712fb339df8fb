#!/bin/bash
# Self-test of the TDS test server through the real FreeTDS ODBC driver.
# Runs test_tsql.py and test_tdsproto.py (splitting, translation, wire details),
# starts the server on a free port, runs a table of cases through isql at TDS 7.1 and
# 7.4 (batch mode, -e = SQLExecDirect, without -e = SQLPrepare/SQLExecute, i.e. RPC),
# then odbc_probe.py for what isql cannot express (bound parameters, cancel,
# transactions). Exits non-zero when any case fails.
set -u

HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tds-selftest.XXXXXX")
SERVER_PID=""

cleanup() {
    exec 3>&- 2>/dev/null
    if [ -n "$SERVER_PID" ] && kill -0 "$SERVER_PID" 2>/dev/null; then
        kill -TERM "$SERVER_PID" 2>/dev/null
        wait "$SERVER_PID" 2>/dev/null
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

for tool in isql python3; do
    command -v "$tool" >/dev/null || { echo "selftest: $tool not found"; exit 1; }
done
odbcinst -q -d 2>/dev/null | grep -q '^\[FreeTDS\]' || { echo "selftest: FreeTDS driver not registered"; exit 1; }

# The server stops when this script's end of the pipe closes, whatever kills us.
mkfifo "$WORK/stdin"
python3 "$HERE/tds_server.py" --port 0 --database-file "$WORK/data.sqlite" \
    --user sa:secret --user reader:r3ad --databases vantrel,other --exit-on-stdin-eof \
    < "$WORK/stdin" > "$WORK/port" 2> "$WORK/server.log" &
SERVER_PID=$!
exec 3> "$WORK/stdin"

PORT=""
for _ in $(seq 100); do
    PORT=$(sed -n 's/^PORT \([0-9][0-9]*\)$/\1/p' "$WORK/port")
    [ -n "$PORT" ] && break
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$PORT" ]; then
    echo "selftest: server did not start"; cat "$WORK/server.log"; exit 1
fi

FAILED=0
PASSED=0

for unit in test_tsql.py test_tdsproto.py test_sysprocs.py; do
    if python3 "$HERE/$unit" > "$WORK/unit.out" 2>&1; then
        PASSED=$((PASSED + 1))
        echo "ok   $unit"
    else
        FAILED=$((FAILED + 1))
        echo "FAIL $unit"
        sed 's/^/    | /' "$WORK/unit.out"
    fi
done

# check NAME VERSION MODE [PATTERN...] < SQL
#   MODE: -e (SQLExecDirect) or -p (prepared, RPC). A PATTERN is an extended regular
#   expression the isql output must match; a leading ! means it must not match.
#   USER, PASSWORD and DB in the environment override the login.
check() {
    local name=$1 version=$2 mode=$3
    shift 3
    local flags=(-b)
    [ "$mode" = "-e" ] && flags+=(-e)
    local cs="Driver=FreeTDS;Server=127.0.0.1;Port=$PORT;UID=${USER_NAME:-sa};PWD=${PASSWORD:-secret};Database=${DB:-vantrel};TDS_Version=$version;ClientCharset=UTF-8"
    local out
    out=$(timeout 60 isql -v -k "$cs" "${flags[@]}" 2>&1)
    local pat bad=""
    for pat in "$@"; do
        if [ "${pat:0:1}" = "!" ]; then
            grep -qE -- "${pat:1}" <<<"$out" && bad="$bad; unexpected /${pat:1}/"
        else
            grep -qE -- "$pat" <<<"$out" || bad="$bad; missing /$pat/"
        fi
    done
    if [ -n "$bad" ]; then
        FAILED=$((FAILED + 1))
        echo "FAIL [$version $mode] $name${bad}"
        sed 's/^/    | /' <<<"$out" | cut -c1-160 | head -40
    else
        PASSED=$((PASSED + 1))
        echo "ok   [$version $mode] $name"
    fi
}

run_cases() {
    local v=$1 m=$2 t="t_${1//./}${2//-/}"

    check "select with NULL and Unicode" "$v" "$m" '\| x +\| +\| Zoë € +\|' '1 rows fetched' <<SQL
select 'x' as a, null as b, N'Zoë €' as c
SQL

    # through RPC the driver does not report the update's own count before the result
    local count_pat='SQLRowCount returns 2'
    [ "$m" = "-p" ] && count_pat='SQLRowCount returns'
    check "create, insert, update with @@RowCount" "$v" "$m" \
        "$count_pat" 'Affected Rows' '\| 2 +\|' '!ERROR' <<SQL
create table $t (id int primary key, name nvarchar(50), amount float)
insert into $t values (1, N'Zoë €', 1.5)
insert into $t (id, name) values (2, NULL)
update $t set amount = 7 where id > 0 select @@RowCount as 'Affected Rows'
SQL

    check "select from the new table" "$v" "$m" '\| 1 +\| Zoë € +\| 7 +\|' '\| 2 +\| +\| 7 +\|' \
        '2 rows fetched' <<SQL
select id, name, amount from [dbo].[$t] order by id
SQL

    check "missing table aborts the batch" "$v" "$m" "Invalid object name 'nowhere'" '!\| 3 ' <<SQL
select * from nowhere select 3 as three
SQL

    check "error in the second statement after a result" "$v" -e '\| 1 +\|' \
        "Invalid column name 'nope'" <<SQL
select 1 as one select nope from $t
SQL

    check "syntax error" "$v" "$m" "Incorrect syntax near" <<SQL
select from where
SQL

    check "duplicate key and existing object" "$v" "$m" "Violation of PRIMARY KEY constraint" \
        "There is already an object named '$t' in the database" <<SQL
insert into $t values (1, 'again', 0)
create table $t (a int)
SQL

    check "sp_help lists tables and procedures" "$v" "$m" 'Object_type' \
        "\| $t +\| dbo +\| user table" '\| sp_one +\| dbo +\| stored procedure' \
        '!__procedures' <<SQL
create procedure sp_one_$t as select 1 as one
insert into __procedures values ('sp_one', 'create procedure sp_one as select 1')
sp_help
execute sp_help
SQL

    check "sp_helptext one row per line" "$v" "$m" 'Text' '\| create procedure p_lines' \
        '\| select 2 as two' '3 rows fetched' <<SQL
insert into __procedures values ('p_lines', 'create procedure p_lines as' || char(13) || char(10) || 'select 1 as one' || char(13) || char(10) || 'select 2 as two' || char(13) || char(10))
exec sp_helptext 'p_lines'
SQL

    check "user procedure runs its statements" "$v" "$m" '\| one +\|' '\| two +\|' <<SQL
exec p_lines
SQL

    check "sp_helptext of an unknown object" "$v" "$m" \
        "The object 'nothing' does not exist in database 'vantrel' or is invalid for this operation" <<SQL
sp_helptext nothing
SQL

    check "sp_lock shows the lock table" "$v" "$m" 'spid +\| dbid' '\| 53 +\| 5 +\| 1234 +\| 0 +\| TAB' <<SQL
insert into __locks values (53, 5, 1234, 0, 'TAB', '', 'IX', 'GRANT')
sp_lock
delete from __locks
SQL

    check "transaction rolled back in SQL text" "$v" -e '\| 0 +\|' <<SQL
begin tran insert into $t values (9, 'tx', 0) rollback select count(*) from $t where id = 9
SQL

    check "SET NOCOUNT ON drops the count" "$v" -e 'SQLRowCount returns -1' '!SQLRowCount returns 2' <<SQL
set nocount on update $t set amount = 1
SQL

    check "USE of a known and an unknown database" "$v" -e "Changed database context to 'other'" \
        "Database 'nowhere' does not exist" <<SQL
use other
use nowhere
SQL

    check "large result in many packets" "$v" "$m" '5000 rows fetched' <<SQL
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) SELECT i, 'row number ' || i AS label FROM n
SQL

    local long
    long=$(printf 'x%.0s' $(seq 3000))
    check "request and value longer than a packet" "$v" "$m" '\| 3000 +\|' 'SQLRowCount returns 1' <<SQL
select len('$long') as n, '$long' as s
SQL

    check "drop" "$v" "$m" '!ERROR' <<SQL
drop table $t
drop procedure p_lines
drop procedure sp_one
drop procedure sp_one_$t
SQL

    PASSWORD=wrong check "bad password" "$v" -e "Login failed for user 'sa'" <<<"select 1"
    DB=nowhere check "unknown database" "$v" -e 'Cannot open database "nowhere" requested by the login' \
        "Login failed for user 'sa'" <<<"select 1"
    USER_NAME=reader PASSWORD=r3ad DB=other check "second user and database" "$v" -e '\| other +\|' \
        <<<"select db_name()"
}

for version in 7.1 7.4; do
    run_cases "$version" -e
    run_cases "$version" -p
    if timeout 120 python3 "$HERE/odbc_probe.py" "$PORT" "$version" > "$WORK/probe.out" 2>&1; then
        PASSED=$((PASSED + 1))
        echo "ok   [$version] odbc_probe.py ($(grep -c '^ok' "$WORK/probe.out") checks)"
    else
        FAILED=$((FAILED + 1))
        echo "FAIL [$version] odbc_probe.py"
        grep -v '^ok' "$WORK/probe.out" | sed 's/^/    | /'
    fi
done

if grep -q Traceback "$WORK/server.log"; then
    FAILED=$((FAILED + 1))
    echo "FAIL server log shows an internal error:"
    sed 's/^/    | /' "$WORK/server.log" | head -40
fi

echo "selftest: $PASSED passed, $FAILED failed"
[ "$FAILED" -eq 0 ]
