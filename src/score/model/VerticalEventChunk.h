#pragma once
// The vertical event ("vert"): one time slice of a measure holding up to four voices, each
// a duration chunk (stem, rest or tablature stem), an arpeggio, one lyric syllable per
// verse, the clef and accidental context in force at its position, and its start time in
// the bar.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "score/model/AccidentalMap.h"
#include "score/model/LyricSyllable.h"
#include "score/model/MeasureChunk.h"

class CDurationChunk;
class CClefChunk;
class CVisitingVe;
class CVerticalEventChunk;
class CTempoChunkData;
class CTabulatureNoteChunk;

// A tempo change covering the event (CTempoChunkData of the spanning marks); told when the
// event goes.
class IEventTempoMark {
 public:
  virtual ~IEventTempoMark() = default;
  virtual void RemoveCoveredEvent(CVerticalEventChunk* event) = 0;
  // The event moves to the position: a mark that begins there takes its start anchor to
  // position - 1, one that ends there its end anchor to position + 1 (anchors in the event's
  // measure only).
  virtual void PullAnchorsUndoable(CUndoTransaction*, const CVerticalEventChunk*, int32_t) {}
};

// What a context pass knows of its running accidental table from one event to the next.
struct AccidentalRunHint {
  // While `known`, the kept state `kept` holds the same values as the running table (null:
  // all zero), so an event that keeps it already needs no compare.
  const AccidentalMap* kept = nullptr;
  bool known = false;
  // The clef GetClef() answers for the event (null: look it up).
  const CClefChunk* clef = nullptr;
};

// Base of the vertical event and of its stand-in on a neighbouring staff: the clef and
// the accidental state at the event.
class CVeBaseChunk : public CMeasureChunk {
 public:
  CVeBaseChunk(uint32_t tag, uint32_t id) : CMeasureChunk(tag, id) {}
  // Leaves its clef's list of events.
  ~CVeBaseChunk() override;

  // The clef of the event, else the measure's clef at the position, else null (callers
  // then read in the default treble clef).
  CClefChunk* GetClef() const;
  CClefChunk* GetOwnClef() const { return m_clef; }
  // Leaves the previous clef's list of events and joins the new one's.
  void SetClef(CClefChunk* clef);
  // Called by a clef that goes: forgets it without calling back.
  void ForgetClef() { m_clef = nullptr; }

  // Copies the running table in as the state before the event, applies the event's own
  // notes and hands the result back (and keeps it as the state after).
  void ApplyAccidentalState(AccidentalMap& running) {
    AccidentalRunHint hint;
    ApplyAccidentalState(running, hint);
  }
  // The same inside a pass that hands what it knows of the table from event to event; the
  // hint is brought up to date for the next event.
  virtual void ApplyAccidentalState(AccidentalMap& running, AccidentalRunHint& hint);
  // All zero until the first ApplyAccidentalState. The reference stays valid until the
  // state is applied again.
  const AccidentalMap& GetStateAfter() const { return m_afterIsBefore ? GetStateBefore() : Deref(m_stateAfter); }
  const AccidentalMap& GetStateBefore() const { return Deref(m_stateBefore); }

 protected:
  using SharedState = std::shared_ptr<const AccidentalMap>;
  // The state to keep for `state`: null for an all-zero state, else a shared copy. Events
  // of a bar mostly carry the same state, so the last state kept on this thread is handed
  // out again while it matches (each event would otherwise hold two 308-byte tables).
  static SharedState KeepState(const AccidentalMap& state);
  static const AccidentalMap& Deref(const SharedState& state);

  CClefChunk* m_clef = nullptr;
  SharedState m_stateAfter;
  SharedState m_stateBefore;
  // The event's notes changed nothing: the state after is the state before.
  bool m_afterIsBefore = false;
  // Slot in the deferred registry while the placement waits (-1 otherwise).
  int32_t m_layoutSlot = -1;
};

class CVerticalEventChunk : public CVeBaseChunk {
 public:
  static constexpr int32_t kVoiceSlots = 4;
  static constexpr uint32_t kTag = ruz::MakeTag("vert");
  // AddHitRects' extra bit: hidden voices get hits too (the view's Hidden Symbols mode).
  static constexpr int32_t kHitsOfHiddenVoices = 0x10000;

  explicit CVerticalEventChunk(uint32_t id) : CVeBaseChunk(kTag, id) {}
  // Deletes its voices and leaves its covering tempo marks.
  ~CVerticalEventChunk() override;

  // ---- Records ----
  void ReadBody(RuzStreamReader& reader) override;
  void ResolveLink(CScoreObject* object) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  void WriteSubRecords(RuzStreamWriter& writer, bool selectionOnly) override;
  // Row 2 holds five ids: voices 0..3 and the arpeggio.
  void ResetLinkIds() override;
  bool DeleteIfEmpty(CScoreObjectList* removed) override;
  void CollectInto(CScoreObjectList& list) override;

  // Also applies the accidentals of its stems' notes and refreshes their steps.
  using CVeBaseChunk::ApplyAccidentalState;
  void ApplyAccidentalState(AccidentalMap& running, AccidentalRunHint& hint) override;

  // ---- Chunk behaviour ----
  void Deselect() override;
  void SetSavedSelection(bool value) override;
  bool SaveSelection() override;
  bool HasContent() const override;
  CChunk* FindChildById(uint32_t id) override;
  bool MovesWithSelection() const override { return IsAnySelected(0); }
  bool IsAnySelected(uint32_t tagFilter) const override;
  void UnhighlightAll() override;
  void Refresh() override;
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  int32_t GetToolId() const override { return 0; }
  bool MatchesToolFilter(const CHitRect* rect, uint32_t toolFlags, int32_t toolId, int32_t mode) const override;
  void AddHitRects(CHitPool& pool, int32_t xOffset, int32_t headWidth, std::vector<int32_t>& list,
                   int32_t extra) override;
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override;
  bool AttachToMeasure(IChunkMeasure* measure) override;
  bool DetachFromMeasure(IChunkMeasure* measure, bool deleteChunk, CScoreObjectList* removed) override;
  // Refuses positions closer than the measure's minimum gap to the neighbouring events and
  // clefs; the substitute is the nearest position allowed (at least 1).
  bool CanSetPosition(int32_t position, int32_t* substitute) const override;
  // The gap test for this event alone, without its arpeggio chain.
  bool CanSetPositionAlone(int32_t position, int32_t* substitute) const;
  void SetPositionRaw(int32_t position) override;
  // Takes the anchors of the tuplets and marks that begin or end at the event along, then
  // moves the event; with an arpeggio the events of its whole chain move.
  void SetPositionUndoable(CUndoTransaction* transaction, int32_t position) override;
  // The same for this event alone (the arpeggio chain moves its events with it).
  void MoveAloneUndoable(CUndoTransaction* transaction, int32_t position);
  // Starts to position - 1, ends to position + 1, in the event's measure.
  void PullSpanAnchorsUndoable(CUndoTransaction* transaction, int32_t position);
  // Pastes the event (with its voices and lyrics) into the target measure, following the
  // staff into later measures while the shifted position runs past the bar's end.
  CMeasureChunk* CopyTo(IChunkMeasure* target, CUndoTransaction* transaction, CPasteAssociationsMap* pasteMap,
                        int32_t flags, int32_t positionShift) override;

  // ---- Time ----
  // Start time in the bar (whole note = 172032), from the measure's timing pass.
  virtual int32_t GetTime() const { return m_time; }
  void SetTime(int32_t time) { m_time = time; }
  // Time that following grace events take from this event.
  virtual int32_t GetGraceReduction() const { return m_graceReduction; }
  void SetGraceReduction(int32_t value) { m_graceReduction = value; }
  virtual bool IsGrace() const { return m_grace != 0; }
  void SetGrace(bool grace) { m_grace = grace ? kGraceBefore : 0; }
  // The grace byte as the file keeps it: 0 none, 1 grace notes before the next note (timed
  // as the document's setting says), 2 grace notes after the note before them, which take
  // their time from the end of that note whatever the setting says.
  static constexpr uint8_t kGraceBefore = 1;
  static constexpr uint8_t kGraceAfter = 2;
  uint8_t GetGraceKind() const { return m_grace; }
  void SetGraceKind(uint8_t kind) { m_grace = kind == kGraceAfter ? kGraceAfter : (kind ? kGraceBefore : 0); }

  // ---- Voice slots ----
  // The chunk in a slot; null for an empty slot or one outside 0..3.
  virtual CDurationChunk* GetVoiceChunk(int32_t slot) const;
  virtual bool IsVoiceSlotFree(int32_t slot) const;
  // Takes the chunk into the slot `voice` (the first free one when -1; the slot chosen is
  // written back). False when that slot is filled or none is free.
  virtual bool AddVoice(CDurationChunk* chunk, int32_t& voice);
  virtual void RemoveVoice(CDurationChunk* chunk);
  // The chunk in the new slot (if any) moves to the old slot; the chunk takes the new one.
  virtual void MoveVoice(CDurationChunk* chunk, int32_t newSlot, int32_t oldSlot);
  // The chunk in the slot takes the voice as its permanent voice; others whose permanent
  // voice no longer matches their slot lose it.
  virtual void FollowPermanentVoice(CUndoTransaction* transaction, int32_t voice);
  // New slot i receives the chunk of old slot order[i].
  void ReorderVoices(const int32_t order[4]);
  // Re-places the voices side by side (the painter's skyline); put off while a
  // DeferredLayoutScope is open.
  virtual void Relayout();
  // Places a marked event now (the deferred registry).
  void SettleLayout();
  // The first free voice slot, or -1.
  int32_t GetFreeVoiceSlot() const { return GetFirstFreeSlot(); }
  int32_t GetFirstFreeSlot() const {
    for (int32_t slot = 0; slot < kVoiceSlots; ++slot)
      if (IsVoiceSlotFree(slot)) return slot;
    return -1;
  }
  bool HasAnyVoice() const;
  // Filled slots (only those holding stems when asked).
  int32_t CountVoices(bool stemsOnly = false) const;
  CDurationChunk* GetNextVoiceChunk(const CDurationChunk* chunk) const;
  int32_t GetVoiceDuration(int32_t slot, bool written) const;
  int32_t GetMaxDuration(bool written) const;
  // The smallest non-zero voice duration; 0 without voices.
  int32_t GetMinDuration(bool written) const;
  void CollectVoices(std::vector<CDurationChunk*>& list) const;
  void CollectSelectedVoices(std::vector<CDurationChunk*>& list) const;
  int32_t GetLeft() const;
  int32_t GetRight() const;
  int32_t GetTop() const;
  int32_t GetBottom() const;
  // Largest upper edge of the voices (0 without voices) / smallest lower edge (the largest
  // integer without voices), in 1/256 steps.
  int32_t GetMaxUpperExtent() const;
  int32_t GetMinLowerExtent() const;
  int32_t GetMaxLeftOverhang() const;
  int32_t GetMaxDotOffset() const;

  // ---- Navigation ----
  // The next / previous "vert" of the measure (of the staff across measures unless
  // sameMeasure), skipping grace events when asked; null at the end.
  CVerticalEventChunk* GetNextEvent(bool sameMeasure, bool skipGrace) const;
  CVerticalEventChunk* GetPrevEvent(bool sameMeasure, bool skipGrace) const;

  // ---- Context ----
  void RefreshContext();
  void AddCoveringTempoMark(IEventTempoMark* mark);
  void RemoveCoveringTempoMark(IEventTempoMark* mark);
  const std::vector<IEventTempoMark*>& GetCoveringTempoMarks() const { return m_tempoMarks; }
  // The dynamics mark that governs the event.
  virtual CMeasureChunk* GetGoverningDynamics() const { return m_dynamics; }
  // The dynamics mark keeps its own list of governed events, which this keeps in step.
  virtual void SetGoverningDynamics(CMeasureChunk* mark);

  // ---- Notes ----
  int32_t CountNotes() const;
  // Integer average of the effective velocities of all notes of all voices; 0 without notes.
  int32_t GetAverageNoteVelocity() const;
  // Every note's effective velocity; true when any note changed.
  bool SetNoteVelocitiesUndoable(CUndoTransaction* transaction, int32_t velocity);

  // ---- Tablature (TabFingering.cpp) ----
  bool HasTablatureStem() const;
  // The smallest fret above 0 among the tablature notes (0x7FFFFFFF without one).
  int32_t GetMinTabValue() const;
  // The tablature notes of voice slots 0..3, slot by slot, each stem's in its order.
  void CollectTabItems(std::vector<CTabulatureNoteChunk*>& list) const;
  // Spreads the tablature notes over the strings (CTabFingering), then refreshes the context.
  void ReassignTabFretsUndoable(CUndoTransaction* transaction);
  // The stems become tablature stems sounding their notes' keys (at most one note per
  // string), or the tablature stems stems of staff notation. Under a clef that no longer
  // reads the notes (the staff took its new clef first) the keys are those the notes stored.
  void ConvertStemsUndoable(CUndoTransaction* transaction, bool toTablature);
  // ---- Lyrics ----
  int32_t GetVerseCount() const { return static_cast<int32_t>(m_lyrics.size()); }
  // The syllable of a verse (an empty one past the end).
  CLyricSyllable GetLyric(int32_t verse) const;
  // The highest verse a record can hold (its verse count is one byte).
  static constexpr int32_t kMaxVerse = 254;
  // Stores without undo, growing the array with empty syllables; an empty syllable beyond
  // the last verse changes nothing, an empty one trims the trailing empty verses, a verse
  // above kMaxVerse is refused. Verse 0 updates the event's MIDI lyric.
  void SetLyric(int32_t verse, const CLyricSyllable& syllable);
  // Drops trailing empty verses.
  void TrimLyrics();
  // Step "Set lyric"; false for a verse outside 0..kMaxVerse.
  bool SetLyricUndoable(CUndoTransaction* transaction, int32_t verse, const CLyricSyllable& syllable);
  bool SetLyricTextUndoable(CUndoTransaction* transaction, int32_t verse, const std::string& text, char separator);
  // An empty verse comes in before `verse` (the later ones move down), or `verse` goes (the
  // later ones move up); each change is its own "Set lyric" step inside the caller's.
  void InsertVerseUndoable(CUndoTransaction* transaction, int32_t verse);
  void DeleteVerseUndoable(CUndoTransaction* transaction, int32_t verse);
  int32_t CountNonEmptyVerses() const;
  // The syllable's measured width; 0 beyond the last verse.
  int32_t GetLyricWidth(int32_t verse) const;
  void MeasureLyrics(CScorePainter& painter);
  // An event of a staff line and its x on the line.
  struct LyricItem {
    const CVerticalEventChunk* event = nullptr;
    int32_t x = 0;
  };
  // A line's items are drawn by DrawLyricRow (score/model/LyricRow.h).
  int32_t GetEditedVerse() const { return m_editedVerse; }
  void SetEditedVerse(int32_t verse) { m_editedVerse = verse; }

  // ---- Voice assignment (see VoiceAssignment.h) ----
  // Computes the voice order and applies it (recorded when a step is open).
  void AssignVoicesUndoable(CUndoTransaction* transaction, bool propagate);
  // Each filled slot's voice order key becomes 10..13 by increasing left edge.
  void SetVoiceOrderKeysByLeftEdge();
  // The filled slots sorted by their chunks' voice order keys; returns the count.
  int32_t GetVoicesInKeyOrder(int32_t slots[4]) const;
  bool CanMergeWith(const CVerticalEventChunk& other) const;
  // The selected voices move into the target (while it has a free slot), their order keys
  // raised by 4; voices sharing a beam with the target stay.
  void MoveSelectedVoicesToUndoable(CUndoTransaction* transaction, CVerticalEventChunk* target);
  // Every voice moves into the target while it has a free slot (paste); returns the
  // number of slots processed.
  int32_t MergeIntoUndoable(CUndoTransaction* transaction, CVerticalEventChunk* target);
  // The selected voices each go to a new event between the neighbours.
  void SpreadSelectedVoicesUndoable(CUndoTransaction* transaction);
  void SwapSelectedVoiceOrderUndoable(CUndoTransaction* transaction);

  // ---- Notes on the staff above / below ----
  // The stand-in of the event on the staff above (0x200000) or below (0x10000), made when
  // missing (null for other flags or without such a staff).
  CVisitingVe* GetVisitingEvent(uint32_t staffFlag);
  CVisitingVe* FindVisitingEvent(uint32_t staffFlag) const;
  // The clef and the accidental state for notes of that staff (the event's own otherwise).
  CClefChunk* GetClefForStaff(uint32_t staffFlag) const;
  const AccidentalMap& GetAccidentalStateForStaff(uint32_t staffFlag) const;
  // Called by a stand-in that goes.
  void ForgetVisitingEvent(const CVisitingVe* visitor);
  // Makes the stand-ins the event's notes on other staves need.
  void PrepareVisitingEvents();

  // The arpeggio before the event (CArpeggioChunk), or null. Setting only stores the link;
  // the arpeggio keeps its side.
  CMeasureChunk* GetArpeggio() const { return m_arpeggio; }
  void SetArpeggio(CMeasureChunk* arpeggio) { m_arpeggio = arpeggio; }

 private:
  void AfterVoiceChange();
  void RecomputeColumnTimes();

  // What the timing passes read of every event sits together, beside the voices.
  CDurationChunk* m_voices[kVoiceSlots] = {};
  int32_t m_time = 0;
  int32_t m_graceReduction = 0;
  uint8_t m_grace = 0;
  // In the padding after the grace byte: an event is 400 bytes, one pool block less.
  int32_t m_editedVerse = -1;
  CMeasureChunk* m_arpeggio = nullptr;
  std::vector<IEventTempoMark*> m_tempoMarks;
  std::vector<CLyricSyllable> m_lyrics;
  CMeasureChunk* m_dynamics = nullptr;
  CVisitingVe* m_visitAbove = nullptr;
  CVisitingVe* m_visitBelow = nullptr;
};

// The stand-in ("vis~", never saved) of a vertical event on the staff above or below, so
// that clef and accidentals of that staff apply to the event's notes written there.
class CVisitingVe : public CVeBaseChunk {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("vis~");

  CVisitingVe(uint32_t id, CVerticalEventChunk* host, uint32_t staffFlag)
      : CVeBaseChunk(kTag, id), m_host(host), m_flag(staffFlag) {}
  // Tells its host to forget it.
  ~CVisitingVe() override;

  CVerticalEventChunk* GetHost() const { return m_host; }
  void ForgetHost() { m_host = nullptr; }
  uint32_t GetStaffFlag() const { return m_flag; }
  // The measure tells the stand-ins apart by their staff flag.
  uint32_t GetPlacement() const override { return m_flag; }

  // The host's notes on this staff enter the state.
  using CVeBaseChunk::ApplyAccidentalState;
  void ApplyAccidentalState(AccidentalMap& running, AccidentalRunHint& hint) override;
  void Draw(CScorePainter&, CHitRect*, int32_t, int32_t) override {}
  void AddHitRects(CHitPool&, int32_t, int32_t, std::vector<int32_t>&, int32_t) override {}
  void WriteRecord(RuzStreamWriter&, bool) override {}
  int32_t GetToolId() const override { return 0; }
  // Leaves its measure without undo.
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override;
  void SetPositionUndoable(CUndoTransaction* transaction, int32_t position) override;

 private:
  CVerticalEventChunk* m_host;
  uint32_t m_flag;
};

// Creates an event at the position of the measure (recorded when a step is open, else
// directly); the measure's event with the new id, or null.
CVerticalEventChunk* CreateVerticalEventUndoable(CUndoTransaction* transaction, IChunkMeasure* measure,
                                                 int32_t position);
