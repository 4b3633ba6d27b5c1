#include "render/StaffLayout.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/Geometry.h"
#include "base/PropertiesOwner.h"
#include "render/LayoutDrawHost.h"
#include "render/ScorePainter.h"
#include "render/SystemLayout.h"
#include "score/model/ClefChunk.h"
#include "score/model/DurationChunk.h"
#include "score/model/HitPool.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/LyricRow.h"
#include "score/model/MarkChunks.h"
#include "score/model/PedalChunks.h"
#include "score/model/StemChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/TempoChunks.h"
#include "score/model/TextChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/OssiaChunk.h"
#include "score/spanning/OttavaChunk.h"
#include "score/spanning/PedalChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/System.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"

CStaffLayout::CStaffLayout(CStaff* staff, CSystemLayout* line, CHitPool* hitPool, CHandlePool* handlePool,
                           CControllerPointPool* velocityPool, CControllerPointPool* tempoPool)
    : m_hitPool(hitPool),
      m_handlePool(handlePool),
      m_velocityPool(velocityPool),
      m_tempoPool(tempoPool),
      m_staff(staff),
      m_line(line),
      m_flags(static_cast<int32_t>(staff ? staff->GetBracketing() : 0) | 1) {}

CStaffLayout::~CStaffLayout() { ReleaseAll(); }

void CStaffLayout::ReleaseAll() {
  ReleaseHitRects(false);
  ReleaseHandles();
  ReleaseVelocityPoints();
  ReleaseTempoPoints();
}

void CStaffLayout::AddMeasure(CMeasure* m) {
  if (!m) return;
  m_measures.push_back(m);
  // Staff lines count up from the measure's bottom line, two steps per line: a five-line
  // staff starts at 0x8000, a six-line tablature staff a step lower, so that its lines stand
  // around the same middle.
  const int32_t bottom = m->GetBottomLineStep();
  const int32_t top = bottom + 2 * m->GetLineCount() - 2;
  if (m_measures.size() == 1) {
    m_lineDistance = std::max(m->GetParam(CMeasure::kLineSpacing), 1);
    m_topDistance = m->GetParam(CMeasure::kSpaceAbove);
    m_bottomDistance = m->GetParam(CMeasure::kSpaceBelow);
    m_topPosition = top;
    m_bottomPosition = bottom;
  }
  m_topPosition = std::max(m_topPosition, top);
  m_bottomPosition = std::min(m_bottomPosition, bottom);
}

void CStaffLayout::ClampVerticalExtent() {
  if (m_topPosition - m_bottomPosition <= 4) {
    m_topPosition = 0x8008;
    m_bottomPosition = 0x8000;
  }
}

int32_t CStaffLayout::GetStaffHeight() const { return (m_topPosition - m_bottomPosition) * m_lineDistance / 2; }

CMeasure* CStaffLayout::FindMeasureAtX(int32_t x, bool clamp, int32_t& xInMeasure) const {
  if (m_measures.empty()) return nullptr;
  const int32_t r = x - m_leftX;
  if (r < 0) {
    if (!clamp) return nullptr;
    xInMeasure = r;
    return m_measures.front();
  }
  int32_t sum = 0;
  for (CMeasure* m : m_measures) {
    const int32_t w = m->GetSystemDisplayWidth();
    if (r >= sum && r < sum + w) {
      xInMeasure = r - sum;
      return m;
    }
    sum += w;
  }
  if (!clamp) return nullptr;
  xInMeasure = r - (sum - m_measures.back()->GetSystemDisplayWidth());
  return m_measures.back();
}

bool CStaffLayout::GetXInMeasure(const IChunkMeasure* measure, int32_t x, int32_t& xInMeasure) const {
  int32_t sum = 0;
  for (CMeasure* m : m_measures) {
    if (static_cast<const IChunkMeasure*>(m) == measure) {
      xInMeasure = x - m_leftX - sum;
      return true;
    }
    sum += m->GetSystemDisplayWidth();
  }
  return false;
}

int32_t CStaffLayout::IndexOfMeasure(const CMeasure* measure) const {
  auto it = std::find(m_measures.begin(), m_measures.end(), measure);
  return it == m_measures.end() ? -1 : static_cast<int32_t>(it - m_measures.begin());
}

void CStaffLayout::FixGroupFlags(const CStaff* staffAbove, const CStaff* staffBelow) {
  static const int32_t kGroups[3][3] = {{1, 2, 4}, {16, 32, 64}, {256, 512, 1024}};
  for (const auto& g : kGroups) {
    const int32_t in = g[0], start = g[1], end = g[2];
    if (!(m_flags & in)) continue;
    if (!(m_flags & start)) {
      if (!staffAbove || !m_staff) {
        m_flags |= start;
      } else {
        for (const CStaff* s = m_staff->GetPrev();; s = s->GetPrev()) {
          if (!s) {
            m_flags |= start;
            break;
          }
          if (s == staffAbove) break;
          if (s->GetBracketing() & uint32_t(start)) {
            m_flags |= start;
            break;
          }
        }
      }
    }
    if (!(m_flags & end)) {
      if (!staffBelow || !m_staff) {
        m_flags |= end;
      } else {
        for (const CStaff* s = m_staff->GetNext();; s = s->GetNext()) {
          if (!s) {
            m_flags |= end;
            break;
          }
          if (s == staffBelow) break;
          if (s->GetBracketing() & uint32_t(end)) {
            m_flags |= end;
            break;
          }
        }
      }
    }
  }
}

void CStaffLayout::SetDrawnPosition(int32_t leftX, int32_t rightX, int32_t topY, int32_t bottomY) {
  m_leftX = leftX;
  m_rightX = rightX;
  m_topY = topY;
  m_bottomY = bottomY;
}

double CStaffLayout::DistanceSquared(int32_t x, int32_t y, int32_t zoom) const {
  if (zoom <= 0) zoom = 100;
  double d = 0;
  if (x < m_leftX) d += double(m_leftX - x) * double(m_leftX - x);
  if (x > m_rightX) d += double(x - m_rightX) * double(x - m_rightX);
  if (y < m_topY) {
    const double v = double(m_topY - y) * 100.0 / zoom;
    d += v * v;
  }
  if (y > m_bottomY) {
    const double v = double(y - m_bottomY) * 100.0 / zoom;
    d += v * v;
  }
  return d;
}

bool CStaffLayout::IsOssia() const { return m_staff && m_staff->IsOssia(); }

int32_t CStaffLayout::GetStaffIndex() const { return m_staff ? m_staff->GetIndex() : -1; }

// ---- IStaffRow ----------------------------------------------------------------------------

void CStaffLayout::RemoveHitRef(int32_t index, int32_t flags) {
  std::vector<int32_t>& list = (flags & CHitRect::kLyricItem)     ? m_lyricHits
                               : (flags & CHitRect::kBarlineItem) ? m_barlineHits
                                                                  : m_hits;
  auto it = std::find(list.begin(), list.end(), index);
  if (it != list.end()) list.erase(it);
}

void CStaffLayout::RemoveHandleRef(int32_t index) {
  auto it = std::find(m_handles.begin(), m_handles.end(), index);
  if (it != m_handles.end()) m_handles.erase(it);
}

IChunkMeasure* CStaffLayout::FindMeasureAtX(int32_t x, int32_t& xInBar) const {
  return FindMeasureAtX(x, false, xInBar);
}

IChunkMeasure* CStaffLayout::GetFirstMeasure() const { return GetFirstRowMeasure(); }
IChunkMeasure* CStaffLayout::GetLastMeasure() const { return GetLastRowMeasure(); }

void CStaffLayout::MoveHandleGroup(const CEditHandle& handle, int32_t dx, int32_t dy, CUndoTransaction* undo) {
  if (!m_handlePool) return;
  const std::vector<int32_t> handles = m_handles;  // dragging may rebuild the list
  for (int32_t index : handles) {
    CEditHandle* h = m_handlePool->Get(index);
    if (h && h->kind == handle.kind && h->MovesWithSelection()) h->DragBy(dx, dy, undo);
  }
}

// The painter knows the row by its own address (the key the row registers its metrics with).
const void* CStaffLayout::SelectOnPainter(CScorePainter& painter) const {
  const void* previous = painter.GetCurrentStaff();
  painter.SelectStaff(this);
  painter.LoadStaffOrigin();
  return previous;
}

void CStaffLayout::RestorePainterStaff(CScorePainter& painter, const void* previous) const {
  if (previous) painter.SelectStaff(previous);
}

bool CStaffLayout::IsOutsideClip(CScorePainter&, const CHitRect&) const { return false; }

// ---- Hit rectangles ------------------------------------------------------------------------

namespace {

// Staff positions of a rectangle over the five-line staff: one step beyond each outer line.
constexpr int32_t kStaffTopWord = 0x8800900;
constexpr int32_t kStaffBottomWord = 0x87FFF00;

// Barline entry flags: left edge of the row, end of the row's last bar, the repeat sign
// drawn after the signatures at the start of a line.
constexpr int32_t kBarlineLeftEdge = 0x04;
constexpr int32_t kBarlineRowEnd = 0x08;
constexpr int32_t kBarlineRepeatCopy = 0x40;

bool IsRepeatStart(const CBarlineChunk* barline) {
  if (!barline) return false;
  const int32_t kind = barline->GetKind();
  return kind == 4 || kind == 6 || kind == 7 || kind == 8;
}

int64_t Area(const CHitRect& r) {
  const int64_t w = std::min<int64_t>(int64_t(r.right) - r.left, 65535);
  const int64_t h = std::min<int64_t>(int64_t(r.high) - r.low, 65535);
  return w * h;
}

}  // namespace

void CStaffLayout::ReleaseHitRects(bool lyricsOnly) {
  if (m_hitPool) {
    auto release = [&](std::vector<int32_t>& list) {
      // Releasing an entry takes it off this very list: work on a copy.
      const std::vector<int32_t> copy = list;
      list.clear();
      for (int32_t i : copy) {
        if (CHitRect* r = m_hitPool->Get(i); r && m_hitPool->IsInUse(i)) r->row = nullptr;
        m_hitPool->ReleaseRect(i);
      }
    };
    if (!lyricsOnly) {
      release(m_hits);
      release(m_barlineHits);
    }
    while (!m_lyricHits.empty()) release(m_lyricHits);
  } else {
    if (!lyricsOnly) {
      m_hits.clear();
      m_barlineHits.clear();
    }
    m_lyricHits.clear();
  }
  if (!lyricsOnly) m_hitsBuilt = false;
}

void CStaffLayout::RegisterJumps(const CBarlineChunk* barline, int32_t x, bool lineStart, bool lineEnd,
                                 int32_t signsEnd) {
  if (!barline || !m_hitPool || (m_line && m_line->GetFirstNonOssiaRow() != this)) return;
  const int32_t s = m_lineDistance;
  for (CJumpChunk* jump : barline->GetJumps()) {
    if (!jump) continue;
    const int32_t kind = jump->GetKind();
    // Instructions in words belong to the end of a line, segno and coda signs to the start
    // of the next.
    const bool words = (kind >= 1 && kind <= 5) || kind == 7 || kind == 9 || kind == 11 || kind == 12;
    if ((lineStart && words) || (lineEnd && (kind == 6 || kind == 8))) continue;
    // On the line's edge the sign would stand half in the margin: it opens the bar's music,
    // a space after the signatures.
    const int32_t c = x + jump->GetXOffset() + (lineStart ? signsEnd + s : 0);
    int32_t left = c - s, right = c + s;
    if ((kind >= 1 && kind <= 4) || kind == 7) left = c - 9 * s;
    else if (kind == 5 || kind == 11 || kind == 12) left = c - 2 * s, right = c + 2 * s;
    else if (kind == 9) left = c - 7 * s, right = c + 3 * s;
    const int32_t word = static_cast<int32_t>(jump->GetPlacement());
    const int32_t index = m_hitPool->NewRect();
    m_hitPool->Get(index)->Set(jump, left, word - 256, right, word + 1024, c);
    m_hits.push_back(index);
  }
}

void CStaffLayout::RegisterBarline(CBarlineChunk* barline, int32_t x, int32_t flags, int32_t signsEnd) {
  // Jumps stand on the barline but are symbols of their own (the copy at a line start
  // carries none).
  if (!(flags & kBarlineRepeatCopy))
    RegisterJumps(barline, x, (flags & kBarlineLeftEdge) != 0, (flags & kBarlineRowEnd) != 0, signsEnd);
  // A hidden barline is there only for the view's hidden-symbols mode.
  if (!barline || !m_hitPool || (barline->IsHidden() && !m_showHidden)) return;
  const int32_t half = std::max(1, m_lineDistance / 2);
  const int32_t index = m_hitPool->NewRect();
  CHitRect* rect = m_hitPool->Get(index);
  rect->Set(barline, x - half, kStaffBottomWord, x + half, kStaffTopWord, x);
  rect->flags = CHitRect::kBarlineItem | flags;
  m_barlineHits.push_back(index);
}

void CStaffLayout::RegisterMeasure(CMeasure* m, int32_t x, size_t column, bool last) {
  (void)last;
  const int32_t u = m_lineDistance;
  const auto& entries = m_line ? m_line->GetColumns() : std::vector<CSystemLayout::ColumnEntry>{};
  const CSystemLayout::ColumnEntry* e = column < entries.size() ? &entries[column] : nullptr;
  const bool first = column == 0;
  // The signs at the start of the bar: the clef in force (line start only), the key
  // signature, the time signature, in the areas the line reserved for them.
  if (e) {
    if (first)
      if (CClefChunk* clef = m->GetOpeningClef(); clef && m->GetOpeningClefWidth(u) > 0)
        clef->AddHitRects(*m_hitPool, x + e->gap / 2, u, m_hits, 1);
    if (CKeySignatureChunk* key = m->GetKeySignature()) {
      const int32_t width = m->GetKeySignatureWidth(u, first);
      if (width > 0 && CKeySignatureChunk::IsDrawnUnderClef(
                           m->GetClefAt(0) ? CClefChunk::NormalizeKind(m->GetClefAt(0)->GetKind()) : 1)) {
        const int32_t index = m_hitPool->NewRect();
        CHitRect* rect = m_hitPool->Get(index);
        rect->Set(key, x + e->clefEnd, kStaffBottomWord, x + e->clefEnd + width, kStaffTopWord, x + e->clefEnd);
        rect->flags = first ? 1 : 0;
        m_hits.push_back(index);
      }
    }
    const CSystem* system = m->GetSystem();
    if (system && system->BeginsTimeSignature() && e->timeEnd > e->keyEnd)
      if (CTimeSignatureChunk* time = system->GetTimeSignature()) {
        const int32_t index = m_hitPool->NewRect();
        // A repeat at the line start widens the area after the signature: the signature
        // keeps its 2u.
        const int32_t end = e->keyEnd + 2 * u;
        m_hitPool->Get(index)->Set(time, x + e->keyEnd, kStaffBottomWord, x + end, kStaffTopWord, x + e->keyEnd);
        m_hits.push_back(index);
      }
  }
  for (CMeasureChunk* chunk : m->GetChunks()) {
    if (!chunk) continue;
    // A clef at the bar's start of the line's first bar stands in the line-start area; hidden
    // notes and rests are hit too while hidden symbols show.
    int32_t extra = chunk->GetTag() == CClefChunk::kTag && first ? 2 : 0;
    if (chunk->GetTag() == CVerticalEventChunk::kTag && m_showHidden) extra = CVerticalEventChunk::kHitsOfHiddenVoices;
    // A hidden tuplet is a ratio of the notes' time (as a two-note tremolo's notes share it):
    // like hidden notes and rests, it shows only while hidden symbols show.
    if (!m_showHidden && chunk->IsHidden() && dynamic_cast<const CTupletChunk*>(chunk)) continue;
    chunk->AddHitRects(*m_hitPool, x, u, m_hits, extra);
  }
}

void CStaffLayout::RegisterCourtesySigns(CMeasure* m, int32_t barlineX, size_t column) {
  const auto& entries = m_line->GetColumns();
  if (column >= entries.size() || entries[column].endArea <= 0) return;
  const CSystemLayout::ColumnEntry& e = entries[column];
  const CSystem* system = m->GetSystem();
  const CSystem* next = system ? system->GetNext() : nullptr;
  const int32_t u = m_lineDistance;
  const int32_t keyWidth = e.endKeyArea - e.endTimeArea;
  if (keyWidth > 0 && m_staff)
    if (CMeasure* following = m_staff->GetNextMeasure(m))
      // As the line reserved the area: only a change that shows its courtesy sign (a
      // signature of its own equal to the one before it is none).
      if (CKeySignatureChunk* key = following->GetKeySignature();
          key && key != m->GetKeySignature() && key->GetCourtesy() && key->GetWidth(u, true) > 0) {
        const int32_t left = barlineX + u / 2;
        const int32_t index = m_hitPool->NewRect();
        m_hitPool->Get(index)->Set(key, left, kStaffBottomWord, left + keyWidth, kStaffTopWord, left);
        m_hits.push_back(index);
      }
  if (e.endTimeArea > 0 && next)
    if (CTimeSignatureChunk* time = next->GetTimeSignature()) {
      const int32_t right = barlineX + e.endArea;
      const int32_t index = m_hitPool->NewRect();
      m_hitPool->Get(index)->Set(time, right - e.endTimeArea, kStaffBottomWord, right, kStaffTopWord,
                                 right - e.endTimeArea);
      m_hits.push_back(index);
    }
}

namespace {

constexpr uint32_t kSettingLyricAppearance = 8247;  // 0 "Show and Print"

bool ShowsLyrics(const CStaff* staff) {
  const CPart* part = staff ? staff->GetPart() : nullptr;
  const CScore* score = part ? part->GetScore() : nullptr;
  IPropertiesOwner* settings = score ? score->GetProperties() : nullptr;
  const CPropertySet* set = settings ? settings->GetPreferenceSet() : nullptr;
  return !(set && set->FindItem(kSettingLyricAppearance)) || settings->GetPrefInt(kSettingLyricAppearance) == 0;
}

}  // namespace

void CStaffLayout::BuildHitRects(bool lyricsOnly) {
  ReleaseHitRects(lyricsOnly);
  if (!m_hitPool) {
    if (!lyricsOnly) m_hitsBuilt = true;
    return;
  }
  const bool showLyrics = ShowsLyrics(m_staff);
  // Lyric items come with their chunks' entries; they go to their own list, or back to the
  // pool when lyrics are not shown.
  auto sortOutLyrics = [&](std::vector<int32_t>& list, bool keepOthers) {
    std::vector<int32_t> kept;
    kept.reserve(list.size());
    for (int32_t i : list) {
      CHitRect* r = m_hitPool->Get(i);
      const bool lyric = r && (r->flags & CHitRect::kLyricItem);
      if (lyric && showLyrics)
        m_lyricHits.push_back(i);
      else if (!lyric && keepOthers)
        kept.push_back(i);
      else
        m_hitPool->ReleaseRect(i);
    }
    list.swap(kept);
  };
  if (lyricsOnly) {
    if (!showLyrics) return;
    int32_t x = 0;
    for (CMeasure* m : m_measures) {
      RegisterLyricItems(m, x);
      x += m->GetSystemDisplayWidth();
    }
    for (int32_t i : m_lyricHits)
      if (CHitRect* r = m_hitPool->Get(i)) r->row = this;
    return;
  }
  const auto& entries = m_line ? m_line->GetColumns() : std::vector<CSystemLayout::ColumnEntry>{};
  int32_t x = 0;
  for (size_t i = 0; i < m_measures.size(); ++i) {
    CMeasure* m = m_measures[i];
    CSystem* system = m->GetSystem();
    const bool last = i + 1 == m_measures.size();
    if (i == 0 && system) {
      CBarlineChunk* left = system->GetLeftBarline();
      RegisterBarline(left, x, kBarlineLeftEdge, i < entries.size() ? entries[i].timeEnd : 0);
      // A repeat that opens the line stands again after the signatures, as a start repeat.
      if (IsRepeatStart(left) && i < entries.size())
        RegisterBarline(left, x + entries[i].timeEnd, kBarlineRepeatCopy);
    }
    RegisterMeasure(m, x, i, last);
    if (showLyrics) RegisterLyricItems(m, x);
    x += m->GetSystemDisplayWidth();
    const int32_t endArea = i < entries.size() ? entries[i].endArea : 0;
    if (system) RegisterBarline(system->GetRightBarline(), x - endArea, last ? kBarlineRowEnd : 0);
    if (last && m_line) RegisterCourtesySigns(m, x - endArea, i);
  }
  sortOutLyrics(m_hits, true);
  for (int32_t i : m_hits)
    if (CHitRect* r = m_hitPool->Get(i)) r->row = this;
  for (int32_t i : m_barlineHits)
    if (CHitRect* r = m_hitPool->Get(i)) r->row = this;
  for (int32_t i : m_lyricHits)
    if (CHitRect* r = m_hitPool->Get(i)) r->row = this;
  // Small symbols first: a note inside a larger mark is found before the mark.
  std::stable_sort(m_hits.begin(), m_hits.end(),
                   [&](int32_t a, int32_t b) { return Area(*m_hitPool->Get(a)) < Area(*m_hitPool->Get(b)); });
  if (IsOssia()) {
    BuildOssiaRanges();
    FilterHitRectsToOssia();
  }
  m_hitsBuilt = true;
}

void CStaffLayout::RegisterLyricItems(CMeasure* m, int32_t x) {
  const int32_t u = m_lineDistance;
  for (CMeasureChunk* chunk : m->GetChunks()) {
    if (!chunk || chunk->GetTag() != CVerticalEventChunk::kTag) continue;
    const int32_t at = chunk->GetX() + x;
    const int32_t left = at + u * 9 / 16;
    const int32_t index = m_hitPool->NewRect();
    CHitRect* rect = m_hitPool->Get(index);
    // The item stands under the middle of a head beside the stem: the syllable centres there.
    rect->Set(chunk, left, kLyricBandLow, left + 1, kLyricBandHigh, left);
    rect->flags |= CHitRect::kLyricItem;
    m_lyricHits.push_back(index);
  }
}

// ---- Lyrics ------------------------------------------------------------------------------------

namespace {

// A row whose stems, rests or heads reach further down than usual moves its verses down so
// that the syllables keep this distance from the lowest of them (room for the text's height
// and a gap). Marks and fermatas under a chunk count as far down as the painter stacks them,
// and never less than the room of one mark; at most kLyricMaxDrop below the usual line.
constexpr int32_t kLyricClearance = 0x600;
constexpr int32_t kMarkBelowRoom = 0x300;
constexpr int32_t kLyricMaxDrop = 0x1000;

// The lowest point (step word x 256) of a chunk together with the marks drawn under it.
int32_t LowestWithMarks(const CDurationChunk& chunk) {
  const int32_t low = chunk.GetLowerY(false);
  int32_t belowStep = low / 256 - 3;
  int8_t record[CScorePainter::kArticulationBytes + 1] = {};
  const int8_t* marks = nullptr;
  if (const auto* stem = dynamic_cast<const CStemChunk*>(&chunk)) {
    belowStep = stem->GetMarksBelowStep();
    const CStemArticulations& articulations = stem->GetArticulations();
    for (size_t i = 0; i < sizeof record; ++i) record[i] = static_cast<int8_t>(articulations.bytes[i]);
    marks = record;
  }
  const int32_t reach = CScorePainter::ArticulationsBelowReach(belowStep, marks, chunk.GetFermata());
  if (reach >= belowStep) return low;
  // One mark (three steps under the start) leaves the chunk kMarkBelowRoom lower.
  const int64_t stacked = std::min<int64_t>(int64_t{low} - kMarkBelowRoom, (int64_t{reach} + 3) * 256);
  return static_cast<int32_t>(std::max<int64_t>(stacked, std::numeric_limits<int32_t>::min()));
}

int32_t LyricBaseWord(const std::vector<const CVerticalEventChunk*>& events) {
  int32_t lowest = CStaffLayout::kLyricBaseWord + kLyricClearance;
  for (const CVerticalEventChunk* event : events)
    for (int32_t v = 0; v < 4; ++v)
      if (const CDurationChunk* voice = event->GetVoiceChunk(v)) lowest = std::min(lowest, LowestWithMarks(*voice));
  return std::max(lowest - kLyricClearance, CStaffLayout::kLyricBaseWord - kLyricMaxDrop);
}

// Dynamics, hairpins, pedal marks, octave lines, words and tempo marks under the staff, beside
// its notes (their ink within kMarksReach under the bottom line): the verses go under them, at
// most kLyricMarkDrop under the usual line.
constexpr int32_t kStaffBottomLine = 0x8800000;
constexpr int32_t kMarksReach = 0xC00;
constexpr int32_t kLyricMarkDrop = 0x1000;

bool IsMarkUnderStaff(const CHitRect& rect) {
  const CChunk* owner = rect.owner;
  if (!owner || (rect.flags & (CHitRect::kLyricItem | CHitRect::kBarlineItem))) return false;
  if (rect.high >= kStaffBottomLine || rect.high < kStaffBottomLine - kMarksReach) return false;
  return dynamic_cast<const CDynaSymbolChunk*>(owner) || dynamic_cast<const CExpressionChunk*>(owner) ||
         dynamic_cast<const CPedalBaseChunk*>(owner) || dynamic_cast<const CTextChunk*>(owner) ||
         dynamic_cast<const CTempoMarkChunk*>(owner) || dynamic_cast<const CTempoSymbolChunk*>(owner) ||
         dynamic_cast<const CHarpinChunk*>(owner) || dynamic_cast<const CCrescendoChunk*>(owner) ||
         dynamic_cast<const CLongPedalChunk*>(owner) || dynamic_cast<const CLongPedalStepChunk*>(owner) ||
         dynamic_cast<const CAll8Chunk*>(owner);
}

CVerticalEventChunk* LyricEventOf(CHitPool& pool, int32_t index) {
  const CHitRect* r = pool.Get(index);
  if (!r || !pool.IsInUse(index) || !r->owner || r->owner->GetTag() != CVerticalEventChunk::kTag) return nullptr;
  return static_cast<CVerticalEventChunk*>(r->owner);
}

}  // namespace

int32_t CStaffLayout::LyricBaseWordOf(const std::vector<const CVerticalEventChunk*>& events) {
  return LyricBaseWord(events);
}

int32_t CStaffLayout::GetLyricBaseWord() const {
  std::vector<const CVerticalEventChunk*> events;
  if (m_hitPool)
    for (int32_t i : m_lyricHits)
      if (const CVerticalEventChunk* event = LyricEventOf(*m_hitPool, i)) events.push_back(event);
  int32_t base = LyricBaseWord(events);
  if (m_hitPool && !events.empty())
    for (int32_t i : m_hits)
      if (const CHitRect* rect = m_hitPool->Get(i); rect && m_hitPool->IsInUse(i) && IsMarkUnderStaff(*rect))
        base = std::min(base, std::max(rect->low - kLyricClearance, kLyricBaseWord - kLyricMarkDrop));
  return base;
}

void CStaffLayout::DrawLyricLinks(CScorePainter& painter) {
  if (!m_hitPool || m_lyricHits.empty() || !ShowsLyrics(m_staff)) return;
  painter.SelectStaff(this);
  painter.LoadStaffOrigin();
  int32_t rowEnd = 0;
  for (const CMeasure* m : m_measures) rowEnd += m->GetSystemDisplayWidth();
  std::vector<CVerticalEventChunk::LyricItem> items;
  items.reserve(m_lyricHits.size());
  for (int32_t i : m_lyricHits) {
    CVerticalEventChunk* event = LyricEventOf(*m_hitPool, i);
    if (!event) continue;
    event->MeasureLyrics(painter);
    items.push_back({event, m_hitPool->Get(i)->value});
  }
  DrawLyricRow(painter, items, rowEnd, GetLyricBaseWord());
}

CRect CStaffLayout::GetLyricBox(CScorePainter& painter, const CVerticalEventChunk* event, int32_t verse) const {
  if (!m_hitPool || !event || verse < 0) return {};
  const CHitRect* item = nullptr;
  for (int32_t i : m_lyricHits)
    if (LyricEventOf(*m_hitPool, i) == event) item = m_hitPool->Get(i);
  if (!item) return {};
  const void* previous = painter.GetCurrentStaff();
  painter.SelectStaff(this);
  painter.PushOrigin(0);
  painter.LoadStaffOrigin();
  const int32_t word = GetLyricBaseWord();
  // The syllable stands bottom-centred on its verse's line; the next verse's line is one
  // text line lower.
  const int bottom = painter.GetLyricY(word, verse, 0);
  const int height = std::max(1, painter.GetLyricY(word, verse + 1, 0) - bottom);
  const int32_t half = std::max(event->GetLyricWidth(verse) / 2, m_lineDistance * 9 / 16);
  const CRect box(painter.XToDevice(item->value - half), bottom - height, painter.XToDevice(item->value + half), bottom);
  painter.PopOrigin();
  if (previous) painter.SelectStaff(previous);
  return box;
}

CHitRect* CStaffLayout::FindLyricAt(CScorePainter& painter, int32_t x, int32_t y, int32_t& verse) const {
  if (!m_hitPool || !ShowsLyrics(m_staff)) return nullptr;
  for (int32_t i : m_lyricHits) {
    const CVerticalEventChunk* event = LyricEventOf(*m_hitPool, i);
    if (!event) continue;
    for (int32_t v = 0; v < event->GetVerseCount(); ++v) {
      const CLyricSyllable syllable = event->GetLyric(v);
      if (syllable.IsEmpty() || syllable.GetText().empty() || syllable.GetText() == "_") continue;
      const CRect box = GetLyricBox(painter, event, v);
      if (box.left <= x && x <= box.right && box.top <= y && y <= box.bottom) {
        verse = v;
        return m_hitPool->Get(i);
      }
    }
  }
  return nullptr;
}

// ---- Ossia rows ------------------------------------------------------------------------------

namespace {
bool IsOssiaPiece(const CHitRect* r) { return r && r->owner && r->owner->GetTag() == COssiaChunkData::kPieceTag; }
}  // namespace

void CStaffLayout::BuildOssiaRanges() {
  m_ossiaRanges.clear();
  if (!m_hitPool) return;
  for (int32_t i : m_hits) {
    const CHitRect* r = m_hitPool->Get(i);
    if (!IsOssiaPiece(r)) continue;
    const auto* piece = dynamic_cast<const CLongChunk*>(r->owner);
    const CLongChunkData* data = piece ? piece->GetData() : nullptr;
    m_ossiaRanges.push_back({r->left, r->right, data ? static_cast<int32_t>(data->GetObjectId()) : 0});
  }
}

void CStaffLayout::FilterHitRectsToOssia() {
  if (!m_hitPool) return;
  std::vector<int32_t> kept;
  kept.reserve(m_hits.size());
  for (int32_t i : m_hits) {
    CHitRect* r = m_hitPool->Get(i);
    bool keep = IsOssiaPiece(r);
    for (const OssiaRange& range : m_ossiaRanges) {
      if (keep || !r) break;
      const bool startsInside = r->left >= range.xStart && r->left <= range.xEnd;
      const bool endsInside = r->right >= range.xStart && r->right <= range.xEnd;
      const bool spans = r->left <= range.xStart && r->right >= range.xEnd;
      keep = startsInside || endsInside || spans;
    }
    if (keep) {
      kept.push_back(i);
    } else {
      if (r) r->row = nullptr;  // the list is rebuilt here
      m_hitPool->ReleaseRect(i);
    }
  }
  m_hits.swap(kept);
}

int32_t CStaffLayout::FindOssiaAtX(int32_t x) const {
  for (const OssiaRange& range : m_ossiaRanges)
    if (range.xStart <= x && x <= range.xEnd) return range.ossiaId;
  return 0;
}

// ---- Graphical controllers -------------------------------------------------------------------

namespace {
// The controllers' band: 3.5 line distances below the bottom line to 3.5 above the top line.
constexpr int32_t kBandLow = 0x7FF900;
constexpr int32_t kBandHigh = 0x800F00;
constexpr int32_t kRowRelative = 0x8000000;
constexpr int32_t kVelocityStep = 44;

CVerticalEventChunk* EventWithNotes(const CHitRect* r) {
  if (!r || !r->owner || r->owner->GetTag() != CVerticalEventChunk::kTag) return nullptr;
  auto* event = dynamic_cast<CVerticalEventChunk*>(r->owner);
  return event && event->CountNotes() > 0 ? event : nullptr;
}
}  // namespace

int32_t CStaffLayout::VelocityWord(int32_t v) { return kBandLow + kVelocityStep * std::clamp(v, 0, 128); }

void CStaffLayout::BuildVelocityPoints() {
  ReleaseVelocityPoints();
  if (!m_velocityPool || !m_hitPool) return;
  for (int32_t i : m_hits) {
    const CHitRect* r = m_hitPool->Get(i);
    CVerticalEventChunk* event = EventWithNotes(r);
    if (!event) continue;
    const int32_t index = m_velocityPool->NewPoint();
    CControllerPoint* point = m_velocityPool->Get(index);
    point->owner = event;
    point->left = r->left - 4;
    point->right = r->left;
    point->low = kRowRelative | kBandLow;
    point->high = kRowRelative | kBandHigh;
    point->value = r->left - 4;
    point->row = this;
    m_velocityPoints.push_back(index);
  }
  m_velocityBuilt = true;
}

void CStaffLayout::ReleaseVelocityPoints() {
  if (m_velocityPool)
    for (int32_t i : m_velocityPoints) {
      if (CControllerPoint* point = m_velocityPool->Get(i)) point->row = nullptr;
      m_velocityPool->ReleasePoint(i);
    }
  m_velocityPoints.clear();
  m_velocityBuilt = false;
}

void CStaffLayout::DrawVelocityCurve(CScorePainter& painter) {
  if (IsOssia() || !m_hitPool) return;
  if (!m_velocityBuilt) BuildVelocityPoints();
  painter.SelectStaff(this);
  painter.LoadStaffOrigin();
  for (int32_t i : m_hits) {
    const CHitRect* r = m_hitPool->Get(i);
    if (const CVerticalEventChunk* event = EventWithNotes(r))
      painter.DrawVelocityBar(r->left - 2, VelocityWord(event->GetAverageNoteVelocity()));
  }
}

bool CStaffLayout::DragVelocity(CUndoTransaction* undo, int32_t fromX, int32_t fromPosition, int32_t toX,
                                int32_t toPosition) {
  if (fromX == toX || !m_velocityPool) return false;
  if (!m_velocityBuilt) BuildVelocityPoints();
  constexpr int32_t kFlagBits = 0x0F000000 | 0x20000000;
  int64_t xa = fromX, ya = fromPosition & ~kFlagBits, xb = toX, yb = toPosition & ~kFlagBits;
  if (xa > xb) {
    std::swap(xa, xb);
    std::swap(ya, yb);
  }
  bool changed = false;
  for (int32_t i : m_velocityPoints) {
    CControllerPoint* point = m_velocityPool->Get(i);
    if (!point || !point->owner) continue;
    const int64_t c = int64_t(point->left) + 2;
    if (c < xa || c > xb) continue;
    const int64_t y = std::clamp<int64_t>(ya + (yb - ya) * (c - xa) / (xb - xa), kBandLow, kBandHigh);
    const int32_t velocity = static_cast<int32_t>((y - kBandLow) / kVelocityStep);
    auto* event = static_cast<CVerticalEventChunk*>(point->owner);
    if (velocity != event->GetAverageNoteVelocity() && event->SetNoteVelocitiesUndoable(undo, velocity))
      changed = true;
  }
  return changed;
}

namespace {

constexpr int32_t kTempoBase = 0x7FF522;
constexpr int32_t kTempoStep = 33;
constexpr int32_t kPointWidth = 5;

// Where a time of a bar falls on a row: the row's events of that bar with their x (row x)
// and times, between the bar's start (time 0) and end (its duration).
struct BarTimes {
  int32_t startX = 0, endX = 0, duration = 0;
  std::vector<std::pair<int32_t, int32_t>> events;  // (x, time) in position order
};

BarTimes TimesOf(const CMeasure* m, int32_t startX) {
  BarTimes bar;
  bar.startX = startX;
  bar.endX = startX + (m ? m->GetSystemDisplayWidth() : 0);
  bar.duration = m ? m->GetBarDuration() : 0;
  if (m)
    for (CMeasureChunk* chunk : m->GetChunks())
      if (chunk && chunk->GetTag() == CVerticalEventChunk::kTag)
        bar.events.emplace_back(startX + chunk->GetX(), static_cast<CVerticalEventChunk*>(chunk)->GetTime());
  return bar;
}

int64_t Between(int64_t a, int64_t b, int64_t fa, int64_t fb, int64_t f) {
  return fb == fa ? a : a + (b - a) * (f - fa) / (fb - fa);
}

// The time at x from the events around it; false when the bar has no event.
bool TimeAtX(const BarTimes& bar, int32_t x, int64_t& time) {
  if (bar.events.empty()) return false;
  const std::pair<int32_t, int32_t>* before = nullptr;
  const std::pair<int32_t, int32_t>* after = nullptr;
  for (const auto& e : bar.events) {
    if (e.first <= x) before = &e;
    else if (!after) after = &e;
  }
  if (!before) {
    time = 0;
    return true;
  }
  const int64_t bx = before->first, bt = before->second;
  const int64_t ax = after ? after->first : bar.endX, at = after ? after->second : bar.duration;
  time = Between(bt, at, bx, ax, x);
  return true;
}

int32_t XAtTime(const BarTimes& bar, int64_t time) {
  int64_t lx = bar.startX, lt = 0, hx = bar.endX, ht = bar.duration;
  bool haveLow = false, haveHigh = false;
  for (const auto& e : bar.events) {
    if (e.second < time && (!haveLow || e.second >= lt)) lx = e.first, lt = e.second, haveLow = true;
    if (e.second >= time && (!haveHigh || e.second < ht)) hx = e.first, ht = e.second, haveHigh = true;
  }
  return static_cast<int32_t>(Between(lx, hx, lt, ht, time));
}

ITempoChange* AsTempo(CMeasureChunk* chunk) {
  if (!chunk) return nullptr;
  const uint32_t tag = chunk->GetTag();
  if (tag != CTempoMarkChunk::kTag && tag != CTempoSymbolChunk::kTag) return nullptr;
  return dynamic_cast<ITempoChange*>(chunk);
}

}  // namespace

int32_t CStaffLayout::TempoWord(int32_t t) { return kTempoBase + kTempoStep * std::clamp(t, 30, 200); }

void CStaffLayout::ReleaseTempoPoints() {
  if (m_tempoPool)
    for (int32_t i : m_tempoPoints) {
      if (CControllerPoint* point = m_tempoPool->Get(i)) point->row = nullptr;
      m_tempoPool->ReleasePoint(i);
    }
  m_tempoPoints.clear();
  m_tempoBuilt = false;
}

void CStaffLayout::BuildTempoPoints() {
  ReleaseTempoPoints();
  if (!m_tempoPool) return;
  std::vector<const CStaffLayout*> rows;
  if (m_line)
    for (int32_t r = 0; r < m_line->GetRowCount(); ++r) rows.push_back(m_line->GetRow(r));
  else
    rows.push_back(this);
  auto insert = [&](CMeasureChunk* owner, int32_t x, int32_t tempo) {
    const int32_t index = m_tempoPool->NewPoint();
    CControllerPoint* point = m_tempoPool->Get(index);
    const int32_t y = TempoWord(tempo);
    point->owner = owner;
    point->left = x;
    point->right = x + kPointWidth;
    point->low = kRowRelative | y;
    point->high = kRowRelative | y;
    point->value = std::clamp(tempo, 30, 200);
    point->row = this;
    auto at = std::find_if(m_tempoPoints.begin(), m_tempoPoints.end(),
                           [&](int32_t i) { return m_tempoPool->Get(i)->left >= x; });
    m_tempoPoints.insert(at, index);
  };
  for (const CStaffLayout* row : rows) {
    if (!row) continue;
    int32_t start = 0;
    const auto& measures = row->GetMeasures();
    for (size_t c = 0; c < measures.size(); ++c) {
      const CMeasure* m = measures[c];
      const int32_t width = m ? m->GetSystemDisplayWidth() : 0;
      if (m)
        for (CMeasureChunk* chunk : m->GetChunks()) {
          ITempoChange* tempo = AsTempo(chunk);
          if (!tempo) continue;
          int32_t x = start + chunk->GetX();
          // A mark of another row stands where its time falls on this row.
          int64_t time = 0;
          if (row != this && c < m_measures.size() && TimeAtX(TimesOf(m, start), x, time))
            x = XAtTime(TimesOf(m_measures[c], start), time);
          insert(chunk, x, tempo->GetTempo());
        }
      start += width;
    }
  }
  m_tempoBuilt = true;
}

void CStaffLayout::DrawTempoCurve(CScorePainter& painter) {
  if (IsOssia() || !m_tempoPool) return;
  if (!m_tempoBuilt) BuildTempoPoints();
  const auto& entries = m_line ? m_line->GetColumns() : std::vector<CSystemLayout::ColumnEntry>{};
  int32_t drawable = 0;
  for (size_t i = 0; i < m_measures.size(); ++i)
    drawable += m_measures[i]->GetSystemDisplayWidth() - (i < entries.size() ? entries[i].endArea : 0);
  const CSystem* first = entries.empty() ? nullptr : entries.front().column;
  int32_t level = TempoWord(first && first->GetStartTempo() > 0 ? first->GetStartTempo() : 120);
  painter.SelectStaff(this);
  painter.LoadStaffOrigin();
  int32_t x = 0;
  for (int32_t i : m_tempoPoints) {
    const CControllerPoint* point = m_tempoPool->Get(i);
    const int32_t word = point->low & 0xFFFFFF;
    painter.DrawTempoCurveStep(x, point->left, level);
    painter.DrawTempoCurveRise(point->left, level, word);
    x = point->left;
    level = word;
  }
  painter.DrawTempoCurveStep(x, drawable, level);
}

void CStaffLayout::InterpolateVelocities(const std::vector<CoveredEvent>& events, int32_t a, int32_t b,
                                         std::vector<int32_t>& values) {
  if (values.size() < events.size()) {
    values.resize(events.size());
    for (size_t i = 0; i < events.size(); ++i) values[i] = events[i].velocity;
  }
  if (a == b || events.empty()) return;
  constexpr int32_t kDefaultVelocity = 85;
  const int64_t first = events.front().time;
  const int64_t span = events.back().time - first;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].velocity != kDefaultVelocity) {
      values[i] = events[i].velocity;
      continue;
    }
    const int64_t t = events[i].time - first;
    int64_t v = a;
    if (span >= 1) v = b >= a ? a + int64_t(b - a) * t / span : a - int64_t(a - b) * t / span;
    values[i] = static_cast<int32_t>(v);
  }
}

CHitRect* CStaffLayout::HitTest(int32_t x, int32_t position, uint32_t toolFlags, int32_t toolId, int32_t mode) const {
  if (!m_hitPool) return nullptr;
  const int32_t rx = x - m_leftX;
  const int32_t py = static_cast<int32_t>(static_cast<uint32_t>(position & 0xFFFFFF) << 8);
  for (const std::vector<int32_t>* list : {&m_hits, &m_barlineHits})
    for (int32_t i : *list) {
      CHitRect* r = m_hitPool->Get(i);
      if (r && r->left <= rx && rx <= r->right && r->low <= py && py <= r->high && r->AcceptsTool(toolFlags, toolId, mode))
        return r;
    }
  return nullptr;
}

// ---- Metrics and drawing -------------------------------------------------------------------

namespace {
constexpr int32_t kStateCurrent = 0x08;
constexpr int32_t kStateBlack = 0x80;
constexpr int32_t kStateNudge = 4096;
constexpr int32_t kStateHiddenSymbols = 8192;
}  // namespace

void CStaffLayout::PrepareMetrics(CScorePainter& painter) {
  painter.SelectStaff(this);
  painter.LoadStaffOrigin();
  m_baseY = painter.BottomLineY();
  m_leftX = m_rightX = painter.GetOrigin();
  m_middleY = (painter.TopLineY() + painter.BottomLineY()) / 2;
  m_topY = painter.TopLineY();
  m_bottomY = painter.BottomLineY();
}

namespace {
std::vector<cant::render::OssiaRange> PainterRanges(const std::vector<CStaffLayout::OssiaRange>& ranges) {
  std::vector<cant::render::OssiaRange> out;
  out.reserve(ranges.size());
  for (const auto& r : ranges) out.push_back({r.xStart, r.xEnd, r.ossiaId});
  return out;
}
}  // namespace

void CStaffLayout::AddLineMetrics(CScorePainter& painter) const {
  const int32_t rows = m_line ? m_line->GetRowCount() : 1;
  const int32_t index = m_line ? m_line->IndexOfRow(this) : 0;
  painter.AddLineMetrics(GetStaffIndex(), this, m_line ? m_line->GetLeftIndent() : 0, m_topDistance, m_lineDistance,
                         m_bottomDistance, rows, !(m_flags & 2), !(m_flags & 4), index == 0, index + 1 == rows,
                         IsOssia(), PainterRanges(m_ossiaRanges), m_topPosition, m_bottomPosition);
}

int32_t CStaffLayout::StateFlags(const cant::render::ILayoutDrawHost* host) const {
  if (!host || host->IsDrawingForOutput()) return host && host->PrintsColours() ? kStateCurrent : kStateBlack;
  int32_t flags = host->IsRowActive(this) ? kStateCurrent : 0;
  if (host->IsNudgeMode()) flags |= kStateNudge;
  if (host->IsHiddenSymbolsMode()) flags |= kStateHiddenSymbols;
  return flags;
}

void CStaffLayout::Draw(CScorePainter& painter, const cant::render::ILayoutDrawHost* host, const CRect* clip) {
  (void)clip;
  painter.PushOrigin(0);
  painter.SelectStaff(this);
  painter.LoadStaffOrigin();
  const bool showHidden = host && !host->IsDrawingForOutput() && host->IsHiddenSymbolsMode();
  if (!m_hitsBuilt || showHidden != m_showHidden) {
    m_showHidden = showHidden;
    BuildHitRects(false);
    // The handles follow the objects that now have hits.
    ReleaseHandles();
  }
  m_leftX = m_rightX = painter.GetOrigin();
  m_baseY = painter.BottomLineY();
  m_topY = painter.TopLineY();
  m_bottomY = painter.BottomLineY();
  m_middleY = (m_topY + m_bottomY) / 2;
  // An ossia staff shows only where an ossia uses it.
  const bool ossia = IsOssia();
  if (ossia) {
    painter.SetCurrentStaffRanges(PainterRanges(m_ossiaRanges));
    painter.SetClipToStaffRanges(PainterRanges(m_ossiaRanges));
  }
  if (host && host->IsNudgeMode() && host->GetCurrentRow() == this) {
    if (!m_handlesBuilt) BuildHandles();
  }
  const int32_t flags = StateFlags(host);
  painter.BeginObject(flags, -1, 0);
  int32_t x = 0;
  for (CMeasure* m : m_measures) {
    painter.PushOrigin(x);
    m->Draw(painter, flags);
    painter.PopOrigin();
    x += m->GetSystemDisplayWidth();
  }
  m_rightX = m_leftX + x;
  // Ledger lines stand under the heads: the stems of every event draw them.
  for (CMeasure* m : m_measures)
    for (CMeasureChunk* chunk : m->GetChunks())
      if (chunk && chunk->GetTag() == CVerticalEventChunk::kTag)
        for (int32_t v = 0; v < 4; ++v)
          if (CDurationChunk* voice = static_cast<CVerticalEventChunk*>(chunk)->GetVoiceChunk(v))
            voice->DrawStem(painter, 0);
  painter.EndObject(1);
  if (ossia) painter.ClearClip();
  painter.PopOrigin();
}

void CStaffLayout::DrawHitItems(CScorePainter& painter, const cant::render::ILayoutDrawHost* host, const CRect* clip) {
  if (!m_hitPool) return;
  painter.SelectStaff(this);
  painter.LoadStaffOrigin();
  const int32_t flags = StateFlags(host);
  // Drawing may release and take entries (a chunk redrawn after an edit): a copy.
  const std::vector<int32_t> hits = m_hits;
  for (int32_t i : hits)
    if (CHitRect* r = m_hitPool->Get(i); r && m_hitPool->IsInUse(i)) r->DrawOwner(painter, flags, clip != nullptr, 1);
}

void CStaffLayout::DrawBarlineItems(CScorePainter& painter, const CRect* clip) {
  if (!m_hitPool) return;
  // The painter runs a barline from its current staff through the line's staves.
  painter.SelectStaff(m_line && m_line->GetFirstRow() ? static_cast<const void*>(m_line->GetFirstRow()) : this);
  painter.LoadStaffOrigin();
  const int32_t flags = clip ? kStateCurrent : kStateBlack;
  const std::vector<int32_t> hits = m_barlineHits;
  for (int32_t i : hits)
    if (CHitRect* r = m_hitPool->Get(i); r && m_hitPool->IsInUse(i)) r->DrawOwner(painter, flags, clip != nullptr, 1);
}

// ---- Edit handles --------------------------------------------------------------------------

void CStaffLayout::BuildHandles() {
  ReleaseHandles();
  if (!m_handlePool || !m_hitPool) return;
  for (const std::vector<int32_t>* list : {&m_hits, &m_barlineHits}) {
    const std::vector<int32_t> copy = *list;
    for (int32_t i : copy)
      if (CHitRect* r = m_hitPool->Get(i); r && m_hitPool->IsInUse(i)) r->AddOwnerHandles(*m_handlePool, m_handles);
  }
  for (int32_t i : m_handles)
    if (CEditHandle* h = m_handlePool->Get(i)) h->row = this;
  m_handlesBuilt = true;
}

void CStaffLayout::ReleaseHandles() {
  if (m_handlePool) {
    const std::vector<int32_t> copy = m_handles;
    m_handles.clear();
    for (int32_t i : copy) {
      if (CEditHandle* h = m_handlePool->Get(i); h && m_handlePool->IsInUse(i)) h->row = nullptr;
      m_handlePool->ReleaseHandle(i);
    }
  }
  m_handles.clear();
  m_handlesBuilt = false;
}

void CStaffLayout::DrawHandles(CScorePainter& painter) {
  if (!m_handlePool) return;
  painter.SelectStaff(this);
  painter.LoadStaffOrigin();
  for (int32_t i : m_handles)
    if (CEditHandle* h = m_handlePool->Get(i)) {
      const CPoint at = painter.DrawEditHandle(h->x, h->y);
      h->drawnX = at.x;
      h->drawnY = at.y;
    }
}

CEditHandle* CStaffLayout::FindHandleAt(const CPoint& point) const {
  if (!m_handlePool) return nullptr;
  for (int32_t i : m_handles)
    if (CEditHandle* h = m_handlePool->Get(i); h && std::abs(h->drawnX - point.x) < 4 && std::abs(h->drawnY - point.y) < 4)
      return h;
  return nullptr;
}
