# shellcheck shell=bash
# A throw-away MariaDB for the test suite. Needs mariadb.sh sourced first.
#
# tv_test_db_up starts a fresh server in a new temporary directory and exports:
#   TARNVEL_TEST_DB_HOST      127.0.0.1
#   TARNVEL_TEST_DB_PORT      its TCP port
#   TARNVEL_TEST_DB_USER      tarnvel_test (all privileges, may create and drop databases)
#   TARNVEL_TEST_DB_PASSWORD  random per run
#   TARNVEL_TEST_DB_SOCKET    its unix socket
#   TARNVEL_TEST_DB_DATADIR   its data directory
#   TARNVEL_TEST_DB_PIDFILE   its pid file
#   TARNVEL_TEST_DB_TMPDIR    the temporary directory holding all of the above
# tv_test_db_down stops it and removes the temporary directory.

tv_test_db_up() {
  local tmp dir port password attempt
  tmp=$(mktemp -d /tmp/tarnvel-test.XXXXXX) || return 1
  export TARNVEL_TEST_DB_TMPDIR=$tmp
  dir=$tmp/data
  tv_db_init "$dir" || return 1
  # Another run may grab the same random port between the probe and the bind: try again.
  for attempt in 1 2 3; do
    port=$(tv_free_port) || return 1
    if tv_db_start "$dir" "$port" 2>"$tmp/start.err"; then
      break
    fi
    if (( attempt == 3 )); then
      cat "$tmp/start.err" >&2
      return 1
    fi
  done
  password=$(openssl rand -hex 16) || return 1
  tv_db_create_user "$dir" tarnvel_test "$password" "ALL PRIVILEGES" "*.*" "WITH GRANT OPTION" \
    || return 1
  export TARNVEL_TEST_DB_HOST=127.0.0.1
  export TARNVEL_TEST_DB_PORT=$port
  export TARNVEL_TEST_DB_USER=tarnvel_test
  export TARNVEL_TEST_DB_PASSWORD=$password
  export TARNVEL_TEST_DB_SOCKET
  TARNVEL_TEST_DB_SOCKET=$(tv_db_socket "$dir")
  export TARNVEL_TEST_DB_DATADIR=$dir
  export TARNVEL_TEST_DB_PIDFILE
  TARNVEL_TEST_DB_PIDFILE=$(tv_db_pidfile "$dir")
}

tv_test_db_down() {
  local tmp=${TARNVEL_TEST_DB_TMPDIR:-}
  [[ -n $tmp && -d $tmp ]] || return 0
  tv_db_stop "$tmp/data"
  # Only ever remove what mktemp made for us.
  case $tmp in
    /tmp/tarnvel-test.*) rm -rf -- "$tmp" ;;
  esac
  unset TARNVEL_TEST_DB_HOST TARNVEL_TEST_DB_PORT TARNVEL_TEST_DB_USER TARNVEL_TEST_DB_PASSWORD \
    TARNVEL_TEST_DB_SOCKET TARNVEL_TEST_DB_DATADIR TARNVEL_TEST_DB_PIDFILE TARNVEL_TEST_DB_TMPDIR
}
