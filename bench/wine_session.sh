# Sourced by the Windows benches: a private Xvfb display and a 32-bit Wine
# prefix under WORK, booted, whose server stays up (-p) while the bench runs.
# Sets xvfb (the display server's pid), prefix, DISPLAY, WINEPREFIX and the
# Wine settings, and defines winpath (a Linux path as the module sees it).
# The caller's EXIT trap ends the server of "$prefix" and kills "$xvfb".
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
