#!/usr/bin/env bash
# cmake --install into a scratch prefix: the door, its tools, the manual page and the
# example directory land where a sysop looks for them, and the installed door runs.
#   check_install.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
fail=0
for f in bin/zorvik bin/zorvik-ads bin/host_builder bin/msgbase_reader bin/ads_example_builder; do
  [ -x "$prefix/$f" ] || { echo "missing or not executable: $f"; fail=1; }
done
man=$(find "$prefix" -path '*/man1/zorvik.1' | head -1)
[ -n "$man" ] || { echo "missing: man1/zorvik.1"; fail=1; }
[ -z "$man" ] || grep -q '^\.TH ZORVIK 1' "$man" || { echo "zorvik.1 has no .TH line"; fail=1; }
man=$(find "$prefix" -path '*/man1/zorvik-ads.1' | head -1)
[ -n "$man" ] || { echo "missing: man1/zorvik-ads.1"; fail=1; }
[ -z "$man" ] || grep -q '^\.TH ZORVIK-ADS 1' "$man" || { echo "zorvik-ads.1 has no .TH line"; fail=1; }
find "$prefix" -path '*/examples/rules.dat' | grep -q . || { echo "missing: examples/rules.dat"; fail=1; }
out=$("$prefix/bin/zorvik" --version) || { echo "zorvik --version failed"; fail=1; }
[ "$out" = "ZORVIK 2.11" ] || { echo "zorvik --version said: $out"; fail=1; }
"$prefix/bin/zorvik" --help | grep -q '^Usage: zorvik DOOR.CFG' || { echo "zorvik --help has no usage"; fail=1; }
out=$("$prefix/bin/zorvik-ads" --version) || { echo "zorvik-ads --version failed"; fail=1; }
[ "$out" = "zorvik-ads (ZORVIK) 2.11" ] || { echo "zorvik-ads --version said: $out"; fail=1; }
"$prefix/bin/zorvik-ads" --help | grep -q '^Usage: zorvik-ads' || { echo "zorvik-ads --help has no usage"; fail=1; }
# The installed command works on the installed example directory.
ex=$(dirname "$(find "$prefix" -path '*/examples/rules.dat' | head -1)")
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT
cp -r "$ex" "$work/door"
"$prefix/bin/zorvik-ads" -d "$work/door" list | grep -q 'Mountain bike' ||
  { echo "installed zorvik-ads list does not show the example ads"; fail=1; }
exit $fail
