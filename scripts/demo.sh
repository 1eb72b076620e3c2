#!/bin/sh
# The main job: build, pack examples/ into a self-extracting Linux file, run
# it silently into a fresh folder and show what came out.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" main
"$root/scripts/build.sh" programs
out=$(mktemp -d)
"$root/build/native/tools/mossvik" sfx --module "$root/build/native/control/mossvik-sfx" \
    --comment "$root/examples/script.txt" "$out/example-sfx" "$root/examples/files/"
mkdir "$out/dest"
code=0
(cd "$out/dest" && "$out/example-sfx" -s) || code=$?
echo "exit code: $code"
echo "extracted into $out/dest:"
(cd "$out/dest" && find . -type f | sort | while read -r f; do printf '  %s (%s bytes)\n' "$f" "$(wc -c <"$f")"; done)
exit $code
