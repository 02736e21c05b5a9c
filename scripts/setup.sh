#!/usr/bin/env bash
# Installs what is missing for building the door (Debian or Ubuntu; as root, or
# through sudo).
#   scripts/setup.sh          the door only: cmake, ninja, g++
#   scripts/setup.sh test     also what the tests and benchmarks need: GoogleTest,
#                             Google Benchmark, libvterm (one benchmark), tmux,
#                             telnet and luit (callers' terminals), GlusterFS
#                             (nodes on several machines), setpriv and chattr
#                             (files the door's user cannot write)
set -euo pipefail
packages=(cmake ninja-build g++)
if [ "${1:-}" = "test" ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev tmux telnet luit
             glusterfs-server glusterfs-client util-linux e2fsprogs)
fi
need=()
for pkg in "${packages[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
[ ${#need[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q "${need[@]}"
