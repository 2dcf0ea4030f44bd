#!/usr/bin/env bash
# The main job: installs the dependencies, builds everything and runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh default
./build/default/bin/LorixDemo
