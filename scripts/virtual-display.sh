# Sourced by the scripts that need an X server where there may be none.
#
# start_virtual_display: starts Xvfb on a display number it picks itself (so scripts
# started side by side never race for one), exports DISPLAY, returns once the server
# accepts clients, and sets `xvfb` to its process id for the caller's clean-up. The server
# does not reset when its last client leaves: a test starting just then would meet a
# server in the middle of its reset.
start_virtual_display() {
  local number_file
  number_file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$number_file" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$number_file" ] && break; sleep 0.1; done
  if [ ! -s "$number_file" ]; then
    rm -f "$number_file"
    kill "$xvfb" 2>/dev/null || true
    echo "no virtual display: Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$number_file")"
  rm -f "$number_file"
}
