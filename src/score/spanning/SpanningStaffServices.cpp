#include "score/spanning/SpanningStaffServices.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "score/model/DurationChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/OttavaChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/TrillChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/PasteAssociations.h"

namespace {

// The first and the last chunk a slur, an ottava or a tuplet covers; false for other kinds
// and for a mark that covers nothing.
bool CoveredEnds(const CLongChunkData& mark, const CDurationChunk*& first, const CDurationChunk*& last) {
  if (const auto* slur = dynamic_cast<const CSlurChunkData*>(&mark)) {
    const auto& stems = slur->GetCoveredStems();
    if (stems.empty()) return false;
    first = stems.front();
    last = stems.back();
    return true;
  }
  if (const auto* ottava = dynamic_cast<const CAll8ChunkData*>(&mark)) {
    const auto& stems = ottava->GetMembers();
    if (stems.empty()) return false;
    first = stems.front();
    last = stems.back();
    return true;
  }
  if (const auto* tuplet = dynamic_cast<const CTupletChunkData*>(&mark)) {
    first = tuplet->GetFirstMember();
    last = tuplet->GetLastMember();
    return first && last;
  }
  return false;
}

// Where the anchor belongs: next to the covered chunk's event when both stand in the
// measure; false when the anchor stays.
bool SnapTarget(const CLongChunkEnd* anchor, const CDurationChunk* chunk, const CMeasure& measure, int32_t side,
                int32_t& position) {
  if (!anchor || !chunk || anchor->GetMeasure() != static_cast<const IChunkMeasure*>(&measure)) return false;
  const CVerticalEventChunk* event = chunk->GetVerticalEvent();
  if (!event || event->GetMeasure() != static_cast<const IChunkMeasure*>(&measure)) return false;
  position = event->GetPosition() + side;
  return position != anchor->GetPosition();
}

}  // namespace

void CSpanningStaffServices::UpdateSpanningMarks(CStaff& staff) {
  // Rebuilding may not change the list, but a copy keeps the walk safe either way.
  const std::vector<CScoreObject*> marks = staff.GetSpanningMarks();
  for (CScoreObject* object : marks)
    if (auto* mark = dynamic_cast<CLongChunkData*>(object)) {
      mark->RebuildChunks();
      mark->UpdateChunkExtents();
    }
}

namespace {

// The latest end of a voice's durations in the bar (every voice for -1), its times worked out
// afresh: an event's time and the duration of its chunk in that voice, tuplets applied.
int64_t VoiceEnd(CMeasure& bar, int32_t voice) {
  bar.ComputeVerticalTimes(1);
  int64_t end = 0;
  for (CMeasureChunk* chunk : bar.GetChunks()) {
    const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk);
    if (!event || event->IsGrace()) continue;
    for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
      if (voice >= 0 && slot != voice) continue;
      if (const CDurationChunk* d = event->GetVoiceChunk(slot))
        end = std::max<int64_t>(end, static_cast<int64_t>(event->GetTime()) + d->GetDuration(true));
    }
  }
  return end;
}

// The tuplets of the staff that `wanted` takes, by bar: those that begin and end in one bar
// with a time signature, every bar's all in one voice (a bar of tuplets in several voices is
// left out), bars in the order their first tuplet has.
template <class Wanted>
std::vector<std::pair<CMeasure*, std::vector<CTupletChunkData*>>> TupletsByBar(const CStaff& staff, Wanted wanted) {
  std::vector<std::pair<CMeasure*, std::vector<CTupletChunkData*>>> bars;
  for (CScoreObject* object : staff.GetSpanningMarks()) {
    auto* tuplet = dynamic_cast<CTupletChunkData*>(object);
    if (!tuplet || tuplet->GetMemberCount() == 0 || !wanted(*tuplet)) continue;
    const CMeasureChunk* start = tuplet->GetStartAnchor();
    const CMeasureChunk* end = tuplet->GetEndAnchor();
    auto* bar = start ? dynamic_cast<CMeasure*>(start->GetMeasure()) : nullptr;
    if (!bar || !end || end->GetMeasure() != start->GetMeasure() || !bar->GetTimeSignature()) continue;
    const auto at = std::find_if(bars.begin(), bars.end(), [bar](const auto& b) { return b.first == bar; });
    if (at == bars.end()) bars.push_back({bar, {tuplet}});
    else at->second.push_back(tuplet);
  }
  std::erase_if(bars, [](const auto& b) {
    const int32_t voice = b.second.front()->GetVoice();
    return std::any_of(b.second.begin(), b.second.end(), [voice](const CTupletChunkData* t) { return t->GetVoice() != voice; });
  });
  return bars;
}

// A 7 read on a page stands for seven notes in the time of four (the number's usual
// meaning) or of eight: seven 32nds in a quarter, seven 16ths in a half. Where the sevens of
// a bar leave their voice short of the bar's time and seven in the time of eight fills it
// exactly (all of them, else one of them), they take that.
void FitSevensToBars(const CStaff& staff) {
  for (auto& entry : TupletsByBar(staff, [](const CTupletChunkData& t) {
         return t.GetActualCount() == 7 && t.GetNormalCount() == 4;
       })) {
    // Named variables rather than a structured binding: the lambdas below capture them.
    CMeasure* const bar = entry.first;
    std::vector<CTupletChunkData*>& sevens = entry.second;
    const int32_t voice = sevens.front()->GetVoice();
    // Tuplets other than halves and thirds leave durations a unit or so short (integer
    // arithmetic); the shortest value (a 128th) is 1344 units.
    const int64_t length = bar->GetBarDuration();
    const auto fills = [&] { return std::abs(VoiceEnd(*bar, voice) - length) < 64; };
    if (VoiceEnd(*bar, voice) > length - 64) continue;
    const auto set = [](CTupletChunkData* t, int32_t normal) { t->SetData(7, normal, t->GetText()); };
    for (CTupletChunkData* t : sevens) set(t, 8);
    bool filled = fills();
    for (size_t k = 0; !filled && sevens.size() > 1 && k < sevens.size(); ++k) {
      for (CTupletChunkData* t : sevens) set(t, t == sevens[k] ? 8 : 4);
      filled = fills();
    }
    if (!filled) {
      for (CTupletChunkData* t : sevens) set(t, 4);
      bar->ComputeVerticalTimes(1);
    }
  }
}

// How well the spacing of a bar's events agrees with their values: the squared error of the
// line through (log2 of value, gap to the next event) fitted to them (engravers space an
// event by the log of its value, more or less). `values[i]` is the played value of the
// event at `positions[i]`; the last event (whose gap runs to the barline) is left out.
double SpacingError(const std::vector<int32_t>& positions, const std::vector<int64_t>& values) {
  std::vector<double> x, y;
  for (size_t i = 0; i + 1 < positions.size(); ++i) {
    const int32_t gap = positions[i + 1] - positions[i];
    if (gap <= 0 || values[i] <= 0) continue;
    x.push_back(std::log2(static_cast<double>(values[i])));
    y.push_back(gap);
  }
  const double n = static_cast<double>(x.size());
  if (x.size() < 3) return 0;
  double mx = 0, my = 0;
  for (size_t i = 0; i < x.size(); ++i) mx += x[i] / n, my += y[i] / n;
  double sxx = 0, sxy = 0, syy = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    sxx += (x[i] - mx) * (x[i] - mx);
    sxy += (x[i] - mx) * (y[i] - my);
    syy += (y[i] - my) * (y[i] - my);
  }
  // Longer values stand wider apart: a line sloping the other way explains nothing.
  if (sxx <= 0 || sxy <= 0) return syy;
  return syy - sxy * sxy / sxx;
}

// A number read over notes gives the count of the tuplet but not the time it takes: four
// quarters under a 4 may stand in the time of two, three or one. Where the tuplets of four
// and more of a bar (all in one voice) run that voice past the bar's end with the numbers'
// usual ratios, the first of them that can fill the bar alone takes the shorter time that
// does, a whole number of its members' values (4 quarters in the time of 2 in a bar of 4/4
// after two quarters). Where none can alone, several take shorter times together when the
// spacing of the bar's events plainly speaks for them: it agrees with their values far better
// than with the usual ratios' (the members of a tuplet in a shorter time stand closer), as
// with 4:1, 7:3 and 6:2 and eight quarters in a bar of 14/4; of several such sets the one it
// agrees with best. A bar runs long for other reasons too (a value misread elsewhere): a bar
// nothing fills so keeps the usual ratios, and so does a voice short of its bar. Triplets and
// duplets keep theirs.
void FitTupletsToBars(const CStaff& staff) {
  for (auto& entry : TupletsByBar(staff, [](const CTupletChunkData& t) {
         return t.GetActualCount() >= 4 && t.GetNormalCount() > 0;
       })) {
    // Named variables rather than a structured binding: the lambdas below capture them.
    CMeasure* const bar = entry.first;
    std::vector<CTupletChunkData*>& tuplets = entry.second;
    const int32_t voice = tuplets.front()->GetVoice();
    const int64_t length = bar->GetBarDuration();
    if (VoiceEnd(*bar, voice) < length + 64) continue;
    const size_t n = tuplets.size();
    std::vector<int32_t> usual(n);
    for (size_t k = 0; k < n; ++k) usual[k] = tuplets[k]->GetNormalCount();
    const auto apply = [&](const std::vector<int32_t>& t) {
      for (size_t k = 0; k < n; ++k) tuplets[k]->SetData(tuplets[k]->GetActualCount(), t[k], tuplets[k]->GetText());
    };
    // The sets of times that fill the bar among those that shorten `changes` of the tuplets
    // (each to 1 .. its usual time - 1, in its members' values), each tried on the bar (the
    // voice's end follows the times of all its events); `budget` sets at most.
    int budget = 512;
    const auto fillingSets = [&](size_t changes, bool firstOnly) {
      std::vector<std::vector<int32_t>> filling;
      std::vector<size_t> which(changes);  // the tuplets shortened, rising
      for (size_t i = 0; i < changes; ++i) which[i] = i;
      while (budget > 0) {
        std::vector<int32_t> times = usual;
        for (size_t i : which) times[i] = 1;
        for (bool more = true; more && budget > 0;) {
          apply(times);
          --budget;
          if (std::abs(VoiceEnd(*bar, voice) - length) < 64) {
            filling.push_back(times);
            if (firstOnly) return filling;
          }
          more = false;
          for (size_t i : which) {
            if (++times[i] < usual[i]) {
              more = true;
              break;
            }
            times[i] = 1;
          }
        }
        size_t i = changes;
        while (i > 0 && which[i - 1] == n - changes + i - 1) --i;
        if (i == 0) break;
        ++which[i - 1];
        for (size_t j = i; j < changes; ++j) which[j] = which[j - 1] + 1;
      }
      return filling;
    };
    std::vector<int32_t> chosen;
    if (const auto one = fillingSets(1, true); !one.empty()) {
      chosen = one.front();
    } else {
      std::vector<std::vector<int32_t>> filling;
      for (size_t changes = 2; changes <= n && budget > 0; ++changes) {
        auto more = fillingSets(changes, false);
        filling.insert(filling.end(), more.begin(), more.end());
      }
      apply(usual);
      if (filling.empty()) {
        bar->ComputeVerticalTimes(1);
        continue;
      }
      // The events of the voice in the bar: their positions, the values of those outside the
      // tuplets, the members' own values, and the tuplet each belongs to.
      std::vector<int32_t> positions;
      std::vector<int64_t> values;
      std::vector<int> member;
      for (CMeasureChunk* chunk : bar->GetChunks()) {
        const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk);
        if (!event || event->IsGrace()) continue;
        const CDurationChunk* d = event->GetVoiceChunk(voice);
        if (!d) continue;
        int of = -1;
        for (size_t k = 0; k < n && of < 0; ++k) {
          const auto& m = tuplets[k]->GetMembers();
          if (std::find(m.begin(), m.end(), d) != m.end()) of = static_cast<int>(k);
        }
        const CTupletChunkData* t = of < 0 ? nullptr : tuplets[static_cast<size_t>(of)];
        positions.push_back(event->GetPosition());
        values.push_back(t ? d->GetDuration(true) * t->GetActualCount() / t->GetNormalCount() : d->GetDuration(true));
        member.push_back(of);
      }
      const auto errorOf = [&](const std::vector<int32_t>& t) {
        std::vector<int64_t> v = values;
        for (size_t i = 0; i < v.size(); ++i)
          if (member[i] >= 0) {
            const size_t k = static_cast<size_t>(member[i]);
            v[i] = v[i] * t[k] / tuplets[k]->GetActualCount();
          }
        return SpacingError(positions, v);
      };
      // Spacing that tells two sets apart no better than by a hundredth (two tuplets alone
      // in a bar: only which one stands closer shows) leaves the set whose times lie nearer
      // the usual ones, as ratios.
      const auto away = [&](const std::vector<int32_t>& t) {
        double d = 0;
        for (size_t k = 0; k < n; ++k) d += std::abs(std::log2(static_cast<double>(usual[k]) / t[k]));
        return d;
      };
      size_t best = 0;
      double least = errorOf(filling[0]);
      for (size_t f = 1; f < filling.size(); ++f) {
        const double error = errorOf(filling[f]);
        if (std::abs(error - least) <= 0.01 * std::max(error, least)) {
          if (away(filling[f]) < away(filling[best])) best = f;
          least = std::min(error, least);
        } else if (error < least) {
          best = f;
          least = error;
        }
      }
      if (errorOf(filling[best]) > 0.1 * errorOf(usual)) {
        bar->ComputeVerticalTimes(1);
        continue;
      }
      chosen = filling[best];
    }
    apply(chosen);
    if (std::abs(VoiceEnd(*bar, voice) - length) >= 64) {
      apply(usual);
      bar->ComputeVerticalTimes(1);
    }
  }
}

}  // namespace

void CSpanningStaffServices::RefreshTrillsAndTuplets(CStaff& staff) {
  const std::vector<CScoreObject*> marks = staff.GetSpanningMarks();
  for (CScoreObject* object : marks) {
    if (auto* trill = dynamic_cast<CTrillChunkData*>(object))
      trill->AlignAfterRecognition();
    else if (auto* tuplet = dynamic_cast<CTupletChunkData*>(object)) {
      tuplet->AlignToBeams();
      if (tuplet->TakeInRestBefore()) tuplet->PlaceBracket(nullptr);
    }
  }
  FitSevensToBars(staff);
  FitTupletsToBars(staff);
}

namespace {
// The staff's marks, walked on a copy (a mark may leave the list).
template <class Visit>
void ForEachMark(const CStaff& staff, Visit visit) {
  const std::vector<CScoreObject*> marks = staff.GetSpanningMarks();
  for (CScoreObject* object : marks)
    if (auto* mark = dynamic_cast<CLongChunkData*>(object)) visit(*mark);
}
}  // namespace

void CSpanningStaffServices::UpdateSpanningMarkExtents(CStaff& staff) {
  ForEachMark(staff, [](CLongChunkData& mark) { mark.UpdateChunkExtents(); });
}

void CSpanningStaffServices::UpdateSpanningMarksMidi(CStaff& staff) {
  ForEachMark(staff, [](CLongChunkData& mark) { mark.UpdateMidiGroup(); });
}

void CSpanningStaffServices::MoveSpanningMarksToEnds(CStaff& staff, CUndoTransaction* transaction) {
  ForEachMark(staff, [&](CLongChunkData& mark) { mark.MoveToEndsStaff(transaction); });
}

void CSpanningStaffServices::RebuildSpanningMarksUndoable(CStaff& staff, CUndoTransaction* transaction) {
  ForEachMark(staff, [&](CLongChunkData& mark) {
    mark.RebuildChunks();
    if (!mark.IsComplete()) mark.DeleteUndoable(transaction, 0);
  });
}

void CSpanningStaffServices::DeleteUnusableSpanningMarksUndoable(CStaff& staff, CUndoTransaction* transaction) {
  ForEachMark(staff, [&](CLongChunkData& mark) {
    if (!mark.IsUsable()) mark.DeleteUndoable(transaction, 0);
  });
}

void CSpanningStaffServices::MoveSpanningMark(CScoreObject& object, CStaff& to) {
  if (auto* mark = dynamic_cast<CLongChunkData*>(&object)) mark->SetStaffLink(&to);
}

bool CSpanningStaffServices::DeleteSpanningMarkUndoable(CScoreObject& object, CUndoTransaction* transaction) {
  auto* mark = dynamic_cast<CLongChunkData*>(&object);
  return mark && mark->DeleteUndoable(transaction, 0);
}

void CSpanningStaffServices::SnapSpanAnchorsUndoable(CMeasure& measure, CUndoTransaction* transaction) {
  CStaff* staff = measure.GetStaff();
  if (!staff) return;
  // The marks still know what they covered before the chunks moved; the anchors follow
  // those chunks, and only then does each mark collect what it covers again.
  const std::vector<CScoreObject*> marks = staff->GetSpanningMarks();
  for (CScoreObject* object : marks) {
    auto* mark = dynamic_cast<CLongChunkData*>(object);
    if (!mark) continue;
    const CDurationChunk* first = nullptr;
    const CDurationChunk* last = nullptr;
    if (!CoveredEnds(*mark, first, last)) continue;
    bool moved = false;
    int32_t position = 0;
    if (CLongChunkEnd* start = mark->GetStartAnchor(); SnapTarget(start, first, measure, -1, position)) {
      start->SetPositionUndoable(transaction, position);
      moved = true;
    }
    if (CLongChunkEnd* end = mark->GetEndAnchor(); SnapTarget(end, last, measure, +1, position)) {
      end->SetPositionUndoable(transaction, position);
      moved = true;
    }
    if (moved) mark->RebuildChunks();
  }
}

void CSpanningStaffServices::PasteSpanningMark(CScoreObject& object, CStaff& target, CUndoTransaction* transaction,
                                               CPasteAssociationsMap* associations, int32_t, int32_t value) {
  auto* mark = dynamic_cast<CLongChunkData*>(&object);
  if (!mark || !associations) return;
  if (CLongChunkData* copy = mark->PasteCopy(&target, transaction, *associations, value)) {
    associations->AddObject(mark->GetObjectId(), copy);
    copy->UpdateChunkExtents();
  }
}

void InstallSpanningStaffServices() {
  static CSpanningStaffServices services;
  if (!GetStaffServices()) SetStaffServices(&services);
  InstallTabRhythmMarks();
}
