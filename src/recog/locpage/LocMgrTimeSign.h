#pragma once
// Time signatures of a page: the signatures the stave-start passes read and those the
// time-signature localiser finds, one item per signature and system with one part per glyph
// (usually one per stave). Items of the same system that overlap are merged or ranked;
// the stems under a part go, the parts are masked, and each item becomes one time signature
// of the score unless it is the cautionary one at the end of its system.
#include <vector>

#include "recog/locpage/LocMgr.h"

struct CRecogBox;

namespace cant::recog {

class CLocMgrTimeSign : public CLocMgr {
 public:
  struct TTimeSignPart {
    CRect rect;
    int found = 0;  // 1 found by the localiser, 0 reported by the stave-start passes
  };
  struct TTimeSignData : TLocMgrData {
    int numerator = 0;    // 0 for a semicircle symbol
    int denominator = 0;  // 4 common time, 2 cut time for a semicircle symbol
    std::vector<TTimeSignPart> parts;
    // Every part found by the localiser (true without parts).
    bool FullyFound() const;
  };
  using FoundList = std::vector<TTimeSignData>;

  using CLocMgr::CLocMgr;

  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override;
  // The parts' own rects, not the items' unions.
  void AddRectsToMask(CLocMask& mask) override;

  // From the stave-start passes: a new item when `first` is set or there is none yet; else
  // the rect joins the last item when its numbers agree; else nothing.
  void AddStaveSignature(bool first, int stave, const CRect& rect, int numerator, int denominator);
  // A glyph found on `stave`: joins the first record of `found` of the same system whose
  // rect overlaps it horizontally and which has the same numbers, else a new record.
  void AddFoundSignature(int numerator, int denominator, const CRecogBox& box, int stave, FoundList& found) const;
  // Appends copies of the found records after the items already there, then merges.
  void AppendFound(const FoundList& found);
  // Every pair of items in order: same numbers merge, different ones keep the better.
  void MergeItems();
  // 0 apart (other systems, no strict horizontal overlap); 1 lhs keeps (rhs merged into
  // it or ranked lower); -1 rhs wins.
  int MergeOrRank(TTimeSignData& lhs, const TTimeSignData& rhs) const;
  // Deletes every stem candidate of every stave that overlaps a part of an item.
  void RemoveCoveredStems(CLocPage& page);
  // System index of a page stave from the page's stave table (chains of flag 4); every stave
  // in system 0 when the page has no table.
  int SystemOf(int stave) const;
  // Drops every item a part of which stands after a note or rest of its bar: a time signature
  // stands between the bar's start (a barline, or the stave's start with its clef and key)
  // and the bar's first event. Answers how many went.
  int RemoveItemsAfterBarEvents(CLocPage& page);
  // Whether item i is the rightmost of its system and meets the last stave height of its
  // stave (a cautionary signature, not committed).
  bool IsCautionary(int i) const;

  TTimeSignData* GetTimeItem(int i) const { return static_cast<TTimeSignData*>(GetItem(i)); }
};

}  // namespace cant::recog
