#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Vidmaro and either starts it or runs the tests.
#   scripts/vidmaro.sh run    install what is missing, build, start Vidmaro
#   scripts/vidmaro.sh test   install what is missing, build, run the whole test suite
set -euo pipefail

mode=${1:-run}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VIDMARO_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)

"$root/scripts/setup-debian.sh"

cmake_args=(-S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${CI:-}" = "true" ]; then
  cmake_args+=(-DVIDMARO_WERROR=ON)
fi

case "$mode" in
  run)
    cmake "${cmake_args[@]}" -DVIDMARO_BUILD_TESTS=OFF -DVIDMARO_BUILD_BENCH=OFF >/dev/null
    cmake --build "$build" --target Vidmaro -j "$jobs"
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
      echo "Vidmaro kann nicht starten: keine grafische Anzeige gefunden (DISPLAY und WAYLAND_DISPLAY sind leer; ohne Bildschirm z. B. mit xvfb-run starten)." >&2
      exit 1
    fi
    exec "$build/bin/Vidmaro"
    ;;
  test)
    cmake "${cmake_args[@]}" -DVIDMARO_BUILD_TESTS=ON -DVIDMARO_BUILD_BENCH=ON
    cmake --build "$build" -j "$jobs"
    (cd "$build" && ctest --output-on-failure -j "$jobs")
    # The media engine's tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
    if [ "${VIDMARO_SKIP_SANITIZE:-}" != "1" ]; then
      san="$build-sanitize"
      cmake -S "$root" -B "$san" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIDMARO_SANITIZE=ON \
        -DVIDMARO_BUILD_BENCH=OFF ${CI:+-DVIDMARO_WERROR=ON} >/dev/null
      cmake --build "$san" --target engine_tests vidmaro-run -j "$jobs"
      (cd "$san" && LSAN_OPTIONS="suppressions=$root/tests/lsan.supp ${LSAN_OPTIONS:-}" \
        ctest --output-on-failure -j "$jobs" -R '^engine\.')
      # Under ThreadSanitizer: the navigation decoder's background thread, and the main window
      # closed while its run's workers call the text hook and while a video plays (these tests
      # only: the test programs start ffmpeg/ffprobe after their threads, which TSan must be
      # told to allow; tests/tsan-qt.supp says what of the uninstrumented libraries is left out).
      tsan="$build-tsan"
      cmake -S "$root" -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIDMARO_SANITIZE_THREAD=ON \
        -DVIDMARO_BUILD_BENCH=OFF ${CI:+-DVIDMARO_WERROR=ON} >/dev/null
      # The window test needs every window library built for TSan (about 120 more compile steps,
      # some ten minutes on two cores): VIDMARO_TSAN_WINDOWS=1 adds it.
      tsan_targets=(engine_tst_decoder)
      tsan_tests='^engine\.tst_decoder$'
      if [ "${VIDMARO_TSAN_WINDOWS:-0}" = 1 ]; then
        tsan_targets+=(mainwindow_tst_closewhilebusy)
        tsan_tests='^(engine\.tst_decoder|mainwindow\.tst_closewhilebusy)$'
      fi
      cmake --build "$tsan" --target "${tsan_targets[@]}" -j "$jobs"
      (cd "$tsan" && TSAN_OPTIONS="halt_on_error=1 die_after_fork=0 suppressions=$root/tests/tsan-qt.supp ${TSAN_OPTIONS:-}" \
        ctest --output-on-failure -R "$tsan_tests")
    fi
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
