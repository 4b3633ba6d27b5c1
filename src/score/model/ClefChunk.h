#pragma once
// Clefs ("clef"): how a staff position maps to a diatonic pitch from here on, and on a
// tablature staff the open-string pitches.
//
// Diatonic steps: octave x 7 + letter (C=0 .. B=6); middle C (MIDI key 60) is step 35.
// Staff positions: 0x8000 is the bottom line, each +1 the next line or space.
#include <cstdint>
#include <vector>

#include "score/model/MeasureChunk.h"

class CVeBaseChunk;

class CClefChunk : public CMeasureChunk {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("clef");
  enum Kind : int32_t {
    kTreble = 1, kBass, kMezzoSoprano, kAlto, kTenor, kTrebleOttavaAlta, kTrebleOttavaBassa,
    kBassOttavaAlta, kBassOttavaBassa, kPercussion, kTablature
  };
  static constexpr uint16_t kFirstVersionWithStrings = 585;

  explicit CClefChunk(uint32_t id, int32_t kind = kTreble) : CMeasureChunk(kTag, id), m_kind(kind) {}
  // Clears the links of every measure and event that names it.
  ~CClefChunk() override;

  // Kinds outside 1..11 act as kind 1.
  static int32_t NormalizeKind(int32_t kind) { return kind >= 1 && kind <= 11 ? kind : 1; }

  bool SaveSelection() override;
  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override;
  bool MatchesToolFilter(const CHitRect* rect, uint32_t toolFlags, int32_t toolId, int32_t mode) const override;
  int32_t GetToolId() const override;
  bool AttachToMeasure(IChunkMeasure* measure) override;
  void AddHitRects(CHitPool& pool, int32_t xOffset, int32_t space, std::vector<int32_t>& list,
                   int32_t layoutFlags) override;
  void SetPositionUndoable(CUndoTransaction* transaction, int32_t position) override;
  bool CanSetPosition(int32_t position, int32_t* substitute) const override;
  CMeasureChunk* CopyTo(IChunkMeasure* target, CUndoTransaction* transaction, CPasteAssociationsMap* pasteMap,
                        int32_t flags, int32_t positionShift) override;

  int32_t GetKind() const { return m_kind; }
  void SetKind(int32_t kind) { m_kind = kind; }
  void SetKindUndoable(CUndoTransaction* transaction, int32_t kind);
  // The clef's own pitch of a line (from the bottom), else the default for the measure's
  // line count.
  int32_t GetStringPitch(int32_t line) const;
  // Grows the array (new entries 0) and stores the key.
  void SetStringPitch(int32_t index, int32_t key);
  // The same in the open step (directly without one).
  void SetStringPitchUndoable(CUndoTransaction* transaction, int32_t index, int32_t key);
  const std::vector<int32_t>& GetStringPitches() const { return m_stringPitches; }
  void SetStringPitches(std::vector<int32_t> pitches) { m_stringPitches = std::move(pitches); }

  // Measure lists (opening: closing false) kept sorted by bar column index.
  void AddMeasure(IChunkMeasure* measure, bool closing);
  void RemoveMeasure(IChunkMeasure* measure, bool closing);
  const std::vector<IChunkMeasure*>& GetMeasures(bool closing) const { return closing ? m_closing : m_opening; }
  // Events governed by the clef (kept by CVeBaseChunk::SetClef).
  void AddEvent(CVeBaseChunk* event);
  void RemoveEvent(CVeBaseChunk* event);
  const std::vector<CVeBaseChunk*>& GetEvents() const { return m_events; }

 private:
  std::vector<IChunkMeasure*> m_opening;
  std::vector<IChunkMeasure*> m_closing;
  std::vector<CVeBaseChunk*> m_events;
  int32_t m_kind;
  std::vector<int32_t> m_stringPitches;
};

// The staff position of the kind's glyph line and the kind's reference (0 for percussion
// and tablature).
int32_t ClefLinePosition(int32_t kind);
int32_t ClefReference(int32_t kind);
// Diatonic step of a staff position under the clef kind: position - reference + 35.
int32_t ClefPositionToStep(int32_t kind, int32_t position);
// Staff position of a letter and octave: reference + letter mod 7 + octave x 7 - 35.
int32_t ClefStepToPosition(int32_t kind, int32_t letter, int32_t octave);
// The seven staff positions of the key-signature accidentals under the clef kind.
const int32_t* KeyAccidentalPositions(int32_t kind, bool flats);
// Open-string pitch of a line (from the bottom) on a tablature staff of the line count.
int32_t DefaultStringPitch(int32_t lineCount, int32_t line);
int32_t ClefWidth(int32_t space, bool small);

// Direct paths of the clef operations (the recorded operations call these).
CClefChunk* DoInsertClef(IChunkMeasure* measure, int32_t position, uint32_t id);
void DoSetClefType(CClefChunk* clef, int32_t kind);
bool DoDeleteClef(CClefChunk* clef);
