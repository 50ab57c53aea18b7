#!/usr/bin/env bash
# The built-in demo: publishes a small game folder as an update service on 127.0.0.1, then
# brings an empty client folder up to date from it with valdmoor-update, showing the progress.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
echo "demo: not built yet" >&2
exit 1
