#!/bin/sh
# Runs read_screen.py against the harness on a private X server (Xvfb) with
# a private session bus, on which the accessibility bus is started on demand.
# Exits 77 (skipped) when a piece of that desktop is not installed (1 under
# ZLV_TESTS_NO_SKIP).
#
# Usage: run_screen_reader.sh HARNESS READ_SCREEN_PY
set -u
harness=$1
script=$2

# Under scripts/test (ZLV_TESTS_NO_SKIP), which installs every part, a
# missing part is a failure.
skip() {
    if [ -n "${ZLV_TESTS_NO_SKIP:-}" ]; then
        echo "FAILED: $1 (scripts/install-deps installs it; scripts/test skips nothing)"
        exit 1
    fi
    echo "SKIPPED: $1 (scripts/install-deps installs it)"
    exit 77
}

command -v xvfb-run >/dev/null 2>&1 || skip "xvfb-run is missing (package xvfb)"
command -v xauth >/dev/null 2>&1 || skip "xauth is missing (package xauth)"
command -v dbus-run-session >/dev/null 2>&1 || skip "dbus-run-session is missing (package dbus)"
launcher=""
for f in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    [ -x "$f" ] && launcher=$f
done
[ -n "$launcher" ] || skip "at-spi-bus-launcher is missing (package at-spi2-core)"

# The Debian python with the GObject bindings, not whatever python3 is first
# on the PATH.
python=""
for p in /usr/bin/python3 python3; do
    if "$p" -c "import gi; gi.require_version('Atspi', '2.0'); from gi.repository import Atspi" \
        >/dev/null 2>&1; then
        python=$p
        break
    fi
done
[ -n "$python" ] || skip "python3 cannot import Atspi 2.0 (packages python3-gi, gir1.2-atspi-2.0)"

# The readers' own settings stay out of the run.
export NO_AT_BRIDGE=0
export GTK_MODULES=
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
runtime=$(mktemp -d "${TMPDIR:-/tmp}/zlv-a11y.XXXXXX") || exit 2
trap 'rm -rf "$runtime"' EXIT INT TERM
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime

timeout 90 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    dbus-run-session -- "$python" "$script" "$harness"
