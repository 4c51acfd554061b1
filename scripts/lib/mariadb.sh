# shellcheck shell=bash
# Private MariaDB instances for development and tests.
#
# Sourced by the scripts in this directory's parent. Every function returns non-zero on failure
# instead of exiting, so the file is safe to source into an interactive shell.
#
# One instance lives entirely inside its data directory DIR:
#   DIR/mysqld.sock   unix socket (the OS user root logs in as MariaDB root over it)
#   DIR/mariadbd.pid  pid file
#   DIR/mariadbd.err  error log
# It listens on 127.0.0.1 only. The system-wide server (/var/lib/mysql, /run/mysqld) is never
# touched: every client and server call passes --no-defaults and explicit paths.

# Unix socket paths are limited to 107 bytes by the kernel.
tv_db_socket()  { printf '%s/mysqld.sock' "$1"; }
tv_db_pidfile() { printf '%s/mariadbd.pid' "$1"; }
tv_db_logfile() { printf '%s/mariadbd.err' "$1"; }

tv_db_log_tail() {
  local log
  log=$(tv_db_logfile "$1")
  if [[ -f $log ]]; then
    echo "---- last lines of $log ----" >&2
    tail -n 25 "$log" >&2
    echo "----" >&2
  fi
}

# True when something accepts TCP connections on 127.0.0.1:PORT.
tv_port_in_use() {
  local port=$1
  if command -v ss >/dev/null 2>&1; then
    [[ -n $(ss -Htln "sport = :$port" 2>/dev/null) ]] && return 0
  fi
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null
}

# Prints a free loopback port: PREFERRED when given and free, else a random one in 20000-59999.
tv_free_port() {
  local preferred=${1:-} port i
  if [[ -n $preferred ]] && ! tv_port_in_use "$preferred"; then
    echo "$preferred"
    return 0
  fi
  for ((i = 0; i < 200; i++)); do
    port=$((20000 + ${SRANDOM:-$((RANDOM * 32768 + RANDOM))} % 40000))
    if ! tv_port_in_use "$port"; then
      echo "$port"
      return 0
    fi
  done
  echo "error: no free TCP port found on 127.0.0.1" >&2
  return 1
}

# Runs the mariadb client as MariaDB root over the instance's socket; extra args are passed on.
tv_db_sql() {
  local dir=$1
  shift
  mariadb --no-defaults --socket="$(tv_db_socket "$dir")" --user=root \
    --default-character-set=utf8mb4 "$@"
}

tv_db_ping() {
  mariadb-admin --no-defaults --socket="$(tv_db_socket "$1")" --user=root \
    --connect-timeout=2 ping >/dev/null 2>&1
}

# Pid of the instance's server when its pid file names a live process.
tv_db_pid() {
  local pidfile pid
  pidfile=$(tv_db_pidfile "$1")
  [[ -f $pidfile ]] || return 1
  pid=$(<"$pidfile")
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  kill -0 "$pid" 2>/dev/null || return 1
  echo "$pid"
}

tv_db_running() {
  tv_db_pid "$1" >/dev/null && tv_db_ping "$1"
}

# Creates the system tables in DIR unless they already exist.
tv_db_init() {
  local dir=$1 out
  if [[ -d $dir/mysql ]]; then
    return 0
  fi
  local sock
  sock=$(tv_db_socket "$dir")
  if (( ${#sock} > 107 )); then
    echo "error: socket path too long for a unix socket (${#sock} > 107 bytes): $sock" >&2
    echo "       move the checkout to a shorter path" >&2
    return 1
  fi
  mkdir -p "$dir" || return 1
  if ! out=$(mariadb-install-db --no-defaults --datadir="$dir" --user=root \
      --auth-root-authentication-method=socket --skip-test-db \
      --skip-name-resolve 2>&1); then
    echo "error: mariadb-install-db failed for $dir" >&2
    echo "$out" | tail -n 25 >&2
    return 1
  fi
}

# Starts the server of an initialised DIR on 127.0.0.1:PORT and waits until it answers.
# The server runs in its own session, so it outlives the calling script and ignores Ctrl+C
# typed at the calling terminal.
tv_db_start() {
  local dir=$1 port=$2 wait_s=${3:-60}
  local sock pidfile log pid i
  sock=$(tv_db_socket "$dir")
  pidfile=$(tv_db_pidfile "$dir")
  log=$(tv_db_logfile "$dir")
  if tv_db_running "$dir"; then
    return 0
  fi
  if tv_port_in_use "$port"; then
    echo "error: port $port on 127.0.0.1 is already in use; cannot start MariaDB for $dir" >&2
    return 1
  fi
  rm -f "$pidfile"
  setsid mariadbd --no-defaults --user=root \
    --datadir="$dir" --socket="$sock" --port="$port" --bind-address=127.0.0.1 \
    --pid-file="$pidfile" --log-error="$log" \
    --skip-name-resolve \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci \
    --innodb-buffer-pool-size=64M --innodb-log-file-size=16M \
    --innodb-flush-log-at-trx-commit=2 \
    --max-connections=500 \
    --performance-schema=OFF \
    </dev/null >/dev/null 2>&1 &
  pid=$!
  for ((i = 0; i < wait_s * 5; i++)); do
    if tv_db_ping "$dir"; then
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null && ! tv_db_pid "$dir" >/dev/null; then
      echo "error: MariaDB for $dir exited during start-up" >&2
      tv_db_log_tail "$dir"
      return 1
    fi
    sleep 0.2
  done
  echo "error: MariaDB for $dir did not answer within ${wait_s}s" >&2
  tv_db_log_tail "$dir"
  return 1
}

# Stops the server of DIR (no-op when it is not running) and waits for its process to end.
tv_db_stop() {
  local dir=$1 pid i
  pid=$(tv_db_pid "$dir") || return 0
  mariadb-admin --no-defaults --socket="$(tv_db_socket "$dir")" --user=root \
    --connect-timeout=5 shutdown >/dev/null 2>&1 || kill -TERM "$pid" 2>/dev/null
  for ((i = 0; i < 300; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  echo "warning: MariaDB (pid $pid) did not stop within 30s; killing it" >&2
  kill -KILL "$pid" 2>/dev/null
  for ((i = 0; i < 50; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  echo "error: MariaDB (pid $pid) is still running" >&2
  return 1
}

# Creates USER@127.0.0.1 and USER@localhost with PASSWORD and grants them PRIVS ON SCOPE.
# USER and PASSWORD must be plain identifiers/hex (they are written into the statement text).
tv_db_create_user() {
  local dir=$1 user=$2 password=$3 privs=$4 scope=$5 extra=${6:-}
  if [[ ! $user =~ ^[A-Za-z0-9_]+$ || ! $password =~ ^[A-Za-z0-9]+$ ]]; then
    echo "error: user name and password must be alphanumeric" >&2
    return 1
  fi
  tv_db_sql "$dir" <<SQL
CREATE OR REPLACE USER '$user'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE OR REPLACE USER '$user'@'localhost' IDENTIFIED BY '$password';
GRANT $privs ON $scope TO '$user'@'127.0.0.1' $extra;
GRANT $privs ON $scope TO '$user'@'localhost' $extra;
SQL
}
