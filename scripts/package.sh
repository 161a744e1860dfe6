#!/usr/bin/env bash
# Builds the release build (installing missing packages first) and the Debian package from it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" >&2
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMARCH_AI_ORIGIN_OVERRIDE=OFF >/dev/null
cmake --build "$root/build/release" --target quillmarch quillmarch_texts >&2
cd "$root/build/release"
cpack -G DEB >&2
ls "$root"/build/release/quillmarch_*.deb
