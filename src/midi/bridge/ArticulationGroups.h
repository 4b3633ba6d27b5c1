#pragma once
// The note groups that perform the articulations of one stem: accents ("sf", "sfz",
// marcato, accent) raise the velocity of the stem's notes, staccato shortens and tenuto
// lengthens them. The stem owns its groups and hands itself to them (SetScoreChunk).
#include <cstdint>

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
  kGroupTremolo = 16,
};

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

// Kind 16: a one-note tremolo plays the stem's last note as repeated notes, division / 2^strokes
// apart and two thirds of that long; the repetitions are the group's generated notes.
class CMidiTremolo : public CMidiArticulationGroup {
 public:
  CMidiTremolo() : CMidiArticulationGroup(kGroupTremolo) {}
  void SetScoreChunk(CDurationChunk* chunk) override;
  void Apply(CMidiMeasure* measure) override;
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

// Kind 2: a fermata slows the tempo to its percent for the length of its stem or rest and
// restores it at the end, through two tempo events of its own in the conductor track.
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
  // Start offset and length of the chunk in ticks of its bar; false without a MIDI measure.
  bool GetSpan(int32_t& offset, int32_t& length) const;
  // The tempo event carrying this fermata's tempo at the tick (one of its own, or one of
  // another group standing there).
  CMidiTempo* PlaceTempoEvent(CMidiTrack* track, int32_t tick, CMidiTempo*& slot, bool atEnd);

  CDurationChunk* m_chunk = nullptr;
  CMidiTempo* m_start = nullptr;
  CMidiTempo* m_end = nullptr;
  bool m_deletingTempo = false;
};

// What a slur's group reads of its slur (filled by CSlurChunkData, the spanning marks, which
// own the group, fill its members with the MIDI notes of the stems they cover and queue its
// measures after every change).
class ISlurPerformance {
 public:
  virtual ~ISlurPerformance() = default;
  // Lengthening of each covered note in percent, and whether it is switched off.
  virtual int32_t GetExtendDurationValue() const = 0;
  virtual bool IsExtendDurationOff() const = 0;
};

// Kind 10: a slur lengthens its notes by its percent, never past the end of its last note;
// a note lengthened across the bar line goes on in tied pieces the group owns.
class CMidiSlur : public CMidiNoteGroup {
 public:
  CMidiSlur() : CMidiNoteGroup(10) {}
  void SetSlur(const ISlurPerformance* slur) { m_slur = slur; }
  void RemoveNote(CMidiNote* note) override;
  void Apply(CMidiMeasure* measure) override;

 private:
  const ISlurPerformance* m_slur = nullptr;
};

// The group performing a stem articulation of the score's kinds (1 accent, 2 marcato,
// 3 "sf", 4 "sfz", 5 staccato, 6 tenuto, 9 tremolo); null for the mordents, the turn and
// unknown kinds.
CMidiArticulationGroup* CreateStemArticulationGroup(int32_t scoreKind);
