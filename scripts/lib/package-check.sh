# shellcheck shell=bash
# Checks of the Debian package, sourced by scripts/package. Functions print what fails and return
# non-zero; the caller's `set -e` ends the run.

tv_pkg_fail() {
  echo "package check: $*" >&2
  return 1
}

# What the .deb must hold: the programs, the schema and every migration, the unit (with the
# settings an operator relies on), the example settings and the maintainer scripts.
tv_package_check_contents() {
  local deb=$1 version=$2 listing control unit path field
  listing=$(dpkg-deb --contents "$deb" | awk '{print $6}')
  for path in ./usr/bin/tarnvel-server ./usr/bin/tarnvel-admin ./usr/share/tarnvel/schema.sql \
      ./usr/share/tarnvel/tarnvel.env.example ./usr/lib/systemd/system/tarnvel.service \
      ./usr/share/doc/tarnvel/README.md; do
    grep -qxF "$path" <<<"$listing" || tv_pkg_fail "$path is missing from $deb" || return 1
  done
  for path in db/migrations/*.sql; do
    grep -qxF "./usr/share/tarnvel/migrations/${path##*/}" <<<"$listing" \
      || tv_pkg_fail "migration ${path##*/} is missing from $deb" || return 1
  done
  # The settings file is made by postinst, so that upgrades never replace an operator's copy.
  if grep -q '^\./etc/' <<<"$listing"; then
    tv_pkg_fail "$deb ships files under /etc" || return 1
  fi

  control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -tvf -)
  for path in postinst prerm postrm; do
    grep -qE "^-rwxr-xr-x .* \./$path\$" <<<"$control" \
      || tv_pkg_fail "maintainer script $path is missing or not executable" || return 1
  done

  [[ $(dpkg-deb -f "$deb" Package) == tarnvel ]] || tv_pkg_fail "package name is not tarnvel" || return 1
  [[ $(dpkg-deb -f "$deb" Architecture) == amd64 ]] || tv_pkg_fail "architecture is not amd64" || return 1
  [[ $deb == */tarnvel_${version}_amd64.deb ]] || tv_pkg_fail "file name $deb is not tarnvel_${version}_amd64.deb" \
    || return 1
  field=$(dpkg-deb -f "$deb" Depends)
  local names
  names=$(tr ',' '\n' <<<"$field" | awk '{print $1}')
  for path in libc6 libstdc++6 libmariadb3 libssl3 libcurl4 libcrypt1 passwd; do
    grep -qxF "$path" <<<"$names" || tv_pkg_fail "Depends lacks $path: $field" || return 1
  done

  unit=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/lib/systemd/system/tarnvel.service)
  for field in 'User=tarnvel' 'EnvironmentFile=/etc/tarnvel/tarnvel.env' 'WorkingDirectory=/var/lib/tarnvel' \
      'ExecStart=/usr/bin/tarnvel-server' 'Restart=on-failure' 'NoNewPrivileges=yes' 'ProtectSystem=strict' \
      'ProtectHome=yes' 'PrivateTmp=yes' 'ReadWritePaths=/var/lib/tarnvel'; do
    grep -qxF "$field" <<<"$unit" || tv_pkg_fail "tarnvel.service lacks $field" || return 1
  done
  grep -qE '^LimitNOFILE=[0-9]+$' <<<"$unit" || tv_pkg_fail "tarnvel.service lacks LimitNOFILE" || return 1
  echo "Package contents check passed."
}

# The URI of the first Debian source apt uses here.
tv_debian_mirror() {
  local uri=""
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  fi
  if [[ -z $uri && -f /etc/apt/sources.list ]]; then
    uri=$(awk '$1 == "deb" && $0 !~ /security/ {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' \
      /etc/apt/sources.list)
  fi
  [[ -n $uri ]] || { echo "error: no Debian source found in apt's configuration" >&2; return 1; }
  echo "$uri"
}

TV_CHROOT=""
TV_CHROOT_KEEP=false
TV_CHROOT_SERVER_PID=""

# Stops what the check started and removes its root. Mounts are undone first, and the removal
# never crosses into another file system, so the host's /dev or /proc cannot be touched.
tv_chroot_cleanup() {
  local dir=$TV_CHROOT m
  if [[ -n $TV_CHROOT_SERVER_PID ]]; then
    kill "$TV_CHROOT_SERVER_PID" 2>/dev/null || true
    wait "$TV_CHROOT_SERVER_PID" 2>/dev/null || true
    TV_CHROOT_SERVER_PID=""
  fi
  if declare -F tv_test_db_down >/dev/null; then tv_test_db_down; fi
  [[ -n $dir && -d $dir ]] || return 0
  for m in sys proc dev; do
    if mountpoint -q "$dir/$m"; then
      umount "$dir/$m" 2>/dev/null || umount -l "$dir/$m"
    fi
  done
  if $TV_CHROOT_KEEP; then
    echo "Kept the Debian 12 root in $dir (remove it with: rm -rf --one-file-system $dir)"
    return 0
  fi
  if findmnt -rn -o TARGET | grep -q "^$dir/"; then
    echo "error: file systems are still mounted under $dir; not removing it" >&2
    return 1
  fi
  case $dir in
    /tmp/tarnvel-pkgcheck.*) rm -rf --one-file-system -- "$dir" ;;
  esac
}

tv_in_chroot() {
  chroot "$TV_CHROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

# Installs the package into a fresh minimal Debian 12 (debootstrap from the mirror apt uses) and
# checks it there: the programs start, the unit passes systemd-analyze verify, postinst made the
# user, folders and settings file, an upgrade keeps an edited settings file, the installed
# tarnvel-admin migrates an empty database, the installed server answers, and purge cleans up.
tv_package_check_in_chroot() {
  local deb=$1 version=$2 keep=$3 mirror dir out t0 secret stat port dsn user
  TV_CHROOT_KEEP=$keep
  if ! command -v debootstrap >/dev/null || ! command -v curl >/dev/null; then
    echo "Installing debootstrap and curl..."
    apt-get install -y -qq -o DPkg::Lock::Timeout=600 debootstrap curl >/dev/null
  fi
  mirror=$(tv_debian_mirror)
  dir=$(mktemp -d /tmp/tarnvel-pkgcheck.XXXXXX)
  TV_CHROOT=$dir
  # It becomes the root directory: the service user must be able to walk through it.
  chmod 0755 "$dir"
  trap tv_chroot_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM

  t0=$SECONDS
  echo "debootstrap bookworm from $mirror into $dir..."
  if ! debootstrap --variant=minbase --include=systemd bookworm "$dir" "$mirror" >"$dir.debootstrap.log" 2>&1; then
    tail -n 30 "$dir.debootstrap.log" >&2
    rm -f "$dir.debootstrap.log"
    tv_pkg_fail "debootstrap failed"
    return 1
  fi
  rm -f "$dir.debootstrap.log"
  echo "  Debian 12 root ready in $((SECONDS - t0)) s."

  # The same sources (and freshness rule) as the host, so the package's dependencies resolve to
  # what a Debian 12 machine with security updates would install.
  rm -f "$dir/etc/apt/sources.list"
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    cp /etc/apt/sources.list.d/debian.sources "$dir/etc/apt/sources.list.d/"
  else
    grep -E '^deb ' /etc/apt/sources.list | grep -F "$mirror" >"$dir/etc/apt/sources.list" || true
  fi
  if apt-config dump Acquire::Check-Valid-Until | grep -qi '"false"'; then
    echo 'Acquire::Check-Valid-Until "false";' >"$dir/etc/apt/apt.conf.d/99tarnvel-check"
  fi
  cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
  printf '#!/bin/sh\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
  chmod 0755 "$dir/usr/sbin/policy-rc.d"
  mountpoint -q "$dir/proc" || mount -t proc proc "$dir/proc"
  [[ -c $dir/dev/null ]] || mount --bind /dev "$dir/dev"
  cp "$deb" "$dir/tmp/"

  t0=$SECONDS
  out=$(tv_in_chroot sh -c "apt-get update -qq && apt-get install -y -qq /tmp/${deb##*/}" 2>&1) \
    || { echo "$out" >&2; tv_pkg_fail "apt-get install of the package failed"; return 1; }
  echo "  installed with its dependencies in $((SECONDS - t0)) s."

  out=$(tv_in_chroot tarnvel-server --version) || tv_pkg_fail "tarnvel-server --version failed" || return 1
  [[ $out == "tarnvel-server $version" ]] || tv_pkg_fail "tarnvel-server --version said \"$out\"" || return 1
  echo "  tarnvel-server --version: $out"
  out=$(tv_in_chroot tarnvel-admin --help) || tv_pkg_fail "tarnvel-admin --help failed" || return 1
  grep -q 'migrate' <<<"$out" || tv_pkg_fail "tarnvel-admin --help does not mention migrate" || return 1
  echo "  tarnvel-admin --help: $(head -n 1 <<<"$out") ..."
  out=$(tv_in_chroot systemd-analyze verify /usr/lib/systemd/system/tarnvel.service 2>&1) \
    || { echo "$out" >&2; tv_pkg_fail "systemd-analyze verify failed"; return 1; }
  [[ -z $out ]] || { echo "$out" >&2; tv_pkg_fail "systemd-analyze verify complained about tarnvel.service"; return 1; }
  echo "  systemd-analyze verify tarnvel.service: passed"

  tv_in_chroot getent passwd tarnvel | grep -q ':/var/lib/tarnvel:/usr/sbin/nologin$' \
    || tv_pkg_fail "no system user tarnvel with home /var/lib/tarnvel" || return 1
  stat=$(tv_in_chroot stat -c '%U:%G %a' /var/lib/tarnvel /var/lib/tarnvel/uploads /etc/tarnvel/tarnvel.env)
  [[ $stat == $'tarnvel:tarnvel 750\ntarnvel:tarnvel 750\nroot:tarnvel 640' ]] \
    || tv_pkg_fail "unexpected owners or modes: $stat" || return 1
  secret=$(sed -n 's/^JWT_SECRET=//p' "$dir/etc/tarnvel/tarnvel.env")
  [[ $secret =~ ^[0-9a-f]{64}$ ]] || tv_pkg_fail "postinst wrote no random JWT_SECRET" || return 1
  echo "  postinst: user tarnvel, /var/lib/tarnvel/uploads and /etc/tarnvel/tarnvel.env (0640, own JWT_SECRET)"

  # An upgrade (here: the same package again) keeps the operator's settings file as it is.
  echo "# edited by the operator" >>"$dir/etc/tarnvel/tarnvel.env"
  out=$(tv_in_chroot dpkg -i "/tmp/${deb##*/}" 2>&1) || { echo "$out" >&2; tv_pkg_fail "reinstall failed"; return 1; }
  grep -q '^# edited by the operator$' "$dir/etc/tarnvel/tarnvel.env" \
    && [[ $(sed -n 's/^JWT_SECRET=//p' "$dir/etc/tarnvel/tarnvel.env") == "$secret" ]] \
    || tv_pkg_fail "reinstalling changed /etc/tarnvel/tarnvel.env" || return 1
  echo "  reinstall: the edited settings file was kept"

  # The installed programs against a real database: a throw-away MariaDB on the host's loopback,
  # which the chroot shares.
  # shellcheck source=scripts/lib/mariadb.sh
  source scripts/lib/mariadb.sh
  # shellcheck source=scripts/lib/test-db.sh
  source scripts/lib/test-db.sh
  tv_test_db_up
  # Numeric ids: chroot may look names up in the host's user database.
  user=$(tv_in_chroot id -u tarnvel):$(tv_in_chroot id -g tarnvel)
  tv_db_sql "$TARNVEL_TEST_DB_DATADIR" -e \
    "CREATE DATABASE tarnvel_pkg CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"
  dsn="$TARNVEL_TEST_DB_USER:$TARNVEL_TEST_DB_PASSWORD@tcp(127.0.0.1:$TARNVEL_TEST_DB_PORT)/tarnvel_pkg?parseTime=true&loc=Local&charset=utf8mb4&collation=utf8mb4_unicode_ci"
  out=$(chroot --userspec="$user" "$dir" env -i PATH=/usr/bin:/bin "DATABASE_URL=$dsn" \
    /usr/bin/tarnvel-admin migrate 2>&1) || { echo "$out" >&2; tv_pkg_fail "installed tarnvel-admin migrate failed"; return 1; }
  grep -q '^migrations from /usr/share/tarnvel/migrations ' <<<"$out" \
    || { echo "$out" >&2; tv_pkg_fail "migrate did not use the installed migrations"; return 1; }
  [[ $(tv_db_sql "$TARNVEL_TEST_DB_DATADIR" -N -e "SELECT COUNT(*) FROM tarnvel_pkg.schema_migrations") -ge 1 ]] \
    || tv_pkg_fail "migrate recorded nothing" || return 1
  echo "  installed tarnvel-admin migrate: $(tail -n 1 <<<"$out")"

  port=$(tv_free_port)
  chroot --userspec="$user" "$dir" env -i PATH=/usr/bin:/bin "DATABASE_URL=$dsn" "PORT=$port" \
    "JWT_SECRET=$secret" sh -c 'cd /var/lib/tarnvel && exec /usr/bin/tarnvel-server' \
    >"$dir/tmp/server.log" 2>&1 &
  TV_CHROOT_SERVER_PID=$!
  out=""
  for _ in $(seq 1 50); do
    out=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/tools/profile" || true)
    [[ $out == 200 ]] && break
    sleep 0.2
  done
  [[ $out == 200 ]] || { cat "$dir/tmp/server.log" >&2; tv_pkg_fail "the installed server did not answer GET /tools/profile"; return 1; }
  kill "$TV_CHROOT_SERVER_PID"
  wait "$TV_CHROOT_SERVER_PID" || true
  TV_CHROOT_SERVER_PID=""
  echo "  installed tarnvel-server answered GET /tools/profile with 200 as user tarnvel"
  tv_test_db_down

  out=$(tv_in_chroot apt-get purge -y -qq tarnvel 2>&1) || { echo "$out" >&2; tv_pkg_fail "purge failed"; return 1; }
  [[ ! -e $dir/etc/tarnvel/tarnvel.env && -d $dir/var/lib/tarnvel/uploads ]] \
    || tv_pkg_fail "purge should remove the settings file and keep the uploads" || return 1
  echo "  purge: settings file removed, uploads kept"
}
