#!/usr/bin/env bash
# cmake --install into a temporary prefix (with a space in its path) places
# the program, its menu entry, its icons and its AppStream metadata in the
# standard folders, and the entry and the metadata pass the desktop's own
# validators.
# usage: install_test.sh <cmake> <build dir>
set -euo pipefail
cmake=$1 build=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/bootstrap installs it)"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/install prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }

share="$prefix/share"
desktop="$share/applications/vantrel.desktop"
[[ -x "$prefix/bin/vantrel" ]] || fail "bin/vantrel is missing or not executable"
[[ -f "$desktop" ]] || fail "share/applications/vantrel.desktop is missing"
[[ -f "$share/icons/hicolor/scalable/apps/vantrel.svg" ]] || fail "the scalable icon is missing"
grep -q '<svg' "$share/icons/hicolor/scalable/apps/vantrel.svg" 2>/dev/null || fail "the scalable icon is no SVG"

# Each bitmap icon is a PNG of the size of the folder it lies in.
png_size() { # width x height from the PNG header
  local bytes
  bytes=($(od -An -tu1 -j16 -N8 "$1"))
  echo "$(( (bytes[0]<<24) | (bytes[1]<<16) | (bytes[2]<<8) | bytes[3] ))x$(( (bytes[4]<<24) | (bytes[5]<<16) | (bytes[6]<<8) | bytes[7] ))"
}
for size in 48 256; do
  png="$share/icons/hicolor/${size}x${size}/apps/vantrel.png"
  if [[ ! -f "$png" ]]; then fail "the ${size} px icon is missing"; continue; fi
  [[ "$(od -An -c -j1 -N3 "$png" | tr -d ' ')" == PNG ]] || fail "the ${size} px icon is no PNG"
  [[ "$(png_size "$png")" == "${size}x${size}" ]] || fail "the ${size} px icon is $(png_size "$png")"
done

metainfo=("$share"/metainfo/*.metainfo.xml)
[[ ${#metainfo[@]} -eq 1 && -f "${metainfo[0]}" ]] || fail "expected one metainfo file, found: ${metainfo[*]}"

if [[ -f "$desktop" ]]; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
  # Entry keys as the menu reads them (the main group only).
  key() { sed -n '/^\[Desktop Entry\]/,/^\[/p' "$desktop" | sed -n "s/^$1=//p"; }
  while IFS='|' read -r name expected; do
    [[ "$(key "$name")" == "$expected" ]] || fail "desktop entry $name is '$(key "$name")', expected '$expected'"
  done <<'CASES'
Type|Application
Name|Vantrel
GenericName|SQL Workbench
Exec|vantrel
Icon|vantrel
Terminal|false
CASES
  for category in Development Database; do
    [[ ";$(key Categories)" == *";$category;"* ]] || fail "desktop entry lacks category $category"
  done
fi

if [[ -f "${metainfo[0]}" ]]; then
  appstreamcli validate --no-net "${metainfo[0]}" || fail "appstreamcli rejects the metainfo"
  grep -q '<summary>[^<]' "${metainfo[0]}" || fail "metainfo has no summary"
  grep -q '<description>' "${metainfo[0]}" || fail "metainfo has no description"
  grep -q '<launchable type="desktop-id">vantrel.desktop</launchable>' "${metainfo[0]}" ||
    fail "metainfo does not launch vantrel.desktop"
  # The metainfo file is named after its component id.
  id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "${metainfo[0]}")
  [[ "$(basename "${metainfo[0]}")" == "$id.metainfo.xml" ]] || fail "metainfo file name does not match id '$id'"
fi

((failures == 0)) || { echo "$failures failure(s)"; exit 1; }
echo "installed layout and metadata are valid"
