#!/usr/bin/env bash
# Engagement benchmark: a comment thread page, the view counter, and like/unlike racing across
# many callers. Same set-up as bench/run (private MariaDB, Release tarnvel-server, wrk); prints
# one Markdown table with requests/s, p99 latency and the server's peak resident memory per case,
# then the counters the write cases left behind.
#
#   bench/engagement.sh [--duration SECONDS] [--threads T] [--connections C] [--users N]
#
# Defaults: 10 s per case, 2 threads, 32 connections, 200 callers for the like case. The thread
# under test is tool 1: 20 top-level comments with 5 replies each on the first page, 200 older
# comments below it. Everything listens on 127.0.0.1 only and is removed on exit.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
# shellcheck source=scripts/lib/mariadb.sh
source scripts/lib/mariadb.sh

duration=10
threads=2
connections=32
users=200
while (($#)); do
  case $1 in
    --duration) duration=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --connections) connections=$2; shift 2 ;;
    --users) users=$2; shift 2 ;;
    *) echo "usage: bench/engagement.sh [--duration S] [--threads T] [--connections C] [--users N]" >&2; exit 2 ;;
  esac
done
for v in "$duration" "$threads" "$connections" "$users"; do
  [[ $v =~ ^[1-9][0-9]*$ ]] || { echo "error: options take positive integers" >&2; exit 2; }
done
command -v wrk >/dev/null || { echo "error: wrk not found (scripts/install-deps installs it)" >&2; exit 1; }

tmp=$(mktemp -d /tmp/tarnvel-bench.XXXXXX)
server_pid=
cleanup() {
  if [[ -n $server_pid ]] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  tv_db_stop "$tmp/data" || true
  case $tmp in /tmp/tarnvel-bench.*) rm -rf -- "$tmp" ;; esac
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "Building tarnvel-server (Release)..." >&2
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTARNVEL_TESTS=OFF >"$tmp/build.log" 2>&1
cmake --build build/bench -j"$(nproc)" --target tarnvel-server >>"$tmp/build.log" 2>&1 || {
  tail -n 40 "$tmp/build.log" >&2
  exit 1
}

echo "Starting MariaDB and seeding the thread..." >&2
tv_db_init "$tmp/data"
db_port=$(tv_free_port)
tv_db_start "$tmp/data" "$db_port"
password=$(openssl rand -hex 16)
sql() { tv_db_sql "$tmp/data" "$@"; }
sql -e "CREATE DATABASE tarnvel_bench CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"
tv_db_create_user "$tmp/data" tarnvel_bench "$password" "ALL PRIVILEGES" "tarnvel_bench.*"
sql tarnvel_bench <db/schema.sql
{
  echo "INSERT INTO tools (resource_id, resource_name, submitter_id, status, created_at, updated_at)"
  echo "  VALUES (1, 'Bench tool', 1, 'approved', NOW(), NOW());"
  for ((u = 1; u <= 50; u++)); do
    echo "INSERT INTO users (id, username, nickname, email, password, avatar, role, created_at, updated_at)"
    echo "  VALUES ($u, 'user$u', 'User $u', 'user$u@example.com', 'x', '/uploads/a$u.png', 'user', NOW(), NOW());"
  done
  for ((c = 1; c <= 220; c++)); do
    echo "INSERT INTO comments (comment_id, resource_type, resource_id, user_id, content, reply_total,"
    echo "  created_at, updated_at) VALUES ($c, 'tool', 1, $((c % 50 + 1)), 'Comment $c', 5,"
    echo "  NOW() - INTERVAL $((220 - c)) MINUTE, NOW());"
  done
  id=1000
  for ((c = 201; c <= 220; c++)); do
    for ((r = 1; r <= 5; r++)); do
      id=$((id + 1))
      echo "INSERT INTO comments (comment_id, resource_type, resource_id, parent_id, user_id, content,"
      echo "  created_at, updated_at) VALUES ($id, 'tool', 1, $c, $((r * 7 % 50 + 1)), 'Reply $r',"
      echo "  NOW() - INTERVAL $((20 - r)) SECOND, NOW());"
    done
  done
} | sql tarnvel_bench

# HS256 tokens for callers 1..users, signed with the server's secret, as a Lua table for wrk.
secret=bench-secret
b64url() { openssl base64 -A | tr '+/' '-_' | tr -d '='; }
token() {
  local header payload now
  now=$(date +%s)
  header=$(printf '{"alg":"HS256","typ":"JWT"}' | b64url)
  payload=$(printf '{"user_id":%d,"username":"user%d","role":"user","exp":%d,"iat":%d}' "$1" "$1" \
    $((now + 86400)) "$now" | b64url)
  printf '%s.%s.%s' "$header" "$payload" \
    "$(printf '%s.%s' "$header" "$payload" | openssl dgst -sha256 -hmac "$secret" -binary | b64url)"
}
{
  echo "tokens = {"
  for ((u = 1; u <= users; u++)); do echo "  \"$(token "$u")\","; done
  echo "}"
} >"$tmp/tokens.lua"

http_port=$(tv_free_port)
mkdir -p "$tmp/work"
(
  cd "$tmp/work"
  export PORT=$http_port
  export JWT_SECRET=$secret
  export DATABASE_URL="tarnvel_bench:$password@tcp(127.0.0.1:$db_port)/tarnvel_bench?parseTime=true&loc=Local&charset=utf8mb4&collation=utf8mb4_unicode_ci"
  exec "$root/build/bench/tarnvel-server" >"$tmp/server.out" 2>"$tmp/server.err"
) &
server_pid=$!
for ((i = 0; i < 100; i++)); do
  tv_port_in_use "$http_port" && break
  kill -0 "$server_pid" 2>/dev/null || { tail -n 20 "$tmp/server.err" >&2; exit 1; }
  sleep 0.1
done
base="http://127.0.0.1:$http_port"

# The page under test really is 20 comments carrying 100 replies.
page=$(curl -fsS "$base/tools/1/comments")
[[ $(grep -o '"isreply":true' <<<"$page" | wc -l) -eq 100 ]] || { echo "error: unexpected thread page" >&2; exit 1; }
like_check=$(curl -s -o /dev/null -w '%{http_code}' -X POST -H "Authorization: Bearer $(token 1)" "$base/tools/1/like")
[[ $like_check == 200 ]] || { echo "error: like answered $like_check" >&2; exit 1; }
curl -s -o /dev/null -X DELETE -H "Authorization: Bearer $(token 1)" "$base/tools/1/like"

cases=(
  "GET /tools/1/comments (20 comments, 100 replies)|$base/tools/1/comments"
  "POST /tools/1/views|-s $root/bench/engagement/post.lua $base/tools/1/views"
  "POST + DELETE /tools/1/like ($users callers)|-s $root/bench/engagement/like.lua $base/tools/1/like -- $tmp/tokens.lua"
)

hwm_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$server_pid/status"; }
reset_hwm() { echo 5 >"/proc/$server_pid/clear_refs" 2>/dev/null || true; }

echo "| Route | Connections | Requests/s | p99 latency | Peak RSS (MiB) |"
echo "|---|---:|---:|---:|---:|"
for c in "${cases[@]}"; do
  IFS='|' read -r label args <<<"$c"
  # shellcheck disable=SC2086  # args holds several wrk words
  wrk -t"$threads" -c"$connections" -d2s $args >/dev/null
  reset_hwm
  # shellcheck disable=SC2086
  out=$(wrk -t"$threads" -c"$connections" -d"${duration}s" --latency $args)
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  errors=$(awk '/Non-2xx|Socket errors/ {print}' <<<"$out")
  [[ -z $errors ]] || echo "warning: $label: $errors" >&2
  rss=$(awk -v kb="$(hwm_kb)" 'BEGIN {printf "%.1f", kb / 1024}')
  printf '| %s | %s | %s | %s | %s |\n' "$label" "$connections" "$rps" "$p99" "$rss"
done

# Every like was taken back by the same caller, so the counter must equal the rows left.
q() { sql -N tarnvel_bench -e "$1"; }
echo
echo "After the runs: tools.views = $(q 'SELECT views FROM tools WHERE resource_id = 1'), " \
  "tools.loves = $(q 'SELECT loves FROM tools WHERE resource_id = 1'), " \
  "likes rows = $(q "SELECT COUNT(*) FROM likes WHERE resource_type = 'tool' AND resource_id = 1")"
