# Shared set-up of the install benchmarks (bench_extract.sh, bench_install.sh).
#
# bench_install_options DEFAULT_REPS HELP_LINES "$@": the common options
# (--reps N, --corpus DIR, --work DIR, --cpus LIST, --keep, -h) and
# environment (MV_BUILD, MV_MAKE_CORPUS), with root (the checkout) set by the
# caller. Sets: build, make_corpus, corpus, reps, work, cpus, keep, pin (the
# taskset prefix, or empty).
bench_install_options() {
  build=${MV_BUILD:-$root/build/native}
  make_corpus=${MV_MAKE_CORPUS:-/work/shared/corpus/make_corpus.sh}
  corpus=/tmp/ulv-corpus
  reps=$1
  local help=$2
  shift 2
  work=
  cpus=
  keep=0
  while [ $# -gt 0 ]; do
    case $1 in
      --reps) reps=$2; shift 2 ;;
      --corpus) corpus=$2; shift 2 ;;
      --work) work=$2; shift 2 ;;
      --cpus) cpus=$2; shift 2 ;;
      --keep) keep=1; shift ;;
      -h|--help) sed -n "$help" "$0"; exit 0 ;;
      *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
  done
  pin=()
  [ -n "$cpus" ] && pin=(taskset -c "$cpus")
  return 0
}

# bench_install_setup WORK_PREFIX, after the options: sets module (the one
# `cmake --install` ships: the static build, MV_MODULE to override), dev_module
# (the development build beside it), packer, tree, files, folders, bytes and
# work (made, and removed at exit unless --keep).
bench_install_setup() {
  module=${MV_MODULE:-$root/build/static/control/mossvik-sfx}
  dev_module=$build/control/mossvik-sfx
  packer=$build/tools/mossvik
  for f in "$module" "$dev_module" "$packer"; do
    [ -x "$f" ] || { echo "missing $f (run scripts/build.sh native; the shipped module needs musl-tools)" >&2; exit 2; }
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
