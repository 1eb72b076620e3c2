#!/bin/sh
# The main job: build, pack examples/ into a self-extracting Linux file with
# the example installer script, and run it as a user would, in a throw-away
# HOME (with its own XDG folders and temporary folder), answering the license
# and keeping the offered destination. Then show what the script did.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" main
"$root/scripts/build.sh" programs
out=$(mktemp -d)
chmod 755 "$out"
# The module we ship is the static one; the development module stands in
# where musl is missing.
module="$root/build/static/control/mossvik-sfx"
[ -x "$module" ] || module="$root/build/native/control/mossvik-sfx"
"$root/build/native/tools/mossvik" sfx --module "$module" \
    --comment "$root/examples/script.txt" "$out/example-sfx" "$root/examples/files/"
cp "$root/examples/check.sh" "$out/check.sh"

home="$out/home"
mkdir -p "$home/Desktop"
# What an older version left behind, for the script's Delete line.
dest="$home/.local/share/Mossvik Example"
mkdir -p "$dest/old"
echo stale > "$dest/old/stale.txt"

# Root would install under /opt: the demo runs as an ordinary user there.
as_user=""
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null 2>&1; then
  chown -R 65534:65534 "$out"
  as_user="setpriv --reuid=65534 --regid=65534 --clear-groups --"
fi
code=0
printf 'y\n\n' | (cd "$out" && env HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" XDG_DESKTOP_DIR="$home/Desktop" TMPDIR="$out" NO_COLOR=1 \
    MOSSVIK_EXAMPLE_CHECK="$out/check.sh" $as_user "$out/example-sfx" -- --demo-run) || code=$?
echo "exit code: $code"
# The setup program is not waited for outside the temporary mode.
i=0
while [ ! -f "$dest/installed.txt" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
echo "installed into $dest:"
(cd "$dest" && find . -type f | sort | while read -r f; do printf '  %s (%s bytes)\n' "$f" "$(wc -c <"$f")"; done)
[ -f "$dest/installed.txt" ] && sed 's/^/  setup: /' "$dest/installed.txt"
echo "saved destinations ($home/.config/mossvik-sfx/destinations):"
sed 's/^/  /' "$home/.config/mossvik-sfx/destinations" 2>/dev/null || echo "  (none)"
echo "shortcuts:"
find "$home" -name '*.desktop' | sort | while read -r f; do
  printf '  %s\n' "${f#"$home"/}"
  grep -E '^(Exec|Name|Path)=' "$f" | sed 's/^/    /'
done
exit $code
