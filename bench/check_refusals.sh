#!/bin/bash
# The file tools refuse a file they cannot read with what is wrong with it, not only that it
# was not read: damaged page images and PDF files to cant-recognize, a damaged score file to
# its --json-of, a damaged MIDI file to midi_to_ruz, damaged NIFF, score and MusicXML files to
# cant-import.
#   check_refusals.sh CANT_RECOGNIZE MIDI_TO_RUZ CANT_IMPORT
set -u
recognize=$1
midi_to_ruz=$2
import=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0

# expect NAME PATTERN COMMAND...: the command fails and its error output matches the pattern
# (an extended regular expression, over the whole output as one line).
expect() {
  local name=$1 pattern=$2
  shift 2
  local out
  if out=$("$@" 2>&1 >/dev/null); then
    echo "FAIL $name: the file was accepted"
    failed=1
    return
  fi
  if ! tr '\n' ' ' <<<"$out" | grep -Eq -- "$pattern"; then
    echo "FAIL $name: the message does not say /$pattern/:"
    echo "$out"
    failed=1
    return
  fi
  echo "ok   $name: $(tr '\n' ' ' <<<"$out")"
}

# A TIFF header whose first directory lies far beyond the end of the file.
printf 'II*\0\377\377\0\0' >"$dir/cut.tif"
printf 'page' >>"$dir/cut.tif"
expect "a damaged TIFF file" "cut\.tif .*: it is damaged: .+" "$recognize" "$dir/cut.tif"

# A BMP file cut inside its pixels, and one cut inside its headers: the BMP reader says what is
# wrong, not the TIFF reader.
{
  printf 'BM'
  printf '\076\000\000\000\000\000\000\000\076\000\000\000'  # file size 62, pixels at 62
  printf '\050\000\000\000\040\000\000\000\040\000\000\000\001\000\001\000'  # 32 x 32, 1 bit
  printf '\000\000\000\000\000\000\000\000\023\013\000\000\023\013\000\000\002\000\000\000\002\000\000\000'
  printf '\000\000\000\000\377\377\377\000'  # the palette
  printf 'only a few rows'
} >"$dir/cut.bmp"
expect "a BMP file cut inside its pixels" "cut\.bmp .*: it is damaged: its pixels end after [0-9]+ of the 128 bytes" \
  "$recognize" "$dir/cut.bmp"
head -c 30 "$dir/cut.bmp" >"$dir/head.bmp"
expect "a BMP file cut inside its headers" "head\.bmp .*the file ends inside the BMP headers" "$recognize" "$dir/head.bmp"
if "$recognize" "$dir/cut.bmp" "$dir/head.bmp" 2>&1 | grep -Eq "TIFF reader|MDI"; then
  echo "FAIL a BMP file is refused in the TIFF reader's words"
  failed=1
fi
# A colour BMP page is no refusal: the tool reads it as the program does (through grey, at the
# default threshold); a blank one is then told as blank.
ppmmake rgb:f0/e8/d0 200 100 | ppmtobmp -bpp=24 >"$dir/colour.bmp" 2>/dev/null
if out=$("$recognize" "$dir/colour.bmp" -o "$dir/colour.ruz" 2>&1) && grep -q "page 1: The page is blank" <<<"$out"; then
  echo "ok   a 24-bit colour BMP page is read: $(tr '\n' ' ' <<<"$out")"
else
  echo "FAIL a 24-bit colour BMP page is not read:"
  echo "$out"
  failed=1
fi
printf 'just some words\n' >"$dir/words.tif"
expect "a text file named .tif" "words\.tif .*: it is not a TIFF or BMP file" "$recognize" "$dir/words.tif"

printf '%%PDF-1.4\nno objects follow\n' >"$dir/bad.pdf"
expect "a damaged PDF file" "cannot convert the PDF file .*bad\.pdf: it is damaged: .*xref" "$recognize" "$dir/bad.pdf"
printf 'just some words\n' >"$dir/words.pdf"
expect "a text file named .pdf" "cannot convert the PDF file .*words\.pdf: it is not a PDF file" \
  "$recognize" "$dir/words.pdf"

# A score file that ends inside its score record.
printf 'RUZ \002\111scor\000\100\000\000\000\001\000\001' >"$dir/cut.ruz"
expect "a score file cut inside its score record" "File corrupted The score record .*cut short" \
  "$recognize" "$dir/cut.tif" --json-of "$dir/cut.ruz" --json "$dir/cut.json"

# A MIDI file whose track chunk is announced longer than the file and whose first event has
# a data byte without a status before it.
printf 'MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\10\0\100\100\0' >"$dir/bad.mid"
expect "a damaged MIDI file" "bad\.mid: not read: .* at byte [0-9]+" "$midi_to_ruz" "$dir/bad.mid" "$dir/bad.ruz"

: >"$dir/empty.mid"
expect "an empty MIDI file" "empty\.mid: not read: the file is empty" "$midi_to_ruz" "$dir/empty.mid" "$dir/e.ruz"

# A NIFF file cut inside its 12-byte header is told as such, not as a damaged score file; a
# damaged score file says what is wrong; a MusicXML note of negative length without a note value
# names the place; a file named .xml that is no XML says so.
printf 'RIFX\0\0\0' >"$dir/cut.nif"
expect "a NIFF file cut inside its header" "cut\.nif.* is not a valid NIFF file ! It ends after 7 bytes, inside the 12 bytes of its header" \
  "$import" "$dir/cut.nif"
expect "a score file cut inside its score record (cant-import)" \
  "cut\.ruz: not a score file the program reads: File corrupted The score record .*cut short" "$import" "$dir/cut.ruz"
printf '<score-partwise><part-list><score-part id="P1"><part-name>Flute</part-name></score-part></part-list>\n<part id="P1"><measure number="1">\n<note><pitch><step>C</step><octave>5</octave></pitch><duration>-8</duration></note></measure></part></score-partwise>\n' \
  >"$dir/negative.xml"
expect "a MusicXML note of negative length without a note value" \
  "negative\.xml: a note of -8 divisions at bar 1, Flute, line 3: " "$import" "$dir/negative.xml"
printf 'M' >"$dir/one.xml"
expect "a file of one byte named .xml" "one\.xml: it is not a MusicXML file" "$import" "$dir/one.xml"

if [ $failed -ne 0 ]; then
  echo "FAILED"
  exit 1
fi
echo "every refusal says why"
