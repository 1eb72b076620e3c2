# Shared set-up of the install benchmarks (bench_extract.sh, bench_install.sh),
# sourced after their options are read. Uses: build, make_corpus, corpus,
# work (may be empty), keep, and the prefix of the work folder's name given
# to bench_install_setup. Sets: module, packer, tree, files, folders, bytes and
# work (made, and removed at exit unless keep=1).
bench_install_setup() {
  module=$build/control/mossvik-sfx
  packer=$build/tools/mossvik
  for f in "$module" "$packer"; do
    [ -x "$f" ] || { echo "missing $f (run scripts/build.sh native)" >&2; exit 2; }
  done

  # The corpus: built when missing, otherwise its identity is checked.
  if [ ! -d "$corpus/files" ] || [ ! -f "$corpus/CORPUS_SHA256" ]; then
    "$make_corpus" "$corpus" >&2
  fi
  tree=$corpus/files
  identity=$( (cd "$tree" && find . -type f -print0 | sort -z | xargs -0 sha256sum) | sha256sum | cut -d' ' -f1)
  if [ "$identity" != "$(cat "$corpus/CORPUS_SHA256")" ]; then
    echo "corpus in $corpus differs from its CORPUS_SHA256; rebuild it with $make_corpus" >&2
    exit 1
  fi
  files=$(find "$tree" -type f | wc -l)
  folders=$(find "$tree" -mindepth 1 -type d | wc -l)
  bytes=$(find "$tree" -type f -printf '%s\n' | awk '{s += $1} END {printf "%d", s}')

  if [ -z "$work" ]; then
    work=$(mktemp -d "/tmp/$1.XXXXXX")
  else
    mkdir -p "$work"
  fi
  [ "$keep" = 1 ] || trap 'rm -rf "$work"' EXIT
  if [ "$(stat -c %d "$work")" != "$(stat -c %d "$tree")" ]; then
    echo "note: $work and $tree are on different file systems" >&2
  fi
}
