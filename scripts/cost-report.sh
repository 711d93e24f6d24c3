#!/usr/bin/env bash
# What watching a dialer costs on this machine, as one table: per dialer, the scan time of a
# changed and of an unchanged screen, the share of one core and the memory the linewarden process
# uses while it watches an idle dialer (quiet, and busy: redrawing itself with the same pixels),
# its start-up time, and the same during a Zoom meeting whose timer ticks over moving video. Real
# chromium windows on a private Xvfb; your own desktop is left alone.
#
#   bash scripts/cost-report.sh [SECONDS [SCANS]]   watch each process SECONDS (default 60); SCANS
#                                                   scans for the memory run (default 10000)
#
#   bash scripts/cost-report.sh --wayland [SECONDS]  Kixie in Brave on a headless sway (windows from the
#                                                   accessibility bus, screencopy) beside X11, in one run:
#                                                   window listing, scans, the process watching SECONDS (30)
#   bash scripts/cost-report.sh --portal [SECONDS]   Kixie in Brave on a headless GNOME through the ScreenCast
#                                                   portal: start-up, scans, the process watching SECONDS (120)
#
# Takes about SECONDS x 8 plus three minutes. Not part of the test suite: figures depend on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."

report=cost_report
case ${1:-} in
  --wayland) report=wayland_cost_report; shift ;;
  --portal) report=portal_cost_report; shift ;;
esac
bash scripts/install-deps.sh >/dev/null
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target linewarden "$report" >/dev/null
exec "build/bench/$report" "$@"
