#!/usr/bin/env bash
# A working day of calls played on real dialer pages and watched by the production linewarden, on
# X11 (a private Xvfb), a headless sway and a headless GNOME, each dialer on its own desktop side by
# side (on GNOME they share one session), judged for false lines: a table of calls, starts and ends
# reported in time, late, missed, false lines, CPU share and RSS per dialer and desktop, written to
# RESULTS/soak-<time>.txt; what the monitor saw around any line no change justified is kept under
# RESULTS/frames, and what the monitor wrote on standard error under RESULTS/logs. Exits non-zero
# when a line was false or a change missed.
#
#   bash scripts/soak.sh                       the full run: 30 min per dialer on X11, then 10 min on
#                                              sway, then 10 min on GNOME (about 55 minutes)
#   bash scripts/soak.sh --minutes 2           a short run to try it (2 min per dialer and desktop)
#   bash scripts/soak.sh --minutes 3 --side-by-side
#                                              everything at once (about 5 minutes)
# Further options: --seed N (the schedule; 1 by default), --desktops x11,sway,gnome,
# --dialers kixie,ringcentral,trellus,zoom, --x11-minutes N, --wayland-minutes N, --no-clock (no
# agent-session timer in the region read), --ringcentral-clock-in-band (RingCentral's agent-session
# timer in the band it reads, not under it), --samples (keep what the monitor sees at every change),
# --results DIR (soak-results).
# Not part of the test suite: what is in time depends on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh >/dev/null
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target linewarden linewarden-inspect soak >/dev/null
exec build/bench/soak "$@"
