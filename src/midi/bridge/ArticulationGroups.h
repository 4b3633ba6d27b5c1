#pragma once
// The note groups that perform the articulations of one stem: accents ("sf", "sfz",
// marcato, accent) raise the velocity of the stem's notes, staccato shortens and tenuto
// lengthens them. The stem owns its groups and hands itself to them (SetScoreChunk).
#include <cstdint>
#include <functional>
#include <vector>

#include "midi/bridge/NoteGroup.h"
#include "score/model/ScoreModelSeams.h"

class CDurationChunk;
class CMidiControlEvent;
class CMidiTempo;
class CMidiTrack;
class CStemChunk;

// Group kinds of the articulations.
enum : int32_t {
  kGroupSf = 4,
  kGroupSfz = 5,
  kGroupMarcato = 6,
  kGroupAccent = 7,
  kGroupStaccato = 8,
  kGroupTenuto = 9,
  kGroupArpeggio = 11,
  kGroupMordentUpper = 14,
  kGroupMordentLower = 15,
  kGroupTremolo = 16,
  kGroupTurn = 18,
};

class CNoteChunk;
// The key a pitch word and an accidental code sound in the note's context: the word's staff
// step under the clef in force (with the note's octave shift), altered by the code: 0 as the
// key signature and the bar's earlier accidentals give it, 32 flat, 48 double flat, 128
// sharp, 192 double sharp, any other natural. 0 on a staff without a pitched clef; clamped
// to 0..127.
int32_t GetKeyForPitchWord(const CNoteChunk& note, uint32_t word, int32_t code);

// Base of the groups tied to one stem: the members are the MIDI notes of the stem's notes,
// in the order added, and the group is registered with the stem's MIDI measure.
class CMidiArticulationGroup : public CMidiNoteGroup, public IChunkNoteGroup {
 public:
  explicit CMidiArticulationGroup(int32_t kind) : CMidiNoteGroup(kind) {}
  ~CMidiArticulationGroup() override;

  CDurationChunk* GetScoreChunk() const { return m_chunk; }

  // IChunkNoteGroup
  void UpdateMeasures() override { QueueMemberMeasures(); }
  void SetScoreChunk(CDurationChunk* chunk) override;
  int32_t GetOrderingNumber() const override { return GetKind(); }
  int32_t GetStartTime() const override;
  void Rebuild() override;

  // CMidiNoteGroup
  void AddNote(CMidiNote* note) override;
  void RemoveNote(CMidiNote* note) override;
  void CollectMeasures(std::vector<CMidiMeasure*>& measures) const override;

 protected:
  // The stem's MIDI notes that lie in the measure and on which this group acts.
  std::vector<CMidiNote*> NotesToApply(CMidiMeasure* measure) const;
  CStemChunk* GetStem() const;

 private:
  CDurationChunk* m_chunk = nullptr;
};

// Kinds 4 ("sf") and 5 ("sfz") raise the velocity by 30 %, kinds 6 (marcato) and 7 (accent)
// by the stem's accent percent unless the stem says not to.
class CMidiAccent : public CMidiArticulationGroup {
 public:
  explicit CMidiAccent(int32_t kind) : CMidiArticulationGroup(kind) {}
  // Also the bars the stem's notes are tied on into.
  void CollectMeasures(std::vector<CMidiMeasure*>& measures) const override;
  void Apply(CMidiMeasure* measure) override;
};

// Staccato (kind 8) shortens a note to the stem's staccato percent, tenuto (kind 9)
// lengthens it by the tenuto percent; a note lengthened across the bar line goes on in tied
// pieces the group owns.
class CMidiStaccatoTenuto : public CMidiArticulationGroup {
 public:
  explicit CMidiStaccatoTenuto(bool staccato)
      : CMidiArticulationGroup(staccato ? kGroupStaccato : kGroupTenuto), m_staccato(staccato) {}
  void RemoveNote(CMidiNote* note) override;
  void Apply(CMidiMeasure* measure) override;

 private:
  bool m_staccato;
};

// The ornaments of a stem's last note (mordents, one-note tremolo, turn): the pieces they add
// are generated notes, dropped when the group is handed another stem.
class CMidiArticulationNoteAddingGroup : public CMidiArticulationGroup {
 public:
  explicit CMidiArticulationNoteAddingGroup(int32_t kind) : CMidiArticulationGroup(kind) {}
  void SetScoreChunk(CDurationChunk* chunk) override;

 protected:
  // The MIDI note of the stem's last note when it lies in the measure and this group acts
  // on it; null otherwise.
  CMidiNote* LastNoteToApply(CMidiMeasure* measure) const;
  // Plays the stem's last note as an ornament: the note keeps the first of `parts` equal
  // pieces, `pieces` gives what follows from the stem, the note, its start and the piece's
  // length. A tie from the note goes on from the ornament's last piece.
  using OrnamentPieces =
      std::function<std::vector<OrnamentPiece>(const CStemChunk&, const CMidiNote&, int64_t, int32_t)>;
  void ApplyOrnament(CMidiMeasure* measure, int32_t parts, const OrnamentPieces& pieces);
};

// Kind 16: a one-note tremolo plays the stem's last note as repeated notes, division / 2^strokes
// apart (strokes taken as 1..8) and two thirds of that long; the repetitions are the group's
// generated notes.
class CMidiTremolo : public CMidiArticulationNoteAddingGroup {
 public:
  CMidiTremolo() : CMidiArticulationNoteAddingGroup(kGroupTremolo) {}
  void Apply(CMidiMeasure* measure) override;
};

// Kinds 14 (to the upper neighbour) and 15 (to the lower): the note is played an eighth of its
// length, then the neighbour for an eighth, then the note again for the rest; the neighbour
// takes the stem's upper or lower accidental code.
class CMidiMordent : public CMidiArticulationNoteAddingGroup {
 public:
  explicit CMidiMordent(bool lower)
      : CMidiArticulationNoteAddingGroup(lower ? kGroupMordentLower : kGroupMordentUpper), m_lower(lower) {}
  bool IsLower() const { return m_lower; }
  void Apply(CMidiMeasure* measure) override;

 private:
  bool m_lower;
};

// Kind 18: the note, the lower neighbour, the note, the upper neighbour and the note, each a
// fifth of its length (the remainder is not played).
class CMidiTurn : public CMidiArticulationNoteAddingGroup {
 public:
  CMidiTurn() : CMidiArticulationNoteAddingGroup(kGroupTurn) {}
  void Apply(CMidiMeasure* measure) override;
};

class CArpeggioChunk;

// Kind 11: the notes of an arpeggio (and of the arpeggios linked to it on other staves) that
// start together are spread over a share of their common length, lowest first (highest first
// with direction 1); each keeps its end. The first arpeggio of a chain performs the whole.
class CMidiArpeggio : public CMidiNoteGroup {
 public:
  CMidiArpeggio() : CMidiNoteGroup(kGroupArpeggio) {}
  ~CMidiArpeggio() override;
  void SetArpeggio(const CArpeggioChunk* arpeggio) { m_arpeggio = arpeggio; }
  const CArpeggioChunk* GetArpeggio() const { return m_arpeggio; }

  // The members of every arpeggio group of the chain, from its top, in chain order.
  void CollectChainNotes(std::vector<CMidiNote*>& notes) const;

  void CollectMeasures(std::vector<CMidiMeasure*>& measures) const override;
  void Apply(CMidiMeasure* measure) override;
  void QueueMemberMeasures() override;
  void QueueMeasureUpdate(CMidiMeasure*) override { QueueMemberMeasures(); }

 private:
  const CArpeggioChunk* m_arpeggio = nullptr;
};

// Kind 0: while the user asks for it (setting 1825) the mean velocity of the stem's notes is
// written as a modulation-wheel controller event at the stem's start.
class CMidiVelocityAsMod : public CMidiNoteGroup, public IChunkNoteGroup {
 public:
  CMidiVelocityAsMod() : CMidiNoteGroup(0) {}
  ~CMidiVelocityAsMod() override;

  CMidiControlEvent* GetControlEvent() const { return m_control; }

  // IChunkNoteGroup
  void UpdateMeasures() override { QueueMemberMeasures(); }
  void SetScoreChunk(CDurationChunk* chunk) override;
  int32_t GetOrderingNumber() const override { return GetKind(); }
  int32_t GetStartTime() const override { return CMidiNoteGroup::GetStartTime(); }
  void Rebuild() override;

  // CMidiNoteGroup
  void OnEventDeleted(CMidiTrackEvent* event) override;
  void Apply(CMidiMeasure* measure) override;

 private:
  void DeleteControlEvent();
  void RefillNotesFromChunk();

  CDurationChunk* m_chunk = nullptr;
  CMidiControlEvent* m_control = nullptr;
  bool m_deletingControl = false;
};

// The slowest tempo a fermata writes: 15,000,000 microseconds a quarter still fit three bytes.
inline constexpr int32_t kMinFermataBpm = 4;

// Kind 2: a fermata slows the tempo to its percent for the length of its stem or rest and
// restores it at the end, through two tempo events of its own in the conductor track. Notes
// that other voices or staves start while it is held keep the tempo: the slowing begins at
// the last of them (a chord held over a run slows once the run is played).
class CMidiFermata : public CMidiNoteGroup, public IChunkNoteGroup {
 public:
  CMidiFermata() : CMidiNoteGroup(2) {}
  ~CMidiFermata() override;

  CMidiTempo* GetStartTempo() const { return m_start; }
  CMidiTempo* GetEndTempo() const { return m_end; }
  // The reduced tempo in beats per minute, or -1 when the fermata does not act.
  int32_t GetReducedBpm() const;

  // IChunkNoteGroup
  void UpdateMeasures() override { QueueMemberMeasures(); }
  void SetScoreChunk(CDurationChunk* chunk) override;
  int32_t GetOrderingNumber() const override { return GetKind(); }
  int32_t GetStartTime() const override;
  void Rebuild() override;

  // CMidiNoteGroup
  void CollectMeasures(std::vector<CMidiMeasure*>& measures) const override;
  void OnEventDeleted(CMidiTrackEvent* event) override;
  void Apply(CMidiMeasure* measure) override;
  void QueueMemberMeasures() override;
  void QueueMeasureUpdate(CMidiMeasure*) override { QueueMemberMeasures(); }

 private:
  void DeleteTempoEvents();
  void RefillNotesFromChunk();
  // Start offset and length in ticks of its bar of the part of the chunk's time that the
  // fermata slows: from the chunk's start, or from the last note another voice or staff of
  // the bar starts under it, to the chunk's end. False without a MIDI measure.
  bool GetSpan(int32_t& offset, int32_t& length) const;
  // The tempo event carrying this fermata's tempo at the tick (one of its own, or one of
  // another group standing there).
  CMidiTempo* PlaceTempoEvent(CMidiTrack* track, int32_t tick, CMidiTempo*& slot, bool atEnd);

  CDurationChunk* m_chunk = nullptr;
  CMidiTempo* m_start = nullptr;
  CMidiTempo* m_end = nullptr;
  bool m_deletingTempo = false;
};

// The group performing a stem articulation of the score's kinds (1 accent, 2 marcato,
// 3 "sf", 4 "sfz", 5 staccato, 6 tenuto, 7 upper mordent, 8 lower mordent, 9 tremolo,
// 10 turn); null for unknown kinds.
CMidiArticulationGroup* CreateStemArticulationGroup(int32_t scoreKind);
