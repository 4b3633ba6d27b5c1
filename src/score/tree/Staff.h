#pragma once
// One instrument staff of a part across all bars: a row of the part's grid. The staff
// references its measures (the bar columns own them), keeps its names, instrument template,
// bracketing word, ossia kind, the MIDI instruments of its four voices, its percussion map
// and its spanning marks, chains the clef, key and dynamic context along its measures and
// reads and writes its "staf" record.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "midi/model/ModelSeams.h"
#include "score/model/ScoreObject.h"
#include "score/tree/StaffInstrumentTable.h"
#include "score/tree/StaffVoiceMap.h"

class CMeasure;
class CStaff;
class CSystem;
class CPart;
class CSystemManager;
class CMidiTrack;
class CMidiInstrument;
class CMidiInstrumentList;
class CUndoTransaction;
class CPasteAssociationsMap;
class CProgressJob;
class CChunk;
class CMeasureChunk;
class CVerticalEventChunk;
class CDurationChunk;
struct PasteOptions;


// What the staff needs of its surroundings that other subsystems build: the instrument table
// (score root), the spanning marks' pieces and pedal refresh (spanning marks), and the
// track-name event (MIDI event chunks). Installed once by whoever provides them; without it
// those steps are skipped.
class IStaffServices {
 public:
  virtual ~IStaffServices() = default;
  // Another table than the score's (null: the staff reads its score's own table).
  virtual const IStaffInstrumentTable* GetInstrumentTable(const CStaff& staff) const { return nullptr; }
  // Every spanning mark rebuilds its pieces and their extents (loading).
  virtual void UpdateSpanningMarks(CStaff& staff) {}
  // Every trill aligns itself to the event it was read at and every tuplet to its beams
  // (after recognition).
  virtual void RefreshTrillsAndTuplets(CStaff& staff) {}
  // Every spanning mark recomputes the extents of its pieces.
  virtual void UpdateSpanningMarkExtents(CStaff& staff) {}
  // Every spanning mark's MIDI note group takes the covered notes again.
  virtual void UpdateSpanningMarksMidi(CStaff& staff) {}
  // Every spanning mark moves to the staff of its anchors.
  virtual void MoveSpanningMarksToEnds(CStaff& staff, CUndoTransaction* transaction) {}
  // Every spanning mark rebuilds its pieces; one that is no longer complete is deleted.
  virtual void RebuildSpanningMarksUndoable(CStaff& staff, CUndoTransaction* transaction) {}
  // Every spanning mark that cannot be used any more (a beam of one stem) is deleted.
  virtual void DeleteUnusableSpanningMarksUndoable(CStaff& staff, CUndoTransaction* transaction) {}
  // Keeps the MIDI track-name event of the first measure equal to the staff's name.
  virtual void UpdateTrackNameEvent(CStaff& staff, CUndoTransaction* transaction) {}
  // The spanning mark now belongs to the staff (its own staff link).
  virtual void MoveSpanningMark(CScoreObject& mark, CStaff& to) {}
  // The mark's undoable delete (it leaves the staff's list); false when nothing was deleted.
  virtual bool DeleteSpanningMarkUndoable(CScoreObject& mark, CUndoTransaction* transaction) { return false; }
  // A paste: a copy of the mark on the target staff, joining what its members were pasted
  // as (the associations), from the column index on.
  // Every vertical event of the measure pulls the anchors of the spanning marks that start at
  // it back to its position - 1 and of those that end at it to its position + 1 (after its
  // chunks were moved, as a split moves them).
  virtual void SnapSpanAnchorsUndoable(CMeasure& measure, CUndoTransaction* transaction) {}
  virtual void PasteSpanningMark(CScoreObject& mark, CStaff& target, CUndoTransaction* transaction,
                                 CPasteAssociationsMap* associations, int32_t columnIndex, int32_t value) {}
  // CStaff::ApplyTupletPatternUndoable over the staff's beams; the number of tuplets made.
  virtual int32_t ApplyTupletPatternUndoable(CStaff& staff, CUndoTransaction* transaction, const std::string& pattern,
                                             int32_t kind, int32_t value, const std::string& text) {
    return 0;
  }
  // One value change applied to the staff's spanning marks of a family (see
  // StaffMarkValues); answers whether some mark changed.
  virtual bool ChangeMarkValuesUndoable(CStaff& staff, CUndoTransaction* transaction,
                                        const struct StaffMarkValues& change) {
    return false;
  }
};

// A change of the values of the staff's spanning marks of one family (the marks' FourCC
// tag): hairpins "dyn-" and crescendo words "cre-" of the kind (1 or 2) take the two
// velocities a and b; slurs "slu-" the extension a; trills "tri-" the value a; accelerandos
// "acc-" of the kind the begin and end values a and b; tuplets "tup-" whose numbers are
// (kind, a) the text.
struct StaffMarkValues {
  uint32_t family = 0;
  int32_t kind = 0;
  int32_t a = 0;
  int32_t b = 0;
  std::string text;
};
IStaffServices* GetStaffServices();
void SetStaffServices(IStaffServices* services);

class CDurationChunk;
class IDurationBeam;

// The beam edits a staff runs on its selected stems; they need the beams of the spanning
// marks, which sit above the tree. Filled by CStaffBeamEdits of the undo library's beam
// operations (InstallBeamOperations); without it the staff only takes stems out of their
// beams.
class IStaffBeamEdits {
 public:
  virtual ~IStaffBeamEdits() = default;
  // A new beam on the staff (recorded in an open step) joined by the stems, which then take
  // the beam's directions. False when no beam could be made.
  virtual bool BeamStemsUndoable(CStaff& staff, CUndoTransaction* transaction,
                                 const std::vector<CDurationChunk*>& stems) = 0;
  // The beam holds at most one stem and its own flag byte is clear.
  virtual bool IsLoneBeam(const IDurationBeam& beam) const = 0;
  // A beam holding at most one stem whose first stem (if any) is no grace note is deleted
  // (recorded in an open step); false when the beam is kept.
  virtual bool DeleteLoneBeamUndoable(IDurationBeam& beam, CUndoTransaction* transaction) { return false; }
};
IStaffBeamEdits* GetStaffBeamEdits();
void SetStaffBeamEdits(IStaffBeamEdits* edits);

class CStaff : public CScoreObject, public IScoreStaffPartner {
 public:
  static constexpr uint32_t kDefaultBracketing = 7;
  static constexpr int32_t kVoices = 4;
  static constexpr int32_t kFollowProgram = 255;
  static constexpr int32_t kFollowTranspose = 100;
  static constexpr uint32_t kNameOssiaTop = 63065;
  static constexpr uint32_t kNameOssiaBottom = 63066;

  explicit CStaff(uint32_t id);
  ~CStaff() override;

  // ---- CScoreObject ------------------------------------------------------------------------
  void SetSavedSelection(bool value) override;
  bool SaveSelection() override;
  void ReadBody(RuzStreamReader& reader) override;
  void ResolveLink(CScoreObject* object) override;
  void FinishLoad() override;
  void CollectInto(CScoreObjectList& list) override;
  void ResetLinkIds() override { ResetLinkTable(); }

  // ---- IScoreStaffPartner ------------------------------------------------------------------
  std::string GetName() const override;
  void SetName(const std::string& name) override { m_name = name; }
  uint8_t GetEntryProgram() const override;
  int16_t GetEntryTranspose() const override;
  bool IsEntryPercussion() const override;
  CMidiInstrument* GetVoiceInstrument(int32_t slot) override;
  void SetVoiceInstrument(int32_t slot, CMidiInstrument* instrument) override;
  CMidiInstrument* PeekVoiceInstrument(int32_t slot) const override;
  int32_t GetPartIndex() const override;
  int32_t GetIndexInPart() const override { return GetIndex(); }
  uint32_t GetEntryColor() const override;
  void SetNamesUndoable(CUndoTransaction* transaction, const std::string& name) override {
    SetNamesUndoable(transaction, name, m_abbreviation);
  }

  // ---- Grid membership ---------------------------------------------------------------------
  void InitStaff(CSystemManager* manager, int32_t row, int32_t measureSlots);
  void SetSystemManager(CSystemManager* manager) { m_manager = manager; }
  CSystemManager* GetSystemManager() const { return m_manager; }
  int32_t GetIndex() const;
  void SetIndex(int32_t row) { m_row = row; }
  int32_t GetRow() const { return m_row; }
  CPart* GetPart() const;
  // The MIDI counterpart of the staff, or null.
  CMidiTrack* GetMidiTrack() const;
  std::atomic<uint32_t>* GetIdCounter() const;
  CStaff* GetNext() const;
  CStaff* GetPrev() const;
  int32_t GetMeasureCount() const { return static_cast<int32_t>(m_measures.size()); }
  CMeasure* GetMeasure(int32_t column) const { return GetMeasureAt(column); }
  CMeasure* GetMeasureAt(int32_t column) const;
  const std::vector<CMeasure*>& GetMeasures() const { return m_measures; }
  void SetMeasure(int32_t column, CMeasure* measure);
  void InsertMeasure(int32_t column, CMeasure* measure);
  CMeasure* RemoveMeasureAt(int32_t column, bool keepSlot);
  // Appends a null slot (grids built column by column).
  void AddMeasureSlot() { m_measures.push_back(nullptr); }
  void CreateMissingMeasuresRaw();
  void CompleteMeasures();
  int32_t IndexOfMeasure(const CMeasure* measure) const;
  CMeasure* FindMeasureById(uint32_t id) const;
  CMeasure* GetNextMeasure(const CMeasure* measure) const;
  bool IsEmpty() const;
  bool HasVisibleMeasure() const;

  // ---- Spanning marks (data objects, owned) ------------------------------------------------
  const std::vector<CScoreObject*>& GetSpanningMarks() const { return m_marks; }
  void AddSpanningMark(CScoreObject* mark) { m_marks.push_back(mark); }
  // Moves one of the staff's marks to the place (the end when past it).
  void PlaceSpanningMark(CScoreObject* mark, size_t place);
  CScoreObject* FindLongChunkDataById(uint32_t id) const;
  void RemoveLongChunkData(CScoreObject* mark);

  // ---- Moving content and deleting (StaffEdit.cpp) -----------------------------------------
  // Appends the other staff's measures (their slots there become null) and takes its
  // spanning marks.
  void TakeMeasuresFrom(CStaff* other);
  // Hands the spanning marks to the other staff and each measure's chunks to the other
  // staff's measure of the same column.
  void MoveContentTo(CStaff* other);
  // Deletes every spanning mark through its undoable delete, then the part repaginates.
  void DeleteSpanningMarksUndoable(CUndoTransaction* transaction);
  // Every measure's undoable delete, from the last to the first.
  void DeleteAllMeasuresUndoable(CUndoTransaction* transaction);
  // A normal staff first clears its ossia staves; then spanning marks go and every measure
  // is emptied and hidden.
  void ClearUndoable(CUndoTransaction* transaction);
  // Takes the staff out of its grid inside the caller's step: a normal staff first deletes the
  // ossia staves directly above and below it; marks and measures go, the bracketing word and
  // voice map are recorded so that undo brings them back, then the part repairs its groups.
  void DeleteUndoable(CUndoTransaction* transaction);
  // SelectionDelete.cpp. An ossia staff shows the bars that hold a visible piece of an
  // ossia mark and empties (all but clefs) and hides its other visible bars; answers whether
  // any bar holds such a piece. A normal staff answers true at once.
  bool UpdateOssiaVisibilityUndoable(CUndoTransaction* transaction);

  // ---- Stems and beams of the selection (GridSelectionLoops.cpp) ---------------------------
  // The selected stems and tablature stems of the staff, in bar order.
  std::vector<CDurationChunk*> CollectSelectedStems() const;
  // A new beam joined by every selected stem shorter than a quarter (duration code above 4)
  // of the voice whose grace state is the flag; no beam is made when no stem qualifies.
  void BeamSelectedStemsUndoable(CUndoTransaction* transaction, int32_t voice, bool grace);
  // Every selected stem leaves its beam. True when every selected stem had a beam and all
  // had the same one.
  bool UnbeamSelectedStemsUndoable(CUndoTransaction* transaction);
  // Every stem whose beam holds at most one stem (and whose beam's flag is clear) leaves it.
  void RemoveSingleStemBeamsUndoable(CUndoTransaction* transaction);

  // ---- Every measure's edit of the same name (MeasureSelectionEdits.cpp) -------------------
  void RefreshPedalMarks();
  // Both lay out the first measure's events again afterwards; the number of events split
  // (joins made).
  int32_t SplitSelectedVerticalEventsUndoable(CUndoTransaction* transaction);
  int32_t JoinSelectedVerticalEventsUndoable(CUndoTransaction* transaction);
  void SwapSelectedVoicesUndoable(CUndoTransaction* transaction);
  void ToggleSelectedStemFlagUndoable(CUndoTransaction* transaction);
  void ResetSelectedArticulationsUndoable(CUndoTransaction* transaction);
  bool SetSelectedArticulationUndoable(CUndoTransaction* transaction, int32_t kind, bool above);
  // The smallest over the measures (CMeasure::kNoPlacement when none has such a chunk).
  uint32_t GetMinPlacement(uint32_t tag, bool selectedOnly) const;
  void SetPlacementUndoable(CUndoTransaction* transaction, uint32_t tag, bool selectedOnly, uint32_t value);
  void FinishRecognizedStemsUndoable(CUndoTransaction* transaction);
  // The trills and tuplets of the staff refresh themselves after recognition (through the
  // staff services).
  void RefreshTrillsAndTuplets();
  // The spanning marks' loops (through the staff services): extents, moving to the anchors'
  // staff, rebuilding (incomplete marks deleted, then the MIDI track's queue flushed) and
  // deleting unusable marks. Unhighlighting needs no services.
  void UpdateSpanningMarkExtents();
  void UpdateSpanningMarksMidi();
  void MoveSpanningMarksToEnds(CUndoTransaction* transaction);
  void RebuildSpanningMarksUndoable(CUndoTransaction* transaction);
  void DeleteUnusableSpanningMarksUndoable(CUndoTransaction* transaction);
  void UnhighlightSpanningMarks();

  // ---- Searches across bars (StaffSearch.cpp) ---------------------------------------------
  // Each starts in the chunk's bar (the first bar without a chunk), after (before) the chunk,
  // and goes on bar by bar through the staff, each later bar searched from its start (each
  // earlier one from its end). A backward search without a chunk searches the first bar
  // only. Null when the walk runs out.
  CDurationChunk* FindNextDurationChunk(const CChunk* chunk) const;
  CDurationChunk* FindNextVoiceChunk(const CChunk* chunk, int32_t voice) const;
  CDurationChunk* FindPrevVoiceChunk(const CChunk* chunk, int32_t voice) const;
  CMeasureChunk* FindNextChunk(const CChunk* chunk, uint32_t tag) const;
  CVerticalEventChunk* FindNextVerticalEvent(const CChunk* chunk) const;
  CVerticalEventChunk* FindPrevVerticalEvent(const CChunk* chunk) const;
  // The same without grace events.
  CVerticalEventChunk* FindNextMainEvent(const CChunk* chunk) const;
  CVerticalEventChunk* FindPrevMainEvent(const CChunk* chunk) const;
  CMeasure* GetFirstVisibleMeasure() const;

  // ---- Ranges of bars and the whole staff (StaffRanges.cpp) -------------------------------
  // Columns first..last (last clamped to the staff's last slot; empty slots passed over).
  void SetMeasureRangeParam(CUndoTransaction* transaction, int32_t lineSpacing, int32_t first, int32_t last);
  // Hidden bars are shown; withRests also gives each a whole rest in its first voice.
  void ShowMeasureRangeUndoable(CUndoTransaction* transaction, int32_t first, int32_t last, bool withRests);
  void SetLineParamsRangeUndoable(CUndoTransaction* transaction, int32_t first, int32_t last, int32_t lineCount,
                                  int32_t pitchOffset, int32_t hiddenLines);
  void HideAllMeasuresUndoable(CUndoTransaction* transaction);
  // The bars of columns first..last (clamped; empty slots passed over) shown or hidden.
  void SetVisibleUndoable(CUndoTransaction* transaction, int32_t first, int32_t last, bool visible);
  // After the percussion map changed: every bar reads its notes again with the clef, key and
  // map in force and lays out its events.
  void RefreshMeasures(CUndoTransaction* transaction);
  // The edit asked of every measure in column order (empty slots skipped); true when it
  // answered true for some measure.
  template <class Edit>
  bool EditEveryMeasure(Edit edit) const {
    bool any = false;
    for (CMeasure* measure : m_measures)
      if (measure) any = edit(*measure) || any;
    return any;
  }
  // Every measure's bulk edit of the same name; true when some measure changed.
  bool CompressVelocitiesUndoable(CUndoTransaction* transaction, double factor);
  bool ResetVelocitiesUndoable(CUndoTransaction* transaction);
  bool DeleteHiddenTempoMarksUndoable(CUndoTransaction* transaction);
  bool CompressTempiUndoable(CUndoTransaction* transaction, double factor);
  // Every measure's spacing (space above and below, line distance).
  void SetSpacingUndoable(CUndoTransaction* transaction, int32_t above, int32_t below, int32_t height);
  // Every measure times its vertical events.
  void ComputeAllVerticalTimes();
  void ShowAllMeasures(CUndoTransaction* transaction);
  // The voice deleted in the bars from `from` to `to` (null: the first / the last bar);
  // nothing when either is not on this staff.
  void DeleteVoiceUndoable(CUndoTransaction* transaction, int32_t voice, const CMeasure* from, const CMeasure* to);
  // The bars before the first visible one take its spacing (space above and below, line
  // spacing) unless its line spacing is -1.
  void CopyFirstVisibleSpacingToLeadingHidden(CUndoTransaction* transaction);
  // Anchors before the staff's first event and after its last one brought to the music (or
  // their marks deleted), bar by bar from each end up to the first bar holding an event.
  void FixSpanAnchorsUndoable(CUndoTransaction* transaction, CScoreObjectList* deleted);

  // ---- Tuplets by rhythm -------------------------------------------------------------------
  // The pattern holds two characters per duration chunk: 'a' + code - 1 for a rest, 'A' +
  // code - 1 for any other chunk, then '0' + its dots. Every beam of the staff that lies in
  // one bar, widened by the rests the pattern asks before and after it (same voice, same
  // bar), whose chunks spell the pattern and hold no tuplet yet, gets a tuplet of the two
  // numbers and text over them. Answers the number of tuplets made (through the staff
  // services; 0 without them).
  int32_t ApplyTupletPatternUndoable(CUndoTransaction* transaction, const std::string& pattern, int32_t kind,
                                     int32_t value, const std::string& text);
  // The pattern's two characters for a duration chunk.
  static std::string TupletPatternCode(const CDurationChunk& chunk);

  // ---- Values of the spanning marks of a family (StaffSearch.cpp) --------------------------
  // Each answers whether some mark changed; nothing without the staff services.
  bool ChangeDynamicsVelocitiesUndoable(CUndoTransaction* transaction, int32_t begin, int32_t end, int32_t kind);
  bool ChangeCrescendoVelocitiesUndoable(CUndoTransaction* transaction, int32_t begin, int32_t end, int32_t kind);
  bool ChangeSlurExtendUndoable(CUndoTransaction* transaction, int32_t extend);
  bool ChangeTrillValueUndoable(CUndoTransaction* transaction, int32_t value);
  bool ChangeAccelerandoValuesUndoable(CUndoTransaction* transaction, int32_t begin, int32_t end, int32_t kind);
  bool ChangeTupletDataUndoable(CUndoTransaction* transaction, int32_t kind, int32_t value, const std::string& text);

  // ---- Paste (StaffCopy.cpp) ---------------------------------------------------------------
  // Copies the staff into a staff of another part from the column index on: unless
  // measuresDone, every measure bar by bar (columns made where missing or of width 0, with
  // the source columns' widths, parameters, time signatures and right barline settings);
  // then the spanning marks, the voices' instrument settings and, unless measuresDone, the
  // bracketing, instrument and names. The progress steps once per measure.
  virtual void CopyInto(CStaff* target, CUndoTransaction* transaction, CPasteAssociationsMap* associations,
                        PasteOptions* options, CProgressJob* progress, int32_t columnIndex, int32_t value,
                        bool measuresDone);

  // ---- Names and instruments ---------------------------------------------------------------
  const std::string& GetOwnName() const { return m_name; }
  const std::string& GetOwnAbbreviation() const { return m_abbreviation; }
  std::string GetAbbreviation() const;
  void SetNamesRaw(const std::string& name, const std::string& abbreviation) {
    m_name = name;
    m_abbreviation = abbreviation;
  }
  void SetNamesUndoable(CUndoTransaction* transaction, const std::string& name, const std::string& abbreviation);
  int32_t GetInstrumentIndex() const { return m_instrument; }
  // Taken when inside the score's instrument table (any value without a table: the file's
  // value is kept, look-ups answer as for entry 0 when outside).
  void SetInstrumentIndex(int32_t index);
  void SetInstrumentIndexRaw(int32_t index) { m_instrument = index; }
  void ApplyTemplateUndoable(CUndoTransaction* transaction, int32_t index);
  // The MIDI program of voice 0..3 (nothing without the voice's instrument).
  void SetVoiceProgramUndoable(CUndoTransaction* transaction, int32_t voice, int32_t program);
  // The same with the entry's program stored as "follow the staff" (255).
  void SetVoiceInstrumentUndoable(CUndoTransaction* transaction, int32_t slot, int32_t program) override;
  // The transpose of voice 0..3's instrument; kFollowTranspose makes it follow the staff.
  void SetVoiceTransposeUndoable(CUndoTransaction* transaction, int32_t voice, int32_t transpose);
  // GrandStaves.cpp: one pan controller (10) per voice at the start of the staff's first
  // measure, worth (pan AND 127) x 128, in one step "Change controller value"; nothing
  // without measures.
  void SetPanUndoable(CUndoTransaction* transaction, int32_t pan);
  void RegisterVoiceInstruments();

  // ---- Bracketing, voice map, ossia --------------------------------------------------------
  uint32_t GetBracketing() const { return m_bracketing; }
  void SetBracketingRaw(uint32_t word) { m_bracketing = word; }
  bool SetBracketingUndoable(CUndoTransaction* transaction, uint32_t word);
  // Step 44160 "Change Drum Set" replacing the percussion map (COpStaffDrumSet); at once
  // without a recording step.
  void SetVoiceMapUndoable(CUndoTransaction* transaction, const CStaffVoiceMap& map);
  // Whether the grand-staff grouping joins this staff and the other (they share pedals).
  bool IsJoinedWith(const CStaff* other) const;
  CStaffVoiceMap& VoiceMap() { return m_voiceMap; }
  const CStaffVoiceMap& VoiceMap() const { return m_voiceMap; }
  int32_t GetOssiaKind() const { return m_ossiaKind; }
  void SetOssiaKind(int32_t kind) { m_ossiaKind = kind >= 0 && kind <= 2 ? kind : 0; }
  bool IsOssia() const { return m_ossiaKind != 0; }
  int32_t CountOssiaAbove() const;
  int32_t CountOssiaBelow() const;
  CStaff* GetOssiaAbove(int32_t i) const;
  CStaff* GetOssiaBelow(int32_t i) const;
  // SystemGridEdits.cpp. The i-th ossia staff above (below); when i equals their count a new
  // one is added as the nearest above (the farthest below), with measures in every column
  // spaced as the model staff's first measure. Null for an ossia staff or i past the count.
  static constexpr int32_t kOssiaAbove = 1;
  static constexpr int32_t kOssiaBelow = 2;
  CStaff* GetOrAddOssiaAbove(CUndoTransaction* transaction, int32_t i, const CStaff* model);
  CStaff* GetOrAddOssiaBelow(CUndoTransaction* transaction, int32_t i, const CStaff* model);

  // ---- Clef, key and dynamics chains -------------------------------------------------------
  bool IsPercussionStaff() const;
  bool IsTablatureStaff() const;
  bool GetChainUpdates() const { return m_chainUpdates; }
  void ClearClefLinks();
  void PropagateClefs();
  void UpdateClefChain();
  // ---- Clefs, keys and staff kinds (StaffKinds.cpp) ---------------------------------------
  static constexpr uint32_t kStepInsertClef = 44070;
  // Every clef of every bar, and every key signature, deleted.
  void DeleteClefsUndoable(CUndoTransaction* transaction);
  void DeleteKeySignaturesUndoable(CUndoTransaction* transaction);
  // A key signature equal to the one in force before it goes.
  void RemoveDuplicateKeySignatures(CUndoTransaction* transaction);
  // In one step "Insert clef": five lines at the spacing that keeps the staff's height and an
  // opening clef (bass after a tablature of fewer than six strings, else treble); tablature
  // notes become noteheads of the keys they sounded.
  void ConvertToNormalStaffUndoable(CUndoTransaction* transaction);
  // A percussion clef alone (clefs and key signatures deleted); nothing on a percussion staff.
  void ConvertToPercussionUndoable(CUndoTransaction* transaction);
  // One line per string at the spacing that keeps the staff's height, a tablature clef, no
  // key signature, the names left to the instrument, template 9 (six strings) or 13.
  // Fewer than two strings are refused (false) before anything is recorded.
  // With a tuning (MIDI keys, top string first) the clef carries those open strings. The
  // notes of the first two voices become fret numbers sounding their keys (at most one per
  // string); the other voices go. With `reconvert` a tablature staff goes through a normal
  // staff first, so that its notes take strings and frets afresh.
  bool ConvertToTablatureUndoable(CUndoTransaction* transaction, int32_t strings, bool reconvert,
                                  const std::vector<int32_t>* tuning = nullptr);
  void EnableClefChain();
  void DisableClefChain() { m_chainUpdates = false; }
  void RemoveRedundantClefs(CUndoTransaction* transaction);
  void ClearDynamicsLinks();
  void PropagateDynamics();
  void RebuildDynamicsChain();
  void RebuildKeySignatureChain();
  // The key signatures linked again in staff order, each to the one before and after it (one
  // put into a bar that had none knows no neighbours yet, and whether a signature shows
  // depends on the one before it); the bars that change hands take their key context again.
  void RelinkKeySignatures();
  void ApplyKeyContext();
  // While held, FinishLoad links the key signatures but leaves the clef and key context to
  // ApplyLoadedContext (a file load applies it once, after every object is finished).
  void HoldLoadContext(bool hold) { m_loadContextHeld = hold; }
  // Links the key signatures and applies the clef and key context to every measure.
  void ApplyLoadedContext();

  // ---- Record ------------------------------------------------------------------------------
  void WriteRecord(RuzStreamWriter& writer, bool selectionOnly);
  void ResetLinkTable();
  void SetPartLinkId(uint32_t id);
  void AddMeasureLinkId(uint32_t id);
  void AddPendingLinkId(uint32_t id);

 private:
  // Every note stores the key it sounds under the clefs in force (before they change).
  void StoreSoundingKeys();
  // Every vertical event's stems become tablature stems, or the reverse.
  void ConvertEventsUndoable(CUndoTransaction* transaction, bool toTablature);
  void EnsureLinkTable();
  std::string EntryName(bool shortName) const;
  // The instrument table the staff reads: the services' one, else its score's (null outside
  // a score).
  const IStaffInstrumentTable* InstrumentTable() const;

  // `moved`: the bars that the walk handed to the signature before them.
  void LinkKeySignatures(std::vector<CMeasure*>* moved = nullptr);

  bool m_chainUpdates = true;
  bool m_loadContextHeld = false;
  // Link resolution of a read record: when the measure ids it lists are all different, a
  // measure resolved in list order is looked for at the column after the last one found.
  bool m_measureIdsDistinct = false;
  uint32_t m_measureResolveCursor = 0;
  CSystemManager* m_manager = nullptr;
  int32_t m_row = 0;
  std::vector<CMeasure*> m_measures;
  std::vector<CScoreObject*> m_marks;
  int32_t m_ossiaKind = 0;
  int32_t m_instrument = 0;
  std::string m_name;
  std::string m_abbreviation;
  uint32_t m_bracketing = kDefaultBracketing;
  std::array<CMidiInstrument*, kVoices> m_voiceInstruments{};
  std::array<bool, kVoices> m_ownsInstrument{};
  CStaffVoiceMap m_voiceMap;
};
