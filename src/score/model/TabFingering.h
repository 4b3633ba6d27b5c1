#pragma once
// String and fret choice for the tablature notes of one vertical event: every assignment of
// the notes to distinct strings that keeps their pitch order is scored, and the cheapest is
// applied, so that chords stay playable, low on the neck and near the hand position of the
// previous event. Lives for one run.
#include <cstddef>
#include <cstdint>
#include <vector>

class CUndoTransaction;
class CVerticalEventChunk;
class CTabulatureNoteChunk;
class IChunkMeasure;

class CTabFingering {
 public:
  struct Candidate {
    std::vector<CTabulatureNoteChunk*> notes;  // per string, null where unused
    std::vector<int32_t> frets;                // per string, -1 where unused
    int32_t cost = 0;
  };

  // referenceFret -1: taken from the previous event of the staff.
  void Run(CUndoTransaction* transaction, CVerticalEventChunk& event, int32_t referenceFret);

  // The lowest fret above 0 of the previous event of the staff; 0 without one or above 24.
  static int32_t ReferenceFretBefore(const CVerticalEventChunk& event);
  const std::vector<Candidate>& GetCandidates() const { return m_candidates; }
  // The cheapest candidate (the earliest on equal costs); null without candidates.
  const Candidate* GetBest() const;

 private:
  bool CompareNotes(const CTabulatureNoteChunk* a, const CTabulatureNoteChunk* b) const;
  void Enumerate();
  void AssignFrom(size_t note, int32_t firstString, std::vector<int32_t>& chosen);
  void ScoreCandidates(int32_t reference);
  void ApplyBest(CUndoTransaction* transaction);

  std::vector<CTabulatureNoteChunk*> m_notes;
  std::vector<int32_t> m_openPitch;  // per string
  std::vector<Candidate> m_candidates;
};
