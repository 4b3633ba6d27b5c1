#!/usr/bin/env bash
# Trains the engine's nets one after another with the recipe committed in data/nets/manifest.json.
#   training/nets/train_all.sh BUILD_DIR [NET...]
# BUILD_DIR must be an optimised build without sanitizers (e.g. -DCMAKE_BUILD_TYPE=Release).
set -euo pipefail
build=${1:?build dir}
shift
tool=$build/training/nets/nets_tool
export CANTORELLE_DATA_DIR=${CANTORELLE_DATA_DIR:-$build/share/cantorelle}
# name:samples, most useful first
recipe=(
  musicalSymbolsNet:1200000 digitRecognitionNet:3000000 restsNet:600000 noteheadsNet:500000
  solidNoteheadsNet:500000 dotNet:400000 timeSignNumbersNet:500000 all:1200000 flagNet:400000
  semicircleTimeSignNet:300000 pedalsNet:300000 wholeNotesNet:400000 wholeNotesOnLinesNet:400000
  wholeNotesOnSpacesNet:400000 stemNotesLinesNet:400000 stemNotesSpacesNet:400000
  stemMiddlesNet:300000 SingleDigitsNet:400000 TrillNet:300000 shortTieNet:300000 SimileMarkNet:300000
)
for item in "${recipe[@]}"; do
  name=${item%%:*}
  samples=${item##*:}
  if [ $# -gt 0 ] && [[ ! " $* " =~ " $name " ]]; then continue; fi
  "$tool" train "$name" --samples "$samples" --seed 1 --threads 3 --heldout 4000 --lr 0.02
done
