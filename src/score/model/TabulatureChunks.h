#pragma once
// Tablature: a chord on a tablature staff is a CTabulatureStemChunk ("tstm") holding
// CTabulatureNoteChunks ("tnot"), each a fret number written on one string line. The note's
// MIDI key is the open pitch of its string plus its fret; a new key picks a fret and, when
// needed, another string, and the whole chord is then spread over the strings again
// (CTabFingering). The stem shows its rhythm with a small stem glyph outside the staff.
//
// Strings are counted from the bottom line (0). The line word of string s is
// (the measure's bottom-line position | 0x80000) + 2 s.
#include <cstdint>
#include <vector>

#include "midi/events/EventSeams.h"
#include "score/model/DurationChunk.h"
#include "score/model/NoteChunk.h"

class CTabulatureStemChunk;
class CClefChunk;

// ---- Strings of a measure -------------------------------------------------------------------------
// The staff position of the bottom line of a measure with the line count.
int32_t TabBottomLine(const IChunkMeasure* measure);
int32_t TabLineCount(const IChunkMeasure* measure);
// The open pitch of a string: the tablature clef's own table when it has an entry (the clef
// in force, may be null), else the default strings for the measure's line count.
int32_t TabStringPitch(const IChunkMeasure* measure, const CClefChunk* clef, int32_t string);
// The string search for a key from a note's current string: the string whose fret (0..24)
// sounds the key, looking downwards for lower keys and upwards for higher ones; -1 when the
// search finds none (the note then stays). `pitchOf` answers a string's open pitch.
template <class PitchOf>
int32_t FindTabString(int32_t current, int32_t key, int32_t strings, PitchOf pitchOf) {
  const int32_t base = pitchOf(current);
  if (key - base >= 0 && key - base <= 24) return current;
  if (key < base) {
    for (int32_t i = current - 1; i >= 0; --i) {
      if (pitchOf(i + 1) <= key) return -1;  // no lower string reaches it within 24 frets
      if (key - pitchOf(i) >= 0 && key - pitchOf(i) <= 24) return i;
    }
    return -1;
  }
  for (int32_t i = current + 1; i < strings; ++i) {
    if (pitchOf(i - 1) + 24 >= key && i - 1 != current) return -1;
    if (key - pitchOf(i) >= 0 && key - pitchOf(i) <= 24) return i;
  }
  return -1;
}

class CTabulatureNoteChunk : public CNoteBaseChunk, public IMidiNoteOwner {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("tnot");
  enum TabProperty : int32_t { kFret = 5, kString = 6 };
  static constexpr int32_t kMaxFret = 99;
  static constexpr uint16_t kFirstVersionWithKey = 579;
  static constexpr uint32_t kStepDeleteNotehead = 44045;
  static constexpr uint32_t kStepChangeVoice = 44095;
  // Entry states: not under edit, just selected (the next digit replaces the fret), typing.
  enum EntryState : int32_t { kNotEdited = 0, kJustSelected = 1, kTyping = 2 };

  explicit CTabulatureNoteChunk(uint32_t id);

  // The deletion argument that names the hit rectangle of the pool index a deletion was
  // asked through (0: none).
  static int32_t HitArgument(int32_t rectIndex) { return rectIndex + 1; }

  // CScoreObject / CChunk
  void ReadBody(RuzStreamReader& reader) override;
  void ResolveLink(CScoreObject* object) override;
  void ResetLinkIds() override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  bool IsHidden() const override;
  bool IsHighlighted() const override;
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  void AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) override;
  void DragEdit(CEditHandle& dragState, int32_t x, int32_t y, CUndoTransaction* transaction) override;
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override;
  void ChangeVoice(CUndoTransaction* transaction, int32_t voice) override;
  int32_t GetVoice() const override;
  int32_t GetToolId() const override { return 0; }
  bool MatchesToolFilter(const CHitRect* rect, uint32_t toolFlags, int32_t toolId, int32_t mode) const override;

  // CNoteBaseChunk
  CDurationChunk* GetStemChunk() const override;
  void SetStemRaw(CDurationChunk* stem) override;
  int32_t GetProperty(int32_t index) const override;
  void SetProperty(int32_t index, int32_t value) override;
  int32_t GetMidiKey(bool own) const override;

  // IMidiNoteOwner: a new key picks string and fret, then the chord is spread again.
  void UpdateMidiNote(int32_t key, CUndoTransaction* transaction) override;
  void SetScaledVelocityUndoable(CUndoTransaction* transaction, int32_t velocity) override {
    SetEffectiveVelocityUndoable(transaction, velocity);
  }
  bool IsGraceNote() const override;

  // The string search alone (no redistribution); false when the note stays.
  bool ApplyStringSearchUndoable(int32_t key, CUndoTransaction* transaction);

  CTabulatureStemChunk* GetStem() const { return m_stem; }
  int32_t GetString() const { return m_string; }
  int32_t GetFret() const { return m_fret; }
  int32_t GetEntryState() const { return m_entryState; }
  void SetEntryState(int32_t state) { m_entryState = state; }
  // The line word of the note's string.
  uint32_t GetLineWord() const;
  // The open pitch of a string of the note's measure (the clef in force at its event).
  int32_t GetStringPitch(int32_t string) const;
  int32_t GetStringCount() const;

  // Typing: each digit is a step without name; a note just selected takes the digit as
  // its fret, otherwise the digit is appended (two digits kept).
  void TypeFretDigitUndoable(CUndoTransaction* transaction, int32_t digit);
  void EraseFretDigitUndoable(CUndoTransaction* transaction);

  // Moves the note to another tablature stem (recorded in an open step).
  bool ChangeStemUndoable(CUndoTransaction* transaction, CTabulatureStemChunk* stem);

  // Paste into a tablature stem / a stem of staff notation.
  CTabulatureNoteChunk* CopyTo(CTabulatureStemChunk* target, CUndoTransaction* transaction, int32_t options);
  CNoteChunk* CopyToStaff(CStemChunk* target, CUndoTransaction* transaction, int32_t options);

 private:
  CTabulatureStemChunk* m_stem = nullptr;
  int32_t m_string = 0;
  int32_t m_fret = 0;
  int32_t m_entryState = kNotEdited;
};

class CTabulatureStemChunk : public CDurationChunk {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("tstm");
  static constexpr uint16_t kFirstVersionWithBeam = 579;
  static constexpr uint32_t kStepDeleteNote = 44048;
  static constexpr uint32_t kPrintNoteValues = 72;

  CTabulatureStemChunk(uint32_t id, int32_t durationCode, int32_t dots = 0);
  // Deletes its notes.
  ~CTabulatureStemChunk() override;

  // CScoreObject / CChunk
  void ReadBody(RuzStreamReader& reader) override;
  void ResolveLink(CScoreObject* object) override;
  void ResetLinkIds() override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  void WriteSubRecords(RuzStreamWriter& writer, bool selectionOnly) override;
  void CollectInto(CScoreObjectList& list) override;
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override;
  bool HasContent() const override { return !m_notes.empty(); }
  CChunk* FindChildById(uint32_t id) override;
  bool MatchesToolFilter(const CHitRect* rect, uint32_t toolFlags, int32_t toolId, int32_t mode) const override;
  int32_t GetToolId() const override;
  int32_t GetAttributeToolId1(const CHitRect* rect) const override;
  int32_t GetAttributeToolId2(const CHitRect* rect) const override;

  // CDurationChunk
  void UnhighlightAll() override;
  bool AddNote(CNoteBaseChunk* note) override;
  void RemoveNote(CNoteBaseChunk* note) override;
  bool CanHoldNotes() const override { return true; }
  void CollectMidiKeys(std::vector<int32_t>& keys) const override;
  int32_t GetLeftOverhang() const override { return 0; }
  int32_t GetDotOffset() const override { return 0; }
  CNoteBaseChunk* GetFirstNote() const override { return m_notes.empty() ? nullptr : m_notes.front(); }
  CNoteBaseChunk* GetLastNote() const override { return m_notes.empty() ? nullptr : m_notes.back(); }
  CNoteBaseChunk* GetNextNote(const CNoteBaseChunk* note) const override;
  void AddHitRects(CHitPool& pool, int32_t lineRectIndex, int32_t unit, int32_t xOffset,
                   std::vector<int32_t>& list) override;
  CLongTremoloChunkData* GetTremoloData() const override { return nullptr; }
  bool IsFirstTremoloStem() const override { return false; }
  CDurationChunk* GetTiedChunk(int32_t) const override { return nullptr; }
  CNoteBaseChunk* CreateNote(uint32_t id) override;
  int32_t GetHeadX() const override;
  void OnMoved() override;
  void CopyTo(CVerticalEventChunk* target, int32_t slot, CUndoTransaction* transaction,
              CPasteAssociationsMap* pasteMap, int32_t options) override;
  int32_t GetUpperY(bool stemOnly) const override;
  int32_t GetLowerY(bool stemOnly) const override;
  uint32_t GetPositionWord() const override;
  uint32_t GetPositionWord2() const override;
  void MovePositionUndoable(CUndoTransaction*, int32_t) override {}
  void RefreshNotesMidi() override;
  void CollectNotes(std::vector<CNoteBaseChunk*>& notes) const override;
  bool IsUpFlagSet() const override { return false; }
  bool IsFlag2Set() const override { return false; }
  bool IsFlag3Set() const override { return true; }
  bool IsStemDown() const override { return GetVoice() == 1; }
  bool IsInGraceEvent() const override;

  // The head x for a unit: the event's x when the stem points down, else half a unit on.
  int32_t GetHeadXAt(int32_t unit) const;
  // The flag code the rhythm is drawn with: 4 inside a beam of more than one stem.
  int32_t GetRhythmFlagCode() const;
  // The drawing flags of the rhythm glyph, or -1 when it is not drawn: always with note
  // values printed, otherwise on screen for the current staff only (flag 8), shown dimmed.
  static int32_t RhythmDrawFlags(bool printNoteValues, bool printing, int32_t flags);

  const std::vector<CTabulatureNoteChunk*>& GetNotes() const { return m_notes; }
  bool HasNoteOnString(int32_t string) const { return FindNoteOnString(string) != nullptr; }
  CTabulatureNoteChunk* FindNoteOnString(int32_t string) const;
  // The smallest fret above 0 (0x7FFFFFFF without one).
  int32_t GetLowestFret() const;
  void AppendNotes(std::vector<CTabulatureNoteChunk*>& list) const;
  // The other stem's notes on strings still free here come over; the shorter value and the
  // other's beam are taken when this stem lacks them.
  void MergeFromUndoable(CUndoTransaction* transaction, CTabulatureStemChunk* other);
  // Direct paths of the note operations.
  bool TakeNote(CTabulatureNoteChunk* note);

 private:
  std::vector<CTabulatureNoteChunk*> m_notes;
};

// A tablature stem in the slot (a non-rest chunk there is returned; a rest is deleted first).
CTabulatureStemChunk* CreateTabStemUndoable(CUndoTransaction* transaction, CVerticalEventChunk* event, int32_t slot,
                                            int32_t durationCode);
CTabulatureNoteChunk* CreateTabNoteUndoable(CUndoTransaction* transaction, CTabulatureStemChunk* stem,
                                            int32_t string);
// The string from a line word of the measure.
CTabulatureNoteChunk* CreateTabNoteAtUndoable(CUndoTransaction* transaction, CTabulatureStemChunk* stem,
                                              uint32_t word);
bool DoMoveTabNoteToStem(CTabulatureNoteChunk* note, CTabulatureStemChunk* stem);
// Any note to a stem of its kind (staff note to stem, tablature note to tablature stem).
bool DoMoveNoteBaseToStem(CNoteBaseChunk* note, CDurationChunk* stem);

void RegisterTabulatureChunkClasses();
