#!/usr/bin/env bash
# Installs what is missing for building the door (Debian or Ubuntu; as root, or
# through sudo).
#   scripts/setup.sh          the door only: cmake, ninja, g++
#   scripts/setup.sh test     also what the tests and benchmarks need: GoogleTest,
#                             Google Benchmark, libvterm (one benchmark), tmux,
#                             telnet and luit (callers' terminals), GlusterFS
#                             (nodes on several machines), faketime (a system
#                             clock that steps), Firefox ESR, Node.js with npm and
#                             HTML Tidy (the web pages' checks), tests/web's npm
#                             packages (puppeteer-core; it downloads no browser),
#                             setpriv and chattr (files the door's user cannot write),
#                             binkd (ads carried between boards), procps (pgrep)
set -euo pipefail
packages=(cmake ninja-build g++)
if [ "${1:-}" = "test" ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev tmux telnet luit
             glusterfs-server glusterfs-client faketime firefox-esr tidy python3
             util-linux e2fsprogs binkd procps)
  # Node.js from wherever the machine has it; Debian's packages when it has none.
  command -v node >/dev/null 2>&1 || packages+=(nodejs)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi
need=()
for pkg in "${packages[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q "${need[@]}"
fi
if [ "${1:-}" = "test" ]; then
  web="$(dirname "$0")/../tests/web"
  if [ ! -d "$web/node_modules/puppeteer-core" ]; then
    PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix "$web" --no-audit --no-fund >/dev/null
  fi
fi
