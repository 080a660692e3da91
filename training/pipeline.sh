#!/usr/bin/env bash
# The whole segmenter training: generate the labelled corpus, encode it with
# the library's encoder, train, export (float and int8) and evaluate through
# the C++ network.
#
#   training/pipeline.sh full     # the shipped model; installs models/segmenter.bin and
#                                 # rewrites models/sha256sums (python3 -m training.manifest)
#   training/pipeline.sh distill  # a smaller network taught by the full one (trained first
#                                 # with INSTALL=0 unless TEACHER names an artifact); installs
#                                 # it only with INSTALL=1
#   training/pipeline.sh smoke    # a few thousand names and a few hundred steps
#
# Every step keeps its output in WORK (default training/work/<mode>) and is
# skipped when that output exists, and training resumes from its last
# checkpoint, so an interrupted run continues where it stopped. Seeds are fixed.
#
# Environment: BUILD (CMake build directory, default build), CORPUS_ROOT (the
# checkout whose training/corpus generates the names, default this one), MODELS (the
# preprocessing models, default models), WORK, SEED (default 1), THREADS
# (training threads, default 6), INSTALL (full and distill modes: copy the int8
# artifact to models/segmenter.bin; default 1 in full mode, 0 in distill mode), STEPS, MINUTES (time budget of training,
# full mode only; 0 = none), TEACHER (distill mode: the teacher artifact,
# default the full mode's training/work/full/run/segmenter.bin, trained on
# TEACHER_THREADS threads, default 8, when missing), REQUIRE_PARSE (smoke, default 1: fail when the parser cannot
# parse with the new artifact).
set -euo pipefail

mode=${1:-}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
python=/usr/bin/python3
build=${BUILD:-$root/build}
models=${MODELS:-$root/models}
seed=${SEED:-1}
threads=${THREADS:-6}
work=${WORK:-$root/training/work/$mode}
corpus_root=${CORPUS_ROOT:-$root}

case "$mode" in
  full)
    counts=(train 900000 valid 5000 test 10000)
    # The shipped architecture: two 48-channel convolutions and one encoder
    # layer keep a parse near 100 us while meeting the accuracy targets. A
    # fixed step count (no time budget) makes the learning-rate schedule, and
    # so the result, independent of the machine's speed.
    steps=${STEPS:-24000}
    minutes=${MINUTES:-0}
    install=1
    train_options=(--conv-channels 48,48 --conv-kernels 3,3 --conv-dilations 1,2 --token-layers 1
                   --valid-every 2000 --valid-names 3000)
    ;;
  distill)
    # The same names as full; the student learns from the labels and from the
    # full network's outputs (30 % of the loss, temperature 1: a larger share
    # or a higher temperature was seen to slow its learning). Its
    # convolutions are 32 channels wide (the full network's 48), the rest is
    # the full shape: about five sixths of the full network's work per name,
    # and not yet as accurate, so it is not installed by default. Trained on
    # THREADS=2.
    counts=(train 900000 valid 5000 test 10000)
    steps=${STEPS:-24000}
    minutes=0
    install=0
    teacher=${TEACHER:-$root/training/work/full/run/segmenter.bin}
    train_options=(--conv-channels 32,32 --conv-kernels 3,3 --conv-dilations 1,2 --token-layers 1
                   --teacher "$teacher" --distill-weight 0.3 --temperature 1
                   --valid-every 2000 --valid-names 3000)
    ;;
  smoke)
    counts=(train 3000 valid 300 test 300)
    steps=${STEPS:-300}
    minutes=0
    install=0
    train_options=(--conv-channels 32,32 --conv-kernels 3,3 --conv-dilations 1,2 --token-width 32 --feed-forward 64 --token-layers 1
                   --batch 64 --warmup 50
                   --valid-every 300 --valid-names 300 --checkpoint-every 100 --no-progress)
    ;;
  *)
    echo "usage: $0 full|distill|smoke" >&2
    exit 2
    ;;
esac

for tool in velnor-encode-corpus velnor-evaluate; do
  if [ ! -x "$build/tools/$tool" ]; then
    echo "$build/tools/$tool is missing: build the project first" >&2
    exit 1
  fi
done
mkdir -p "$work"
log() { echo "[$(date +%H:%M:%S)] $*" >&2; }

if [ "$mode" = distill ] && [ ! -s "$teacher" ]; then
  if [ -n "${TEACHER:-}" ]; then
    echo "teacher $teacher is missing" >&2
    exit 1
  fi
  log "training the teacher (full mode, not installed)"
  INSTALL=0 WORK="$root/training/work/full" THREADS="${TEACHER_THREADS:-8}" "${BASH_SOURCE[0]}" full
fi

for ((i = 0; i < ${#counts[@]}; i += 2)); do
  split=${counts[i]}
  count=${counts[i + 1]}
  if [ ! -s "$work/$split.jsonl" ]; then
    log "generating $count $split names"
    (cd "$corpus_root" && "$python" -m training.corpus.generate --count "$count" --seed "$seed" \
      --split "$split" --out "$work/$split.jsonl.tmp" --jobs "$threads")
    mv "$work/$split.jsonl.tmp" "$work/$split.jsonl"
  fi
  if [ ! -s "$work/$split/header.json" ]; then
    log "encoding $split"
    rm -rf "$work/$split"
    "$build/tools/velnor-encode-corpus" --input "$work/$split.jsonl" --out "$work/$split.tmp" \
      --models "$models" --threads "$threads"
    mv "$work/$split.tmp" "$work/$split"
  fi
done

if [ ! -s "$work/run/segmenter.bin" ]; then
  log "training"
  "$python" "$root/training/train.py" --train "$work/train" --valid "$work/valid" \
    --out "$work/run" --steps "$steps" --max-minutes "$minutes" --seed "$seed" \
    --threads "$threads" "${train_options[@]}"
fi

log "evaluating"
evaluate=(--test "$work/test.jsonl" --weights "$work/run/segmenter.bin" --models "$models"
          --tools "$build/tools" --threads "$threads" --report "$work/report.json")
"$python" "$root/training/evaluate.py" "${evaluate[@]}" | tee "$work/report.txt"

if [ "$mode" = smoke ]; then
  # The artifact must load in C++ at both precisions and give predictions for
  # every test name.
  "$python" - "$work/report.json" "${REQUIRE_PARSE:-1}" <<'EOF'
import json, sys
report = json.load(open(sys.argv[1]))
spans = report["spans"]
assert spans["names"] > 0 and spans["errors"] == 0, spans
if sys.argv[2] == "1":
    assert "error" not in report.get("records", {"error": "not run"}), report.get("records")
EOF
  log "smoke run passed"
elif [ "${INSTALL:-$install}" = 1 ]; then
  cp "$work/run/segmenter.bin" "$models/segmenter.bin"
  # The library refuses a model file its directory's manifest does not match.
  (cd "$root" && "$python" -m training.manifest "$models" >/dev/null)
  log "installed $models/segmenter.bin and rewrote $models/sha256sums"
fi
