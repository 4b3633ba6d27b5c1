#pragma once
// The notehead search beside a stem: one entry per staff position where a head may sit; at
// each a filled-head box is sought beside the stem and its darkness measured, and among
// boxes that overlap, the darkest and most even combination of boxes that keep apart stays.
#include <vector>

#include "recog/driver/RecogGeometry.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog {

class CLocStaveParams;
struct StemPageContext;

constexpr int kMaxHeadSearchEntries = 100;

class CLocStemHeadSearch {
 public:
  struct Entry {
    int position = 0;
    int y = 0;
  };

  void Init(const CRecogBox& stem, StemPageContext* page, const CLocStaveParams* params);
  // False when the 100 entries are used.
  bool AddEntry(int position, int y);
  void Run();

  int EntryCount() const { return static_cast<int>(entries_.size()); }
  int NoteCount() const { return static_cast<int>(notes_.size()); }
  const CLocNote& Note(int i) const { return notes_[static_cast<size_t>(i)]; }
  // Subsets tried by the combination search (for the benchmark and the fuzz target).
  long SubsetsTried() const { return subsetsTried_; }

  // Steps, open for tests.
  void RemoveDuplicateEntries();
  CRecogBox FindNoteBox(const Entry& e, int& black);
  // Notes as the caller sees them: the fill ratio in fillRatio, the box in headRect.
  void SetNotes(const std::vector<CLocNote>& notes) { notes_ = notes; }
  void ResolveOverlaps();

 private:
  CRecogBox SearchRegion(const Entry& e) const;
  CRecogBox TrimAtStem(const CRecogBox& r);
  bool SideIsSolid(const CRecogBox& r, bool left);
  CRecogBox BestWindow(const CRecogBox& r, int width, const std::vector<int16_t>& counts, int offset, int& best) const;
  bool FindSplit(const CRecogBox& window, const std::vector<int16_t>& counts, int offset, int& q) const;
  CRecogBox CutAtSplit(int q, const CRecogBox& r) const;
  bool CentreIsFilled(const CRecogBox& b);
  std::vector<int> CollectGroup(int start) const;
  std::vector<int> ChooseSubset(const std::vector<int>& group);
  bool AreApart(const std::vector<int>& set) const;
  bool IsBetter(const std::vector<int>& a, const std::vector<int>& b) const;
  void ApplyChoice(const std::vector<int>& choice, const std::vector<int>& group, int& start);
  std::vector<int16_t> Counts(const CRecogBox& r);

  std::vector<Entry> entries_;
  CRecogBox stem_;
  StemPageContext* page_ = nullptr;
  const CLocStaveParams* params_ = nullptr;
  std::vector<CLocNote> notes_;
  long subsetsTried_ = 0;
};

}  // namespace cant::recog
