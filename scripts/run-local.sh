#!/usr/bin/env bash
# Builds the door and starts a local logon on a fresh copy of examples/, so trying the
# door never changes the tracked files. The copy is kept in ./try/ until the next run.
# The build lives in build-local/, apart from the Release build of an install (build/),
# so switching between the two rebuilds nothing; ninja shows its progress as it goes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ ! -f build-local/build.ninja ]; then
  echo "Configuring the build in build-local/ ..."
fi
cmake -S . -B build-local -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVIK_TESTS=OFF \
  -DZORVIK_BENCHMARKS=OFF >/dev/null
ninja -C build-local zorvik
rm -rf try && cp -R examples try
cd try
exec ../build-local/zorvik door.cfg /L
