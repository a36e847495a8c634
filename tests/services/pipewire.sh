#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A PipeWire sound server of its own for tests and benches: pipewire, its
# session manager wireplumber and its PulseAudio service pipewire-pulse, all
# with their sockets, state and settings in one folder, and a null sink
# ("nullsink", recorded through "nullsink.monitor") as the default output.
#
#   tests/services/pipewire.sh start DIR   starts it; prints PULSE_SERVER=unix:...
#   tests/services/pipewire.sh stop DIR    stops what start started in DIR
#
# DIR must exist and be private to the caller (mode 700 suits). start exits 77
# when PipeWire is not installed and 1 when it does not come up; it then
# leaves nothing running. Everything the servers log goes to DIR/*.log.
set -uo pipefail

usage() { echo "usage: $0 start|stop DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
dir=$(cd "$2" 2>/dev/null && pwd) || { echo "pipewire.sh: no folder $2" >&2; exit 2; }

stop() {
  [ -f "$dir/pids" ] || return 0
  # The session manager and the PulseAudio service first, the server last.
  local pids
  pids=$(tac "$dir/pids")
  for pid in $pids; do kill "$pid" 2>/dev/null; done
  for pid in $pids; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  rm -f "$dir/pids"
}

case "$action" in
  stop) stop; exit 0 ;;
  start) ;;
  *) usage ;;
esac

for program in pipewire wireplumber pipewire-pulse pactl; do
  command -v "$program" >/dev/null 2>&1 || { echo "pipewire.sh: $program is not installed" >&2; exit 77; }
done

mkdir -p "$dir/config" "$dir/state" "$dir/pulse"
export XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state" \
       PIPEWIRE_RUNTIME_DIR="$dir" PULSE_RUNTIME_PATH="$dir/pulse"
# Not the caller's desktop: no other PipeWire or PulseAudio server to reach.
unset PIPEWIRE_REMOTE PULSE_SERVER DISPLAY WAYLAND_DISPLAY
# No sound cards or cameras either: the session manager leaves the
# machine's devices alone, and the null sink is the only output.
mkdir -p "$dir/config/wireplumber/main.lua.d"
cat >"$dir/config/wireplumber/main.lua.d/51-no-devices.lua" <<'LUA'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
LUA

spawn() {
  local name=$1; shift
  "$@" >"$dir/$name.log" 2>&1 &
  echo $! >>"$dir/pids"
}

fail() {
  echo "pipewire.sh: $1" >&2
  for log in "$dir"/*.log; do [ -f "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }; done
  stop
  exit 1
}

: >"$dir/pids"
# The servers and the session manager talk over a session bus: one of
# their own.
command -v dbus-daemon >/dev/null 2>&1 || { echo "pipewire.sh: dbus-daemon is not installed" >&2; exit 77; }
bus=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 \
      --address="unix:path=$dir/bus" 2>"$dir/dbus.log") || fail "no session bus"
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
sed -n 2p <<<"$bus" >>"$dir/pids"
spawn pipewire pipewire
for _ in $(seq 100); do [ -S "$dir/pipewire-0" ] && break; sleep 0.1; done
[ -S "$dir/pipewire-0" ] || fail "pipewire did not start"
spawn wireplumber wireplumber
spawn pipewire-pulse pipewire-pulse
export PULSE_SERVER="unix:$dir/pulse/native"
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || fail "pipewire-pulse did not start"
pactl load-module module-null-sink sink_name=nullsink >/dev/null || fail "no null sink"
# The session manager makes the new sink the default once it has seen it.
for _ in $(seq 100); do
  pactl set-default-sink nullsink >/dev/null 2>&1 && [ "$(pactl get-default-sink 2>/dev/null)" = nullsink ] && break
  sleep 0.1
done
[ "$(pactl get-default-sink 2>/dev/null)" = nullsink ] || fail "the null sink did not become the default"
echo "PULSE_SERVER=$PULSE_SERVER"
