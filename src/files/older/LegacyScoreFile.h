#pragma once
// Score files older than version 512: the page-oriented body (text styles and tables, then
// per part its staves, names and pages, per page its systems, per system its staff lines,
// per staff line a run of small graphic records placed by page-image pixels), read and
// converted into today's score.
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "files/OlderScoreReader.h"
#include "score/model/GuitarChordChunk.h"
#include "score/model/StemChunk.h"
#include "score/spanning/ArcChunk.h"

class RuzStreamReader;
class CScore;
class CPart;
class CSystem;
class CMeasure;
class CStaff;
class CVerticalEventChunk;
class CStemChunk;
class CNoteChunk;
class CDurationChunk;
class CTupletChunkData;
class CBeamChunkData;
class CArpeggioChunk;
class CLongPedalChunkData;
class CMeasureChunk;

namespace legacy {

constexpr uint32_t Tag(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

}  // namespace legacy

// One graphic record of a staff line, header and the body fields the conversion uses.
struct RuzLegacyRecord {
  uint32_t tag = 0;
  uint8_t count = 0;
  uint8_t flags = 0;
  int32_t xOffset = 0;
  int32_t ax = 0, ay = 0, bx = 0, by = 0;
  int32_t group = 0;
  int32_t value = 0;
  int32_t voice = -1;
  int32_t first = 0, second = 0;  // numbers of "tupl" and "tmsg"
  // "stem"
  int32_t duration = 0, dots = 0, kind = 0, stemVoice = 0;
  uint8_t articulation[6] = {};  // bytes A..F
  // "not~"
  int32_t step = 0, noteFlags = 0;
  // "barl"
  int32_t barCode = 0, endingByte = 0, endingCount = 0;
  // "vrte", "grcn", "text": offset into the staff line's text block
  int32_t textOffset = 0;
  // "kysg"
  int32_t keyKind = 0, keyCount = 0;
  // "pedd" (its step count) and "ped^" (its x, converted, and step index)
  int32_t stepCount = 0, pedalX = 0, stepIndex = 0;
  // "arpg"
  int32_t direction = 0;
  // "slur", "slu-", "tie-", "tieb": start, inner points and end (converted)
  ArcPoint points[4] = {};
  // "guch": the chord record as the guitar-chord chunk keeps it
  CGuitarChunkData chord;

  bool Hidden() const { return flags & 2; }
  int32_t X() const { return ax + xOffset; }
  // Reads the header and the body; the count byte, -1 when the stream failed.
  int32_t Read(RuzStreamReader& reader, int32_t resolution);
};

class RuzLegacyTextBlock {
 public:
  void Read(RuzStreamReader& reader, int32_t length);
  void Set(std::string bytes) { m_bytes = std::move(bytes); }
  // The text of a "text" record and its style index (false when the offset or the back
  // distance leads outside the block).
  bool GetText(int32_t version, int32_t offset, std::string& text, int32_t& style) const;
  // The syllables of a "vrte" or "grcn" record with their separators.
  std::vector<std::pair<std::string, char>> SplitSyllables(int32_t offset) const;

 private:
  std::string m_bytes;
};

// 131, 146: double; 132, 133, 142: final; 134, 136, 143: begin repeat; 135, 137, 144: end
// repeat; 138, 139, 140, 145: end and begin repeat; every other code a single barline.
int32_t BarlineKindFromSymbolCode(int32_t code);
// The bracket text of a tuplet of a notes in the time of b.
std::string LegacyTupletText(int32_t a, int32_t b);
// The four points of an arc record before version 266 from its two end points (the third
// and fourth) and the record's first y: ordered ends with control points toward an apex
// beside their middle, nearer for longer arcs.
void ComputeOldArc(ArcPoint (&points)[4], int32_t ay, bool slur);
// A stem's marks (bytes 0 to 8 of its record) from the stored articulation bytes A to F.
CStemArticulations LegacyArticulations(CStemArticulations record, const uint8_t (&bytes)[6]);
// The fermata of a rest or stem from articulation byte E: 1 below, -1 above, 0 none.
int32_t LegacyFermata(uint8_t e);

// Reads an older file's body into the score: the parts are built and added to the score
// directly (the object list stays empty).
class RuzLegacyConverter : public IOlderScoreReader {
 public:
  static constexpr int32_t kMaxStaffSizes = 17;

  bool Read(RuzStreamReader& reader, CScore& score, std::list<CScoreObject*>& objects,
            std::vector<uint32_t>& partIds) override;

 private:
  bool Convert(RuzStreamReader& reader, CScore& score);
  struct StaffLineEntry {
    int32_t staff = 0, size = 0, distance = 0;
  };
  void ReadTextStyles();
  bool ReadPart();
  bool ReadSystem(int32_t resolution);
  bool ReadStaffLine(int32_t resolution, std::vector<RuzLegacyRecord>& records, RuzLegacyTextBlock& text,
                     int32_t& left, int32_t& right);
  void BuildBars(const std::vector<RuzLegacyRecord>& records, int32_t lineWidth);
  void ConvertStaffLine(int32_t row, int32_t space, const std::vector<RuzLegacyRecord>& records,
                        const RuzLegacyTextBlock& text);
  // The records of the line that make marks, symbols and texts rather than notes.
  void ConvertMark(int32_t row, int32_t space, const RuzLegacyRecord& record, const RuzLegacyTextBlock& text);
  // The bar column holding x (relative to the staff line's left end) and x's offset in it;
  // -1 without columns.
  int32_t BarAtX(int32_t x, int32_t& offset) const;
  // The measure of the row at x (lengths) and the position in its bar, counted from the
  // measure's lead-in.
  CMeasure* MeasureAt(int32_t row, int32_t x, int32_t& position) const;
  // The measure at x gets a lead-in reaching at least to `edge` (an x on the line).
  CMeasure* RaiseLead(int32_t row, int32_t x, int32_t edge);
  // The chunk joins the measure at x at its position in the bar, at the placement word; it is
  // deleted when the measure refuses it. Null then.
  CMeasureChunk* Place(CMeasureChunk* chunk, int32_t row, int32_t x, uint32_t word, bool hidden);

  RuzStreamReader* m_reader = nullptr;
  CScore* m_score = nullptr;
  int32_t m_version = 0;
  std::vector<int32_t> m_staffSizes;  // staff height in pixels per size index
  CPart* m_part = nullptr;
  int32_t m_staffCount = 0;
  int32_t m_firstColumn = 0;  // the current system's first bar column
  int32_t m_columnCount = 0;
  bool m_firstSystem = true;
  CVerticalEventChunk* m_event = nullptr;
  CStemChunk* m_stem = nullptr;
  // The current stem's record: its kind byte and its two y (the beam's height at it).
  int32_t m_stemKind = 0, m_stemTop = 0, m_stemBottom = 0;
  CNoteChunk* m_note = nullptr;
  std::vector<std::pair<int32_t, CTupletChunkData*>> m_tuplets;
  // Open ties and beams by the group number their records share.
  std::map<int32_t, CNoteChunk*> m_ties;
  std::map<int32_t, CBeamChunkData*> m_beams;
  std::map<int32_t, CArpeggioChunk*> m_arpeggios;
  struct PedalLine {
    CLongPedalChunkData* pedal = nullptr;
    int32_t steps = 0;
    int32_t x = 0;
  };
  std::map<int32_t, PedalLine> m_pedals;
};

// Installs one converter as the score-file loader's reader of older files (once).
void InstallLegacyScoreReader();
