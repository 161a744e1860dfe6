#!/usr/bin/env bash
# Runs the Xvfb suite on a private X server; skipped (exit 0 with a message) when xvfb-run is missing.
set -euo pipefail
if ! command -v xvfb-run >/dev/null; then
    echo "xvfb-run is not installed: the Xvfb suite is skipped" >&2
    exit 0
fi
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$@"
