#include "render/LineDistances.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "render/PageLayout.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "render/TextDataDrawer.h"
#include "score/model/ClefChunk.h"
#include "score/model/DurationChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "score/tree/System.h"

namespace {

// What stands off one staff row's lines in each bar of its line: how far the heads, stems,
// beams and rests of the bar reach over the top line and under the bottom line, and under it
// the lines of the row's verses, in layout units.
struct RowReach {
  std::vector<int32_t> above, below;  // per bar of the line
  int32_t lineDistance = 0;
};

RowReach ReachOfRow(const CStaffLayout& row, int32_t verseHeight) {
  RowReach reach;
  const std::vector<CMeasure*>& measures = row.GetMeasures();
  reach.above.assign(measures.size(), 0);
  reach.below.assign(measures.size(), 0);
  reach.lineDistance = std::max(row.GetLineDistance(), 1);
  // Position words of the row's outer lines on its own staff, in 1/256 steps.
  constexpr int32_t kOwnStaff = 0x80000;
  const int32_t top = (kOwnStaff + row.GetTopPosition()) * 256;
  const int32_t bottom = (kOwnStaff + row.GetBottomPosition()) * 256;
  const auto ownStaff = [](int32_t y) { return (y & ~0xFFFFFF) == 0x8000000; };
  const auto units = [&reach](int64_t y) { return static_cast<int32_t>(y * reach.lineDistance / 512); };
  // A beam stands beyond its stems' ends by half a space and its strokes; a flag a little.
  const int32_t beamed = reach.lineDistance;
  // A clef's glyph stands off the lines too: the treble clef's curl over the top line and its
  // tail under the bottom line (in tenths of a space, as the music font draws them), more with
  // an octave's figure.
  const auto clef = [&reach](const CClefChunk* chunk, size_t i) {
    if (!chunk) return;
    int32_t over = 0, under = 0;
    switch (chunk->GetKind()) {
      case CClefChunk::kTreble: over = 14, under = 17; break;
      case CClefChunk::kTrebleOttavaAlta: over = 26, under = 17; break;
      case CClefChunk::kTrebleOttavaBassa: over = 14, under = 28; break;
      case CClefChunk::kBassOttavaAlta: over = 12; break;
      case CClefChunk::kBassOttavaBassa: under = 12; break;
      default: break;
    }
    reach.above[i] = std::max(reach.above[i], over * reach.lineDistance / 10);
    reach.below[i] = std::max(reach.below[i], under * reach.lineDistance / 10);
  };
  if (!measures.empty() && measures[0]) clef(measures[0]->GetOpeningClef(), 0);
  int32_t verses = 0;
  std::vector<const CVerticalEventChunk*> sung;
  for (size_t i = 0; i < measures.size(); ++i) {
    const CMeasure* measure = measures[i];
    if (!measure) continue;
    for (const CMeasureChunk* chunk : measure->GetChunks())
      if (chunk && chunk->GetTag() == CClefChunk::kTag) clef(static_cast<const CClefChunk*>(chunk), i);
    std::vector<CVerticalEventChunk*> events;
    measure->CollectVerticalEvents(events);
    for (const CVerticalEventChunk* event : events) {
      for (int32_t v = 0; v < CVerticalEventChunk::kVoiceSlots; ++v) {
        const CDurationChunk* chunk = event->GetVoiceChunk(v);
        if (!chunk) continue;
        // Past a stem's end its beam; past an outer head its half and its accidental (a flat
        // stands high over its head, a sharp or natural a little under it).
        int32_t over = chunk->HasBeam() ? beamed : 0, under = over;
        if (const CStemChunk* stem = const_cast<CDurationChunk*>(chunk)->AsStaffStem(); stem && !stem->GetNotes().empty()) {
          const bool headsOutward = chunk->GetDurationCode() <= 2;
          if (headsOutward || stem->IsStemDown())
            over = reach.lineDistance / 2 + (stem->GetNotes().front()->GetAccidental() ? reach.lineDistance * 5 / 4 : 0);
          if (headsOutward || !stem->IsStemDown())
            under = reach.lineDistance / 2 + (stem->GetNotes().back()->GetAccidental() ? reach.lineDistance : 0);
        }
        if (const int32_t upper = chunk->GetUpperY(false); ownStaff(upper) && upper + over * 512 / reach.lineDistance > top)
          reach.above[i] = std::max(reach.above[i], units(upper - top) + over);
        if (const int32_t lower = chunk->GetLowerY(false); ownStaff(lower) && lower - under * 512 / reach.lineDistance < bottom)
          reach.below[i] = std::max(reach.below[i], units(bottom - lower) + under);
      }
      int32_t own = 0;
      for (int32_t v = 0; v < event->GetVerseCount(); ++v)
        if (!event->GetLyric(v).IsEmpty()) own = v + 1;
      if (own > 0) sung.push_back(event);
      verses = std::max(verses, own);
    }
  }
  if (verses > 0 && verseHeight > 0) {
    // The verses run under the whole row: verse 0's line under the row's lowest notes, each
    // further verse a text line lower, and the last one's descenders under it.
    const int32_t base = units(int64_t{bottom} - CStaffLayout::LyricBaseWordOf(sung));
    const int32_t depth = base + (verses - 1) * verseHeight + verseHeight / 2;
    for (int32_t& below : reach.below) below = std::max(below, depth);
  }
  return reach;
}

// The gaps of one laid-out line: gaps[0] over its first staff, gaps[r] between rows r - 1 and
// r, gaps[rows] under its last staff; what the content needs there, what the usual distances
// give, and what the line is given.
struct LineGaps {
  CSystemLayout* line = nullptr;
  std::vector<int64_t> need, usual, given;
  std::vector<int64_t> tight;  // the need with half a space of air instead of a space and a half
  std::vector<int32_t> usualBelow;
  int64_t fixed = 0;  // the line's height but for the gaps: its offsets and staves
  int64_t Height(const std::vector<int64_t>& gaps) const {
    int64_t h = fixed;
    for (int64_t g : gaps) h += g;
    return h;
  }
  // The least the line may be given to fill a page: what its content reaches with half a
  // space of air, and half the usual distances (staves closer than that read as crowded).
  int64_t Floor(size_t g) const { return std::max(tight[g], usual[g] / 2); }
};

LineGaps GapsOfLine(CSystemLayout& line, int32_t verseHeight) {
  // The air a space and a half gives past what reaches off a staff, less the half space kept.
  const auto reachAir = [](const CStaffLayout* row) { return int64_t{std::max(row->GetLineDistance(), 1)}; };
  LineGaps gaps;
  gaps.line = &line;
  const int32_t count = line.GetRowCount();
  gaps.need.assign(size_t(count) + 1, 0);
  gaps.tight.assign(size_t(count) + 1, 0);
  gaps.usual.assign(size_t(count) + 1, 0);
  gaps.usualBelow.assign(size_t(count), 0);
  gaps.fixed = int64_t{line.GetTopOffset()} + 2 * int64_t{line.GetSpacing()};
  RowReach upper;
  for (int32_t r = 0; r < count; ++r) {
    const CStaffLayout* row = line.GetRow(r);
    const RowReach own = ReachOfRow(*row, verseHeight);
    const int32_t air = own.lineDistance + own.lineDistance / 2;
    gaps.fixed += row->GetStaffHeight();
    gaps.usualBelow[size_t(r)] = row->GetBottomDistance();
    if (r == 0) {
      gaps.usual[0] = row->GetTopDistance();
      for (int32_t up : own.above) gaps.need[0] = std::max<int64_t>(gaps.need[0], up + air);
    } else {
      gaps.usual[size_t(r)] = int64_t{gaps.usualBelow[size_t(r - 1)]} + row->GetTopDistance();
      int64_t reach = 0;
      for (size_t i = 0; i < own.above.size() && i < upper.below.size(); ++i)
        reach = std::max<int64_t>(reach, int64_t{upper.below[i]} + own.above[i]);
      gaps.need[size_t(r)] = reach + std::max(air, upper.lineDistance + upper.lineDistance / 2);
      gaps.tight[size_t(r)] = reach + std::max(own.lineDistance, upper.lineDistance) / 2;
    }
    if (r + 1 == count) {
      gaps.usual[size_t(count)] = row->GetBottomDistance();
      for (int32_t down : own.below) gaps.need[size_t(count)] = std::max<int64_t>(gaps.need[size_t(count)], down + air);
    }
    upper = own;
  }
  gaps.tight[0] = std::max<int64_t>(gaps.need[0] - reachAir(line.GetRow(0)), 0);
  gaps.tight[size_t(count)] = std::max<int64_t>(gaps.need[size_t(count)] - reachAir(line.GetRow(count - 1)), 0);
  gaps.given.resize(gaps.need.size());
  for (size_t g = 0; g < gaps.given.size(); ++g) gaps.given[g] = std::max(gaps.need[g], gaps.usual[g]);
  return gaps;
}

// Takes the room above a floor of the lines' gaps evenly until the lines are `excess` lower:
// the floor for filling a page, or, for a line too tall for a page of its own, the content's
// need with half a space of air.
void Squeeze(std::vector<LineGaps*>& lines, int64_t excess, bool toTight) {
  const auto floor = [toTight](const LineGaps* l, size_t g) { return toTight ? l->tight[g] : l->Floor(g); };
  int64_t slack = 0;
  for (const LineGaps* l : lines)
    for (size_t g = 0; g < l->given.size(); ++g) slack += std::max<int64_t>(l->given[g] - floor(l, g), 0);
  if (excess <= 0 || slack <= 0) return;
  excess = std::min(excess, slack);
  for (LineGaps* l : lines)
    for (size_t g = 0; g < l->given.size(); ++g) {
      const int64_t spare = std::max<int64_t>(l->given[g] - floor(l, g), 0);
      l->given[g] -= std::min(spare, (spare * excess + slack - 1) / slack);
    }
}

}  // namespace

// Room between the staves of each laid-out line for what stands off their lines, as much as
// the content needs and no more: two neighbouring staves stand apart by the most that the upper
// one reaches down and the lower one reaches up in one bar, plus air; the first staff of a line
// keeps room for what reaches over it, the last for what reaches under it (the verses). Where
// their notes need no more, the staves keep their usual distances. A page takes as many lines
// as fit: when one more line fits once the lines give up part of their room (down to half a
// space between what two staves reach towards each other, and half the usual distances), they
// give up as much as that takes, evenly; a line too tall for a page of its own gives up all of
// it and keeps half a space of air. Each bar of a line takes its line's distances (a row reads
// them from its first bar), so that the room follows the bars that share a line, not the
// busiest bar of the whole staff.
void FitLineDistances(CPart& part) {
  // A verse's line: the lyric style's font height in layout units, as the text drawer scales
  // it (read from the style, so that no font need be loaded).
  constexpr int32_t kLyricStyle = 1;
  const CScore* score = part.GetScore();
  int32_t verseHeight = 0;
  if (score && score->GetTextStyles().GetStyleCount() > kLyricStyle)
    if (const cant::render::CTextStyleRecord* style = score->GetTextStyles().GetStyle(kLyricStyle))
      verseHeight = std::abs(static_cast<int32_t>(style->font.lfHeight * 127 * 0.75));
  std::vector<LineGaps> lines;
  const auto gather = [&part, &lines, verseHeight] {
    lines.clear();
    for (int32_t p = 0; p < part.GetPageCount(); ++p)
      if (const CPageLayout* page = part.GetPage(p))
        for (int32_t l = 0; l < page->GetLineCount(); ++l)
          if (CSystemLayout* line = page->GetLine(l); line && line->GetRowCount() > 0)
            lines.push_back(GapsOfLine(*line, verseHeight));
  };
  gather();
  const CPageLayout* first = part.GetPageCount() > 0 ? part.GetPage(0) : nullptr;
  if (!first) return;
  // The pages as the pagination will fill them: the first holds the headers.
  const int64_t content = first->GetContentHeight();
  int64_t room = content - first->GetTitleHeight() - first->GetComposerHeight();
  // A line taller than a page even with half a space between what its staves reach (a full
  // score of many staves) would be squeezed by its page until its staves run into each other:
  // the part's staves are set smaller instead, as a full score is printed at a smaller staff
  // size, down to half the size, until its tallest line fits a page.
  for (int pass = 0; pass < 3; ++pass) {
    int64_t tallest = 0;
    for (const LineGaps& l : lines) tallest = std::max(tallest, l.Height(l.tight));
    if (tallest <= room || tallest <= 0) break;
    const double factor = double(room) / double(tallest) * 0.98;
    bool changed = false;
    for (CStaff* staff : part.GetSystemManager() ? part.GetSystemManager()->GetStaves() : std::vector<CStaff*>{})
      for (CMeasure* measure : staff ? staff->GetMeasures() : std::vector<CMeasure*>{}) {
        if (!measure) continue;
        const int32_t size = measure->GetParam(CMeasure::kLineSpacing);
        const int32_t smallest = CMeasure::kDefaultLineSpacing / 2;
        const int32_t smaller = std::max(static_cast<int32_t>(size * factor), smallest);
        if (size <= 0 || smaller >= size) continue;
        const double shrink = double(smaller) / double(size);
        measure->SetParamRaw(CMeasure::kLineSpacing, smaller);
        for (int32_t p : {int32_t(CMeasure::kSpaceAbove), int32_t(CMeasure::kSpaceBelow)})
          measure->SetParamRaw(p, static_cast<int32_t>(measure->GetParam(p) * shrink));
        changed = true;
      }
    if (!changed) break;
    part.Repaginate();
    gather();
  }
  for (size_t i = 0; i < lines.size();) {
    std::vector<LineGaps*> page{&lines[i]};
    int64_t used = lines[i].Height(lines[i].given);
    int64_t least = 0;
    for (size_t g = 0; g < lines[i].given.size(); ++g) least += lines[i].Floor(g);
    least += lines[i].fixed;
    size_t next = i + 1;
    for (; next < lines.size(); ++next) {
      LineGaps& candidate = lines[next];
      if (candidate.line->GetFirstSystem() && candidate.line->GetFirstSystem()->HasBreakMark()) break;
      int64_t floor = candidate.fixed;
      for (size_t g = 0; g < candidate.given.size(); ++g) floor += candidate.Floor(g);
      if (least + floor > room) break;
      least += floor;
      used += candidate.Height(candidate.given);
      page.push_back(&candidate);
    }
    if (used > room) Squeeze(page, used - room, false);
    // A line alone and still too tall gives up all its spare room and most of its air.
    if (page.size() == 1 && lines[i].Height(lines[i].given) > room)
      Squeeze(page, lines[i].Height(lines[i].given) - room, true);
    i = next;
    room = content;
  }
  for (const LineGaps& gaps : lines) {
    const int32_t count = gaps.line->GetRowCount();
    std::vector<int32_t> above(size_t(count), 0), below(size_t(count), 0);
    above[0] = static_cast<int32_t>(std::max<int64_t>(gaps.given[0], 0));
    below[size_t(count - 1)] = static_cast<int32_t>(std::max<int64_t>(gaps.given[size_t(count)], 0));
    // A gap between two staves goes under the upper as far as its usual distance below (at most
    // half the gap), the rest over the lower.
    for (int32_t r = 1; r < count; ++r) {
      const int64_t g = std::max<int64_t>(gaps.given[size_t(r)], 0);
      below[size_t(r - 1)] = static_cast<int32_t>(std::min<int64_t>(gaps.usualBelow[size_t(r - 1)], g / 2));
      above[size_t(r)] = static_cast<int32_t>(g - below[size_t(r - 1)]);
    }
    for (int32_t r = 0; r < count; ++r)
      for (CMeasure* measure : gaps.line->GetRow(r)->GetMeasures()) {
        if (!measure) continue;
        measure->SetParamRaw(CMeasure::kSpaceAbove, above[size_t(r)]);
        measure->SetParamRaw(CMeasure::kSpaceBelow, below[size_t(r)]);
      }
  }
}


void FitLineDistances(CScore& score) {
  for (int32_t p = 0; p < score.GetPartCount(); ++p)
    if (CPart* part = score.GetPart(p)) {
      FitLineDistances(*part);
      part->Repaginate();
    }
}
