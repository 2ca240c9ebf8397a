# Sourced by the window benchmarks. Runs the program's window on a virtual
# display with BREVANTIS_SMOKE_SCRIPT (exported by the caller), waits for
# the first "MESSUNG" line the script raises, prints it, and waits for the
# window to quit by itself.
# usage: measure_in_window EXE HOME
measure_in_window() {
  local exe="$1" home="$2" err="$2/window.err" pid
  xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- "$exe" --verbose --home "$home" 2>"$err" &
  pid=$!
  for _ in $(seq 1 1200); do
    grep -q "MESSUNG" "$err" && break
    sleep 0.5
  done
  grep -o 'MESSUNG[^"]*' "$err" | head -n1 | sed 's/^/window: /' || echo "window: no result (see $err)"
  # The window quits by itself; xvfb-run then takes its display down.
  # Killing xvfb-run instead would leave the display server behind.
  for _ in $(seq 1 60); do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
