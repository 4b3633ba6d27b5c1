#pragma once
// Stems ("stem"): the duration chunk of staff notation that carries a chord of notes. It
// owns and sorts its notes, works out which side of the stem line each head takes, how
// long the stem is and which way it points, and carries the articulations of its notes.
#include <array>
#include <cstdint>
#include <vector>

#include "score/model/DeferredLayout.h"
#include "score/model/DurationChunk.h"
#include "score/model/InlineList.h"

class CClefChunk;
class CNoteChunk;
class IPropertiesOwner;

class CStemChunk;

// An ottava covering a stem (CAll8ChunkData of the spanning marks): kind 5 raises by an
// octave, every other kind lowers.
class IStemOttava {
 public:
  virtual ~IStemOttava() = default;
  virtual int32_t GetKind() const = 0;
  // The stem is going: the ottava forgets it.
  virtual void RemoveStem(CStemChunk* stem) {}
};

// A slur covering a stem (CSlurChunkData of the spanning marks).
class IStemSlur {
 public:
  virtual ~IStemSlur() = default;
  // The stem is going: the slur forgets it.
  virtual void RemoveCoveredStem(CStemChunk* stem) = 0;
  // The other stem of a mark joining two stems (a two-note tremolo); null for other marks
  // and while the mark has only the one stem.
  virtual CStemChunk* GetPartnerStem(const CStemChunk*) const { return nullptr; }
  // The stem's heads or stem end have been laid out again (a new direction or length).
  virtual void OnStemLaidOut(CStemChunk*) {}
};

// The 16-byte articulation record of a stem. Mark bytes: 0 none, -1 (255) above, +1 below.
struct CStemArticulations {
  enum Byte : int32_t {
    kStaccato = 0, kAccent, kSoftAccent, kTurn, kTenuto, kMordent, kInvertedMordent, kTremolo, kBowing,
    kSforzato, kStaccatoPercent, kTenutoPercent, kAccentPercent, kUpperAccidental, kLowerAccidental, kUnused
  };
  std::array<uint8_t, 16> bytes{};

  // Bytes 10..12 from the settings 1068, 1064, 1065 (50, 30, 25 without settings).
  void Reset(const IPropertiesOwner* settings = nullptr);
  int8_t Mark(int32_t index) const { return static_cast<int8_t>(bytes[size_t(index)]); }
  bool HasMarksAbove() const;
  bool HasMarksBelow() const;
  void ClearMarksAbove();
  void ClearMarksBelow();
  // 15 bytes: 0..8, 9 (versions above 512), 12, 10, 11, 13 and 14 (versions 517 and above).
  void Read(RuzStreamReader& reader);
  void Write(RuzStreamWriter& writer) const;
  bool operator==(const CStemArticulations& other) const = default;
};

// The groups the articulations are performed by, in the order they are made.
enum class ArticulationGroupKind : int32_t {
  kAccent = 1, kSoftAccent, kSforzato, kSforzando, kStaccato, kTenuto, kMordentUpper, kMordentLower, kTremolo, kTurn
};
// The groups a record asks for, in that order.
std::vector<ArticulationGroupKind> ArticulationGroupsOf(const CStemArticulations& record);

// A clef as the notes of the stems of one event read it: the step of staff position 0 and
// whether the notes' accidentals count (not under percussion or tablature clefs).
struct StemClefReading {
  explicit StemClefReading(const CClefChunk* clef);
  const CClefChunk* clef;
  int32_t stepOffset = 0;
  bool accidentals = false;
};

class CStemChunk : public CDurationChunk {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("stem");
  static constexpr int32_t kDefaultLength = 1792;
  static constexpr int32_t kNoBeamLength = 0x7FFFFFFF;
  static constexpr int32_t kMaxLength = 4096 * 256;
  static constexpr uint16_t kFirstVersionWithHalfBeam = 519;
  // Hit-rectangle area flags of the marks above and below.
  static constexpr int32_t kMarksAbove = 0x200;
  static constexpr int32_t kMarksBelow = 0x400;

  CStemChunk(uint32_t id, int32_t durationCode, int32_t dots = 0);
  // Deletes its notes.
  ~CStemChunk() override;

  // CScoreObject / CChunk
  void Select() override;
  void Deselect() override;
  void SetSavedSelection(bool value) override;
  void ReadBody(RuzStreamReader& reader) override;
  void ResolveLink(CScoreObject* object) override;
  void FinishLoad() override;
  // The last step after recognition: the heads read from the page sorted, their extents
  // and MIDI keys brought up to date.
  void FinishRecognizedUndoable(CUndoTransaction* transaction);
  void CollectInto(CScoreObjectList& list) override;
  void ResetLinkIds() override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  void WriteSubRecords(RuzStreamWriter& writer, bool selectionOnly) override;
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  // The ledger lines of the heads on the staff the offset names (-1 above, 0 own, +1 below).
  void DrawStem(CScorePainter& painter, int32_t staffOffset) override;
  // The stem-end handle (kind 5), only for unbeamed stems of half notes and shorter.
  void AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) override;
  void DragEdit(CEditHandle& dragState, int32_t x, int32_t y, CUndoTransaction* transaction) override;
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override;
  bool HasContent() const override { return !m_notes.empty(); }
  CChunk* FindChildById(uint32_t id) override;
  bool MatchesToolFilter(const CHitRect* rect, uint32_t toolFlags, int32_t toolId, int32_t mode) const override;
  int32_t GetToolId() const override { return GetToolIdFor(0); }
  int32_t GetAttributeToolId1(const CHitRect* rect) const override;
  int32_t GetAttributeToolId2(const CHitRect* rect) const override;
  int32_t GetAttributeToolId3(const CHitRect* rect) const override;
  int32_t GetAttributeToolId4(const CHitRect* rect) const override;

  // CDurationChunk
  void UnhighlightAll() override;
  bool AddNote(CNoteBaseChunk* note) override;
  void RemoveNote(CNoteBaseChunk* note) override;
  bool CanHoldNotes() const override { return true; }
  CStemChunk* AsStaffStem() override { return this; }
  // The stem line's x in the bar: the event's x, a head width further when a head stands on
  // its left, and the stem's own offset (what beams and ties reach to).
  int32_t GetHeadX() const override;
  int32_t GetLeft() const override;
  int32_t GetRight() const override;
  int32_t GetTop() const override;
  int32_t GetBottom() const override;
  void CollectMidiKeys(std::vector<int32_t>& keys) const override;
  int32_t GetLeftOverhang() const override;
  int32_t GetDotOffset() const override;
  CNoteBaseChunk* GetFirstNote() const override;
  CNoteBaseChunk* GetLastNote() const override;
  CNoteBaseChunk* GetNextNote(const CNoteBaseChunk* note) const override;
  void AddHitRects(CHitPool& pool, int32_t lineRectIndex, int32_t unit, int32_t xOffset,
                   std::vector<int32_t>& list) override;
  CLongTremoloChunkData* GetTremoloData() const override { return m_tremolo; }
  bool IsFirstTremoloStem() const override { return m_tremolo && m_tremoloFirst; }
  // A stem of a two-note tremolo has the tremolo's other stem as its linked chunk: they keep
  // one duration and one voice.
  bool HasTremoloPartner() const override { return m_tremolo != nullptr; }
  CDurationChunk* GetLinkedChunk() const override;
  CDurationChunk* GetTiedChunk(int32_t direction) const override;
  CNoteBaseChunk* CreateNote(uint32_t id) override;
  int32_t GetProperty(int32_t index) const override;
  void SetProperty(int32_t index, int32_t value) override;
  int32_t GetUpperY(bool stemOnly) const override;
  int32_t GetLowerY(bool stemOnly) const override;
  uint32_t GetPositionWord() const override;
  uint32_t GetPositionWord2() const override;
  bool IsInGraceEvent() const override;
  void MovePositionUndoable(CUndoTransaction* transaction, int32_t stepDelta) override;
  void CollectNotes(std::vector<CNoteBaseChunk*>& notes) const override;
  void RefreshNotesMidi() override;
  bool IsUpFlagSet() const override;
  bool IsFlag2Set() const override;
  bool IsFlag3Set() const override;
  uint32_t GetStemEndY() const override;
  bool IsStemDown() const override;
  int32_t GetStoredStemLength() const override { return m_length; }
  void FlipStemUndoable(CUndoTransaction* transaction, bool alone) override;
  uint32_t GetStoredWord1() const override { return GetPositionWord(); }
  uint32_t GetStoredWord2() const override { return GetPositionWord2(); }
  void SetStemEndY(uint32_t y) override;
  void CopyTo(CVerticalEventChunk* target, int32_t slot, CUndoTransaction* transaction,
              CPasteAssociationsMap* pasteMap, int32_t options) override;


  using NoteList = CInlineList<CNoteChunk*, 2>;
  // Notes (lowest first).
  const NoteList& GetNotes() const { return m_notes; }
  // Sorts the notes, recomputes the sides of the heads and re-lays out the event.
  void ResortNotes();
  // The sides of the heads and the extents, then the event's placement (put off while a
  // DeferredLayoutScope is open).
  void RecalcNoteExtents();
  // Works out the marked sides and extents and marks the event (the deferred registry).
  void SettleNoteExtents();
  bool HasSeconds() const {
    score_model::SettleLayout();
    return m_hasSeconds;
  }
  bool HasHeadOnLeft() const;
  bool HasHeadOnRight() const;
  CNoteChunk* FindNoteByPitch(uint32_t word) const;
  // Some note can tie forward / some note has an outgoing tie.
  bool HasTieableNote() const;
  bool HasTiedNote() const;
  // Step "Insert multiple tie": every note that can tie forward is tied to its next
  // same-pitch note, the arc on the default side, or the other side with `flip`.
  void TieAllNotesUndoable(CUndoTransaction* transaction, bool flip);
  // Step "Delete multiple tie": every note's outgoing tie goes.
  void DeleteAllTiesUndoable(CUndoTransaction* transaction);
  // After stems moved: a tie of a note that lost its other end takes the matching note
  // before (incoming) or after (outgoing), or is deleted; then every stem concerned that has
  // a tied note ties all its notes that can be tied.
  void RelinkTiesUndoable(CUndoTransaction* transaction);
  CNoteChunk* FindNoteByMidiKey(int32_t key) const;

  // Length: positive rises from the highest note, negative falls from the lowest.
  int32_t GetEffectiveLength() const;
  int32_t GetStemLength() const { return GetEffectiveLength(); }
  // Step words where the marks start above and below the stem: three steps past the highest
  // and the lowest note, moved past the stem's end on the side it points to.
  int32_t GetMarksAboveStep() const;
  int32_t GetMarksBelowStep() const;
  // Lengths are kept within +-4096 steps, so the placement arithmetic stays in 32 bits.
  static int32_t ClampLength(int32_t length) { return length < -kMaxLength ? -kMaxLength : (length > kMaxLength ? kMaxLength : length); }
  void SetStoredLength(int32_t length) { m_length = ClampLength(length); }
  int32_t GetBeamLength() const { return m_beamLength; }
  void SetHeightUndoable(CUndoTransaction* transaction, int32_t length);
  // The length a drag of the stem end to y gives (the stored length when y lies between
  // the lowest and the highest note).
  int32_t LengthForDrag(int32_t y) const;
  // The staff positions the dots stand at (one per distinct position, lowest first).
  std::vector<int32_t> GetDotPositions() const;
  bool HasFlag() const { return GetDurationCode() > 4 && !HasBeam(); }

  // +1 per ottava of kind 5 covering the stem, -1 per other ottava.
  int32_t GetOctaveShift() const;
  void AddOttava(IStemOttava* ottava);
  // The stem's list of covering slurs (the slur keeps its own list of stems).
  void AddCoveringSlur(IStemSlur* slur);
  void RemoveCoveringSlur(IStemSlur* slur);
  const std::vector<IStemSlur*>& GetCoveringSlurs() const { return m_slurs; }
  void RemoveOttava(IStemOttava* ottava);
  // Other spanning marks performing the stem (dynamics ranges, trills); each keeps its own
  // list of stems and is told when the stem goes.
  void AddCoveringMark(IStemSlur* mark);
  void RemoveCoveringMark(IStemSlur* mark);
  const std::vector<IStemSlur*>& GetCoveringMarks() const { return m_marks; }
  // The two-note tremolo the stem belongs to (null: none); `owner` is told when the stem goes.
  void SetTremolo(CLongTremoloChunkData* tremolo, IStemSlur* owner, bool first) {
    m_tremolo = tremolo;
    m_tremoloOwner = tremolo ? owner : nullptr;
    m_tremoloFirst = tremolo && first;
  }

  const CStemArticulations& GetArticulations() const { return m_articulations; }
  void SetArticulations(const CStemArticulations& record);
  void SetArticulationsUndoable(CUndoTransaction* transaction, const CStemArticulations& record);
  void SetArticulationUndoable(CUndoTransaction* transaction, int32_t kind, bool above);
  // Drops the stem's articulation groups and asks the MIDI bridge for one per mark.
  void RebuildArticulationGroups();
  int32_t GetToolIdFor(int32_t area) const;

  // Writes the accidentals of the notes with the selector into the running table; true when
  // any entry changed.
  bool ApplyAccidentals(int32_t* table77, uint32_t selector) const;
  void RefreshDiatonicSteps(uint32_t selector);
  // The same two passes for an event (or its stand-in) that holds the notes' context: the
  // clef in force on the selector's staff and the state after the event there. Only for
  // this stem's own event or that event's stand-in for the selector.
  bool ApplyAccidentals(int32_t* table77, uint32_t selector, const CClefChunk* staffClef) const;
  void RefreshDiatonicSteps(uint32_t selector, const CClefChunk* staffClef, const int32_t* stateAfter77);
  // Both passes in one walk, for this stem's own event: each note on the selector's staff
  // takes its step, writes its accidental and reads its alteration from the table as it
  // then stands. That is the state after the event unless the table changed (the answer),
  // in which case RefreshAlterations must follow once every stem has applied its notes.
  bool ApplyAccidentalsAndRefresh(int32_t* table77, uint32_t selector, const StemClefReading& staffClef);
  // The alterations again from the state after the event (steps as the walk above left them).
  void RefreshAlterations(uint32_t selector, const CClefChunk* staffClef, const int32_t* stateAfter77);
  bool CanShareHeadsWith(const CStemChunk& other) const;
  // Splits an even chord: the lower half moves to a new stem pointing down in a free slot.
  bool SplitChordUndoable(CUndoTransaction* transaction);

  // Nearest note to a recognised mark's point (page pixels); distance out (0x7FFFFFFF none).
  CNoteChunk* FindNearestNote(int32_t x, int32_t y, int32_t side, int32_t kind, int64_t* distance) const;

 private:
  // An unbeamed stem written wholly on the staff above or below joins the neighbouring
  // chunks of its voice on its own staff with lines (setting 8248: solid or dotted).
  void DrawCrossStaffLines(CScorePainter& painter, const CHitRect& rect, int32_t flags);
  void AfterNotesChanged();
  // Stable sort by pitch word (no allocation: a stem holds a handful of notes, mostly in
  // order already); keeps the highest and lowest words.
  void SortNotes();
  void ComputeNoteExtents();

  NoteList m_notes;
  uint32_t m_highWord = 0x88004;
  uint32_t m_lowWord = 0x88004;
  // [staff: 0 above, 1 own, 2 below][side: 0 left, 1 right] highest / lowest positions.
  int32_t m_extentHigh[3][2] = {};
  int32_t m_extentLow[3][2] = {};
  CStemArticulations m_articulations;
  bool m_hasSeconds = false;
  int32_t m_length;
  int32_t m_beamLength = kNoBeamLength;
  // Slot in the deferred registry while the sides and extents wait (-1 otherwise).
  int32_t m_pendingSlot = -1;
  std::vector<IStemOttava*> m_ottavas;
  std::vector<IStemSlur*> m_slurs;
  std::vector<IStemSlur*> m_marks;
  CLongTremoloChunkData* m_tremolo = nullptr;
  IStemSlur* m_tremoloOwner = nullptr;
  bool m_tremoloFirst = false;
};

// A new stem in the slot of the event (an existing stem there is returned; a rest there is
// deleted first). Direct path when no step records.
CStemChunk* CreateStemUndoable(CUndoTransaction* transaction, CVerticalEventChunk* event, int32_t slot,
                               int32_t durationCode);
