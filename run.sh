#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts the program from demo/.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF -DQX_BENCH=OFF
cmake --build build/release -j"$(nproc)"
cd demo
# Real windows when a display can be opened; otherwise the headless mode asks on the terminal.
exec ../build/release/application/ombrelle "$@"
