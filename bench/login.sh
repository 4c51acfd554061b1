#!/usr/bin/env bash
# Login flood benchmark: what a flood of wrong-password logins costs the catalogue. Same set-up as
# bench/run (private MariaDB seeded by bench/seed.sh, Release tarnvel-server, wrk). Prints the
# machine's own bcrypt rate (cost 10, every core), then one Markdown table:
#
#   1. GET /tools/profile alone;
#   2. wrong-password logins alone (AUTH_RATE_LIMIT=off, so only bcrypt's bound holds them back);
#   3. both at once, each with its own wrk;
#   4. both at once with the default limits (the flood comes from one address and is refused).
#
#   bench/login.sh [--tools N] [--duration SECONDS] [--connections C] [--server PATH]
#
# Defaults: 2000 tools, 10 s per case, 16 connections for each wrk. --server runs another build of
# tarnvel-server (for instance one without the bound, to compare). Everything listens on 127.0.0.1
# only; the database and the server are stopped and removed on exit.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
# shellcheck source=scripts/lib/mariadb.sh
source scripts/lib/mariadb.sh

tools=2000
duration=10
connections=16
server_bin=
while (($#)); do
  case $1 in
    --tools) tools=$2; shift 2 ;;
    --duration) duration=$2; shift 2 ;;
    --connections) connections=$2; shift 2 ;;
    --server) server_bin=$2; shift 2 ;;
    *) echo "usage: bench/login.sh [--tools N] [--duration S] [--connections C] [--server PATH]" >&2; exit 2 ;;
  esac
done
for v in "$tools" "$duration" "$connections"; do
  [[ $v =~ ^[1-9][0-9]*$ ]] || { echo "error: options take positive integers" >&2; exit 2; }
done
command -v wrk >/dev/null || { echo "error: wrk not found (scripts/install-deps installs it)" >&2; exit 1; }

tmp=$(mktemp -d /tmp/tarnvel-bench.XXXXXX)
server_pid=
stop_server() {
  if [[ -n $server_pid ]] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  server_pid=
}
cleanup() {
  stop_server
  tv_db_stop "$tmp/data" || true
  case $tmp in /tmp/tarnvel-bench.*) rm -rf -- "$tmp" ;; esac
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [[ -z $server_bin ]]; then
  echo "Building tarnvel-server (Release)..." >&2
  cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTARNVEL_TESTS=OFF >"$tmp/build.log" 2>&1
  cmake --build build/bench -j"$(nproc)" --target tarnvel-server >>"$tmp/build.log" 2>&1 || {
    tail -n 40 "$tmp/build.log" >&2
    exit 1
  }
  server_bin=$root/build/bench/tarnvel-server
fi

# bcrypt cost 10 on every core at once, through the same libxcrypt the server uses.
bcrypt_rate() {
  python3 -W ignore - "$(nproc)" <<'PY'
import crypt, multiprocessing, sys, time
def run(_):
    salt = crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << 10)
    n, end = 0, time.monotonic() + 5
    while time.monotonic() < end:
        crypt.crypt("not-the-password", salt)
        n += 1
    return n
cores = int(sys.argv[1])
with multiprocessing.Pool(cores) as pool:
    print(f"{sum(pool.map(run, range(cores))) / 5:.1f}")
PY
}
echo "Measuring bcrypt (cost 10) on $(nproc) cores..." >&2
bcrypt=$(bcrypt_rate)

echo "Starting MariaDB and seeding $tools tools..." >&2
tv_db_init "$tmp/data"
db_port=$(tv_free_port)
tv_db_start "$tmp/data" "$db_port"
password=$(openssl rand -hex 16)
tv_db_sql "$tmp/data" -e "CREATE DATABASE tarnvel_bench CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"
tv_db_create_user "$tmp/data" tarnvel_bench "$password" "ALL PRIVILEGES" "tarnvel_bench.*"
bench/seed.sh "$tools" --socket="$(tv_db_socket "$tmp/data")" --user=root tarnvel_bench

http_port=$(tv_free_port)
base="http://127.0.0.1:$http_port"
mkdir -p "$tmp/work"
start_server() {  # $1: AUTH_RATE_LIMIT
  (
    cd "$tmp/work"
    export PORT=$http_port JWT_SECRET=bench-secret AUTH_RATE_LIMIT=$1
    export DATABASE_URL="tarnvel_bench:$password@tcp(127.0.0.1:$db_port)/tarnvel_bench?parseTime=true&loc=Local&charset=utf8mb4&collation=utf8mb4_unicode_ci"
    exec "$server_bin" >"$tmp/server.out" 2>"$tmp/server.err"
  ) &
  server_pid=$!
  for ((i = 0; i < 100; i++)); do
    tv_port_in_use "$http_port" && return 0
    kill -0 "$server_pid" 2>/dev/null || { tail -n 20 "$tmp/server.err" >&2; exit 1; }
    sleep 0.1
  done
}
start_server off

status=$(curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' \
  -d '{"username":"bench","email":"bench@example.com","password":"the-password","email_password":"x","certify_password":"x"}' \
  "$base/auth/register")
[[ $status == 200 ]] || { echo "error: registration answered $status" >&2; exit 1; }
status=$(curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' \
  -d '{"username_or_email":"bench","password":"not-the-password"}' "$base/auth/login")
[[ $status == 401 ]] || { echo "error: a wrong login answered $status" >&2; exit 1; }

catalogue="$base/tools/profile?page_size=10"
login="-s $root/bench/login/wrong_password.lua $base/auth/login"

# One wrk run: prints "requests/s p99 answers", the answers as "200×N" or "401×N 429×M".
measure() {
  local out
  # shellcheck disable=SC2086  # $@ holds several wrk words
  out=$(wrk -t1 -c"$connections" -d"${duration}s" --latency "$@")
  awk '/^Requests\/sec:/ {rps = $2} $1 == "99%" {p99 = $2}
       /^ *[0-9]+ requests in/ {total = $1} /Non-2xx/ {bad = $5}
       /^status [0-9]+:/ {sub(":", "", $2); answers = answers (answers ? "," : "") $2 "×" $3}
       END {if (!answers) answers = "200×" (total - bad) (bad ? ",other×" bad : "");
            printf "%s %s %s\n", rps, p99, answers}' <<<"$out"
}
row() {  # label, route, "rps p99 answers"
  read -r rps p99 answers <<<"$3"
  printf '| %s | %s | %s | %s | %s |\n' "$1" "$2" "$rps" "$p99" "${answers//,/, }"
}
# Both at once: the flood in the background, the catalogue in front, started together.
side_by_side() {
  # shellcheck disable=SC2086
  measure $login >"$tmp/flood" &
  local flood=$!
  sleep 0.5
  measure "$catalogue" >"$tmp/front"
  wait "$flood"
}

wrk -t1 -c"$connections" -d2s "$catalogue" >/dev/null
alone=$(measure "$catalogue")
# shellcheck disable=SC2086
flood_alone=$(measure $login)
side_by_side

echo
echo "bcrypt cost 10 on all $(nproc) cores: $bcrypt hashes/s"
echo
echo "| Case | Route | Requests/s | p99 latency | Answers |"
echo "|---|---|---:|---:|---:|"
row "alone" "GET /tools/profile" "$alone"
row "alone, AUTH_RATE_LIMIT=off" "POST /auth/login (wrong password)" "$flood_alone"
row "side by side, AUTH_RATE_LIMIT=off" "GET /tools/profile" "$(cat "$tmp/front")"
row "side by side, AUTH_RATE_LIMIT=off" "POST /auth/login (wrong password)" "$(cat "$tmp/flood")"

stop_server
start_server ""
side_by_side
row "side by side, default limits" "GET /tools/profile" "$(cat "$tmp/front")"
row "side by side, default limits" "POST /auth/login (wrong password)" "$(cat "$tmp/flood")"
