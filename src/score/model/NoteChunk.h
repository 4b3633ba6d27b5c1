#pragma once
// Note heads on stems. CNoteBaseChunk holds what staff notes and tablature notes share
// (velocity, MIDI key, the page rectangle it was recognised from, its stem); CNoteChunk
// ("note") is the note of staff notation: a pitch word, an accidental, a head kind and its
// ties, and the sounding key it derives from clef, key, accidentals, ottavas and ties.
//
// Pitch word: staff selector in the bits 0x2F0000 (0x80000 own staff, 0x200000 the staff
// above, 0x10000 the staff below), staff position in the rest (0x8000 the bottom line).
#include <cstdint>
#include <vector>

#include "midi/events/EventSeams.h"
#include "score/model/AccidentalMap.h"
#include "score/model/Chunk.h"
#include "score/model/DeferredLayout.h"

class CStemChunk;
class CDurationChunk;
class CVerticalEventChunk;
class CClefChunk;
class CNoteChunk;
class IChunkMeasure;

// A tie or glissando between two notes (CTieChunkData, CGlissChunkData of the spanning
// marks). The notes keep the links the mark sets through CNoteChunk::SetTie/SetGlissando.
class INoteLink {
 public:
  virtual ~INoteLink() = default;
  virtual CNoteChunk* GetStartNote() const = 0;
  virtual CNoteChunk* GetEndNote() const = 0;
  // The note is going: the mark forgets it.
  virtual void RemoveNote(CNoteChunk* note) = 0;
  virtual bool DeleteUndoable(CUndoTransaction* transaction) = 0;
  // The note takes the free end (the start when there is none, else the end); recorded when
  // the transaction keeps history. False when the link cannot take it.
  virtual bool JoinNoteUndoable(CUndoTransaction* transaction, CNoteChunk& note) { return false; }
  // The id of the start (end) note as the mark's record named it while a file is linked; 0
  // when it named none or the mark keeps no such id.
  virtual uint32_t GetNoteLinkId(bool start) const { return 0; }
};

class CNoteBaseChunk : public CChunk {
 public:
  static constexpr int32_t kDefaultVelocity = 85;
  // kDrumKey: the drum key a staff note keeps (see CNoteChunk::GetKeptDrumKey).
  enum Property : int32_t {
    kAccidental = 0,
    kPitchFollowTies = 1,
    kPitchAlone = 2,
    kVelocity = 3,
    kHeadKind = 4,
    kDrumKey = 5
  };

  CNoteBaseChunk(uint32_t tag, uint32_t id) : CChunk(tag, id) {}

  virtual CDurationChunk* GetStemChunk() const = 0;
  virtual void SetStemRaw(CDurationChunk* stem) = 0;
  virtual int32_t GetProperty(int32_t index) const;
  virtual void SetProperty(int32_t index, int32_t value);
  // With own false the key of the first note of the tie chain.
  virtual int32_t GetMidiKey(bool own) const = 0;
  virtual CNoteBaseChunk* GetTiedNextNote() const { return nullptr; }
  virtual CNoteBaseChunk* GetTiedPrevNote() const { return nullptr; }
  virtual void UpdateMidiKey(int32_t key, CUndoTransaction* transaction) {}
  virtual bool IsGraceNote() const { return false; }

  // The stem's RemoveNote, then the note deletes itself.
  void DeleteFromStem();
  // Sounds the MIDI partner's key at once (through the installed previewer; nothing without
  // a partner or a previewer).
  void PreviewPitch() const;
  void SetParamUndoable(CUndoTransaction* transaction, int32_t index, int32_t value);
  int32_t GetVelocity() const { return m_velocity; }
  // Stores the velocity; the MIDI partner, when there is one, takes the effective velocity.
  void SetVelocityRaw(int32_t velocity);
  // The MIDI notes of the note's event built again from the score (when the note has a MIDI
  // partner): after a change of what the note sounds.
  void RebuildEventMidi();
  // The velocity scaled by the governing dynamics mark (the stored one without such a mark).
  int32_t GetEffectiveVelocity() const;
  void SetEffectiveVelocityUndoable(CUndoTransaction* transaction, int32_t velocity);
  int32_t GetStoredMidiKey() const { return m_midiKey; }
  void SetStoredMidiKey(int32_t key) { m_midiKey = key < 0 ? 0 : (key > 127 ? 127 : key); }
  // The stored key follows the pitch; a note that plays and changed its key has its bar
  // built again.
  void RefreshMidiKey();
  int32_t GetTimeOffset() const;
  int32_t GetStemDurationCode() const;
  int32_t GetStemDots() const;
  IChunkMeasure* GetMeasure() const;
  CVerticalEventChunk* GetVerticalEvent() const;

  // Where the note was recognised (page -1: not recognised).
  void SetPageRect(int32_t page, int32_t left, int32_t top, int32_t right, int32_t bottom);
  int32_t GetPage() const { return m_page; }
  int32_t GetPageLeft() const { return m_left; }
  int32_t GetPageTop() const { return m_top; }
  int32_t GetPageRight() const { return m_right; }
  int32_t GetPageBottom() const { return m_bottom; }

 protected:
  void ReadPageRect(RuzStreamReader& reader);
  void WritePageRect(RuzStreamWriter& writer) const;

  int32_t m_velocity = kDefaultVelocity;
  int32_t m_midiKey = 0;
  int32_t m_page = -1;
  int32_t m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
};

class CNoteChunk : public CNoteBaseChunk, public IMidiNoteOwner {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("note");
  static constexpr uint32_t kSelectorMask = 0x2F0000;
  static constexpr uint32_t kOwnStaff = 0x80000;
  static constexpr uint32_t kStaffAbove = 0x200000;
  static constexpr uint32_t kStaffBelow = 0x10000;
  static constexpr uint32_t kDefaultWord = 0x88000;
  static constexpr int32_t kMiddleLine = 32772;
  static constexpr uint16_t kFirstVersionWithMidiKey = 579;
  // Tie chains from damaged files are walked at most this far.
  static constexpr int32_t kMaxTieChain = 4096;

  CNoteChunk(uint32_t id, uint32_t pitchWord = kDefaultWord, int32_t accidental = 0);
  // Leaves its ties and glissandos.
  ~CNoteChunk() override;

  // Staff position of a word (selector bits cleared).
  static int32_t StaffPosition(uint32_t word) { return static_cast<int32_t>(word & 0xFFD0FFFFu); }
  // The selector of a word; anything but above and below counts as the own staff.
  static uint32_t Selector(uint32_t word) {
    const uint32_t s = word & kSelectorMask;
    return s == kStaffAbove || s == kStaffBelow ? s : kOwnStaff;
  }
  // Clamps a word's staff position to 0x7F00..0x80FF, keeping its selector.
  static uint32_t ClampWord(uint32_t word);
  // Alteration of an accidental code: 8 -> 0, 32 -> -1, 48 -> -2, 128 -> +1, 192 -> +2;
  // `none` for any other code.
  static int32_t AlterationOf(int32_t code, int32_t none);
  static bool IsParenthesised(int32_t code) { return (code & 4) != 0; }

  // CScoreObject / CChunk
  bool IsHighlighted() const override;
  void ReadBody(RuzStreamReader& reader) override;
  void ResolveLink(CScoreObject* object) override;
  void ResetLinkIds() override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  bool IsHidden() const override;
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  // One vertical-drag handle (kind 6) at the head.
  void AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) override;
  void DragEdit(CEditHandle& dragState, int32_t x, int32_t y, CUndoTransaction* transaction) override;
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override;
  int32_t GetVoice() const override;
  int32_t GetToolId() const override;
  bool MatchesToolFilter(const CHitRect* rect, uint32_t toolFlags, int32_t toolId, int32_t mode) const override;

  // CNoteBaseChunk
  CDurationChunk* GetStemChunk() const override;
  void SetStemRaw(CDurationChunk* stem) override;
  int32_t GetProperty(int32_t index) const override;
  void SetProperty(int32_t index, int32_t value) override;
  int32_t GetMidiKey(bool own) const override;
  CNoteBaseChunk* GetTiedNextNote() const override;
  CNoteBaseChunk* GetTiedPrevNote() const override;
  bool IsGraceNote() const override;

  // IMidiNoteOwner (GetVoice and IsGraceNote above serve both bases)
  void UpdateMidiNote(int32_t pitch, CUndoTransaction* transaction) override;
  void SetScaledVelocityUndoable(CUndoTransaction* transaction, int32_t velocity) override;

  CStemChunk* GetStem() const { return m_stem; }
  // False when the note already belongs to the stem; otherwise the stem takes it.
  bool SetStem(CStemChunk* stem);

  uint32_t GetPitchWord() const { return m_word; }
  // Stores the word, the stem re-sorts; unless alone every tied note follows.
  void SetPitchWordRaw(uint32_t word, bool alone);
  void SetPitchWordUndoable(CUndoTransaction* transaction, uint32_t word, bool alone);
  int32_t GetAccidental() const { return m_accidental; }
  void SetAccidentalRaw(int32_t code);
  void SetAccidentalUndoable(CUndoTransaction* transaction, int32_t code);
  int32_t GetHeadKind() const { return m_headKind; }
  void SetHeadKindUndoable(CUndoTransaction* transaction, int32_t kind) { SetParamUndoable(transaction, kHeadKind, kind); }
  bool IsHeadOnLeft() const {
    score_model::SettleLayout();
    return m_headLeft;
  }
  void SetHeadOnLeft(bool left) { m_headLeft = left; }
  int32_t GetAccidentalOffset() const {
    score_model::SettleLayout();
    return m_accidentalOffset;
  }
  void SetAccidentalOffset(int32_t offset) { m_accidentalOffset = offset; }
  int32_t GetDiatonicStep() const { return m_step; }
  int32_t GetAlterationInForce() const { return m_alteration; }

  // The key a word and accidental code sound in this note's context.
  int32_t GetMidiKeyAt(uint32_t word, int32_t code) const;
  // The key the note's place gives (own false: the first note of its tie chain's), leaving
  // out a kept drum key; GetMidiKey is this unless the note keeps a drum key.
  int32_t GetPlaceMidiKey(bool own) const;
  // A drum kit can have more keys than a percussion staff has places: a note whose key the
  // staff's map holds nowhere shares another key's place and keeps its own key, which it
  // sounds as long as it stands where it was given it. 0 when the note keeps none (property
  // kDrumKey; setting it records the note's present place).
  int32_t GetKeptDrumKey() const;
  // A note read from a file holds the key it was saved with; it is a kept drum key when the
  // note's place gives another and the map holds that key nowhere. This decides it once, in
  // the note's staff (nothing while the note has no clef in force): later changes of the map
  // do not turn a note that sounded its place's key into one that keeps a key.
  void SettleDrumKey();
  // The drum key this note keeps when a record gave it `key`: the key when the note's place
  // gives another and its staff's map holds that key nowhere, else 0.
  int32_t KeyToKeepFromRecord(int32_t key) const;
  // The clef in force for a staff selector (null: none).
  CClefChunk* GetClefFor(uint32_t selector) const;
  int32_t RefreshDiatonicStep();
  void RefreshAlteration();
  // Both of the above from the clef and the accidental state (77 entries) in force on the
  // note's staff after its event, as the event that holds them hands them over: the same
  // result without looking either up again.
  void RefreshStepAndAlteration(const CClefChunk* clef, const int32_t* stateAfter77);
  // The stem's one walk over its notes (see CStemChunk::ApplyAccidentalsAndRefresh): the
  // step under a clef given as the step of staff position 0, then (with `accidentals`) the
  // note's accidental into the running table, then the alteration read back from it. True
  // when the table changed.
  bool TakeStepAccidentalAndAlteration(int32_t stepOffset, int32_t* table77, bool accidentals) {
    m_step = static_cast<int32_t>(static_cast<uint32_t>(StaffPosition(m_word)) + static_cast<uint32_t>(stepOffset));
    int32_t& entry = table77[AccidentalMapIndex(m_step)];
    bool changed = false;
    if (accidentals && m_accidental != 0 && !IsParenthesised(m_accidental)) {
      const int32_t value = AlterationOf(m_accidental, entry);
      changed = value != entry;
      entry = value;
    }
    SetAlterationFrom(entry);
    return changed;
  }
  // The alteration from the state after the event at the step already taken.
  void RefreshAlterationFrom(const int32_t* stateAfter77) { SetAlterationFrom(stateAfter77[AccidentalMapIndex(m_step)]); }
  // Rewrites position and accidental so the note sounds the key.
  void SetPitchFromMidiKey(int32_t key, CUndoTransaction* transaction);
  // (steps above, steps below, width in quarter head widths) of the accidental glyph.
  void GetAccidentalBox(int32_t* above, int32_t* below, int32_t* width) const;
  bool CanShareHead(const CNoteChunk& other) const;
  int32_t GetHeadOffset() const;

  INoteLink* GetTie(int32_t index) const { return index == 0 ? m_tieIn : (index == 1 ? m_tieOut : nullptr); }
  // Called by the tie and glissando marks; a link that would close a ring is refused.
  bool SetTie(INoteLink* tie, bool incoming);
  void SetGlissando(INoteLink* glissando, bool incoming);
  INoteLink* GetGlissando(int32_t index) const { return index == 0 ? m_glissIn : (index == 1 ? m_glissOut : nullptr); }
  // The id of the glissando arriving at (leaving) the note as the note's record named it
  // while a file is linked; 0 for none.
  uint32_t GetGlissandoLinkId(bool incoming) const;
  // The first note of the tie chain (bounded walk).
  const CNoteChunk* GetChainStart() const;
  CNoteChunk* FindNextSamePitchNote() const;
  CNoteChunk* FindPrevSamePitchNote() const;
  bool CanTieForward() const { return !m_tieOut && FindNextSamePitchNote() != nullptr; }
  // The arc flag a default tie takes: below for notes on or under the middle line.
  bool DefaultTieBelow() const { return StaffPosition(m_word) <= kMiddleLine; }
  // Ties this note to `other` in the step "Insert tie" (the spanning-mark subsystem builds the
  // tie); `below` draws the arc under the notes. Null, and nothing recorded, when either end
  // is already tied or the other object is no note.
  INoteLink* CreateLinkUndoable(CUndoTransaction* transaction, CScoreObject* other, bool hidden, bool below);
  // The same with the arc on the side DefaultTieBelow gives.
  INoteLink* CreateLinkDefault(CUndoTransaction* transaction, CScoreObject* other, bool hidden);
  // A tie to the note FindNextSamePitchNote finds; null when there is none.
  INoteLink* CreateLinkToNextUndoable(CUndoTransaction* transaction, bool hidden, bool below);
  INoteLink* CreateLinkToNextDefault(CUndoTransaction* transaction, bool hidden);
  // The outgoing tie or glissando deletes itself (nothing when there is none).
  void DeleteOutgoingTieUndoable(CUndoTransaction* transaction);
  void DeleteOutgoingGlissandoUndoable(CUndoTransaction* transaction);
  // The note of the next chunk of the own voice at this note's index from the lowest; null
  // when that chunk is no stem or has fewer notes.
  CNoteChunk* FindGlissandoTarget() const;
  bool CanGlissForward() const { return !m_glissOut && FindGlissandoTarget() != nullptr; }
  // A glissando to FindGlissandoTarget in the step "Insert glissando"; null without a target.
  INoteLink* CreateGlissandoUndoable(CUndoTransaction* transaction);

  // Copy into another stem (paste): a selector pointing at a missing staff becomes the own one.
  CNoteChunk* CopyTo(CStemChunk* target, CUndoTransaction* transaction, int32_t options);

 private:
  // The entry of the table at the note's step; an accidental carries through a tie across
  // the bar line.
  void SetAlterationFrom(int32_t entry) {
    m_alteration = entry < -2 ? -2 : (entry > 2 ? 2 : entry);
    if (m_alteration == 0 && !(m_accidental & 8) && m_tieIn) CarryTiedAlteration();
  }
  void CarryTiedAlteration();
  // The kept drum key in place of the place's key when it applies.
  int32_t WithDrumKey(int32_t placeKey) const;
  bool HasPercussionClef() const;

  CStemChunk* m_stem = nullptr;
  uint32_t m_word;
  int32_t m_accidental;
  bool m_headLeft = true;
  // The kept drum key, whether it comes from a file and is not yet settled, and the pitch
  // word it was kept at.
  uint8_t m_drumKey = 0;
  bool m_drumKeyUnsettled = false;
  uint32_t m_drumWord = 0;
  int32_t m_accidentalOffset = 0;
  int32_t m_step = 0;
  int32_t m_alteration = 0;
  int32_t m_headKind = 0;
  INoteLink* m_tieIn = nullptr;
  INoteLink* m_tieOut = nullptr;
  INoteLink* m_glissIn = nullptr;
  INoteLink* m_glissOut = nullptr;
};

// The semitone of a letter (C=0 .. B=6).
int32_t LetterSemitone(int32_t letter);

// The maker of ties between notes (the spanning-mark subsystem installs it; null until then,
// and no tie is made).
using NoteTieMaker = INoteLink* (*)(CUndoTransaction* transaction, CNoteChunk& from, CNoteChunk& to, bool hidden,
                                    bool below);
void SetNoteTieMaker(NoteTieMaker maker);
// What sounds a note's pitch while it is dragged (the player installs it; null: silence).
using PitchPreviewer = void (*)(const CNoteBaseChunk& note);
void SetPitchPreviewer(PitchPreviewer previewer);
// The maker of glissandos between notes, installed the same way.
using NoteGlissandoMaker = INoteLink* (*)(CUndoTransaction* transaction, CNoteChunk& from, CNoteChunk& to);
void SetNoteGlissandoMaker(NoteGlissandoMaker maker);

// Pitch spelling of a key in a key signature (the score-MIDI bridge's SpellPitch): octave,
// letter and accidental code. Installed by the bridge; until then a built-in spelling that
// prefers the key signature's accidentals is used.
using PitchSpeller = void (*)(int32_t key, int32_t keyKind, int32_t keyCount, int32_t* octave, int32_t* letter,
                              int32_t* code);
void SetPitchSpeller(PitchSpeller speller);
void SpellPitchDefault(int32_t key, int32_t keyKind, int32_t keyCount, int32_t* octave, int32_t* letter, int32_t* code);

// Direct paths of the note operations.
CNoteChunk* DoInsertNote(CStemChunk* stem, uint32_t id);
bool DoDeleteNote(CNoteChunk* note);
void DoSetNoteParam(CNoteBaseChunk* note, int32_t index, int32_t value);
bool DoMoveNoteToStem(CNoteChunk* note, CStemChunk* stem);
// A new note on the stem at the pitch word (direct path when no step records).
CNoteChunk* CreateNoteUndoable(CUndoTransaction* transaction, CStemChunk* stem, uint32_t word);
