#pragma once
// The automatic drum track's definition being worked on: drum styles placed over measure
// ranges that cover the whole score (measure 0 to the end) without gap or overlap, silences
// where no style plays, neighbours of one style merged. Every edit leaves that form.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/model/ModelSeams.h"
#include "tools/drums/DrumPattern.h"

class CDrumStyleRangeList;

namespace drums {

class CDrumTrackRanges {
 public:
  using Ranges = std::vector<CDrumPattern>;

  // The ranges of the score's record, each style's hits read from its file.
  static CDrumTrackRanges FromRecord(const ::CDrumStyleRangeList& record);
  // The names and ranges as the score keeps them.
  ::CDrumStyleRangeList ToRecord() const;

  const Ranges& GetRanges() const { return m_ranges; }
  int32_t GetCount() const { return static_cast<int32_t>(m_ranges.size()); }
  // The range at the index to change in place (null out of range); Normalize afterwards.
  CDrumPattern* GetRange(int32_t index) {
    return index >= 0 && index < GetCount() ? &m_ranges[static_cast<size_t>(index)] : nullptr;
  }

  // One silence over the whole score.
  void Clear();
  // The style (empty: silence) from `first` to the end.
  void InsertFrom(const std::string& name, int32_t first);
  // The style over first..last; the last range so far ends before `first`.
  void AddRange(const std::string& name, int32_t first, int32_t last);
  // The style after the start of the last range (at 0 in an empty list).
  void AppendAfterLast(const std::string& name);
  // The current range becomes silence (a trailing silence lets the range before it run to
  // the end instead).
  void DeleteCurrent();
  // The current range trades places with the next (previous) one; false without one.
  bool SwapWithNext();
  bool SwapWithPrev();

  // True when some style placed here has hits (their files are read on the way).
  bool HasStyledRange();

  void ResetEnum() { m_enum = 0; }
  void SeekEnum(int32_t measure);
  CDrumPattern* NextEnum();

  // -1 clears the current range; an index past the end selects the last range.
  void SetCurrent(int32_t index);
  int32_t GetCurrentIndex() const { return m_current; }
  CDrumPattern* GetCurrent() { return GetRange(m_current); }
  const CDrumPattern* GetCurrent() const {
    return m_current >= 0 && m_current < GetCount() ? &m_ranges[static_cast<size_t>(m_current)] : nullptr;
  }
  bool IsCurrentFirst() const { return m_current == 0; }
  bool IsCurrentLast() const { return m_current < 0 || m_current + 1 >= GetCount(); }
  const CDrumPattern* PeekNext() const;
  // The bounds the dialog gives the begin and end fields of the current range.
  int32_t GetPrevStyledStart() const;
  int32_t GetNextLimit() const;

  void Normalize(bool removeSilences);

 private:
  void SortRanges();
  void KeepCurrentInRange();

  Ranges m_ranges;
  size_t m_enum = 0;
  int32_t m_current = -1;
};

// The drum track renderer's view of a range list: the ranges in measure order, each
// giving the hits of the pattern bar that plays in a measure.
class CDrumPatternSequence : public IDrumPatternSequence {
 public:
  explicit CDrumPatternSequence(CDrumTrackRanges ranges) : m_ranges(std::move(ranges)) {}
  bool SeekElementContaining(int32_t bar) override;
  int32_t GetElementLastBar() const override;
  bool NextElement() override;
  std::vector<Hit> HitsAtBar(int32_t bar, int32_t barTicks, int32_t numerator) override;

 private:
  CDrumTrackRanges m_ranges;
  CDrumPattern* m_element = nullptr;
};

// The sequence a score's drum track record plays, null when no placed style has hits.
std::unique_ptr<IDrumPatternSequence> MakeDrumPatternSequence(const ::CDrumStyleRangeList& record);

}  // namespace drums
