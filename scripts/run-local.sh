#!/usr/bin/env bash
# Builds the door and starts a local logon on a fresh copy of examples/, so trying the
# door never changes the tracked files. The copy is kept in ./try/ until the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVIK_TESTS=OFF \
  -DZORVIK_BENCHMARKS=OFF >/dev/null
ninja -C build zorvik >/dev/null
rm -rf try && cp -R examples try
cd try
exec ../build/zorvik door.cfg /L
