#pragma once
// Base of the note groups: the performing side of a mark that acts on MIDI notes (accents,
// staccato, slurs, trills ...). A group knows its member notes, the measures it is
// registered with, and the notes it generated, which it keeps apart from the score's.
#include <cstdint>
#include <list>
#include <vector>

#include "midi/events/EventSeams.h"
#include "midi/model/ModelSeams.h"

class CMidiNote;
class CMidiMeasure;
class CMidiTrack;

class CMidiNoteGroup : public IMidiMeasureGroup, public IMidiEventGroup {
 public:
  using NoteList = std::list<CMidiNote*>;

  explicit CMidiNoteGroup(int32_t kind) : m_kind(kind) {}
  ~CMidiNoteGroup() override;
  CMidiNoteGroup(const CMidiNoteGroup&) = delete;
  CMidiNoteGroup& operator=(const CMidiNoteGroup&) = delete;

  int32_t GetKind() const override { return m_kind; }
  int32_t GetStartTime() const override;

  // Membership, changed together with the note's own group list. AddMember is false when
  // the note was already a member or has no measure.
  bool AddMember(CMidiNote* note);
  bool RemoveMember(CMidiNote* note);
  void RemoveAllNotes();
  const NoteList& GetMembers() const { return m_members; }
  bool HasMemberInMeasure(const CMidiMeasure* measure) const;

  // Registration with measures (kept ordered by system, then track number, higher first).
  bool AddMeasure(CMidiMeasure* measure) override;
  bool RemoveMeasure(CMidiMeasure* measure) override;
  void UnlinkAllMeasures();
  void RefreshMeasureLinks();
  const std::vector<CMidiMeasure*>& GetMeasures() const { return m_measures; }
  virtual void CollectMeasures(std::vector<CMidiMeasure*>& measures) const;

  // IMidiEventGroup
  void OnEventDeleted(CMidiTrackEvent* event) override;
  void AddNote(CMidiNote* note) override;
  void RemoveNote(CMidiNote* note) override;
  void Rebuild() override;
  void QueueMemberMeasures() override;

  void QueueMeasureUpdate(CMidiMeasure* measure) override;
  void Apply(CMidiMeasure* measure) override {}

  // Generated notes.
  const NoteList& GetGeneratedNotes() const { return m_generated; }
  void ClearGeneratedNotes(bool withTies);
  void DeleteGeneratedNotesInMeasure(CMidiMeasure* measure, bool withTies);
  void DeleteGeneratedNotesOutside(const std::vector<CMidiMeasure*>& measures, bool withTies);
  void DeleteGeneratedNoteRange(NoteList::iterator first, NoteList::iterator last, bool withTies);
  NoteList::iterator FindFirstGeneratedInMeasure(const CMidiMeasure* measure);
  NoteList::iterator FindEndOfGeneratedRun(const CMidiMeasure* measure);
  void DropNotesOutsideMeasures(bool withTies);

 protected:
  // The whole generated list as one run (groups that reuse all their notes in one pass).
  NoteList::iterator GetGeneratedNotesBegin() { return m_generated.begin(); }
  NoteList::iterator GetGeneratedNotesEnd() { return m_generated.end(); }
  // Members as the derived groups keep them (articulation groups: in the order added).
  NoteList& MemberList() { return m_members; }
  // A note this group now generates (a tied piece it made): listed once, its group set.
  void AdoptGeneratedNote(CMidiNote* note);
  // Gives a member the length `ticks` (at most INT32_MAX) through its track, keeping the
  // length it is played with; the tied pieces the new length makes become generated notes.
  void SetMemberLength(CMidiTrack* track, CMidiNote* note, int64_t ticks);
  // The generated notes in track order.
  void SortGeneratedNotes();
  // Reuse during Apply: the note at the cursor takes the source's values (the cursor
  // advances), or a new copy is inserted before the run end. The group generates it.
  CMidiNote* PlaceGeneratedNote(NoteList::iterator& cursor, NoteList::iterator runEnd, const CMidiNote& source,
                                CMidiMeasure* measure);
  // One generated note of an ornament: absolute start, length, key.
  struct OrnamentPiece {
    int64_t start;
    int32_t length;
    int32_t pitch;
  };
  // The note is cut to `length` (its played length kept) and the pieces, copies of it, follow
  // it in the ornament chain. Answers the chain's last note (the note itself without pieces).
  CMidiNote* PlayOrnament(NoteList::iterator& cursor, NoteList::iterator runEnd, CMidiNote* note,
                          CMidiMeasure* measure, int32_t length, const std::vector<OrnamentPiece>& pieces);

 private:
  void DeleteGeneratedNote(CMidiNote* note, bool withTies);
  void SortMembers();

  int32_t m_kind;
  NoteList m_members;
  std::vector<CMidiMeasure*> m_measures;
  NoteList m_generated;
  bool m_deleting = false;
};

// Precedence of ornaments on one note: groups outside kinds 12..19 always act; of those,
// only the one listed first on the note acts (a glissando gives way only to kinds 20 and up).
bool IsNoteGroupEffective(const std::vector<IMidiEventGroup*>& noteGroups, const IMidiEventGroup* group);
