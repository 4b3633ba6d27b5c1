#pragma once
// The note groups that perform spanning marks: a tempo change (accelerando, ritardando) writes
// tempo events, a dynamics range sets velocities, a slur lengthens its notes, a glissando
// runs the semitones between two notes, a trill alternates a note with its upper neighbour
// and a two-note tremolo alternates two notes. The mark owns its group, fills its members
// with the MIDI notes it covers and queues its measures after every change.
#include <cstdint>
#include <list>
#include <vector>

#include "midi/bridge/NoteGroup.h"
#include "score/model/ScoreModelSeams.h"

class CDynamicsChunkData;
class CLongChunkData;
class CLongTremoloChunkData;
class CMidiTrackEvent;
class CNoteChunk;
class CSlurChunkData;
class CTempoChunkData;
class CTrillChunkData;
class INoteLink;

enum : int32_t {
  kGroupAccelerando = 1,
  kGroupCrescendo = 3,
  kGroupSlur = 10,
  kGroupGlissando = 12,
  kGroupTrill = 13,
  kGroupAltTremolo = 17,
};

// ---- Groups that generate events --------------------------------------------------------------

// Kind 1: between the start of the tempo change's first covered event and the end of its last
// one (its longest voice) the tempo moves in ten steps from the begin percent to the end
// percent of the tempo in force, through tempo events of its own in the
// conductor track, and is back at that tempo at the end. Registered with the conductor
// measures of its systems too.
class CMidiAccelerando : public CMidiNoteGroup {
 public:
  using EventList = std::list<CMidiTrackEvent*>;

  CMidiAccelerando() : CMidiNoteGroup(kGroupAccelerando) {}
  ~CMidiAccelerando() override;
  void SetTempoChange(const CTempoChunkData* change) { m_change = change; }
  const EventList& GetGeneratedEvents() const { return m_events; }
  // Ticks of the start of the change's first covered event and of the end of its last one
  // (its longest voice); 0 without a change, covered events or MIDI systems.
  int32_t GetCoveredStartTick() const;
  int32_t GetCoveredEndTick() const;

  void CollectMeasures(std::vector<CMidiMeasure*>& measures) const override;
  void OnEventDeleted(CMidiTrackEvent* event) override;
  void Apply(CMidiMeasure* measure) override;

  void ClearGeneratedEvents();

 private:
  void DeleteEventRange(EventList::iterator first, EventList::iterator last);
  void DropEventsOutsideMeasures();

  const CTempoChunkData* m_change = nullptr;
  EventList m_events;
  bool m_deletingEvents = false;
};

// ---- Groups that change or generate notes -----------------------------------------------------

// Kind 3: the velocities of the members move linearly, by their times, from the dynamics
// range's begin velocity to its end velocity.
class CMidiCrescendo : public CMidiNoteGroup {
 public:
  CMidiCrescendo() : CMidiNoteGroup(kGroupCrescendo) {}
  void SetDynamics(const CDynamicsChunkData* dynamics) { m_dynamics = dynamics; }
  void Apply(CMidiMeasure* measure) override;

 private:
  const CDynamicsChunkData* m_dynamics = nullptr;
};

// Kind 10: a slur lengthens its notes by its percent, never past the end of its last note;
// a note lengthened across the bar line goes on in tied pieces the group owns. Its members
// are the MIDI notes of the stems the slur covers.
class CMidiSlur : public CMidiNoteGroup, public IChunkNoteGroup {
 public:
  explicit CMidiSlur(const CSlurChunkData* slur = nullptr) : CMidiNoteGroup(kGroupSlur), m_slur(slur) {}
  void SetSlur(const CSlurChunkData* slur) { m_slur = slur; }

  // IChunkNoteGroup: Rebuild takes the covered stems' notes again.
  void UpdateMeasures() override { QueueMemberMeasures(); }
  void Rebuild() override;
  void SetScoreChunk(CDurationChunk*) override {}
  int32_t GetOrderingNumber() const override { return GetKind(); }
  int32_t GetStartTime() const override { return CMidiNoteGroup::GetStartTime(); }

  void RemoveNote(CMidiNote* note) override;
  void Apply(CMidiMeasure* measure) override;

 private:
  const CSlurChunkData* m_slur = nullptr;
};

// Kind 12: the start note sounds for one step, then every semitone strictly between it and
// the end note, the velocity moving toward the end note's; the end note keeps its start.
class CMidiGlissando : public CMidiNoteGroup {
 public:
  CMidiGlissando() : CMidiNoteGroup(kGroupGlissando) {}
  // The glissando's two notes (CGlissChunkData).
  void SetGlissando(const INoteLink* glissando) { m_glissando = glissando; }

  void RemoveNote(CMidiNote* note) override;
  void Apply(CMidiMeasure* measure) override;
  void QueueMeasureUpdate(CMidiMeasure*) override { QueueMemberMeasures(); }
  int32_t GetStartTime() const override;

 private:
  const INoteLink* m_glissando = nullptr;
};

// Kind 13: each member is split into an even number of equal pieces, about the trill value
// per quarter, alternating the note and its upper neighbour (the trill's accidental applied);
// the last piece takes the rest.
class CMidiTrill : public CMidiNoteGroup {
 public:
  CMidiTrill() : CMidiNoteGroup(kGroupTrill) {}
  void SetTrill(const CTrillChunkData* trill) { m_trill = trill; }
  void Apply(CMidiMeasure* measure) override;

 private:
  const CTrillChunkData* m_trill = nullptr;
};

// Kind 17: two adjacent notes played as alternating repetitions, division / 2^strokes apart
// and two thirds of that long (strokes from the tremolo), ending with the second note itself.
class CMidiAltTremolo : public CMidiNoteGroup {
 public:
  CMidiAltTremolo() : CMidiNoteGroup(kGroupAltTremolo) {}
  void SetTremolo(const CLongTremoloChunkData* tremolo) { m_tremolo = tremolo; }

  void RemoveNote(CMidiNote* note) override;
  void Apply(CMidiMeasure* measure) override;
  void QueueMeasureUpdate(CMidiMeasure*) override { QueueMemberMeasures(); }

 private:
  const CLongTremoloChunkData* m_tremolo = nullptr;
};

// The performing group of a spanning mark, made when the mark has none (slurs, dynamics
// ranges, tempo changes, trills), then brought up to date with what the mark covers. Other
// marks: nothing.
void CreateSpanningNoteGroup(CLongChunkData* data);
