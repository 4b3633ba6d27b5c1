/*
 * Turns the importers' values into chunks of a measure or spanning marks, and fits the parts of a
 * chord's name to their fields. Callers reach the sink through GetMusicXmlMarks. Dynamics, pedal
 * signs, hairpins, texts and rehearsal marks are remembered as the last mark, which
 * PlaceLastMarkBelow and HideLastMark then change. Placing has to come before hiding, because
 * hiding forgets the mark. A chord's setters cut its texts and record the cut before GuitarChord
 * copies them.
 */
#include "files/musicxml/MusicXmlMarks.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "score/model/GuitarChordChunk.h"
#include "score/model/MarkChunks.h"
#include "score/model/PedalChunks.h"
#include "score/model/TabulatureChunks.h"
#include "score/model/TempoChunks.h"
#include "score/model/TextChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/tree/Measure.h"
#include "score/tree/TreeOperations.h"

namespace {

template <size_t N>
void CopyField(std::array<char, N>& field, const std::string& text) {
  // Filling first and copying at most N - 1 bytes keeps the field zero-terminated; longer text is
  // cut here without any flag, so the limits of ImportedGuitarChord's setters have to apply
  // earlier.
  field.fill('\0');
  std::memcpy(field.data(), text.data(), std::min(text.size(), N - 1));
}

// Chords at one position would be drawn over each other: the new chord and the chords before
// it at its position share the half of the stretch from the previous event (or the bar's
// start) that lies next to the position, evenly, the newest leftmost and the oldest at it.
void SpreadChordsAt(CMeasure& measure, CGuitarChordChunk& added) {
  CMeasureChunk* previous = measure.FindPrevChunk(&added, CGuitarChordChunk::kTag);
  // A first chord at its position stays where it was written.
  if (!previous || previous->GetPosition() != added.GetPosition()) return;
  std::vector<CMeasureChunk*> chords{&added, previous};
  int32_t anchor = 0;
  // Tag 0 lets the walk see chunks of other kinds, so that it can stop at the nearest vertical
  // event; without one the anchor stays 0, the bar's start.
  for (CMeasureChunk* c = measure.FindPrevChunk(previous, 0); c; c = measure.FindPrevChunk(c, 0)) {
    if (c->GetTag() == CVerticalEventChunk::kTag) {
      anchor = c->GetPosition();
      break;
    }
    if (c->GetTag() == CGuitarChordChunk::kTag) chords.push_back(c);
  }
  const double position = added.GetPosition();
  // With the anchor at 0 and two chords at 100 the step is 25 and x starts at 50, so the new chord
  // lands at 75 and the earlier one at 100.
  const double step = (position - anchor) / (2.0 * double(chords.size()));
  double x = (position + anchor) / 2.0;
  for (CMeasureChunk* chord : chords) {
    x += step;
    chord->SetPositionRaw(int32_t(x));
  }
  // The raw position changes can carry a chord past its neighbours, so the measure is put back in
  // order.
  measure.SortChunks();
}

// Makes the imported marks as score chunks: dynamics and pedal signs, hairpins, guitar
// chords and tablature stems and notes.
class CScoreImportMarks : public IMusicXmlMarks {
 public:
  bool Dynamics(CUndoTransaction* transaction, CMeasure& measure, int32_t kind, int32_t position) override {
    // The result is stored even when it is null: after a failed insertion, hiding or placing must
    // not reach the mark before it.
    m_lastChunk = InsertDynamicsUndoable(transaction, &measure, kind, position);
    m_lastMark = nullptr;
    return m_lastChunk != nullptr;
  }
  bool Pedal(CUndoTransaction* transaction, CMeasure& measure, bool down, int32_t position) override {
    m_lastChunk = InsertPedalUndoable(transaction, &measure, down ? 1 : 0, position);
    m_lastMark = nullptr;
    return m_lastChunk != nullptr;
  }
  // Both pointers are cleared afterwards, so a second call does nothing. Guitar chords and tempo
  // marks never become the last mark; they get their visibility as they are made.
  void HideLastMark() override {
    if (m_lastChunk) m_lastChunk->SetHidden(true);
    if (m_lastMark) m_lastMark->SetHidden(true);
    m_lastChunk = nullptr;
    m_lastMark = nullptr;
  }
  // Under the staff: a dynamics sign's baseline one step under its word, three line
  // distances under the bottom line like the hairpins beside it; a text's word is its
  // bottom, so that a line of text hangs as far under the staff.
  static constexpr uint32_t kDynamicsBelow = 0x8000000u | (0x7FFBu << 8);
  static constexpr uint32_t kTextBelow = 0x8000000u | (0x7FF7u << 8);
  void PlaceLastMarkBelow() override {
    // The cast gives null when no chunk is remembered, as after a hairpin, which gets its height
    // in Hairpin instead. A chunk other than a text that passes the cast takes the dynamics
    // height.
    auto* mark = dynamic_cast<CMeasureSimplePosChunk*>(m_lastChunk);
    if (!mark) return;
    mark->SetPlacementRaw(mark->GetTag() == CTextChunk::kTag ? kTextBelow : kDynamicsBelow);
  }
  // 0x7FFA is -6 as a 15-bit signed number: six steps, or three line distances, under the bottom
  // line.
  static constexpr uint32_t kHairpinBelow = 0x8000000u | (0x7FFAu << 8);
  bool Hairpin(CUndoTransaction* transaction, CMeasure& start, int32_t startPosition, CMeasure& end,
               int32_t endPosition, int32_t kind, int32_t voice, bool below) override {
    CHairpinChunkData* hairpin = CHairpinChunkData::Create(transaction, start, startPosition, end, endPosition,
                                                           kind == 1 ? 1 : 2);
    m_lastChunk = nullptr;
    m_lastMark = hairpin;
    if (!hairpin) return false;
    // Under the staff at the marks' usual height there: three line distances below the
    // bottom line, on the mark's own staff.
    if (below) hairpin->SetBasePitchEx(kHairpinBelow);
    // A voice outside 0..3 leaves the hairpin in the voice it was created with.
    if (voice >= 0 && voice <= 3) spanning::ChangeVoice(transaction, *hairpin, voice);
    return true;
  }
  bool GuitarChord(CUndoTransaction* transaction, CMeasure& measure, const ImportedGuitarChord& imported,
                   int32_t position) override {
    CGuitarChunkData data;
    data.root = imported.root;
    data.bass = imported.bass;
    CopyField(data.quality, imported.quality);
    CopyField(data.extension, imported.extension);
    CopyField(data.added, imported.suffix);
    data.grid = imported.gridSize;
    data.baseFret = imported.firstFret;
    data.strings = imported.strings;
    auto* chord = new CGuitarChordChunk(score_tree::NewObjectId(transaction, measure));
    // The data is complete before the chunk enters the measure; the suffix travels in the field
    // called added.
    chord->SetData(data);
    chord->SetAppearanceOverride(std::clamp(imported.display, 0, 3));
    if (imported.hidden) chord->SetHidden(true);
    chord->SetPositionRaw(position);
    // A chunk the measure refuses still belongs to this method and is deleted here; the other
    // marks made with new follow the same rule.
    if (!measure.AddChunk(chord)) {
      delete chord;
      return false;
    }
    // Spreading searches the measure backwards from the chord, so it can only run once the chord
    // has been added.
    if (!imported.hasOffset) SpreadChordsAt(measure, *chord);
    return true;
  }
  bool Tempo(CUndoTransaction* transaction, CMeasure& measure, int32_t value, int32_t dots, int32_t tempo, bool shown,
             int32_t position) override {
    auto* mark = new CTempoMarkChunk(score_tree::NewObjectId(transaction, measure));
    mark->SetTempo(value, dots, tempo, shown);
    mark->SetPositionRaw(position);
    if (!measure.AddChunk(mark)) {
      delete mark;
      return false;
    }
    return true;
  }
  bool Text(CUndoTransaction* transaction, CMeasure& measure, const std::string& text, int32_t position) override {
    auto* block = new CTextChunk(score_tree::NewObjectId(transaction, measure));
    CTextLines lines;
    size_t from = 0;
    // Splits at each line feed and keeps empty lines: "a\n" gives "a" and "", and an empty text
    // gives one empty line. The start is 0 only in the first round, which is how the first line is
    // told from those appended.
    for (size_t end = text.find('\n');; end = text.find('\n', from)) {
      const std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
      if (from == 0) lines = CTextLines(line, 0);
      else lines.AppendLine(line);
      if (end == std::string::npos) break;
      from = end + 1;
    }
    block->SetLines(lines);
    block->SetPositionRaw(position);
    if (!measure.AddChunk(block)) {
      delete block;
      return false;
    }
    m_lastChunk = block;
    m_lastMark = nullptr;
    return true;
  }
  bool Rehearsal(CUndoTransaction* transaction, CMeasure& measure, int32_t kind, int32_t position) override {
    auto* mark = new CRehearsalChunk(score_tree::NewObjectId(transaction, measure), kind);
    mark->SetPositionRaw(position);
    if (!measure.AddChunk(mark)) {
      delete mark;
      return false;
    }
    m_lastChunk = mark;
    m_lastMark = nullptr;
    return true;
  }
  CDurationChunk* TabStem(CUndoTransaction* transaction, CVerticalEventChunk& event, int32_t slot,
                          int32_t code) override {
    return CreateTabStemUndoable(transaction, &event, slot, code);
  }
  bool TabNote(CUndoTransaction* transaction, CDurationChunk& stem, int32_t line, int32_t fret) override {
    CTabulatureNoteChunk* note =
        CreateTabNoteUndoable(transaction, dynamic_cast<CTabulatureStemChunk*>(&stem), line);
    if (!note) return false;
    // The fret is brought into 0..kMaxFret and set in the same transaction that made the note.
    note->SetParamUndoable(transaction, CTabulatureNoteChunk::kFret,
                           std::clamp(fret, 0, CTabulatureNoteChunk::kMaxFret));
    return true;
  }

 private:
  // At most one of these two is set. Neither owns its mark, so they may be used only while the
  // score still holds it.
  CMeasureChunk* m_lastChunk = nullptr;
  CLongChunkData* m_lastMark = nullptr;
};

CScoreImportMarks g_score;

// Null selects g_score. An installed sink is not owned and has to outlive its use here.
IMusicXmlMarks* g_marks = nullptr;

// The size counts the terminating zero, so 4, 6 and 10 leave 3, 5 and 9 characters.
std::string Cut(const std::string& text, size_t size) { return text.substr(0, std::min<size_t>(size - 1, 9)); }
}  // namespace

IMusicXmlMarks& GetMusicXmlMarks() { return g_marks ? *g_marks : g_score; }
void SetMusicXmlMarks(IMusicXmlMarks* marks) { g_marks = marks; }

// Compares the whole text and its case, since "M" and "m" mean different qualities. "maj7" passes
// unchanged, and SetQuality then cuts it to "maj" and sets shortened.
std::string NormalizeChordQuality(const std::string& text) {
  if (text == "ma" || text == "M" || text == "maj") return "maj";
  if (text == "mi" || text == "min" || text == "m") return "min";
  return text;
}

void ImportedGuitarChord::SetQuality(const std::string& text) {
  const std::string normal = NormalizeChordQuality(text);
  quality = Cut(normal, 4);
  // Measured against the normalized text, so "M" becoming "maj" is no cut. The flag is only ever
  // added to: once one setter has cut something, the others keep it set.
  shortened |= quality.size() < normal.size();
}
void ImportedGuitarChord::SetExtension(const std::string& text) {
  extension = Cut(text, 6);
  shortened |= extension.size() < text.size();
}
void ImportedGuitarChord::SetSuffix(const std::string& text) {
  // Added and altered degrees that do not fit in their parentheses are written without them
  // ("b9#11b13"); only what does not fit even so is cut.
  std::string fitted = text;
  if (fitted.size() > 9) fitted.erase(std::remove_if(fitted.begin(), fitted.end(), [](char c) { return c == '(' || c == ')' || c == ','; }), fitted.end());
  suffix = Cut(fitted, 10);
  // Dropped brackets and commas do not count as a cut: "(b9,#11,b13)" has 12 characters, becomes
  // the 8 of "b9#11b13" and leaves the flag alone.
  shortened |= suffix.size() < fitted.size();
}

std::string ChordStepName(uint8_t code) {
  static const char kLetters[] = "CDEFGAB";
  const int step = code & 0x3F;
  // Steps outside 1..7, and so the empty byte 0, have no letter. 0x87 is step 7 with the flat bit
  // and gives "Bb".
  if (step < 1 || step > 7) return {};
  std::string name(1, kLetters[step - 1]);
  if (code & 0x40) name += '#';
  if (code & 0x80) name += 'b';
  return name;
}

// Root 0x41, quality "min", extension "7" and bass 5 give "C#min7/G", or "C#m7/G" in the short
// form. Only a quality of exactly "maj" or "min" is abbreviated.
std::string ImportedGuitarChord::Name(bool shortForm) const {
  std::string name = ChordStepName(root);
  std::string q = quality;
  if (shortForm && q == "maj") q = "M";
  if (shortForm && q == "min") q = "m";
  name += q + extension + suffix;
  if (bass) name += "/" + ChordStepName(bass);
  return name;
}
