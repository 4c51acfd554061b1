#!/usr/bin/env bash
# Loads db/schema.sql and the synthetic catalogue of bench/seed.sql into an empty database.
#
#   bench/seed.sh TOOLS mariadb-client-args...
#
# TOOLS is the number of tools (projects are half as many, courses a fifth); the remaining
# arguments reach the mariadb client and must select the target database, e.g.
#   bench/seed.sh 10000 --socket=/tmp/x/mysqld.sock --user=root tarnvel_bench
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tools=${1:?usage: bench/seed.sh TOOLS mariadb-client-args...}
shift
if [[ ! $tools =~ ^[1-9][0-9]{0,5}$ ]]; then
  echo "error: TOOLS must be an integer between 1 and 999999" >&2
  exit 2
fi

mariadb --no-defaults --default-character-set=utf8mb4 "$@" <"$root/db/schema.sql"
{
  echo "SET @tools := $tools;"
  cat "$root/bench/seed.sql"
} | mariadb --no-defaults --default-character-set=utf8mb4 "$@" >/dev/null
