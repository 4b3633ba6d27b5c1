#!/bin/sh
# Copies the measuring tools of laid-out and printed pages (cant-score-pages,
# cant-print-collisions) into another checkout of the program, to build them against that
# tree's code (an older commit, to measure it by the same rule):
#
#   drop_in_tools.sh TREE && cmake --build TREE/BUILD --target cant-print-collisions cant-score-pages
#
# The sources go into TREE/bench/files and its CMakeLists.txt gets one include line; nothing else
# of the tree changes.
set -e
here=$(cd "$(dirname "$0")" && pwd)
tree=${1:?usage: drop_in_tools.sh TREE}
dest="$tree/bench/files"
[ -d "$dest" ] || { echo "no folder $dest" >&2; exit 2; }
for f in ProgramScore.h PrintCheck.h PrintCheck.cpp PrintCollisionsTool.cpp ScorePagesTool.cpp ScorePagesTools.cmake; do
  cp "$here/$f" "$dest/$f"
done
line='include(${CMAKE_CURRENT_SOURCE_DIR}/ScorePagesTools.cmake)'
grep -qF "$line" "$dest/CMakeLists.txt" || printf '\n# Measuring tools dropped in by drop_in_tools.sh.\n%s\n' "$line" >> "$dest/CMakeLists.txt"
