#!/bin/bash
# Checksums of every packet the engine writes in its conversion tests, to show that a change of
# the engine's code leaves its outputs bit for bit as they were.
#
#   scripts/engine-checksums.sh BUILD_DIR OUT_FILE
#   scripts/engine-checksums.sh --compare BEFORE_1 BEFORE_2 AFTER
#
# Runs the engine's conversion test programs (conformance against the tool, real-world files,
# frame input, damaged files) into fresh data folders, then writes one line per output file:
# its name and the MD5 of the tool's per-packet checksums (stream, time stamps, duration, size
# and the MD5 of each packet's bytes; container headers, which hold random IDs in MKV, are left
# out). Decoders and encoders of the engine run single-threaded (VIDMARO_CODEC_THREADS=1), and
# memory comes from malloc filled with one pattern (MALLOC_PERTURB_): FFmpeg 5.1 reads memory it
# has not written while encoding some of these rows (the ffmpeg tool's output varies the same way
# with the pattern), so without it the outputs depend on what the heap held before. --compare
# still leaves out rows that differ between two runs of the same build.
set -euo pipefail

if [ "${1:-}" = --compare ]; then
    # Rows that differ between the two runs before the change vary by themselves (threads of
    # encoders and decoders); the others must be the same after it.
    varying=$(join <(sort "$2") <(sort "$3") | awk '$2 != $3 {print $1}')
    changed=$(join <(sort "$2") <(sort "$4") | awk '$2 != $3 {print $1}' | grep -vxF -f <(echo "$varying") || true)
    missing=$(join -v1 <(sort "$2") <(sort "$4") | awk '{print $1}')
    echo "$(wc -l < "$2") outputs, $(echo -n "$varying" | grep -c . || true) vary between runs of one build"
    if [ -n "$changed$missing" ]; then
        echo "changed:"; echo "$changed"; echo "missing:"; echo "$missing"
        exit 1
    fi
    echo "all the others are the same"
    exit 0
fi

build=${1:?build folder}
out=${2:?output file}
tests=(engine_tst_encoder_conformance engine_tst_encoder_realworld engine_tst_encoder_frameinput
       engine_tst_encoder_damaged)

data=$(mktemp -d /tmp/vidmaro-checksums.XXXXXX)
trap 'rm -rf "$data"' EXIT
for t in "${tests[@]}"; do
    bin="$build/tests/engine/$t"
    [ -x "$bin" ] || { echo "missing $bin" >&2; exit 1; }
    # The fixtures are made afresh by the tool from the same recipes, so they are the same for
    # every build; the tests' own pass or fail does not matter here.
    MALLOC_PERTURB_=165 VIDMARO_CODEC_THREADS=1 VIDMARO_TEST_DATA="$data/$t" QT_QPA_PLATFORM=offscreen "$bin" > "$data/$t.log" 2>&1 || true
done

: > "$out"
# Engine outputs only: the tool's references and the fixtures carry the prefixes below.
find "$data" -type f ! -name '*.log' | sort | while read -r f; do
    name=${f#"$data"/}
    case "$(basename "$f")" in
        ref_* | rwref_* | dmgref_* | *.png | *.txt | *.ini) continue ;;
    esac
    sum=$(ffmpeg -v error -nostdin -i "$f" -map 0 -c copy -f framemd5 - 2>/dev/null | grep -v '^#' | md5sum | cut -d' ' -f1) || sum=unreadable
    echo "$name $sum" >> "$out"
done
echo "$(wc -l < "$out") files in $out"
