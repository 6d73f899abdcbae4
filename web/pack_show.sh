#!/usr/bin/env bash
# pack_show.sh LOOSE_TREE VELMORA_PACK OUT: the web data tree. Copies the
# module and packs every top-level data folder into OUT/data/NAME.dbf with
# stored, scrambled entries, then lists every file with its size in
# OUT/files.json for the page to fetch. Archives are rewritten only when
# their folder changed.
set -euo pipefail
loose=$1 pack=$2 out=$3
[ -f "$loose/velmora.xm" ] && [ -d "$loose/data" ] || { echo "pack_show.sh: no show tree in $loose" >&2; exit 1; }
mkdir -p "$out/data"
cp -p "$loose/velmora.xm" "$out/velmora.xm"
wanted=""
for dir in "$loose"/data/*/; do
  name=$(basename "$dir")
  archive="$out/data/$name.dbf"
  wanted="$wanted $name.dbf"
  if [ ! -f "$archive" ] || [ -n "$(find "$dir" -newer "$archive" -print -quit)" ]; then
    "$pack" pack --scramble -o "$archive.new" "$dir" >/dev/null
    mv "$archive.new" "$archive"
  fi
done
# Archives of folders that are gone would still be found by the show.
for archive in "$out"/data/*.dbf; do
  case " $wanted " in *" $(basename "$archive") "*) ;; *) rm -f "$archive" ;; esac
done
{
  printf '[\n'
  first=1
  for file in velmora.xm $(cd "$out" && ls data/*.dbf); do
    [ $first = 1 ] || printf ',\n'
    first=0
    printf '  {"path": "%s", "size": %s}' "$file" "$(stat -c %s "$out/$file")"
  done
  printf '\n]\n'
} >"$out/files.json.new"
mv "$out/files.json.new" "$out/files.json"
