# shellcheck shell=bash
# Shared set-up of the fault drills: a throw-away MariaDB (scripts/lib/test-db.sh) with a small
# seeded catalogue, and the Release tarnvel-server on a free loopback port. Everything is stopped
# and removed on exit. Source with `root` set to the repository root.
# shellcheck source=scripts/lib/mariadb.sh
source "$root/scripts/lib/mariadb.sh"
# shellcheck source=scripts/lib/test-db.sh
source "$root/scripts/lib/test-db.sh"

drill_tmp=$(mktemp -d /tmp/tarnvel-drill.XXXXXX)
server_pid=
http_port=
drill_cleanup() {
  if [[ -n $server_pid ]] && kill -0 "$server_pid" 2>/dev/null; then
    kill -KILL "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  # The database may have been stopped by the drill itself.
  if [[ -n ${TARNVEL_TEST_DB_DATADIR:-} ]]; then
    "$root/scripts/test-db-restart" start >/dev/null 2>&1 || true
  fi
  tv_test_db_down || true
  case $drill_tmp in /tmp/tarnvel-drill.*) rm -rf -- "$drill_tmp" ;; esac
}
trap drill_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Raise the open-file limit as far as allowed: the drills hold thousands of sockets.
ulimit -Sn "$(ulimit -Hn)" 2>/dev/null || true

drill_build() {
  echo "Building tarnvel-server (Release)..." >&2
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true
  if [[ ! -f $root/build/release/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DTARNVEL_TESTS=OFF \
      >"$drill_tmp/build.log" 2>&1
  fi
  cmake --build "$root/build/release" -j"$(nproc)" --target tarnvel-server >>"$drill_tmp/build.log" 2>&1 || {
    tail -n 40 "$drill_tmp/build.log" >&2
    exit 1
  }
}

# drill_db_up TOOLS: a fresh MariaDB with database tarnvel_drill holding the bench catalogue.
drill_db_up() {
  echo "Starting MariaDB and seeding $1 tools..." >&2
  tv_test_db_up
  tv_db_sql "$TARNVEL_TEST_DB_DATADIR" -e \
    "CREATE DATABASE tarnvel_drill CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"
  "$root/bench/seed.sh" "$1" --socket="$TARNVEL_TEST_DB_SOCKET" --user=root tarnvel_drill
  drill_dsn="$TARNVEL_TEST_DB_USER:$TARNVEL_TEST_DB_PASSWORD@tcp(127.0.0.1:$TARNVEL_TEST_DB_PORT)/tarnvel_drill?parseTime=true&loc=Local&charset=utf8mb4&collation=utf8mb4_unicode_ci"
  mkdir -p "$drill_tmp/server-cwd/uploads/drill"
  head -c 4096 /dev/urandom >"$drill_tmp/server-cwd/uploads/drill/4k.bin"
}

# drill_server_start [VAR=VALUE...]: starts the server with extra environment, waits for it.
drill_server_start() {
  http_port=$(tv_free_port)
  (
    cd "$drill_tmp/server-cwd"
    export PORT=$http_port JWT_SECRET=drill-secret-0123456789abcdef0123456789 DATABASE_URL=$drill_dsn
    for kv in "$@"; do export "${kv?}"; done
    exec "$root/build/release/tarnvel-server" >"$drill_tmp/server.out" 2>"$drill_tmp/server.err"
  ) &
  server_pid=$!
  for ((i = 0; i < 100; i++)); do
    grep -q "Server is running on port" "$drill_tmp/server.err" 2>/dev/null && return 0
    kill -0 "$server_pid" 2>/dev/null || { tail -n 20 "$drill_tmp/server.err" >&2; exit 1; }
    sleep 0.1
  done
  echo "error: server did not start" >&2
  exit 1
}

hwm_mib() { awk '/^VmHWM:/ {printf "%.1f", $2 / 1024}' "/proc/$server_pid/status"; }
rss_mib() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$server_pid/status"; }

drill_client() { python3 "$root/bench/drills/client.py" "$@"; }

# A mix of database routes, answers without a database, and a static file.
drill_mix() {
  cat >"$drill_tmp/mix.txt" <<MIX
GET /tools/profile?page_size=10
GET /tools/$1
GET /tools/$1/comments
GET /course?limit=10
GET /projects/profile?limit=10
POST /tools/$1/views {}
OPTIONS /tools/profile
GET /uploads/drill/4k.bin
GET /tools/search?keyword=tag-7&page_size=10
MIX
  echo "$drill_tmp/mix.txt"
}
