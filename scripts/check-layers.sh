#!/usr/bin/env bash
# Checks that the source folders keep to their layers:  scripts/check-layers.sh
#   platform -> link -> measurement -> session -> front ends -> shell
# - every #include "folder/..." names a folder at the includer's layer or below it;
# - platform, link and measurement include no Qt, the session and the service no Qt widgets
#   or painting;
# - every folder's CMakeLists.txt names only its own files (no file(GLOB), no ../).
# Prints each breach and ends with PASS or FAIL.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root/src"

# The folders each folder may include from (its own and those below it).
declare -A allowed=(
  [platform]="platform"
  [link]="platform link"
  [measurement]="platform link measurement"
  [session]="platform link measurement session"
  [service]="platform link measurement session service"
  [probe]="platform link measurement session service probe"
  [resources]="resources"
  [controls]="resources controls"
  [operations]="platform link measurement session resources controls operations"
  [presentation]="platform link measurement session resources controls operations presentation"
  [shell]="platform link measurement session resources controls operations presentation shell"
  [autorun]="autorun"
)

problems=0
breach() { echo "  $*"; problems=$((problems + 1)); }

while IFS= read -r file; do
  folder="${file%%/*}"
  [ -n "${allowed[$folder]:-}" ] || { breach "$file: folder $folder has no layer"; continue; }
  while IFS= read -r included; do
    target="${included%%/*}"
    [[ " ${allowed[$folder]} " == *" $target "* ]] || breach "$file includes $included"
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  case "$folder" in
    platform|link|measurement)
      grep -nE '^#include <Q' "$file" | sed "s|^|  $file: Qt in a Qt-free layer: |" | grep . &&
        problems=$((problems + 1)) ;;
    session|service)
      grep -nE '^#include <(QWidget|QPainter|QPixmap|QImage|QGui|QtWidgets|QtGui)' "$file" |
        sed "s|^|  $file: widget or painting in the session: |" | grep . &&
        problems=$((problems + 1)) ;;
  esac
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort)

while IFS= read -r lists; do
  grep -nE 'file\(GLOB|\.\./' "$lists" | sed "s|^|  $lists: reaches outside its folder: |" | grep . &&
    problems=$((problems + 1))
done < <(find . -name CMakeLists.txt | sed 's|^\./||' | sort)

# The session and the service link no widgets.
for lists in session/CMakeLists.txt service/CMakeLists.txt; do
  if grep -nE 'Qt6::(Widgets|Gui|PrintSupport)' "$lists"; then
    breach "$lists links a widget or painting library"
  fi
done

if [ "$problems" -eq 0 ]; then
  echo "check-layers: PASS"
  exit 0
fi
echo "check-layers: FAIL ($problems breach(es))"
exit 1
