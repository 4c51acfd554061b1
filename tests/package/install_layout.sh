#!/usr/bin/env bash
# Installs the build into a scratch root (what the Debian package is made from) and checks the
# layout: programs, schema, every migration, example settings, maintainer scripts, and a unit that
# systemd accepts. The installed tarnvel-admin must find its own migrations.
#   install_layout.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$1
source_dir=$2
scratch=$(mktemp -d /tmp/tarnvel-layout.XXXXXX)
trap 'rm -rf -- "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

DESTDIR=$scratch cmake --install "$build" >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
root=$scratch$prefix

for f in bin/tarnvel-server bin/tarnvel-admin; do
  [[ -x $root/$f ]] || fail "$f not installed"
done
cmp -s "$source_dir/db/schema.sql" "$root/share/tarnvel/schema.sql" || fail "schema.sql not installed"
cmp -s "$source_dir/packaging/tarnvel.env.example" "$root/share/tarnvel/tarnvel.env.example" \
  || fail "tarnvel.env.example not installed"
want=$(cd "$source_dir/db/migrations" && ls -- *.sql)
have=$(cd "$root/share/tarnvel/migrations" && ls)
[[ $want == "$have" ]] || fail "installed migrations differ: want [$want] have [$have]"
for f in $want; do
  cmp -s "$source_dir/db/migrations/$f" "$root/share/tarnvel/migrations/$f" || fail "migration $f differs"
done

for script in postinst prerm postrm; do
  [[ -x $source_dir/packaging/$script ]] || fail "packaging/$script is not executable"
  sh -n "$source_dir/packaging/$script" || fail "packaging/$script has a syntax error"
done

unit=$root/lib/systemd/system/tarnvel.service
[[ -f $unit ]] || fail "tarnvel.service not installed"
grep -qxF "ExecStart=$prefix/bin/tarnvel-server" "$unit" || fail "ExecStart does not name $prefix/bin/tarnvel-server"
if command -v systemd-analyze >/dev/null; then
  # The same unit with its programs where this installation put them; its user need not exist.
  sed "s#=$prefix/#=$root/#g; s# --dir $prefix/# --dir $root/#g" "$unit" >"$scratch/tarnvel.service"
  if ! out=$(systemd-analyze verify --man=no "$scratch/tarnvel.service" 2>&1); then
    echo "$out" >&2
    fail "systemd-analyze verify rejected tarnvel.service"
  fi
  if grep -v -e 'tarnvel.env' <<<"$out" | grep -q .; then
    echo "$out" >&2
    fail "systemd-analyze verify complained about tarnvel.service"
  fi
else
  echo "note: no systemd-analyze here; the unit was not verified"
fi

# Before reaching for the database, migrate names the folder it took its migrations from.
out=$(cd "$scratch" && DATABASE_URL='root:pw@tcp(127.0.0.1:1)/none' "$root/bin/tarnvel-admin" migrate 2>&1 || true)
grep -qF "migrations from $root/share/tarnvel/migrations " <<<"$out" \
  || fail "installed tarnvel-admin did not use the installed migrations: $out"

