# Sourced by the Windows benches: a private Xvfb display and a 32-bit Wine
# prefix under WORK, booted, whose server stays up (-p) while the bench runs.
# Sets xvfb (the display server's pid), prefix, DISPLAY, WINEPREFIX and the
# Wine settings, and defines winpath (a Linux path as the module sees it).
# wine_bench_workspace's EXIT trap ends the server of "$prefix" and kills "$xvfb".
start_wine_session() {
  local work=$1
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=:$(head -n1 "$work/display")
  prefix=$work/prefix
  export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml,ieframe="
  wineboot -i >/dev/null 2>&1
  wineserver -w
  wineserver -p
}

winpath() { echo "Z:$1" | sed 's|/|\\|g'; }

# The bench's folder and what ends with it: work becomes a new folder under
# /tmp named for the bench (NAME) unless --work gave one; on exit only our
# own prefix's server is ended, our display killed, and the folder removed
# unless keep is 1.
wine_bench_workspace() {
  if [ -z "$work" ]; then work=$(mktemp -d "/tmp/mv-bench-$1.XXXXXX"); else mkdir -p "$work"; fi
  xvfb=
  prefix=
  trap wine_bench_cleanup EXIT
}
wine_bench_cleanup() {
  [ -n "$prefix" ] && WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  if [ "$keep" -eq 0 ]; then rm -rf "$work"; fi
}

# Windows without a window manager, as in the Wine tests: Wine draws the
# frames itself, and closing a window does not wait two seconds for a
# manager that Xvfb does not have. Call after start_wine_session.
undecorated_windows() {
  local value
  for value in Decorated Managed; do
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v $value /d N /f >/dev/null 2>&1
  done
}

# The peer: an NSIS installer (Debian's nsis, zlib, never shipped) of every
# file under TREE, written to OUT. KIND silent: no window at all (run it with
# /S); window: only the progress page, which starts by itself and closes at
# the end. Either installs into the folder given with /D=.
make_nsis_installer() {
  local tree=$1 out=$2 kind=$3 script
  script=$(mktemp "${out%.exe}.XXXXXX.nsi")
  {
    echo 'Unicode true'
    echo 'SetCompressor zlib'
    echo "OutFile \"$out\""
    echo 'Name "bench"'
    echo 'InstallDir "$EXEDIR"'
    echo 'RequestExecutionLevel user'
    if [ "$kind" = silent ]; then
      echo 'SilentInstall silent'
    else
      echo 'AutoCloseWindow true'
      echo 'Page instfiles'
    fi
    echo 'Section'
    echo 'SetOutPath "$INSTDIR"'
    echo "File /r \"$tree/*\""
    echo 'SectionEnd'
  } >"$script"
  makensis -V1 "$script" >/dev/null
  rm -f "$script"
}

# Keeps the desktop of the session up while the bench runs, as it always is
# on Windows: Wine starts its desktop process (explorer) for the first window
# of a session and ends it a few seconds after the last one closed, so
# without this a run would pay for the desktop's start or not depending on
# how long ago the previous run ended. A notepad window holds it; the
# caller's `wineserver -k` ends it.
hold_desktop() {
  wine notepad.exe >/dev/null 2>&1 &
  for _ in $(seq 100); do
    pgrep -f 'C:\\windows\\system32\\notepad.exe' >/dev/null && break
    sleep 0.1
  done
  sleep 1
}
