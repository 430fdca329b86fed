#!/usr/bin/env bash
# make demo: lays out <build>/demo/ as a program folder (the executables, "Dozadeda.dll",
# "Devices/" with whatever drivers are built, and the configuration of one camera played by the
# device simulator) and starts the recorder there; at the end it prints what the camera's image
# database holds. With a $DISPLAY it runs on that screen until you press its Exit button. Without one
# it runs on a virtual X display (Xvfb), takes a screenshot to <build>/demo/screen.png and
# closes the recorder again (DEMO_KEEP=1 keeps it running until Ctrl-C).
set -euo pipefail
build="${1:-build}"
bin="$build/bin"
demo="$build/demo"

[ -x "$bin/Virered" ] || { echo "demo: $bin/Virered is not built" >&2; exit 1; }
rm -rf "$demo"
mkdir -p "$demo/Devices" "$demo/runtime"
chmod 700 "$demo/runtime"
cp "$bin/Virered" "$demo/"
# Language libraries of the recorder and of the drivers, and the playback library when built.
for dll in "$bin"/*.dll; do
  [ -f "$dll" ] && cp "$dll" "$demo/"
done
for dll in "$bin"/Devices/*.dll; do
  [ -f "$dll" ] && cp "$dll" "$demo/Devices/"
done
demo_abs="$(cd "$demo" && pwd)"

# One simulated camera: the device simulator on an ephemeral port of 127.0.0.1 (ended with the
# demo), and a configuration written with the configuration files library (tools/democonfig):
# the camera in the first tile, recorded all week into $demo/db/ with motion over the whole picture.
devsim=""
stop_devsim() {
  if [ -n "$devsim" ]; then kill "$devsim" 2>/dev/null || true; wait "$devsim" 2>/dev/null || true; fi
  devsim=""
}
trap stop_devsim EXIT
port_file="$demo/devsim-ports.json"
/usr/bin/python3 "$(dirname "$0")/../tools/devsim/devsim.py" --port 0 --no-ftp --channels 1 --model 5811 --fps 10 \
  --port-file "$port_file" >"$demo/devsim.log" 2>&1 &
devsim=$!
for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.1; done
[ -s "$port_file" ] || { echo "demo: the device simulator did not start:"; cat "$demo/devsim.log"; exit 1; }
http_port=$(/usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["http"])' "$port_file")
echo "demo: device simulator on 127.0.0.1:$http_port"
"$build/tools/vg_demo_config" "$demo_abs" 127.0.0.1 "$http_port" "$demo_abs/db/" 11
read_back() { "$build/tools/vg_demo_config" --read "$demo_abs/db/" 00408C5D1A01 1 || true; }

echo "demo: program folder $demo_abs"
if [ -n "${DISPLAY:-}" ]; then
  echo "demo: starting Virered on $DISPLAY (close it with its Exit button)"
  echo "demo: the recorder needs a 96 dpi screen; VIRERED_DPI=96 overrides what the screen reports"
  (cd "$demo" && ./Virered) || true
  read_back
  exit 0
fi

# No screen: a virtual one. Find a free display number.
n=99
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x1024x24 -dpi 96 -nolisten tcp >"$demo/xvfb.log" 2>&1 &
xvfb=$!
recorder=""
cleanup() {
  [ -n "$recorder" ] && kill "$recorder" 2>/dev/null && wait "$recorder" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  stop_devsim
}
trap cleanup EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done

echo "demo: no \$DISPLAY: starting Virered on the virtual display :$n (Xvfb, 1280x1024)"
(
  cd "$demo"
  # Message boxes are recorded in messages.txt (the exit question is answered Yes).
  DISPLAY=":$n" QT_QPA_PLATFORM=xcb VIRERED_DPI=96 XDG_RUNTIME_DIR="$demo_abs/runtime" \
    VIRERED_MESSAGE_LOG="$demo_abs/messages.txt" exec ./Virered
) >"$demo/virered.log" 2>&1 &
recorder=$!
# The main window is up once it listens on the message bus under its title.
for _ in $(seq 100); do
  [ -S "$demo/runtime/bus/Kivo%20Camera%20Recorder" ] && break
  kill -0 "$recorder" 2>/dev/null || { echo "demo: Virered ended early:"; cat "$demo/virered.log" "$demo/messages.txt" 2>/dev/null; exit 1; }
  sleep 0.1
done
# A few seconds of recording before the picture is taken.
sleep "${DEMO_SECONDS:-5}"
ffmpeg -loglevel error -y -f x11grab -video_size 1280x1024 -i ":$n" -frames:v 1 "$demo/screen.png"
echo "demo: screenshot of the virtual screen: $demo_abs/screen.png"
if [ "${DEMO_KEEP:-0}" = 1 ]; then
  echo "demo: Virered keeps running on :$n (DISPLAY=:$n); press Ctrl-C to end it"
  wait "$recorder" || true
else
  kill -TERM "$recorder"
  wait "$recorder" || true
  recorder=""
  echo "demo: Virered closed; its daily log and messages are in $demo_abs"
  read_back
fi
