#pragma once
// Rhythm for recognised tablature, which carries strings and frets but no note values:
// CTabDurationEstimator gives one tablature measure durations from the spacing of its
// events against the bar length the other staves show; CStaffRhythmCopier then copies the
// notation staff's own rhythm (voices, values, dots, beams, tuplets) onto a tablature staff
// that carries the same music. Both change the score directly, without undo records: they
// run while a freshly recognised part is being finished.
#include <cstdint>
#include <map>
#include <vector>

class CMeasure;
class CStaff;
class CSystem;
class CDurationChunk;
class CNoteBaseChunk;
class IDurationBeam;
class IDurationTuplet;

class CTabDurationEstimator {
 public:
  struct Tally {
    uint32_t duration;
    int32_t count;
  };
  struct Candidate {
    int32_t code, dots, duration;
    double share;
  };
  struct Event {
    double start, end;
    CDurationChunk* chunk;
  };
  struct Assignment {
    CDurationChunk* chunk;
    int32_t code, dots;
  };

  void Run(CMeasure& measure);

  // The steps, in the order Run takes them (tests look at each).
  void FindReferenceDuration(const CSystem& column);
  void CountDuration(uint32_t duration);
  void BuildCandidates();
  void CollectEvents(const CMeasure& measure);
  void AssignDurations();
  void ApplyDurations();

  uint32_t GetReferenceDuration() const { return m_reference; }
  const std::vector<Tally>& GetTally() const { return m_tally; }
  const std::vector<Event>& GetEvents() const { return m_events; }
  const std::vector<Assignment>& GetAssignments() const { return m_assignments; }

 private:
  uint32_t m_reference = 0;
  std::vector<Tally> m_tally;
  std::vector<Candidate> m_candidates;
  std::vector<Event> m_events;
  std::vector<Assignment> m_assignments;
};

// The notes of one vertical event grouped by MIDI key.
struct CNoteChord {
  struct Group {
    std::vector<CNoteBaseChunk*> notes;
    int32_t pitch;
  };
  CNoteChord* partner = nullptr;
  std::vector<Group> groups;

  void AddNote(CNoteBaseChunk* note);
  // Groups by pitch; each group's notes by shorter value first, then fewer dots.
  void Sort();
};

// What the copier needs of the spanning marks (beams and tuplets), which sit above the
// score tree; installed by them. Without it the copier copies voices, values and dots only.
class ITabRhythmMarks {
 public:
  virtual ~ITabRhythmMarks() = default;
  virtual IDurationBeam* CreateBeam(CStaff& staff) = 0;
  virtual void JoinBeam(IDurationBeam& beam, CDurationChunk& chunk) = 0;
  // A tuplet on the measure from `from` to `to` with the model's kind, value, text and voice.
  virtual IDurationTuplet* CreateTuplet(CMeasure& measure, int32_t from, int32_t to, const IDurationTuplet& model) = 0;
  // In the measure, the tuplet's start moves back to `from` when it stands after it, its end
  // on to `to` when it stands before it.
  virtual void StretchTuplet(IDurationTuplet& tuplet, CMeasure& measure, int32_t from, int32_t to) = 0;
};
ITabRhythmMarks* GetTabRhythmMarks();
void SetTabRhythmMarks(ITabRhythmMarks* marks);

class CStaffRhythmCopier {
 public:
  using ChordList = std::vector<CNoteChord>;

  void Run(CStaff& tablature, CStaff& notation);

  bool StavesMatch(CStaff& tablature, CStaff& notation);
  static bool MeasuresMatch(ChordList& tablature, ChordList& notation);
  static bool ChordsMatch(CNoteChord& tablature, CNoteChord& notation);
  void CopyMeasure(ChordList& tablature, ChordList& notation);

  // One chord per vertical event of the measure, in chunk order, grace events included.
  static ChordList BuildChordList(const CMeasure& measure);

 private:
  std::vector<ChordList> m_notationChords;
  std::vector<ChordList> m_tablatureChords;
  std::map<uint32_t, IDurationBeam*> m_beams;
  std::map<uint32_t, IDurationTuplet*> m_tuplets;
};
