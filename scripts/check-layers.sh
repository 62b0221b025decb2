#!/usr/bin/env bash
# Checks that the source folders keep to their layers:  scripts/check-layers.sh
#   platform -> link -> measurement -> session -> front ends -> shell
# - every #include "folder/..." names a folder at the includer's layer or below it;
# - platform, link and measurement include no Qt, the service no Qt widgets or painting, and
#   the session nothing of Qt but Qt Core;
# - the session takes typed values: it parses no text of an edit box and holds no prompt or
#   chooser (those belong to the front end that has the box or the dialog);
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

# Qt Core's headers, which are all the session may include of Qt.
qt_core=""
for dir in /usr/include/*/qt6/QtCore /usr/include/qt6/QtCore; do
  [ -d "$dir" ] && { qt_core="$dir"; break; }
done
[ -n "$qt_core" ] || echo "  (Qt Core's headers not found: the session's Qt includes are not checked)"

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
    session)
      if [ -n "$qt_core" ]; then
        while IFS= read -r header; do
          [ -e "$qt_core/$header" ] || breach "$file includes <$header>: only Qt Core in the session"
        done < <(sed -n 's/^#include <\(Q[A-Za-z]*\)>.*/\1/p' "$file")
      fi
      grep -nE '\b(ScanFloat|ScanFloatAt|ParseSaveRate|ParseCableLoss|ParseFrequency|GetDelimiterFor)[[:space:]]*\(' "$file" |
        sed "s|^|  $file: parses the text of a box in the session: |" | grep . &&
        problems=$((problems + 1))
      grep -nE '\b(UnitChooser|SaveOptionsPrompt|Prompt|Chooser)\b' "$file" |
        sed "s|^|  $file: a prompt or chooser in the session: |" | grep . &&
        problems=$((problems + 1)) ;;
    service)
      grep -nE '^#include <(QWidget|QPainter|QPixmap|QImage|QGui|QtWidgets|QtGui)' "$file" |
        sed "s|^|  $file: widget or painting in the service: |" | grep . &&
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
