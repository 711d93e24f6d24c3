#!/usr/bin/env bash
# What CI runs, on a Debian 12 machine as root. Installs what is missing, builds everything and
# runs the whole test suite on Debian 12 (this machine) and on Debian 13 (a root made by
# scripts/debian-root.sh, kept between runs): the unit tests and every real desktop of each
# release, the two releases' suites side by side (each starts its own X servers and sessions, and
# Debian 13's run in a network namespace of their own, so they share no display, socket or bus).
# Then the Release package of each release, made on that release and checked by its own lintian,
# installed by apt in a clean root of its release and run there (scripts/package-check.sh); then
# Debian 12's suite again under the address, undefined-behaviour and leak sanitizers, and last the
# parsers and classifiers fuzzed for a bounded time beside them (scripts/fuzz.sh, 30 s per target).
# Warnings are errors here. Build folders and roots are kept between runs, so a second run
# rebuilds only what changed. Each part's time is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
common=(-DLINEWARDEN_WERROR=ON)
if command -v ccache >/dev/null; then
  common+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
logs=build-logs
mkdir -p "$logs"

times=()
part() { # NAME COMMAND...: runs the command, keeps its time
  local name=$1 started=$SECONDS
  shift
  "$@"
  times+=("$(printf '%5d s  %s' $((SECONDS - started)) "$name")")
}
# A background part's time is written by itself; waiting for it fails when it did.
background() { # NAME LOG COMMAND...
  local name=$1 log=$2
  shift 2
  ( set +e; started=$SECONDS; "$@" >"$log" 2>&1; status=$?
    printf '%5d s  %s\n' $((SECONDS - started)) "$name" >"$log.time"; exit $status ) &
}
collect() { # PID LOG: waits for a background part, shows its log when it failed
  local status=0
  wait "$1" || status=$?
  times+=("$(cat "$2.time")")
  if ((status != 0)); then
    echo "== FAILED: $(sed 's/^ *[0-9]* s  //' "$2.time") (log $2) =="
    tail -n 60 "$2"
    return "$status"
  fi
}
in_debian13() { bash scripts/debian-root.sh debian13 env CCACHE_BASEDIR="$PWD" "$@"; }

# The roots wait on the network while Debian 12 builds.
echo "== Debian 13 roots, made or brought up to date (in the background) =="
background "Debian 13 root (debian13)" "$logs/root-debian13.log" bash scripts/debian-root.sh debian13
root13=$!
background "clean roots (debian12-clean, debian13-clean)" "$logs/root-clean.log" \
  sh -c 'bash scripts/debian-root.sh debian12-clean && bash scripts/debian-root.sh debian13-clean'
clean_roots=$!

echo "== Debian 12: build =="
part "Debian 12: build" sh -c "cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo ${common[*]} >/dev/null &&
  cmake --build build -j $jobs"

echo "== Debian 13: build in its root (Release, with the tests; its package is made from it) =="
collect $root13 "$logs/root-debian13.log"
part "Debian 13: build" in_debian13 /bin/sh -c "cmake -S '$PWD' -B '$PWD/build-debian13' -DCMAKE_BUILD_TYPE=Release \
  ${common[*]} >/dev/null && cmake --build '$PWD/build-debian13' -j $jobs"

echo "== Debian 12 and Debian 13: every test, side by side (logs in $logs/) =="
# Debian 13's package is checked by scripts/package-check.sh below. The two suites together keep
# two cores busy with browsers, compositors and X servers; a real-desktop test that misses one of
# its waits there is run once more (its log keeps the first failure), and fails the run when it
# fails again.
background "Debian 12: tests" "$logs/tests-debian12.log" sh -c "cd build && ctest --output-on-failure -j $jobs --repeat until-pass:2"
tests12=$!
background "Debian 13: tests" "$logs/tests-debian13.log" in_debian13 /bin/sh -c \
  "cd '$PWD/build-debian13' && ctest --output-on-failure -j $jobs --repeat until-pass:2 -LE package"
tests13=$!
failed=0
collect $tests12 "$logs/tests-debian12.log" || failed=1
collect $tests13 "$logs/tests-debian13.log" || failed=1
tail -n 3 "$logs/tests-debian12.log" "$logs/tests-debian13.log"
((failed == 0))

echo "== Debian 12: release build of the programs alone, without GoogleTest and Google Benchmark =="
part "Debian 12: release build" sh -c "cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  ${common[*]} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null &&
  cmake --build build-release -j $jobs && rm -rf build-release/staged &&
  cmake --install build-release --prefix '$PWD/build-release/staged' >/dev/null"

echo "== the packages: made and checked by lintian on each release, installed in a clean root of it and run =="
collect $clean_roots "$logs/root-clean.log"
part "Debian 12: package" bash scripts/package-check.sh 12
part "Debian 13: package" bash scripts/package-check.sh 13

echo "== sanitizer run (address, undefined, leak), Debian 12 =="
part "Debian 12: sanitizer build" sh -c "cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DLINEWARDEN_SANITIZE=ON \
  -DLINEWARDEN_BENCHMARKS=OFF ${common[*]} >/dev/null && cmake --build build-sanitize -j $jobs"
# The Wayland sessions' end-to-end runs and the package check are left out here: beyond what the
# X11 runs already put through the sanitizers, what they exercise is the compositor, the bus,
# other programs' windows and the packaging, and libatspi and GLib keep allocations until exit.
# So is the corpus's style sweep: its pages take the recogniser through the same code as the
# corpus pages and the recogniser's own tests, which do run here.
# The fuzz targets build with clang in a tree of their own and run beside the sanitizer tests,
# which spend most of their time waiting on browsers and X servers.
echo "== fuzzing (libFuzzer, 30 s per target), Debian 12, beside the sanitizer tests (log $logs/fuzz.log) =="
background "Debian 12: fuzzing" "$logs/fuzz.log" bash scripts/fuzz.sh 30
fuzzing=$!
part "Debian 12: sanitizer tests" sh -c "cd build-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $jobs --repeat until-pass:2 \
  -LE 'wayland|package' -E 'CorpusPages\.[A-Za-z]+(SecondaryText|SecondaryTimers|HighContrast)$'"
collect $fuzzing "$logs/fuzz.log"
grep -E 'runs in|crash' "$logs/fuzz.log" || true

echo "== time per part (side-by-side parts overlap) =="
printf '%s\n' "${times[@]}"
