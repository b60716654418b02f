#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts the program from demo/.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF -DQX_BENCH=OFF
cmake --build build/release -j"$(nproc)"
cd demo
if [ -x ../build/release/application/ombrelle ]; then
  exec ../build/release/application/ombrelle "$@"
fi
exec ../build/release/tools/qxrun/qxrun "$@" demo.qx
