#!/usr/bin/env bash
# Every LOAD segment of the shared library LIBRARY must be aligned for 16 KB memory pages (Align
# 0x4000 or more): a device running with 16 KB pages refuses to load a library aligned for 4 KB
# ones. Usage: check-page-alignment.sh LIBRARY
set -euo pipefail
library=$1
mapfile -t aligns < <(readelf -lW "$library" | awk '$1 == "LOAD" {print $NF}')
if ((${#aligns[@]} == 0)); then
  echo "page-alignment: $library has no LOAD segments" >&2
  exit 1
fi
bad=0
for a in "${aligns[@]}"; do
  if ((a < 0x4000)); then
    echo "page-alignment: $library has a LOAD segment aligned to $a (16 KB pages need 0x4000)" >&2
    bad=1
  fi
done
((bad == 0)) || exit 1
echo "page-alignment: the ${#aligns[@]} LOAD segments of $(basename "$library") are aligned for 16 KB pages"
