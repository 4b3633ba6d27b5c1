/*
 * Converts scores in an older binary format into the score tree, staff line by staff line. Convert
 * reads the file-wide tables, ReadPart creates a part with its staves and pages, and ReadSystem
 * reads all staff lines of a system before BuildBars makes its columns from the first one.
 * ConvertStaffLine then turns records into events, stems and notes, leaving position-based marks
 * to ConvertMark. Records depend on their order: a stem belongs to the last event, a note to the
 * last stem, and later records find ties, beams, tuplets and pedals by group number. Fields have
 * no lengths of their own, so every version branch must consume exactly the right bytes or all
 * that follows is misread.
 */
#include "files/older/LegacyScoreFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "files/musicxml/ImportedPart.h"
#include "files/musicxml/MusicXmlMarks.h"
#include "base/RuzStream.h"
#include "midi/model/MidiInstrument.h"
#include "score/model/ArpeggioChunk.h"
#include "score/model/ClefChunk.h"
#include "score/model/GuitarChordChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/MarkChunks.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TempoChunks.h"
#include "score/model/TextChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/OttavaChunk.h"
#include "score/spanning/PedalChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/spanning/TrillChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/PartTemplatesRecord.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"

using legacy::Tag;

namespace {

// Page pixels to lengths (1/360 mm); a page without resolution keeps its numbers.
int32_t ToLength(int32_t value, int32_t resolution) {
  // An inch is 9144 lengths (25.4 * 360), so 150 pixels at a resolution of 300 give 4572. The
  // product is taken in 64 bits and the division drops the fraction towards zero.
  return resolution > 0 ? int32_t(int64_t(value) * 9144 / resolution) : value;
}

// The whole string is taken from the stream before it is cut to `keep` bytes, so an overlong text
// does not shift the fields after it.
std::string ReadText(RuzStreamReader& reader, size_t keep) {
  std::string text = reader.ReadStdString();
  if (text.size() > keep) text.resize(keep);
  return text;
}

bool Is(uint32_t tag, const char (&name)[5]) { return tag == Tag(name); }

// Built from single bytes, so the result does not depend on the byte order of the machine.
uint32_t LittleEndian32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Vertical placement of a y (lengths, down from the staff line's reference) on a staff of
// the space: the word of simple bar chunks, and with the high bit the placement of spanning
// marks.
uint32_t LegacyWord(int32_t y, int32_t space) {
  // One staff space is 512 units and y grows downwards, hence the subtraction: with a space of
  // 300, y = 600 gives 0x800800 - 1024 = 0x800400. The mask leaves bit 27 clear for
  // LegacyPlacement to set, and a space of 0 is taken as 1 to keep the division defined.
  return uint32_t(0x800800 - int64_t(y) * 512 / std::max(space, 1)) & 0x7FFFFFFu;
}
uint32_t LegacyPlacement(int32_t y, int32_t space) { return 0x8000000u | LegacyWord(y, space); }

// Bounds of what a damaged file can make us build.
constexpr int32_t kMaxStaves = 64;
constexpr int32_t kMaxColumnsPerSystem = 200;
// Applies separately to the records kept up to "send" and to those dropped after it. It also ends
// the loops when records with a count of 0 never bring the sum forward.
constexpr int32_t kMaxRecordsPerLine = 100000;

}  // namespace

// ---- pure helpers -----------------------------------------------------------------------

int32_t BarlineKindFromSymbolCode(int32_t code) {
  // Several symbol codes share one kind, and a code that is not listed becomes kind 1, so any byte
  // from the file gives a usable kind.
  switch (code) {
    case 131: case 146: return 2;
    case 132: case 133: case 142: return 3;
    case 134: case 136: case 143: return 4;
    case 135: case 137: case 144: return 5;
    case 138: case 139: case 140: case 145: return 6;
    default: return 1;
  }
}

// The listed ratios are shown by their first number alone; any other pair is written out, so 3 and
// 2 give "3" while 5 and 3 give "5:3".
std::string LegacyTupletText(int32_t a, int32_t b) {
  if (a == 2 && b == 3) return "2";
  if (a == 3 && b == 2) return "3";
  if (a == 4 && b == 3) return "4";
  if (a == 5 && b == 4) return "5";
  if (a == 6 && b == 4) return "6";
  if (a == 7 && b == 2) return "7";
  return std::to_string(a) + ":" + std::to_string(b);
}

// The record comes in by value and has its nine articulation bytes replaced; whatever else it
// holds passes through. That is why the caller hands in the stem's current articulations instead
// of an empty record.
CStemArticulations LegacyArticulations(CStemArticulations record, const uint8_t (&bytes)[6]) {
  const uint8_t a = bytes[0], b = bytes[1], c = bytes[2], d = bytes[3], e = bytes[4], f = bytes[5];
  // Two bits of a byte: the high one alone marks above (-1), both below (1).
  const auto mark = [](uint8_t byte, int high) -> int8_t {
    // Without the high bit the result is 0 whatever the low bit says. For high = 7, 0x80 gives -1,
    // 0xC0 gives 1 and 0x40 gives 0.
    if (!(byte >> high & 1)) return 0;
    return (byte >> (high - 1) & 1) ? 1 : -1;
  };
  // The order of the values is the order of the bytes in the record. The eighth is a number from 0
  // to 7 instead of a mark, and in the ninth bit 0x40 wins over 0x80 when both are set.
  const int8_t values[9] = {mark(a, 7), mark(a, 3), mark(a, 1), mark(d, 7), mark(a, 5), mark(b, 7), mark(c, 7),
                            int8_t(f & 7), int8_t((e & 0x40) ? -2 : (e & 0x80) ? -1 : 0)};
  // Negative marks are kept as their two's complement byte, so -1 is stored as 0xFF.
  for (size_t i = 0; i < 9; ++i) record.bytes[i] = uint8_t(values[i]);
  return record;
}

// Uses the same two-bit scheme as the articulation marks on the lowest two bits: 2 gives -1, 3
// gives 1, and 0 or 1 gives no fermata.
int32_t LegacyFermata(uint8_t e) { return (e & 3) == 3 ? 1 : (e & 2) ? -1 : 0; }

// Rebuilds the four points of an arc from its ends, which are expected in points[2] and points[3];
// the first two are overwritten without being read. The inner points lie on the lines from the
// ends to an apex beside the middle of the chord. A slur from (0,0) to (1000,0) with ay = 50 has
// its apex at (500,-400) and a ratio of 0.13, giving (1000,0), (935,-52), (65,-52), (0,0).
void ComputeOldArc(ArcPoint (&points)[4], int32_t ay, bool slur) {
  const ArcPoint p3 = points[2], p4 = points[3];
  // An end lying exactly at the top of the box means the arc hangs below its ends; otherwise it
  // rises above them.
  const bool f = p4.y == ay || p3.y == ay;
  // The apex is found by turning the vector from s to e, so its direction decides the side.
  // Running left to right puts the apex above (y grows downwards), right to left puts it below.
  const bool swap = (!f && p4.x < p3.x) || (f && p3.x < p4.x);
  const ArcPoint s = swap ? p4 : p3, e = swap ? p3 : p4;
  // Equal ends leave the points as they were read; going on would divide by a length of 0.
  if (s == e) return;
  const double dx = double(e.x) - s.x, dy = double(e.y) - s.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  // Rounded half up from the truncated value.
  const auto nearest = [](double v) {
    // The half is tested on the positive side alone, so 1.5 becomes 2 while -1.7 becomes -1.
    const double whole = std::trunc(v);
    return int64_t(whole) + (v - whole >= 0.5 ? 1 : 0);
  };
  // Summed in 64 bits because two large coordinates could overflow 32.
  const int64_t midX = (int64_t(s.x) + e.x) / 2, midY = (int64_t(s.y) + e.y) / 2;
  const double apexX = double(midX + nearest(0.4 * dy)), apexY = double(midY - nearest(0.4 * dx));
  double ratio = 0;
  if (slur) {
    // The inner points sit about 130 lengths along the way to the apex measure, whatever the
    // slur's length, but at most halfway; the limit takes hold for slurs of 260 or shorter.
    ratio = std::min(130.0 / length, 0.5);
  } else {
    ratio = 140.0 / length;
    // Squeezes ratios between 0.1 and 1 into 0.1 to 0.5, which flattens medium ties: a length of
    // 280 gives 0.5 and then about 0.28. Ties of 140 or shorter stay at 1 or more and are cut to
    // 0.6 below.
    if (ratio > 0.1 && ratio < 1) ratio = (ratio - 0.1) * 0.4 / 0.9 + 0.1;
    ratio = std::min(ratio, 0.6);
  }
  const auto control = [&](const ArcPoint& end) {
    return ArcPoint{int32_t(end.x + ratio * (apexX - end.x)), int32_t(end.y + ratio * (apexY - end.y))};
  };
  const ArcPoint nearS = control(s), nearE = control(e);
  // Brings the inner points back to the ends they belong to, undoing the swap, so that each ends
  // up next to its own end in the result.
  const ArcPoint nearP3 = swap ? nearE : nearS, nearP4 = swap ? nearS : nearE;
  if (f) {
    points[0] = p3, points[1] = nearP3, points[2] = nearP4, points[3] = p4;
  } else {
    points[0] = p4, points[1] = nearP4, points[2] = nearP3, points[3] = p3;
  }
}

// ---- records ----------------------------------------------------------------------------

int32_t RuzLegacyRecord::Read(RuzStreamReader& r, int32_t resolution) {
  const int32_t v = r.Version();
  tag = r.ReadU32();
  count = r.ReadU8();
  // Before 285 there is no flags byte, the count has seven bits and the offset is a single byte;
  // later files store the offset as a 16-bit pixel value.
  if (v < 285) {
    count &= 0x7F;
    xOffset = r.ReadU8();
  } else {
    flags = r.ReadU8();
    xOffset = ToLength(r.ReadI16(), resolution);
  }
  const char last = char(tag & 0xFF);
  // Tags ending in ~ or ^ have no box in the file. Reading one for them would take eight bytes
  // that belong to their own fields.
  if (last != '~' && last != '^') {
    ax = ToLength(r.ReadI16(), resolution);
    ay = ToLength(r.ReadI16(), resolution);
    bx = ToLength(r.ReadI16(), resolution);
    by = ToLength(r.ReadI16(), resolution);
  }
  const auto skip = [&r](size_t n) { r.Skip(n); };
  // The versions add their extra fields in this order, and the skipped words come before the
  // voice. A "cres" of version 291 thus has ten bytes here: group, second, value, two skipped and
  // the voice.
  if (Is(tag, "acct") || Is(tag, "all8") || Is(tag, "cres") || Is(tag, "ritt")) {
    group = r.ReadU16();
    second = r.ReadU16();
    value = v < 278 ? r.ReadU8() : r.ReadU16();
    if ((Is(tag, "cres") || Is(tag, "acct")) && v >= 290) skip(2);
    if (Is(tag, "ritt") && v >= 297) skip(2);
    if (v >= 291 && (Is(tag, "cres") || Is(tag, "all8"))) voice = r.ReadI16();
  } else if (Is(tag, "acc^") || Is(tag, "all^") || Is(tag, "cre^") || Is(tag, "rit^")) {
    // These follow-up records are read for their length and voice alone; nothing converts them
    // later.
    skip(6);
    if (v < 278) skip(1);
    if (v >= 284) skip(2);
    if ((Is(tag, "cre^") || Is(tag, "acc^")) && v >= 290) skip(2);
    if (Is(tag, "rit^") && v >= 297) skip(2);
    if (v >= 291 && (Is(tag, "cre^") || Is(tag, "all^"))) voice = r.ReadI16();
  } else if (Is(tag, "bowg") || Is(tag, "brth") || Is(tag, "fing") || Is(tag, "pedl")) {
    value = r.ReadU8();
  } else if (Is(tag, "tmsg")) {
    skip(2);
    first = r.ReadU8();
    second = r.ReadU8();
  } else if (Is(tag, "tri-") || Is(tag, "rept") || Is(tag, "rep-")) {
    skip(3);
    if (Is(tag, "tri-") && v >= 291) voice = r.ReadI16();
  } else if (Is(tag, "tril")) {
    group = r.ReadU16();
    value = r.ReadU8();
    if (v >= 292) skip(1);
    if (v >= 291) voice = r.ReadI16();
  } else if (Is(tag, "tupl")) {
    group = r.ReadU16();
    skip(2);
    if (v >= 280) skip(4);
    first = r.ReadU8();
    second = r.ReadU8();
    skip(4);
  } else if (Is(tag, "tup~")) {
    group = r.ReadU16();
    skip(6);
  } else if (Is(tag, "vrte") || Is(tag, "grcn")) {
    skip(6);
    // The offset exists from 266 on, the same version from which ReadStaffLine reads a text block
    // for it to point into.
    if (v >= 266) textOffset = r.ReadU16();
  } else if (Is(tag, "temk")) {
    value = r.ReadU16();
    second = r.ReadU16();
  } else if (Is(tag, "temp")) {
    value = r.ReadU8();
    skip(1);
    if (v >= 290) skip(4);
  } else if (Is(tag, "text")) {
    textOffset = r.ReadU16();
    skip(2);
  } else if (Is(tag, "slur") || Is(tag, "slu-") || Is(tag, "tie-") || Is(tag, "tieb")) {
    group = r.ReadU16();
    skip(1);
    // The points go through ToLength before ComputeOldArc uses them, because its constants 130 and
    // 140 are measured in lengths and not in pixels.
    for (ArcPoint& point : points) {
      point.x = ToLength(r.ReadI16(), resolution);
      point.y = ToLength(r.ReadI16(), resolution);
    }
    skip(4);
    const bool slur = Is(tag, "slur") || Is(tag, "slu-");
    if ((slur && v >= 291) || (!slur && v >= 294)) voice = r.ReadI16();
    if (slur && v >= 295) skip(1);
    // Before 266 the inner points are derived from the last two stored points, replacing what was
    // read for the first two.
    if (v < 266) ComputeOldArc(points, ay, slur);
  } else if (Is(tag, "stem")) {
    duration = r.ReadU8();
    dots = r.ReadU8();
    kind = r.ReadU8();
    // Reduced to 0..3, the range of voices a staff has here.
    stemVoice = r.ReadU8() % 4;
    skip(1);
    articulation[0] = r.ReadU8();
    // Before 273 one articulation byte is meaningful and the others keep their initial values;
    // from 273 on all six are stored.
    if (v < 273) {
      skip(2);
    } else {
      for (int i = 1; i < 6; ++i) articulation[i] = r.ReadU8();
      if (v >= 289) skip(3);
    }
    skip(1);
    if (v >= 293) skip(1);
    if (v >= 296) skip(4);
  } else if (Is(tag, "arpg")) {
    group = r.ReadU16();
    skip(2);
    value = r.ReadU8();
    if (v >= 299) direction = r.ReadU8();
  } else if (Is(tag, "barl")) {
    skip(4);
    barCode = r.ReadU8();
    skip(1);
    endingByte = r.ReadU8();
    endingCount = r.ReadU8();
  } else if (Is(tag, "beam")) {
    group = r.ReadU16();
    skip(2);
    if (v >= 280) skip(4);
  } else if (Is(tag, "bea~")) {
    group = r.ReadU16();
    skip(2);
  } else if (Is(tag, "clef") || Is(tag, "dyns") || Is(tag, "repe")) {
    value = r.ReadU8();
    skip(1);
  } else if (Is(tag, "dyn-") || Is(tag, "dyna")) {
    group = r.ReadU16();
    value = r.ReadU8();
    if (v >= 290) skip(1);
    if (v >= 291) voice = r.ReadI16();
  } else if (Is(tag, "guch")) {
    chord.root = r.ReadU8();
    chord.bass = r.ReadU8();
    // Consumes the whole string but copies at most one byte less than the array holds. The array
    // is cleared first, so the text stays terminated.
    const auto field = [&r](auto& target) {
      const std::string text = r.ReadStdString();
      target.fill('\0');
      std::memcpy(target.data(), text.data(), std::min(text.size(), target.size() - 1));
    };
    field(chord.quality);
    field(chord.extension);
    field(chord.added);
    chord.grid = r.ReadU8();
    chord.baseFret = r.ReadU8();
    for (int32_t s = 0; s < chord.StringCount() && !r.Failed(); ++s) chord.strings[size_t(s)] = r.ReadU16();
  } else if (Is(tag, "kysg")) {
    skip(4);
    keyKind = r.ReadU8();
    keyCount = r.ReadU8();
    skip(1);
  } else if (Is(tag, "not~")) {
    skip(1);
    step = r.ReadU8();
    skip(2);
    noteFlags = r.ReadU8();
    skip(v < 290 ? 1 : 2);
    if (v >= 274) skip(2);
  } else if (Is(tag, "ped^") || Is(tag, "ped~")) {
    // The two layouts differ in order as well as in width: the old one has the position last and a
    // one-byte step, the new one has the position first and a two-byte step. From 275 on "ped~"
    // keeps its tag and ConvertMark passes over it.
    if (v < 275) {
      // Before 275 both tags are steps of a pedal line.
      tag = Tag("ped^");
      group = r.ReadU16();
      stepIndex = r.ReadU8();
      value = r.ReadU8();
      pedalX = ToLength(r.ReadI16(), resolution);
    } else {
      pedalX = ToLength(r.ReadI16(), resolution);
      group = r.ReadU16();
      stepIndex = r.ReadU16();
      value = r.ReadU8();
    }
  } else if (Is(tag, "pedd")) {
    group = r.ReadU16();
    stepCount = v < 275 ? r.ReadU8() : r.ReadU16();
    value = r.ReadU8();
  }
  return r.Failed() ? -1 : count;
}

// ---- the text block ---------------------------------------------------------------------

void RuzLegacyTextBlock::Read(RuzStreamReader& reader, int32_t length) {
  // A negative length counts as 0. When the block cannot be read in full it is emptied, so that
  // later lookups fail cleanly instead of returning zero bytes as text.
  m_bytes.assign(size_t(std::max(length, 0)), '\0');
  if (length > 0 && !reader.ReadRaw(m_bytes.data(), m_bytes.size())) m_bytes.clear();
}

// Offsets count back from the end of the block. At that place stand a little-endian distance back
// to the text and a big-endian style number. In a block of 100 bytes, offset 20 means p = 80, and
// a distance of 2 puts the text at 80 - 2 + 6 = 84. On false, `text` and `style` are left
// unchanged.
bool RuzLegacyTextBlock::GetText(int32_t version, int32_t offset, std::string& text, int32_t& style) const {
  const int64_t size = int64_t(m_bytes.size());
  const int64_t p = size - offset;
  if (offset <= 0 || p < 0 || p + 4 > size) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(m_bytes.data());
  const int64_t back = b[p] | b[p + 1] << 8;
  const int32_t stored = b[p + 2] << 8 | b[p + 3];
  const int64_t start = p - back + 6;
  if (start < 0 || start >= size) return false;
  // A text without a closing zero runs to the end of the block.
  const size_t end = m_bytes.find('\0', size_t(start));
  text = m_bytes.substr(size_t(start), end == std::string::npos ? std::string::npos : end - size_t(start));
  // Older files do not count three styles that now stand at 2 to 4, so stored style 5 means index
  // 8. ReadTextStyles moves the styles in the same way and the two must agree.
  style = version >= 298 || stored < 2 ? stored : stored + 3;
  return true;
}

// Cuts a lyric text into syllables, one for each verse. A flag byte stands before each syllable
// and byte 4 or 0 behind it, 0 ending the list: flag, "la", 4, flag, "le", 0 gives two entries.
// The low four bits of the flag choose the separator that follows the syllable.
std::vector<std::pair<std::string, char>> RuzLegacyTextBlock::SplitSyllables(int32_t offset) const {
  std::vector<std::pair<std::string, char>> out;
  const int64_t size = int64_t(m_bytes.size());
  const int64_t p = size - offset;
  if (offset <= 0 || p < 0 || p + 2 > size) return out;
  const auto* b = reinterpret_cast<const uint8_t*>(m_bytes.data());
  const int64_t back = b[p] | b[p + 1] << 8;
  int64_t flagsAt = p + 5 - back;
  int64_t at = p - back + 6;
  // The flag byte sits directly before the text, so `at` being no larger than the size also keeps
  // the flag inside the block.
  if (flagsAt < 0 || at > size) return out;
  std::string syllable;
  while (at <= size && out.size() < 254) {
    // The end of the block counts as a closing zero, so a text cut short still delivers its last
    // syllable. The limit of 254 entries keeps the verse number within the byte that
    // ConvertStaffLine passes on.
    const uint8_t c = at < size ? b[at] : 0;
    if (c == 0 || c == 4) {
      const int low = b[flagsAt] & 0x0F;
      char separator = ' ';
      if (low == 12 || low == 14) separator = '-';
      if (low == 15) separator = '_';
      // An empty syllable with flag 12 or 15 shows its separator as its text; with 14 it stays
      // empty.
      if (syllable.empty() && (low == 12 || low == 15)) syllable = std::string(1, separator);
      out.emplace_back(syllable, separator);
      syllable.clear();
      if (c == 0) break;
      flagsAt = at + 1;
      at += 2;
      if (flagsAt >= size) break;
      continue;
    }
    syllable += char(c);
    ++at;
  }
  return out;
}

// ---- the converter ----------------------------------------------------------------------

bool RuzLegacyConverter::Read(RuzStreamReader& reader, CScore& score, std::list<CScoreObject*>&,
                              std::vector<uint32_t>&) {
  // Each load converts with a fresh state of its own.
  RuzLegacyConverter worker;
  return worker.Convert(reader, score);
}

// Reads the body in file order and builds straight into the score. On false the score keeps
// whatever was built up to that point, as nothing is rolled back here.
bool RuzLegacyConverter::Convert(RuzStreamReader& reader, CScore& score) {
  m_reader = &reader;
  m_score = &score;
  m_version = reader.Version();
  RuzStreamReader& r = reader;
  if (m_version >= 267) ReadTextStyles();
  for (int32_t i = 0; i < score.GetTextStyles().GetStyleCount(); ++i)
    if (auto* style = score.GetTextStyles().GetStyleMutable(i)) {
      // A negative lfHeight is the Windows way of giving the character height, so 24 and -24 both
      // become -24. The detour through 64 bits keeps the absolute value of the smallest 32-bit
      // number from overflowing.
      style->font.lfHeight = int32_t(-std::min<int64_t>(std::abs(int64_t(style->font.lfHeight)), INT32_MAX));
      style->font.lfWidth = 0;
    }
  const int32_t sizes = r.ReadI16();
  for (int32_t i = 0; i < sizes && !r.Failed(); ++i) {
    r.ReadI16();
    const int32_t height = r.ReadI16();
    // Sizes beyond the limit are still read so that the stream stays in step, but they are not
    // kept. ReadSystem then leaves out staff lines that refer to them.
    if (i < kMaxStaffSizes) m_staffSizes.push_back(height);
  }
  // Has to be filled before the parts, because ReadPart takes staff names from it.
  score.GetInstrumentTable().Read(r);
  if (m_version >= 292) {
    CDrumStyleRangeList drums;
    drums.Read(r);
    score.SetDrumTrack(&drums, nullptr);
  }
  r.Skip(22);
  if (m_version <= 275) {
    r.Skip(4);
    const int32_t k = r.ReadU16();
    // Entries of a table without use here, 15 bytes long before 273 and 11 after; ReadPart steps
    // over one of the same form.
    r.Skip(size_t(k) * (m_version < 273 ? 15 : 11));
  }
  const int32_t parts = r.ReadU16();
  score.SetTitle(ReadText(r, 48));
  score.SetComposer(ReadText(r, 48));
  if (m_version >= 286) r.Skip(2);
  r.Skip(2);
  if (m_version >= 265) r.Skip(2);
  // A block with its own length: the 16-bit length is read first, then that many bytes are passed
  // over.
  if (m_version >= 271) r.Skip(r.ReadU16());
  if (m_version >= 276) r.Skip(518);
  if (m_version >= 287) r.Skip(33);
  // A body cut short or a part whose counts do not fit is a damaged file.
  bool sound = !r.Failed();
  for (int32_t p = 0; p < parts && sound; ++p) sound = ReadPart();
  return sound && !r.Failed();
}

// Loads the styles from records of 132 bytes: 64 for the name, 60 for the font, 4 for the colour
// and 4 extra. Files before 298 leave indices 2 to 4 to the styles the score has there, so their
// third style lands at index 5.
void RuzLegacyConverter::ReadTextStyles() {
  RuzStreamReader& r = *m_reader;
  const int32_t n = std::clamp<int32_t>(r.ReadI16(), 0, 1000);
  CETextStyleMgr& styles = m_score->GetTextStyles();
  const bool current = m_version >= 298;
  const int32_t total = current ? n : n + 3;
  // An older file without styles leaves the score's own list alone, while a current file replaces
  // the list even when its own is empty.
  if (n == 0 && !current) return;
  // For older files the list may grow but does not shrink, so further styles already in the score
  // remain.
  if (styles.GetStyleCount() < total || current) styles.SetStyleCount(total);
  for (int32_t i = 0; i < n && !r.Failed(); ++i) {
    uint8_t bytes[132] = {};
    if (!r.ReadRaw(bytes, sizeof bytes)) break;
    CETextStyleMgr::Style style;
    // The name may fill all 64 bytes without a terminator, hence the bounded length.
    style.name.assign(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), 64));
    CLogFont& f = style.font;
    f.lfHeight = int32_t(LittleEndian32(bytes + 64));
    f.lfWidth = int32_t(LittleEndian32(bytes + 68));
    f.lfEscapement = int32_t(LittleEndian32(bytes + 72));
    f.lfOrientation = int32_t(LittleEndian32(bytes + 76));
    f.lfWeight = int32_t(LittleEndian32(bytes + 80));
    // Copies eight one-byte fields at once, which relies on them lying in a row in CLogFont from
    // lfItalic on.
    std::memcpy(&f.lfItalic, bytes + 84, 8);
    std::memcpy(f.lfFaceName, bytes + 92, 32);
    f.lfFaceName[31] = 0;
    style.colour = LittleEndian32(bytes + 124);
    style.extra = LittleEndian32(bytes + 128);
    const int32_t index = current ? i : (i < 2 ? i : i + 3);
    if (!current && i == 0) style.name = "Default";
    if (!current && i == 1) style.name = "Lyric";
    if (auto* target = styles.GetStyleMutable(index)) *target = style;
  }
}

// Creates the part and its staves first, then reads staff settings, names and pages, since the
// systems on the pages place their measures in those staves. On false the part stays in the score
// unfinished.
bool RuzLegacyConverter::ReadPart() {
  RuzStreamReader& r = *m_reader;
  r.Skip(26);
  if (m_version <= 275) {
    r.Skip(4);
    const int32_t k = r.ReadU16();
    r.Skip(size_t(k) * (m_version < 273 ? 15 : 11));
  }
  r.Skip(4);
  const int32_t staves = r.ReadU16();
  // Checked before anything is created, so a damaged count cannot build a huge part.
  if (r.Failed() || staves < 1 || staves > kMaxStaves) return false;
  m_part = CreateImportedPart(*m_score, 0);
  m_staffCount = staves;
  m_firstSystem = true;
  // Clears the current event, stem and note, so that records of this part cannot attach to the
  // part before it.
  m_event = nullptr;
  m_stem = nullptr;
  m_note = nullptr;
  CSystemManager* grid = m_part->GetSystemManager();
  // Goes by the grid's own count, so staves that the new part already has are included in the
  // total.
  while (grid->GetStaffCount() < staves) {
    CStaff* staff = m_part->InsertStaff(INT32_MAX, 0, 0);
    if (!staff) return false;
    staff->CreateMissingMeasuresRaw();
  }
  for (int32_t s = 0; s < staves; ++s) {
    r.Skip(3);
    uint8_t programs[4] = {};
    r.ReadRaw(programs, 4);
    if (m_version < 273) r.Skip(4);
    r.Skip(2);
    const uint16_t bracketing = r.ReadU16();
    CStaff* staff = grid->GetStaff(s);
    staff->SetBracketingRaw(bracketing);
    for (int32_t v = 0; v < 4; ++v)
      if (CMidiInstrument* instrument = staff->GetVoiceInstrument(v)) instrument->SetProgram(programs[v]);
  }
  for (int32_t s = 0; s < staves; ++s) {
    const int32_t instrument = m_version >= 276 ? r.ReadI16() : -1;
    // Both names are read even when an instrument index replaces them, because they are stored in
    // either case.
    const std::string name = ReadText(r, 128), shortName = ReadText(r, 16);
    CStaff* staff = grid->GetStaff(s);
    if (instrument == -1)
      staff->SetNamesRaw(name, shortName);
    else
      staff->SetNamesRaw(m_score->GetInstrumentTable().GetName(instrument),
                         m_score->GetInstrumentTable().GetShortName(instrument));
  }
  // A table of 40 entries, 1280 bytes for versions 276 to 287 and 1440 from 288 on.
  if (m_version >= 276) r.Skip(size_t(m_version >= 288 ? 36 : 32) * 40);
  if (m_version >= 282) r.Skip(3);
  if (m_version >= 283) r.Skip(1);
  m_part->SetName(ReadText(r, 128));
  ReadText(r, 16);
  const int32_t pages = r.ReadU16();
  for (int32_t page = 0; page < pages && !r.Failed(); ++page) {
    r.Skip(2);
    // The page's template in pixels of its image, converted with the page's resolution (a
    // page without one keeps the default template).
    uint16_t t[11] = {};
    for (uint16_t& value : t) value = r.ReadU16();
    const int32_t resolution = t[3];
    PageTemplateRecord sheet;
    if (resolution > 0) {
      sheet.orientation = uint8_t(t[1]);
      sheet.width = ToLength(t[5], resolution);
      sheet.height = ToLength(t[6], resolution);
      sheet.topMargin = ToLength(t[7], resolution);
      sheet.bottomMargin = ToLength(t[8], resolution);
      sheet.leftMargin = ToLength(t[9], resolution);
      sheet.rightMargin = ToLength(t[10], resolution);
    }
    // A sheet is added for pages without a resolution as well, so the order of the sheets follows
    // the order of the pages.
    PartTemplatesRecord templates = m_part->GetPageTemplates();
    templates.recognized.push_back(sheet);
    m_part->SetPageTemplates(templates);
    // The page's image, when the file names one by a path; an image that does not load
    // keeps its slot and name, to be associated again later.
    const std::string imagePath = ReadText(r, 256);
    const int32_t imageNumber = r.ReadU16();
    if (imagePath.find('\\') != std::string::npos) m_part->SetPageImage(page, imagePath, imageNumber, 0);
    const int32_t systems = r.ReadU16();
    for (int32_t s = 0; s < systems && !r.Failed(); ++s)
      if (!ReadSystem(resolution)) return false;
  }
  FinishImportedPart(*m_part);
  return !r.Failed();
}

// Reads the line's extent, its records up to "send" and its text block. The block comes last
// although its length stands before the records, so all records have to be consumed to reach it.
bool RuzLegacyConverter::ReadStaffLine(int32_t resolution, std::vector<RuzLegacyRecord>& records,
                                       RuzLegacyTextBlock& text, int32_t& left, int32_t& right) {
  RuzStreamReader& r = *m_reader;
  r.Skip(2);
  left = ToLength(r.ReadU16(), resolution);
  r.ReadU16();
  right = ToLength(r.ReadU16(), resolution);
  r.ReadU16();
  if (m_version >= 279) r.Skip(2);
  r.Skip(4);
  r.Skip(6);
  const int64_t total = r.ReadU16();
  const int32_t blockLength = m_version >= 266 ? r.ReadU16() : 0;
  int64_t sum = 0;
  for (int32_t n = 0; n < kMaxRecordsPerLine && !r.Failed(); ++n) {
    RuzLegacyRecord record;
    const int32_t count = record.Read(r, resolution);
    if (count < 0) break;
    sum += count;
    records.push_back(record);
    if (record.tag == Tag("send")) break;
  }
  // Records may follow "send"; they are read and thrown away until the sum of counts passes the
  // total. With a total of 40 and a sum of 38 at "send", a further record of count 3 brings 41 and
  // ends the loop.
  for (int32_t n = 0; n < kMaxRecordsPerLine && !r.Failed() && total >= sum; ++n) {
    RuzLegacyRecord dropped;
    const int32_t count = dropped.Read(r, resolution);
    if (count < 0) break;
    sum += count;
  }
  text.Read(r, blockLength);
  return !r.Failed();
}

// Reads a system in full, then builds it: the table of staff lines, the lines themselves, the
// columns, and at last the records of each line. A system without staff lines adds no columns.
bool RuzLegacyConverter::ReadSystem(int32_t resolution) {
  RuzStreamReader& r = *m_reader;
  r.Skip(6);
  const int32_t lines = r.ReadU16();
  // Refuses more than 256 lines before any storage is reserved for them.
  if (r.Failed() || lines > 4 * kMaxStaves) return false;
  std::vector<StaffLineEntry> entries;
  for (int32_t i = 0; i < lines; ++i) {
    StaffLineEntry e;
    e.staff = r.ReadU8();
    r.Skip(1);
    e.size = r.ReadU8();
    r.Skip(m_version < 273 ? 8 : 4);
    e.distance = ToLength(r.ReadU16(), resolution);
    r.Skip(2);
    entries.push_back(e);
  }
  r.Skip(10);
  struct Line {
    std::vector<RuzLegacyRecord> records;
    RuzLegacyTextBlock text;
    int32_t left = 0, right = 0;
  };
  std::vector<Line> read(entries.size());
  // Lines of entries that are left out below still have to be read here, since the next system
  // follows directly after the last line.
  for (Line& line : read)
    if (!ReadStaffLine(resolution, line.records, line.text, line.left, line.right)) return false;
  if (read.empty()) return true;
  // The first staff line decides the bars for all staves. It has to run before ConvertStaffLine,
  // which finds measures through the column range and widths set here.
  BuildBars(read[0].records, read[0].right - read[0].left);
  CSystemManager* grid = m_part->GetSystemManager();
  for (size_t i = 0; i < entries.size(); ++i) {
    const StaffLineEntry& e = entries[i];
    // Entries naming a staff or staff size the file does not have are left out.
    if (e.staff >= m_staffCount || e.size >= int32_t(m_staffSizes.size())) continue;
    const int32_t height = m_staffSizes[size_t(e.size)];
    // The staff's line spacing and the room above and below it, half the distance to the
    // staff lines before and after.
    const int32_t above = i > 0 ? entries[i - 1].distance / 2 : 0;
    for (int32_t c = m_firstColumn; c < m_firstColumn + m_columnCount; ++c)
      if (CMeasure* m = grid->GetStaff(e.staff)->GetMeasure(c)) {
        // BuildBars hides the new measures on all staves; those with an entry in this system are
        // shown again here.
        m->SetVisibleRaw(true);
        m->SetParamRaw(CMeasure::kLineSpacing, ToLength(height / 4, resolution));
        m->SetParamRaw(CMeasure::kSpaceAbove, above);
        m->SetParamRaw(CMeasure::kSpaceBelow, e.distance / 2);
      }
    // The staff height holds four spaces: 40 pixels at 300 give 1219 lengths and a space of 304.
    // It is kept at 1 or more because placements divide by it.
    const int32_t space = std::max(ToLength(height, resolution) / 4, 1);
    ConvertStaffLine(e.staff, space, read[i].records, read[i].text);
  }
  return true;
}

// Works in two passes: the first numbers the records by bar, the second gives each column its
// width and barline. With content, barline, content, barline, "send", the barlines get 1 and 2 and
// two columns result.
void RuzLegacyConverter::BuildBars(const std::vector<RuzLegacyRecord>& records, int32_t lineWidth) {
  // Bar index of every record: barlines close bars, "sbeg" opens the line, the first "send"
  // after a barline ends the walk.
  std::vector<int32_t> index(records.size(), -1);
  int32_t n = -1;
  bool barline = false;
  size_t end = records.size();
  for (size_t i = 0; i < records.size(); ++i) {
    const uint32_t tag = records[i].tag;
    if (tag == Tag("barl")) {
      // The number given to a barline is the count of bars closed so far, so it ends column n - 1.
      // A barline directly after "sbeg" gets 0 and closes nothing.
      ++n;
      barline = true;
    } else if (tag == Tag("send")) {
      if (barline) {
        end = i;
        break;
      }
      // A "send" without a barline before it closes the last bar, which then reaches to the end of
      // the staff line.
      ++n;
      barline = true;
    } else if (tag == Tag("sbeg")) {
      n = -1;
      barline = false;
    } else {
      barline = false;
      if (n == -1) n = 0;
    }
    index[i] = n;
  }
  // At least one column is made even for a line without bars, and at most 200; barlines beyond
  // that are passed over below.
  const int32_t columns = std::clamp(n, 1, kMaxColumnsPerSystem);
  CSystemManager* grid = m_part->GetSystemManager();
  m_firstColumn = m_firstSystem ? 0 : grid->GetSystemCount();
  // The first system starts with the column the new part already has, so it appends one fewer than
  // later systems do.
  for (int32_t c = m_firstSystem ? 1 : 0; c < columns; ++c) AppendImportedColumn(*m_score, *m_part);
  m_firstSystem = false;
  m_columnCount = columns;
  int32_t running = 0;
  for (size_t i = 0; i < end; ++i) {
    const RuzLegacyRecord& rec = records[i];
    const int32_t k = index[i];
    const bool closes = rec.tag == Tag("barl") || rec.tag == Tag("send");
    if (!closes || k < 1 || k > columns) continue;
    CSystem* column = grid->GetSystem(m_firstColumn + k - 1);
    const int32_t d = rec.tag == Tag("send") ? lineWidth : rec.X();
    // Widths are the differences between successive barline positions: barlines at 1500 and 3200
    // give 1500 and 1700. Anything narrower is widened to 100, which also covers barlines out of
    // order.
    column->SetWidth(std::max(d - running, 100));
    running = d;
    if (rec.tag == Tag("barl")) {
      CBarlineChunk* barline = column->GetRightBarline();
      barline->SetParam(CBarlineChunk::kParamKind, BarlineKindFromSymbolCode(rec.barCode));
      // An ending over the bars after the barline: `count` numbers from `start`.
      const int32_t start = rec.endingByte & 0x0F;
      uint32_t mask = 0;
      // Bit n - 1 stands for ending n: a start of 2 and a count of 2 give mask 6. The walk stops
      // at bit 31, as a shift by 32 or more is undefined, and a start of 0 gives no ending.
      for (int32_t k = 0; start > 0 && k < rec.endingCount && start - 1 + k < 32; ++k) mask |= 1u << (start - 1 + k);
      barline->SetEndingNumbersRaw(mask);
      barline->SetEndingEndRaw(rec.endingByte > 15);
    }
  }
  for (int32_t c = 0; c < columns; ++c)
    for (CStaff* staff : grid->GetStaves())
      if (CMeasure* m = staff->GetMeasure(m_firstColumn + c)) m->SetVisibleRaw(false);
}

// Finds the column under x by adding up widths from the system's first column. With widths 1500
// and 1700, x = 1600 is offset 100 in the second column, and x = 1500 already belongs to it.
// Without columns the result is -1 and `offset` is not set.
int32_t RuzLegacyConverter::BarAtX(int32_t x, int32_t& offset) const {
  CSystemManager* grid = m_part->GetSystemManager();
  if (m_columnCount <= 0) return -1;
  int32_t start = 0;
  int32_t c = m_firstColumn;
  for (; c < m_firstColumn + m_columnCount - 1; ++c) {
    const int32_t width = grid->GetSystem(c)->GetWidth();
    if (start + width > x) break;
    start += width;
  }
  // Beyond every column: the last one, counted from its start.
  offset = x - start;
  return c;
}

// Turns an x on the staff line into a measure and a position from 0 to 32768 within it. When it
// returns null, `position` is unchanged.
CMeasure* RuzLegacyConverter::MeasureAt(int32_t row, int32_t x, int32_t& position) const {
  CSystemManager* grid = m_part->GetSystemManager();
  CStaff* staff = grid->GetStaff(row);
  int32_t offset = 0;
  const int32_t c = BarAtX(x, offset);
  if (!staff || c < 0) return nullptr;
  CMeasure* measure = staff->GetMeasure(c);
  if (!measure) return nullptr;
  // Positions count from the measure's lead-in (clefs and signatures at the bar's start).
  const int32_t lead = measure->GetLayoutWord1();
  const int64_t room = int64_t(grid->GetSystem(c)->GetWidth()) - lead;
  // With a width of 1500 and a lead-in of 300, offset 900 gives 600 * 32768 / 1200 = 16384. An x
  // inside the lead-in gives 0. The result depends on the lead-in at the time of the call, so
  // signs at the bar's start have to widen it before the notes are placed.
  position = room > 0 ? int32_t(std::clamp<double>(double(offset - lead) * 32768.0 / double(room), 0.0, 32768.0)) : 0;
  return measure;
}

// Widens the lead-in of the measure at x so that it reaches `edge`, the right side of a sign at
// the bar's start. It returns the measure, or null where there is none.
CMeasure* RuzLegacyConverter::RaiseLead(int32_t row, int32_t x, int32_t edge) {
  int32_t offset = 0;
  const int32_t c = BarAtX(x, offset);
  CStaff* staff = m_part->GetSystemManager()->GetStaff(row);
  CMeasure* measure = staff && c >= 0 ? staff->GetMeasure(c) : nullptr;
  if (!measure) return nullptr;
  const int32_t start = x - offset;
  const int32_t width = m_part->GetSystemManager()->GetSystem(c)->GetWidth();
  // Stops one short of the column's width, so that some room is left for MeasureAt to divide by.
  const int32_t lead = std::clamp(edge - start, 0, std::max(width - 1, 0));
  // The lead-in grows but does not shrink, so of several signs the one reaching furthest decides.
  if (lead > measure->GetLayoutWord1()) measure->SetLayoutWords(lead, measure->GetLayoutWord2());
  return measure;
}

// Takes over the chunk: it is deleted when no measure lies at x and otherwise handed to
// AddImportedChunk. Callers must not use their own pointer afterwards.
CMeasureChunk* RuzLegacyConverter::Place(CMeasureChunk* chunk, int32_t row, int32_t x, uint32_t word, bool hidden) {
  int32_t position = 0;
  CMeasure* measure = MeasureAt(row, x, position);
  // A word without staff bits stands on the chunk's own staff, as when read from a file.
  if ((word & CMeasureSimplePosChunk::kStaffMask) == 0) word |= CMeasureSimplePosChunk::kOwnStaff;
  if (auto* simple = dynamic_cast<CMeasureSimplePosChunk*>(chunk)) simple->SetPlacementRaw(word);
  if (!measure) {
    delete chunk;
    return nullptr;
  }
  return AddImportedChunk(*measure, chunk, position, hidden);
}

// Walks the records in file order with m_event, m_stem and m_note as the current place. When one
// of them could not be created it is null, and records that need it are passed over until the next
// event or stem sets it again.
void RuzLegacyConverter::ConvertStaffLine(int32_t row, int32_t space, const std::vector<RuzLegacyRecord>& records,
                                          const RuzLegacyTextBlock& text) {
  std::atomic<uint32_t>* counter = m_score->GetIdCounter();
  const auto next = [counter] { return counter ? ++*counter : 0u; };
  for (const RuzLegacyRecord& rec : records) {
    const uint32_t tag = rec.tag;
    int32_t position = 0;
    if (tag == Tag("vrte") || tag == Tag("grcn")) {
      CMeasure* m = MeasureAt(row, rec.X(), position);
      m_event = m ? dynamic_cast<CVerticalEventChunk*>(
                        DoCreateMeasureChunk(m, CVerticalEventChunk::kTag, position, next(), 0))
                  : nullptr;
      // Without this, a note or tie after the new event could still attach to a stem or note of
      // the previous one.
      m_stem = nullptr;
      m_note = nullptr;
      if (!m_event) continue;
      if (tag == Tag("grcn")) m_event->SetGrace(true);
      if (rec.textOffset > 0) {
        int32_t verse = 0;
        // Each entry of the split is the syllable of one verse, counted from 0 in stored order.
        for (const auto& [syllable, separator] : text.SplitSyllables(rec.textOffset)) {
          std::string utf8;
          ConvertStdStringForRead(syllable, ruz::kCodeWindows1252, utf8, ruz::kCodeUtf8);
          m_event->SetLyric(verse, CLyricSyllable(utf8, separator, uint8_t(verse)));
          ++verse;
        }
      }
    } else if (tag == Tag("stem")) {
      if (!m_event) continue;
      m_stem = nullptr;
      m_note = nullptr;
      if (rec.kind == 0) {
        // A duration above 9 is not a note value but the length of a multi-bar rest in its low
        // seven bits: 136 gives 8 bars. It is set on the column and no rest chunk is made.
        if (rec.duration > 9) {
          if (auto* m = dynamic_cast<CMeasure*>(m_event->GetMeasure()); m && m->GetSystem())
            m->GetSystem()->SetMultiRestCount(rec.duration & 127);
          continue;
        }
        if (CDurationChunk* rest =
                DoInsertDurationChunk(m_event, rec.stemVoice, CRestChunk::kTag, std::max(rec.duration, 1), next())) {
          rest->SetDots(std::min(rec.dots, 3));
          rest->SetFermata(LegacyFermata(rec.articulation[4]));
          // The rest's height from its lower edge (its middle for the longer values), one
          // step off the middle line counting as the middle line.
          const int32_t y = rec.duration > 3 ? (rec.ay + rec.by) / 2 : rec.by;
          // Turns 512 units per space into staff steps of half a space. With a space of 300, y =
          // 600 gives 0x800400, plus 0x77 and shifted 0x8004, the middle line.
          uint32_t w = (LegacyWord(y, space) + 0x77) >> 8 & 0xFFFFu;
          if (w >= 0x8003 && w <= 0x8005) w = 0x8004;
          if (auto* restChunk = dynamic_cast<CRestChunk*>(rest)) restChunk->SetPositionWord(w | 0x80000u);
          if (rec.Hidden()) rest->SetHidden(true);
        }
      } else {
        // Kept for the beam records that follow, which take their height from the ends of the
        // current stem.
        m_stemKind = rec.kind;
        m_stemTop = rec.ay;
        m_stemBottom = rec.by;
        m_stem = dynamic_cast<CStemChunk*>(
            DoInsertDurationChunk(m_event, rec.stemVoice, CStemChunk::kTag, std::clamp(rec.duration, 1, 9), next()));
        if (!m_stem) continue;
        m_stem->SetDots(std::min(rec.dots, 3));
        m_stem->SetArticulations(LegacyArticulations(m_stem->GetArticulations(), rec.articulation));
        if (m_event->IsGrace()) m_stem->SetStoredLength(m_stem->GetStemLength() * 3 / 4);
        m_stem->SetFermata(LegacyFermata(rec.articulation[4]));
        // Kinds without the bit 8 store the length negated; the beam branch tests the same bit to
        // pick the stem's end.
        if (!(rec.kind & 8)) m_stem->SetStoredLength(-m_stem->GetStemLength());
        if (rec.Hidden()) m_stem->SetHidden(true);
      }
    } else if (tag == Tag("not~")) {
      if (!m_stem) continue;
      m_note = DoInsertNote(m_stem, next());
      // Puts the stored step on the same scale as the rests: step 132 gives 0x8004, the middle
      // line.
      if (m_note) m_note->SetPitchWordRaw(0x80000u | uint32_t(0x7F80 + rec.step), false);
    } else if (tag == Tag("clef")) {
      // A clef at the bar's start widens the lead-in; one placed inside the bar keeps its
      // position.
      if (!(rec.value & 0x80)) RaiseLead(row, rec.X(), rec.bx);
      CMeasure* m = MeasureAt(row, rec.X(), position);
      if (!m) continue;
      if (CClefChunk* clef = score_tree::InsertClefUndoable(nullptr, m, (rec.value & 0x80) ? position : 0, next())) {
        // The high bit tells a clef inside the bar from one at its start, so it is removed before
        // the rest is read as the kind.
        clef->SetKind(CClefChunk::NormalizeKind(rec.value & 0x7F));
        if (rec.Hidden()) clef->SetHidden(true);
      }
    } else if (tag == Tag("kysg")) {
      CMeasure* m = RaiseLead(row, rec.X(), rec.bx);
      if (!m) continue;
      if (CKeySignatureChunk* key = score_tree::InsertKeySignatureUndoable(nullptr, m, next()))
        score_tree::ChangeKeySignatureUndoable(nullptr, key, std::clamp(rec.keyCount, 0, 7),
                                               rec.keyKind == 16 ? 128 : 32, true);
    } else if (tag == Tag("tmsg")) {
      CMeasure* m = RaiseLead(row, rec.X(), rec.bx);
      CSystem* column = m ? m->GetSystem() : nullptr;
      if (!column) continue;
      const CTimeSignatureChunk* existing = column->GetTimeSignature();
      // A first byte of 0 means that the second is the numerator over 4: 0 and 3 give 3/4, while 6
      // and 8 give 6/8.
      const int32_t numerator = rec.first != 0 ? rec.first : rec.second;
      const int32_t denominator = rec.first != 0 ? rec.second : 4;
      // The signature belongs to the whole column although other staff lines may carry it too, so
      // one that already starts at this column is not inserted again.
      if ((!existing || !existing->IsFirstOwner(column)) && numerator > 0 && denominator > 0)
        score_tree::InsertTimeSignatureUndoable(nullptr, column, next(), numerator, denominator, true);
    } else if (tag == Tag("tieb")) {
      if (m_note) m_ties[rec.group] = m_note;
    } else if (tag == Tag("tie-")) {
      auto it = m_ties.find(rec.group);
      // A tie needs a remembered start and a different current note. Until then the start stays in
      // the map, and it is removed once linked so that the group number can serve again.
      if (!m_note || it == m_ties.end() || it->second == m_note) continue;
      it->second->CreateLinkDefault(nullptr, m_note, rec.Hidden());
      m_ties.erase(it);
    } else if (tag == Tag("beam") || tag == Tag("bea~")) {
      CStaff* staff = m_part->GetSystemManager()->GetStaff(row);
      // "beam" opens a new beam under its group number, replacing an earlier one of that number.
      // Both tags then add the current stem to it.
      if (tag == Tag("beam") && staff) m_beams[rec.group] = CBeamChunkData::Create(nullptr, staff, counter);
      auto it = m_beams.find(rec.group);
      if (!m_stem || it == m_beams.end() || !it->second) continue;
      it->second->AssociateChunk(nullptr, m_stem);
      // The beam's height at this stem: the stem's stored end (its top when it keeps its
      // stored length, else its bottom) starts the beam or, for later stems, ends it.
      const uint32_t w = LegacyPlacement((m_stemKind & 8) ? m_stemTop : m_stemBottom, space);
      // Later stems overwrite the end in turn, so the last one settles it.
      if (it->second->GetStems().size() == 1)
        it->second->SetStartPitchEx(w);
      else
        it->second->SetEndPitchEx(w);
    } else if (tag == Tag("repe")) {
      CMeasure* m = MeasureAt(row, (rec.ax + rec.bx) / 2 + rec.xOffset, position);
      if (!m) continue;
      if (rec.value == 10) {
        m->SetRepeatLast(true);
      } else if (CSystem* column = m->GetSystem(); column && rec.value > 0) {
        // Positions run to 0x8000, so a mark in the first half of the bar goes to the left barline
        // and one in the second half to the right.
        CBarlineChunk* barline = position < 0x4000 ? column->GetLeftBarline() : column->GetRightBarline();
        // The barline is shared by the staves of the column; the test keeps the same jump on
        // another staff line from being added twice.
        if (barline && !barline->HasJump(rec.value))
          if (CJumpChunk* jump = DoInsertJump(barline, next(), rec.value); jump && rec.Hidden()) jump->SetHidden(true);
      }
    } else if (tag == Tag("dyns") || tag == Tag("pedl")) {
      CMeasure* m = MeasureAt(row, rec.X(), position);
      if (!m) continue;
      if (tag == Tag("dyns"))
        GetMusicXmlMarks().Dynamics(nullptr, *m, rec.value, position);
      else
        GetMusicXmlMarks().Pedal(nullptr, *m, rec.value != 0, position);
    } else if (tag == Tag("dyna")) {
      int32_t endPosition = 0;
      CMeasure* from = MeasureAt(row, rec.ax, position);
      CMeasure* to = MeasureAt(row, rec.bx, endPosition);
      if (from && to)
        GetMusicXmlMarks().Hairpin(nullptr, *from, position, *to, endPosition, rec.value == 1 ? 1 : 2,
                                   rec.voice >= 0 ? rec.voice % 4 : -1, false);
    } else if (tag == Tag("slur")) {
      int32_t endPosition = 0;
      CMeasure* from = MeasureAt(row, rec.ax - space, position);
      CMeasure* to = MeasureAt(row, rec.bx, endPosition);
      if (!from || !to || !from->GetStaff()) continue;
      auto* slur = dynamic_cast<CSlurChunkData*>(
          spanning::CreateMark(nullptr, *from->GetStaff(), CSlurChunkData::kTag, next(), 0));
      if (!slur) continue;
      spanning::CreateAnchor(nullptr, *slur, *from, slur->GetStartAnchorTag(), next(), position);
      spanning::CreateAnchor(nullptr, *slur, *to, slur->GetEndAnchorTag(), next(), endPosition);
      slur->SetVoice(rec.voice >= 0 ? rec.voice % 4 : -1);
      // The arc from the record's four points: the end words, the inner points as a
      // distance from their end and an offset to its word.
      const auto placement = [space](int32_t y) { return int32_t(LegacyPlacement(y, space)); };
      const ArcPoint* p = rec.points;
      slur->SetPointRaw(0, slur->GetPoint(0).x, placement(p[0].y));
      // Both inner distances count inwards from the nearer end: points at x 0, 65, 935 and 1000
      // give 65 twice.
      slur->SetPointRaw(1, p[1].x - p[0].x, placement(p[1].y) - placement(p[0].y));
      slur->SetPointRaw(2, p[3].x - p[2].x, placement(p[2].y) - placement(p[3].y));
      slur->SetPointRaw(3, slur->GetPoint(3).x, placement(p[3].y));
      slur->CollectCoveredStems();
    } else if (tag == Tag("tupl")) {
      if (!m_event) continue;
      auto* m = dynamic_cast<CMeasure*>(m_event->GetMeasure());
      if (!m || !m->GetStaff()) continue;
      auto* tuplet = dynamic_cast<CTupletChunkData*>(
          spanning::CreateMark(nullptr, *m->GetStaff(), CTupletChunkData::kTag, next(), 0));
      if (!tuplet) continue;
      // At first the tuplet spans just the current event, with an anchor one unit to either side
      // and within 0..32768. The "tup~" records that follow move the end.
      const int32_t at = m_event->GetPosition();
      spanning::CreateAnchor(nullptr, *tuplet, *m, tuplet->GetStartAnchorTag(), next(), std::max(at - 1, 0));
      spanning::CreateAnchor(nullptr, *tuplet, *m, tuplet->GetEndAnchorTag(), next(), std::min(at + 1, 32768));
      tuplet->SetData(rec.first, rec.second, LegacyTupletText(rec.first, rec.second));
      tuplet->SetParam(0, LegacyPlacement((rec.ay + rec.by) / 2, space));
      tuplet->SetParam(1, LegacyPlacement((rec.ay + rec.by) / 2, space));
      if (m_stem) tuplet->SetVoice(m_stem->GetVoice());
      tuplet->CollectMembers();
      m_tuplets.emplace_back(rec.group, tuplet);
    } else if (tag == Tag("tup~")) {
      if (!m_event) continue;
      // Searched from the back, so that the latest tuplet wins when a group number occurs again.
      for (auto it = m_tuplets.rbegin(); it != m_tuplets.rend(); ++it)
        if (it->first == rec.group) {
          // The end moves within its own measure alone, since a position means nothing in another
          // one. The members are collected again because the range has changed.
          if (auto* anchor = dynamic_cast<CMeasureChunk*>(it->second->GetEnd());
              anchor && anchor->GetMeasure() == m_event->GetMeasure())
            anchor->SetPositionRaw(std::min(m_event->GetPosition() + 1, 32768));
          it->second->CollectMembers();
          break;
        }
    } else {
      ConvertMark(row, space, rec, text);
    }
  }
}

// Handles the marks that are placed by their coordinates, and arpeggios, which need the current
// event. Tags without a branch, such as "barl" or "send", end here without effect.
void RuzLegacyConverter::ConvertMark(int32_t row, int32_t space, const RuzLegacyRecord& rec,
                                     const RuzLegacyTextBlock& text) {
  std::atomic<uint32_t>* counter = m_score->GetIdCounter();
  const auto next = [counter] { return counter ? ++*counter : 0u; };
  const uint32_t tag = rec.tag;
  const int32_t s = std::max(space, 1);
  // Placement words: simple chunks take word(y), spanning marks placement(y).
  const auto word = [s](int32_t y) { return LegacyWord(y, s); };
  const auto placement = [s](int32_t y) { return LegacyPlacement(y, s); };
  const int32_t voice = rec.voice >= 0 ? rec.voice % 4 : -1;
  // A spanning mark on the staff with its two anchors at x1 and x2.
  const auto span = [&](uint32_t markTag, int32_t kind, int32_t x1, int32_t x2, uint32_t base) -> CLongChunkData* {
    int32_t p1 = 0, p2 = 0;
    CMeasure* from = MeasureAt(row, x1, p1);
    CMeasure* to = MeasureAt(row, x2, p2);
    // No mark is made unless both ends fall into a measure. The voice is set before the covered
    // stems are collected.
    CLongChunkData* mark = from && to ? AddImportedMark(*m_score, markTag, kind, *from, p1, *to, p2) : nullptr;
    if (!mark) return nullptr;
    mark->SetVoice(voice);
    mark->SetBasePitchEx(base);
    if (rec.Hidden()) mark->SetHidden(true);
    mark->CollectCoveredStems();
    return mark;
  };

  if (tag == Tag("temp")) {
    Place(new CTempoSymbolChunk(next(), rec.value), row, rec.X(), word(rec.by), rec.Hidden());
  } else if (tag == Tag("brth")) {
    Place(new CBreathChunk(next()), row, rec.X(), word(rec.by), rec.Hidden());
  } else if (tag == Tag("fing")) {
    Place(new CRehearsalChunk(next(), rec.value - 1), row, rec.X(), word(rec.by), rec.Hidden());
  } else if (tag == Tag("temk")) {
    auto* mark = new CTempoMarkChunk(next());
    // The value packs two numbers into its low and high byte: 0x0104 hands over 4 and 1.
    mark->SetTempo(rec.value & 0xFF, rec.value >> 8, rec.second, true);
    Place(mark, row, rec.ax, word(rec.by), rec.Hidden());
  } else if (tag == Tag("guch")) {
    auto* chord = new CGuitarChordChunk(next());
    chord->SetData(rec.chord);
    Place(chord, row, (rec.ax + rec.bx) / 2, word(rec.by), rec.Hidden());
  } else if (tag == Tag("text")) {
    std::string stored;
    int32_t style = 0;
    if (!text.GetText(m_version, rec.textOffset, stored, style)) return;
    std::string utf8;
    ConvertStdStringForRead(stored, ruz::kCodeWindows1252, utf8, ruz::kCodeUtf8);
    // A style number outside the table falls back to style 0.
    if (style < 0 || style >= m_score->GetTextStyles().GetStyleCount()) style = 0;
    auto* block = new CTextChunk(next());
    block->SetLines(CTextLines(utf8, style));
    Place(block, row, rec.ax, word(rec.ay), rec.Hidden());
  } else if (tag == Tag("acct") || tag == Tag("ritt")) {
    const int32_t kind = tag == Tag("ritt") ? 9 : (rec.value == 4 ? 3 : 4);
    span(CAccelerandoChunkData::kTag, kind, rec.ax, rec.bx, placement(rec.by));
  } else if (tag == Tag("cres")) {
    span(CCrescendoChunkData::kTag, rec.value == 1 ? 1 : 2, rec.ax, rec.bx, placement(rec.by));
  } else if (tag == Tag("all8")) {
    span(CAll8ChunkData::kTag, rec.value == 4096 ? 5 : 6, rec.ax, rec.bx, placement(rec.by));
  } else if (tag == Tag("tril")) {
    if (auto* trill = dynamic_cast<CTrillChunkData*>(span(CTrillChunkData::kTag, 0, rec.ax, rec.bx, placement(rec.by)))) {
      const int32_t accidental = rec.value == 2 ? 128 : rec.value == 4 ? 32 : rec.value == 6 ? 8 : 0;
      trill->SetAccidental(accidental);
    }
  } else if (tag == Tag("pedd")) {
    int32_t p1 = 0, p2 = 0;
    CMeasure* from = MeasureAt(row, rec.ax, p1);
    CMeasure* to = MeasureAt(row, rec.bx, p2);
    if (!from || !to) return;
    CLongPedalChunkData* pedal = CreatePedalUndoable(nullptr, rec.value == 16 ? CLongPedalChunkData::kWithChanges
                                                                                : CLongPedalChunkData::kPlainLine,
                                                     *from, p1, *to, p2);
    if (!pedal) return;
    pedal->SetBasePitchEx(placement(rec.by));
    // The height of the box in 512ths of a space: ay = 600 and by = 900 with a space of 300 give
    // 1536 - 1024 = 512. Dividing each term by itself rounds them as LegacyWord does.
    pedal->SetProperty0(int32_t(int64_t(rec.by) * 512 / s - int64_t(rec.ay) * 512 / s));
    if (rec.Hidden()) pedal->SetHidden(true);
    pedal->RebuildChunks();
    // Remembered for the "ped^" records, whose x positions count from the pedal's left edge and
    // whose step numbers are compared with the step count.
    m_pedals[rec.group] = {pedal, rec.stepCount, rec.ax};
  } else if (tag == Tag("ped^")) {
    auto it = m_pedals.find(rec.group);
    // Steps are added to pedals already known and for value 16; the last step is left out, so a
    // count of 4 adds steps 0 to 2.
    if (it == m_pedals.end() || rec.value != 16 || rec.stepIndex >= it->second.steps - 1) return;
    int32_t position = 0;
    if (CMeasure* m = MeasureAt(row, rec.pedalX + it->second.x, position)) {
      AddPedalStepUndoable(nullptr, *m, position, *it->second.pedal);
      // Each added step is sorted in before the chunks are rebuilt from the list.
      it->second.pedal->SortSteps();
      it->second.pedal->RebuildChunks();
    }
  } else if (tag == Tag("arpg")) {
    if (!m_event) return;
    CArpeggioChunk* arpeggio = InsertArpeggioUndoable(nullptr, m_event, rec.value != 0 ? 1 : 0);
    if (!arpeggio) return;
    // Two steps to a space on the scale used for notes: with a space of 300, ay = 600 gives
    // 0x8004.
    arpeggio->SetRange(int32_t((0x8008 - rec.ay * 2 / s) | 0x80000), int32_t((0x8008 - rec.by * 2 / s) | 0x80000));
    // An arpeggio of the same group found earlier is linked to this one, which then takes its
    // place in the map. Arpeggios over several staves thus form a chain from one to the next.
    if (auto it = m_arpeggios.find(rec.group); it != m_arpeggios.end() && it->second && it->second != arpeggio)
      it->second->SetLinkedBelow(arpeggio, true);
    arpeggio->SetDirection(rec.direction);
    if (rec.Hidden()) arpeggio->SetHidden(true);
    m_arpeggios[rec.group] = arpeggio;
  }
}

void InstallLegacyScoreReader() {
  // Static because its address is registered and has to stay valid after this function returns.
  // One shared object is enough, as Read converts with a worker of its own. A reader that is
  // already installed is kept.
  static RuzLegacyConverter reader;
  if (!GetOlderScoreReader()) SetOlderScoreReader(&reader);
}
