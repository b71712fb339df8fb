#!/usr/bin/env bash
# The Debian package that CPack builds from the install rules holds the
# program in /usr, names the run-time dependencies (the shared libraries found
# by dpkg-shlibdeps and the packages loaded only at run time) and brings no
# maintainer scripts: the ODBC driver packages register their own drivers.
# usage: deb_test.sh <cpack> <CPackConfig.cmake>
set -euo pipefail
cpack=$1 config=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cpack" --config "$config" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
debs=("$work"/vantrel_*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || { echo "FAIL: expected one vantrel_*.deb, found: ${debs[*]}"; exit 1; }
deb=${debs[0]}

depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
# Each package name must appear as a whole entry of the list.
entries=",$(tr -d ' ' <<<"$depends" | sed 's/([^)]*)//g; s/|/,/g'),"
for package in libqt6core6 libqt6gui6 libqt6widgets6 libodbc2 libsqlite3-0 libmariadb3 \
               qt6-qpa-plugins unixodbc odbcinst tdsodbc odbc-mdbtools odbc-postgresql \
               fonts-liberation; do
  [[ "$entries" == *",$package,"* ]] || fail "Depends lacks $package"
done
[[ "$(dpkg-deb --field "$deb" Package)" == vantrel ]] || fail "package name is not vantrel"

contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
for path in ./usr/bin/vantrel ./usr/share/applications/vantrel.desktop \
            ./usr/share/icons/hicolor/scalable/apps/vantrel.svg \
            ./usr/share/icons/hicolor/48x48/apps/vantrel.png \
            ./usr/share/icons/hicolor/256x256/apps/vantrel.png; do
  grep -qxF "$path" <<<"$contents" || fail "package lacks $path"
done
grep -q '^\./usr/share/metainfo/.*\.metainfo\.xml$' <<<"$contents" || fail "package lacks the metainfo"
outside=$(grep -v -e '^\./$' -e '^\./usr/' <<<"$contents" || true)
[[ -z "$outside" ]] || fail "package places files outside /usr: $outside"

mkdir "$work/control"
dpkg-deb --control "$deb" "$work/control"
for script in preinst postinst prerm postrm; do
  [[ ! -e "$work/control/$script" ]] || fail "package has a $script script"
done

((failures == 0)) || { echo "$failures failure(s)"; exit 1; }
echo "package $(basename "$deb") is complete"
