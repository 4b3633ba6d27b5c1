/*
 * Keeps an ordered list of style ranges that tiles the score, and feeds it to the drum track
 * renderer. The edits change the list roughly, by pushing an overlapping range, blanking a name or
 * exchanging bounds, and leave it to Normalize to trim, merge and fill. The current range and the
 * enumeration are plain indexes into the list, so after an edit they may stand on a different
 * range. CDrumPatternSequence wraps a finished list: it seeks the range holding a bar, steps
 * through those after it and converts their hits to ticks.
 */
#include "tools/drums/DrumStyleRanges.h"

#include <algorithm>

#include "score/tree/ScoreRecords.h"

namespace drums {

namespace {

// The load result is ignored: a style whose file is missing keeps its name and place but has no
// hits. An empty name reads no file.
CDrumPattern MakeRange(const std::string& name, int32_t first, int32_t last) {
  CDrumPattern range;
  range.SetName(name);
  range.Load(true);
  range.SetRange(first, last);
  return range;
}

bool IsEmptyRange(const CDrumPattern& range) { return range.GetLastMeasure() < range.GetFirstMeasure(); }

}  // namespace

CDrumTrackRanges CDrumTrackRanges::FromRecord(const ::CDrumStyleRangeList& record) {
  CDrumTrackRanges list;
  list.Clear();
  for (const DrumStyleRange& range : record.GetRanges()) list.AddRange(range.name, range.firstMeasure, range.lastMeasure);
  return list;
}

::CDrumStyleRangeList CDrumTrackRanges::ToRecord() const {
  ::CDrumStyleRangeList record;
  for (const CDrumPattern& range : m_ranges) record.AddRange(range.GetName(), range.GetFirstMeasure(), range.GetLastMeasure());
  return record;
}

// Stability decides ties. A newly pushed range lands after an old one with the same start, and
// Normalize then trims the old one to nothing, so the new range replaces it.
void CDrumTrackRanges::SortRanges() {
  std::stable_sort(m_ranges.begin(), m_ranges.end(),
                   [](const CDrumPattern& a, const CDrumPattern& b) { return a.GetFirstMeasure() < b.GetFirstMeasure(); });
}

void CDrumTrackRanges::KeepCurrentInRange() {
  if (m_current >= GetCount()) m_current = GetCount() - 1;
  if (m_enum > m_ranges.size()) m_enum = m_ranges.size();
}

// Expects the list sorted by first measure. Passes repeat until nothing is trimmed or merged, then
// the holes are filled with silences. Passing false keeps silences through the first pass, which
// lets a newly placed silence cut its neighbours; once something has changed, later passes drop
// silences and the gap step builds them anew as single ranges.
void CDrumTrackRanges::Normalize(bool removeSilences) {
  for (;;) {
    if (removeSilences) std::erase_if(m_ranges, [](const CDrumPattern& r) { return r.IsSilence(); });
    bool changed = false;
    for (size_t i = 1; i < m_ranges.size(); ++i) {
      CDrumPattern& previous = m_ranges[i - 1];
      CDrumPattern& current = m_ranges[i];
      if (previous.GetLastMeasure() >= current.GetFirstMeasure()) {
        // The later range wins an overlap: 0..end followed by 4..end becomes 0..3 and 4..end.
        previous.SetLastMeasure(current.GetFirstMeasure() - 1);
        changed = true;
      }
      if (previous.GetName() == current.GetName() && previous.GetLastMeasure() + 1 == current.GetFirstMeasure()) {
        // The merged span moves to the later range so that the next step of this loop compares
        // against it. The earlier one is left with its end before its start, which marks it for
        // erasing below.
        current.SetFirstMeasure(previous.GetFirstMeasure());
        previous.SetLastMeasure(previous.GetFirstMeasure() - 1);
        changed = true;
      }
    }
    std::erase_if(m_ranges, IsEmptyRange);
    if (changed) {
      removeSilences = true;
      continue;
    }
    break;
  }
  std::vector<CDrumPattern> gaps;
  if (m_ranges.empty()) {
    gaps.push_back(MakeRange("", 0, kToEnd));
  } else {
    if (m_ranges.front().GetFirstMeasure() > 0) gaps.push_back(MakeRange("", 0, m_ranges.front().GetFirstMeasure() - 1));
    for (size_t i = 1; i < m_ranges.size(); ++i) {
      const int32_t end = m_ranges[i - 1].GetLastMeasure();
      if (end + 1 < m_ranges[i].GetFirstMeasure()) gaps.push_back(MakeRange("", end + 1, m_ranges[i].GetFirstMeasure() - 1));
    }
    if (!m_ranges.back().EndsAtEnd()) gaps.push_back(MakeRange("", m_ranges.back().GetLastMeasure() + 1, kToEnd));
  }
  for (CDrumPattern& gap : gaps) m_ranges.push_back(std::move(gap));
  SortRanges();
  KeepCurrentInRange();
}

void CDrumTrackRanges::Clear() {
  m_ranges.clear();
  Normalize(true);
}

// The new range runs to the end at first and is cut at the next range's start. A style removes
// silences beforehand, so it plays through them up to the next style; a silence must survive the
// first pass to have an effect.
void CDrumTrackRanges::InsertFrom(const std::string& name, int32_t first) {
  m_ranges.push_back(MakeRange(name, first, kToEnd));
  SortRanges();
  Normalize(!name.empty());
}

void CDrumTrackRanges::AddRange(const std::string& name, int32_t first, int32_t last) {
  if (!m_ranges.empty()) m_ranges.back().SetLastMeasure(first - 1);
  m_ranges.push_back(MakeRange(name, first, last));
  SortRanges();
  Normalize(!name.empty());
}

void CDrumTrackRanges::AppendAfterLast(const std::string& name) {
  // The last range shrinks to a single measure: with the last one at 8..end, the new one starts at
  // 9 and the old one keeps 8..8.
  InsertFrom(name, m_ranges.empty() ? 0 : m_ranges.back().GetFirstMeasure() + 1);
}

void CDrumTrackRanges::DeleteCurrent() {
  CDrumPattern* current = GetCurrent();
  if (!current) return;
  // Blanking a trailing silence would change nothing, so the range before it takes over its
  // measures: a style at 0..3 followed by silence then plays 0..end.
  if (current->IsSilence() && current->EndsAtEnd() && m_current > 0) {
    m_ranges[static_cast<size_t>(m_current - 1)].SetLastMeasure(kToEnd);
  }
  current->Clear();
  Normalize(true);
}

bool CDrumTrackRanges::SwapWithNext() {
  if (m_current < 0 || IsCurrentLast()) return false;
  CDrumPattern& a = m_ranges[static_cast<size_t>(m_current)];
  CDrumPattern& b = m_ranges[static_cast<size_t>(m_current + 1)];
  const int32_t first = a.GetFirstMeasure(), last = a.GetLastMeasure();
  // Bounds are exchanged, not lengths carried along: X at 0..3 and Y at 4..end become Y at 0..3
  // and X at 4..end. The current index stays put, and the caller moves the selection.
  a.SetRange(b.GetFirstMeasure(), b.GetLastMeasure());
  b.SetRange(first, last);
  SortRanges();
  Normalize(false);
  return true;
}

bool CDrumTrackRanges::SwapWithPrev() {
  if (m_current <= 0) return false;
  --m_current;
  const bool swapped = SwapWithNext();
  ++m_current;
  // Neighbours of one style may have merged in the swap, leaving fewer ranges than before.
  KeepCurrentInRange();
  return swapped;
}

bool CDrumTrackRanges::HasStyledRange() {
  for (CDrumPattern& range : m_ranges) {
    if (range.IsSilence()) continue;
    if (!range.HasHits()) range.Load(true);
    if (range.HasHits()) return true;
  }
  return false;
}

// Stops on the containing range, so the next NextEnum returns that range itself. When none
// contains the measure the index rests at the end and NextEnum gives null.
void CDrumTrackRanges::SeekEnum(int32_t measure) {
  m_enum = 0;
  while (m_enum < m_ranges.size() &&
         !(m_ranges[m_enum].GetFirstMeasure() <= measure && measure <= m_ranges[m_enum].GetLastMeasure())) {
    ++m_enum;
  }
}

CDrumPattern* CDrumTrackRanges::NextEnum() { return m_enum < m_ranges.size() ? &m_ranges[m_enum++] : nullptr; }

void CDrumTrackRanges::SetCurrent(int32_t index) {
  m_current = index < 0 ? -1 : std::min(index, GetCount() - 1);
}

const CDrumPattern* CDrumTrackRanges::PeekNext() const {
  if (m_current < 0 || m_current + 1 >= GetCount()) return nullptr;
  return &m_ranges[static_cast<size_t>(m_current + 1)];
}

int32_t CDrumTrackRanges::GetPrevStyledStart() const {
  for (int32_t i = m_current; i > 0; --i) {
    const CDrumPattern& range = m_ranges[static_cast<size_t>(i)];
    if (!range.IsSilence()) return range.GetFirstMeasure() + 1;
  }
  return 0;
}

int32_t CDrumTrackRanges::GetNextLimit() const {
  // Used for an open end because callers add 1 for display, which would overflow kToEnd.
  constexpr int32_t kOpenLimit = 998;
  if (m_current < 0) return 0;
  const CDrumPattern& current = m_ranges[static_cast<size_t>(m_current)];
  if (current.EndsAtEnd()) return kOpenLimit;
  for (size_t i = static_cast<size_t>(m_current); i < m_ranges.size(); ++i) {
    const CDrumPattern& range = m_ranges[i];
    if (range.EndsAtEnd()) return kOpenLimit;
    if (!range.IsSilence()) return range.GetLastMeasure() - 1;
  }
  return current.GetLastMeasure();
}

bool CDrumPatternSequence::SeekElementContaining(int32_t bar) {
  m_ranges.SeekEnum(bar);
  // Points into the vector inside m_ranges, so the ranges must not be edited while an element is
  // held.
  m_element = m_ranges.NextEnum();
  return m_element != nullptr;
}

int32_t CDrumPatternSequence::GetElementLastBar() const { return m_element ? m_element->GetLastMeasure() : -1; }

bool CDrumPatternSequence::NextElement() {
  m_element = m_ranges.NextEnum();
  return m_element != nullptr;
}

std::vector<IDrumPatternSequence::Hit> CDrumPatternSequence::HitsAtBar(int32_t bar, int32_t barTicks, int32_t numerator) {
  std::vector<Hit> hits;
  // A bar too short to hold one tick per beat plays nothing.
  if (!m_element || numerator <= 0 || barTicks / numerator <= 0) return hits;
  m_element->BeginBar(bar);
  while (const DrumHit* hit = m_element->NextHit()) {
    // Beats are scaled to the length and numerator of the measure being played, and the ticks
    // count from that bar's start.
    hits.push_back({GetHitStartTicks(*hit, barTicks, numerator), GetHitDurationTicks(*hit, barTicks, numerator), hit->key,
                    hit->velocity});
  }
  return hits;
}

std::unique_ptr<IDrumPatternSequence> MakeDrumPatternSequence(const ::CDrumStyleRangeList& record) {
  CDrumTrackRanges ranges = CDrumTrackRanges::FromRecord(record);
  if (!ranges.HasStyledRange()) return nullptr;
  return std::make_unique<CDrumPatternSequence>(std::move(ranges));
}

}  // namespace drums
