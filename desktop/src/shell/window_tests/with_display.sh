#!/usr/bin/env bash
# Runs a command on a virtual X display of its own: Xvfb picks a free display
# number itself (-displayfd), so any number of these run side by side.
set -euo pipefail
# The fonts a test's FONTCONFIG_FILE names must all be there: without them
# fontconfig would draw the page with none, or whatever else it finds.
if [[ -n ${FONTCONFIG_FILE:-} ]]; then
  while read -r font; do
    [[ $font == '*' || -f $font ]] || { echo "with_display: $font is missing (scripts/setup installs the test fonts)" >&2; exit 1; }
  done < <(sed -n 's:.*<glob>\(.*\)</glob>.*:\1:p' "$FONTCONFIG_FILE")
fi
fifo_dir=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo_dir/display" 2>"$fifo_dir/xvfb.log" &
xvfb=$!
read -r -t 60 number <"$fifo_dir/display" || { cat "$fifo_dir/xvfb.log" >&2; echo "with_display: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"
# The virtual display has only Mesa's software GL, whose rasterizer now and
# then faults in the web process's GPU painting threads, which leaves the
# page silent for the rest of the test: the page's layers are painted on the
# CPU here, and only composited with GL, as on a machine without a GPU.
export WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
unset XAUTHORITY
# A web process that crashes there (the shell says so on the standard error)
# is a fault of the software GL, not of the test: the test runs once more,
# saying so. Any other failure stands.
set +e
{ "$@" 2>&1 1>&3 3>&- | tee "$fifo_dir/stderr" >&2 3>&-; } 3>&1
status=${PIPESTATUS[0]}
set -e
((status == 0)) && exit 0
grep -q "^zev-desktop: the page of the .* window stopped: it crashed$" "$fifo_dir/stderr" || exit "$status"
echo "with_display: a web process crashed under the virtual display's software GL; running the test once more" >&2
"$@"
