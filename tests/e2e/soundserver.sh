# SPDX-License-Identifier: MIT
# Sourced by the end-to-end scripts that listen to the program: a PulseAudio
# server of their own with a null sink, recorded from its monitor while a
# silent stream keeps the sink running (an idle null sink's recording does
# not run in real time), and where in the recording a moment falls.
#
# start_sound_server WORKDIR: starts the server, the silent stream and the
# recording ($WORKDIR/recording.raw, 16-bit mono at $sound_rate Hz), sets
# PULSE_SERVER for what runs next, waits until the recording runs, and puts
# the processes' ids in sound_pids; skips (through the caller's skip) where
# no server can start. stop_sound_server ends them all.
#
# recording_mark FILE: prints "BYTES EPOCH": how far the recording has run
# and the wall clock's time, read together: a later moment falls
# (moment - EPOCH) seconds into what the recording holds after BYTES.
sound_rate=22050
sound_pids=

start_sound_server() {
    local work=$1
    for tool in pulseaudio pactl pacat parec; do
        command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps installs it)"
    done
    mkdir -p "$work/pulse/run"
    chmod 700 "$work/pulse/run"
    export PULSE_SERVER="unix:$work/pulse/socket"
    HOME="$work/pulse" XDG_RUNTIME_DIR="$work/pulse/run" XDG_CONFIG_HOME="$work/pulse" \
        pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=no --log-target=stderr \
        -L "module-native-protocol-unix socket=$work/pulse/socket auth-anonymous=1" \
        -L "module-null-sink sink_name=kavrel rate=44100" >"$work/pulse/server.log" 2>&1 &
    sound_pids=$!
    for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && break
        kill -0 "$sound_pids" 2>/dev/null || skip "PulseAudio could not start: $(tail -n 3 "$work/pulse/server.log")"
        sleep 0.1
    done
    pactl info >/dev/null 2>&1 || skip "PulseAudio did not answer"
    pacat -d kavrel --raw --format=s16le --rate=$sound_rate --channels=1 </dev/zero &
    sound_pids="$sound_pids $!"
    parec --latency-msec=20 -d kavrel.monitor --raw --format=s16le --rate=$sound_rate --channels=1 \
        >"$work/recording.raw" &
    sound_pids="$sound_pids $!"
    # The recording starts a second or two late, then runs in real time.
    for _ in $(seq 100); do
        [ "$(stat -c %s "$work/recording.raw")" -ge $((sound_rate * 2)) ] && return 0
        sleep 0.1
    done
    fail "the recording of the null sink did not run"
}

stop_sound_server() {
    [ -n "$sound_pids" ] && kill $sound_pids 2>/dev/null || true
    sound_pids=
}

recording_mark() {
    local bytes now
    bytes=$(stat -c %s "$1")
    now=$(date +%s.%N)
    echo "$((bytes / 2 * 2)) $now"
}
