# shellcheck shell=bash
# Private MariaDB Galera nodes on loopback, for scripts/cluster. Needs mariadb.sh sourced first:
# a node is a private instance (mariadb.sh's layout: DIR/mysqld.sock, DIR/mariadbd.pid,
# DIR/mariadbd.err) started with a configuration file DIR.cnf that adds the replication settings.
# Every port a node opens (client, group, incremental and full state transfer) is on 127.0.0.1.

tv_galera_provider=/usr/lib/galera/libgalera_smm.so

# tv_galera_config DIR NAME CLIENT_PORT GROUP_PORT IST_PORT SST_PORT PEERS
# Writes DIR.cnf. PEERS is "127.0.0.1:P1,127.0.0.1:P2,..." of every node's group port.
tv_galera_config() {
  local dir=$1 name=$2 port=$3 group=$4 ist=$5 sst=$6 peers=$7
  cat >"$dir.cnf" <<CNF
[mysqld]
user=root
datadir=$dir
socket=$(tv_db_socket "$dir")
pid-file=$(tv_db_pidfile "$dir")
log-error=$(tv_db_logfile "$dir")
port=$port
bind-address=127.0.0.1
skip-name-resolve
character-set-server=utf8mb4
collation-server=utf8mb4_unicode_ci
innodb-buffer-pool-size=64M
innodb-log-file-size=16M
innodb-flush-log-at-trx-commit=2
max-connections=300
performance-schema=OFF
binlog-format=ROW
default-storage-engine=InnoDB
innodb-autoinc-lock-mode=2
wsrep-on=ON
wsrep-provider=$tv_galera_provider
wsrep-cluster-name=tarnvel
wsrep-node-name=$name
wsrep-node-address=127.0.0.1:$group
wsrep-node-incoming-address=127.0.0.1:$port
wsrep-cluster-address=gcomm://$peers
wsrep-provider-options=gmcast.listen_addr=tcp://127.0.0.1:$group;ist.recv_addr=127.0.0.1:$ist;gcache.size=64M;gcache.page_size=16M;evs.suspect_timeout=PT3S;evs.inactive_timeout=PT6S;evs.install_timeout=PT6S
wsrep-sst-method=mariabackup
wsrep-sst-receive-address=127.0.0.1:$sst
wsrep-slave-threads=2

[client]
socket=$(tv_db_socket "$dir")
CNF
}

# tv_galera_start DIR [--new-cluster] [WAIT_S]: starts the node and waits until it is synced
# with the cluster (wsrep_local_state 4), i.e. until a state transfer it needed is done.
tv_galera_start() {
  local dir=$1 extra=() wait_s=180 pid i
  shift
  if [[ ${1:-} == --new-cluster ]]; then
    extra=(--wsrep-new-cluster)
    shift
  fi
  [[ -n ${1:-} ]] && wait_s=$1
  if tv_db_running "$dir"; then
    return 0
  fi
  rm -f "$(tv_db_pidfile "$dir")"
  local position
  position=$(tv_galera_recover "$dir") || return 1
  [[ -n $position ]] && extra+=(--wsrep-start-position="$position")
  setsid mariadbd --defaults-file="$dir.cnf" "${extra[@]}" </dev/null >/dev/null 2>&1 &
  pid=$!
  for ((i = 0; i < wait_s * 5; i++)); do
    if [[ $(tv_galera_state "$dir") == 4 ]]; then
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null && ! tv_db_pid "$dir" >/dev/null; then
      echo "error: Galera node $dir exited during start-up" >&2
      tv_db_log_tail "$dir"
      return 1
    fi
    sleep 0.2
  done
  echo "error: Galera node $dir was not synced within ${wait_s}s" >&2
  tv_db_log_tail "$dir"
  return 1
}

# A node that was killed (or crashed) has no position in grastate.dat (seqno -1), and without one
# it would ask for a full copy of the data. Its last committed position is in InnoDB: this reads it
# the way the packaged service does (mariadbd --wsrep-recover) and prints it as UUID:SEQNO, so the
# node asks only for the writes it missed (incremental state transfer from a peer's cache).
# Prints nothing for a fresh or cleanly stopped node.
tv_galera_recover() {
  local dir=$1 log
  [[ -f $dir/grastate.dat ]] || return 0
  grep -q '^seqno: *-1' "$dir/grastate.dat" || return 0
  [[ -f $dir/ibdata1 ]] || return 0
  log=$dir/recover.err
  rm -f "$log"
  if ! mariadbd --defaults-file="$dir.cnf" --wsrep-recover --log-error="$log" \
      </dev/null >/dev/null 2>&1; then
    echo "error: position recovery of $dir failed; see $log" >&2
    return 1
  fi
  sed -n 's/.*WSREP: Recovered position: *\([0-9a-f-]*:-\{0,1\}[0-9]*\).*/\1/p' "$log" | tail -n 1
}

# The node's wsrep_local_state (4 = synced); empty when it does not answer.
tv_galera_state() {
  tv_db_sql "$1" --connect-timeout=2 -N -B -e "SHOW GLOBAL STATUS LIKE 'wsrep_local_state'" 2>/dev/null |
    awk '{print $2}'
}

# "size status" of the node's view of the cluster, e.g. "3 Primary".
tv_galera_view() {
  tv_db_sql "$1" --connect-timeout=2 -N -B -e \
    "SHOW GLOBAL STATUS WHERE Variable_name IN ('wsrep_cluster_size', 'wsrep_cluster_status')" 2>/dev/null |
    awk '{v[$1] = $2} END {print v["wsrep_cluster_size"], v["wsrep_cluster_status"]}'
}
