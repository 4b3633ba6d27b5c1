#include "files/musicxml/ImportedPart.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/PropertiesOwner.h"
#include "score/model/GuitarChordChunk.h"
#include "score/model/MarkChunks.h"
#include "score/model/MeasureChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TempoChunks.h"
#include "score/model/TextChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/OttavaChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/spanning/TrillChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/PartTemplatesRecord.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"

CPart* CreateImportedPart(CScore& score, uint16_t pageMode) {
  std::atomic<uint32_t>* counter = score.GetIdCounter();
  const auto next = [counter] { return counter ? ++*counter : 0u; };
  auto* part = new CPart(next());
  part->InitForBuild(&score);
  CSystemManager* grid = part->GetSystemManager();
  grid->SetIdCounter(counter);
  grid->SetOwnerAndSize(part, 0, 0);
  grid->SetStaffAt(0, new CStaff(next()));
  auto* column = new CSystem(next(), 0, grid, 0);
  grid->SetSystemAt(0, column);
  column->InitMeasures(grid, grid->GetStaves(), 0, CSystem::kDefaultWidth);
  column->SetBarline(CSystem::kLeftSide, new CBarlineChunk(next(), part, CBarlineChunk::kSingle), nullptr);
  column->SetBarline(CSystem::kRightSide, new CBarlineChunk(next(), part, CBarlineChunk::kSingle), nullptr);
  PartTemplatesRecord templates = part->GetPageTemplates();
  templates.mode = pageMode;
  part->SetPageTemplates(templates);
  score.AddPart(part);
  grid->RenumberBars();
  return part;
}

CSystem* AppendImportedColumn(CScore& score, CPart& part) {
  CSystemManager* grid = part.GetSystemManager();
  std::atomic<uint32_t>* counter = score.GetIdCounter();
  const uint32_t columnId = ++*counter;
  const uint32_t barlineId = ++*counter;
  CSystem* column = grid->CreateSystemAt(columnId, barlineId, grid->GetSystemCount(), false);
  if (!column) return nullptr;
  for (CStaff* staff : grid->GetStaves())
    if (staff && !staff->GetMeasure(column->GetIndex())) DoCreateMeasure(staff, column, ++*counter);
  return column;
}

void FinishImportedPart(CPart& part) {
  CSystemManager* grid = part.GetSystemManager();
  for (CStaff* staff : grid->GetStaves()) {
    staff->UpdateClefChain();
    staff->RebuildKeySignatureChain();
  }
  grid->RenumberBars();
}

CMeasureChunk* AddImportedChunk(CMeasure& measure, CMeasureChunk* chunk, int32_t position, bool hidden) {
  chunk->SetPositionRaw(position);
  if (!chunk->AttachToMeasure(&measure)) {
    delete chunk;
    return nullptr;
  }
  if (hidden) chunk->SetHidden(true);
  return chunk;
}

CLongChunkData* AddImportedMark(CScore& score, uint32_t tag, int32_t kind, CMeasure& from, int32_t fromPosition,
                                CMeasure& to, int32_t toPosition) {
  CStaff* staff = from.GetStaff();
  std::atomic<uint32_t>* counter = score.GetIdCounter();
  if (!staff || !counter) return nullptr;
  if (&from == &to) toPosition = std::max(toPosition, fromPosition);
  CLongChunkData* mark = spanning::CreateMark(nullptr, *staff, tag, ++*counter, kind);
  if (!mark) return nullptr;
  spanning::CreateAnchor(nullptr, *mark, from, mark->GetStartAnchorTag(), ++*counter, fromPosition);
  spanning::CreateAnchor(nullptr, *mark, to, mark->GetEndAnchorTag(), ++*counter, toPosition);
  return mark;
}

void PlaceImportedSlur(CUndoTransaction* transaction, CSlurChunkData& slur, bool below) {
  // The staff's marks are rebuilt first, which collects the stems the slur covers now.
  CStaff* staff = slur.GetStaff();
  IStaffServices* services = GetStaffServices();
  if (staff && services)
    services->UpdateSpanningMarks(*staff);
  else
    slur.CollectCoveredStems();
  const auto& stems = slur.GetCoveredStems();
  if (stems.empty()) return;
  const CVerticalEventChunk* first = stems.front()->GetVerticalEvent();
  const CVerticalEventChunk* last = stems.back()->GetVerticalEvent();
  if (!first || !last) return;
  constexpr int32_t kSpace = 512;
  slur.ChangeHeightSigns(transaction, !below);
  const int32_t start = below ? first->GetMinLowerExtent() - kSpace : first->GetMaxUpperExtent() + kSpace;
  const int32_t end = below ? last->GetMinLowerExtent() - kSpace : last->GetMaxUpperExtent() + kSpace;
  slur.ChangeEndPlacement(transaction, true, uint32_t(start));
  slur.ChangeEndPlacement(transaction, false, uint32_t(end));
  slur.NormalizeHeights(transaction);
}

namespace {
// An anchor this close to an event was set beside it.
constexpr int32_t kBesideEvent = 16;
constexpr int32_t kBarEnd = 32768;
}  // namespace

void CImportedAnchorPlaces::Take(CPart& part) {
  m_places.clear();
  CSystemManager* grid = part.GetSystemManager();
  if (!grid) return;
  for (CStaff* staff : grid->GetStaves()) {
    if (!staff) continue;
    for (CSystem* column : grid->GetSystems()) {
      CMeasure* measure = column ? staff->GetMeasure(column->GetIndex()) : nullptr;
      if (!measure) continue;
      std::vector<Neighbour> events;
      for (CMeasureChunk* chunk : measure->GetChunks())
        if (chunk->GetTag() == CVerticalEventChunk::kTag)
          events.push_back({static_cast<const CVerticalEventChunk*>(chunk), chunk->GetPosition()});
      for (CMeasureChunk* chunk : measure->GetChunks()) {
        if (!chunk->IsLongChunkEnd()) continue;
        Place place;
        place.anchor = static_cast<CLongChunkEnd*>(chunk);
        place.position = chunk->GetPosition();
        place.after.position = kBarEnd;
        for (const Neighbour& event : events) {
          if (event.position <= place.position) place.before = event;
          if (event.position >= place.position) {
            place.after = event;
            break;
          }
        }
        m_places.push_back(place);
      }
    }
  }
}

void CImportedAnchorPlaces::Restore(CUndoTransaction* transaction) const {
  const auto now = [](const Neighbour& n) { return n.event ? n.event->GetPosition() : n.position; };
  for (const Place& place : m_places) {
    const int32_t before = now(place.before);
    const int32_t after = now(place.after);
    int64_t target = place.position;
    if (place.anchor->IsStart() && place.after.event && place.after.position - place.position <= kBesideEvent)
      target = int64_t(after) - (place.after.position - place.position);
    else if (place.anchor->IsEnd() && place.before.event && place.position - place.before.position <= kBesideEvent)
      target = int64_t(before) + (place.position - place.before.position);
    else if (place.after.position > place.before.position)
      target = before + (int64_t(place.position) - place.before.position) * (after - before) /
                            (place.after.position - place.before.position);
    target = std::clamp<int64_t>(target, 0, kBarEnd);
    if (target != place.anchor->GetPosition()) place.anchor->SetPositionUndoable(transaction, int32_t(target));
  }
}

namespace {

// Staff steps: 0x8000 is the bottom line, one step half a line distance.
constexpr int32_t kBottomLine = 0x8000;
constexpr int32_t kOwnStaffWord = 0x8000000;
// The kinds' usual heights: four line distances over the top line of five, three under the
// bottom line.
constexpr int32_t kUsualAbove = 0x8010;
constexpr int32_t kUsualBelow = 0x7FFA;
// Room kept to the notes, and from one mark to the next on the same side.
constexpr int32_t kClearOfNotes = 4;
constexpr int32_t kClearOfMark = 6;

struct LineMark {
  CLongChunkData* mark = nullptr;
  bool above = true;
  int32_t order = 0;  // nearer the staff first
  uint64_t from = 0, to = 0;
  int32_t step = 0;
};

uint64_t OrderKeyOf(const CLongChunkEnd* anchor) { return anchor ? anchor->GetOrderKey() : 0; }

// The highest and lowest step the events between the anchors reach (the staff's top and
// bottom line when there is nothing higher or lower).
void NoteRange(const CStaff& staff, const LineMark& line, int32_t& top, int32_t& bottom) {
  const CLongChunkEnd* start = line.mark->GetStartAnchor();
  const CLongChunkEnd* end = line.mark->GetEndAnchor();
  const auto* first = start ? dynamic_cast<const CMeasure*>(start->GetMeasure()) : nullptr;
  const auto* last = end ? dynamic_cast<const CMeasure*>(end->GetMeasure()) : nullptr;
  const int32_t lines = first ? std::max(first->GetLineCount(), 1) : 5;
  top = kBottomLine + 2 * (lines - 1);
  bottom = kBottomLine;
  if (!first || !last) return;
  for (int32_t column = first->GetSystemIndex(); column <= last->GetSystemIndex(); ++column) {
    const CMeasure* measure = staff.GetMeasure(column);
    if (!measure) continue;
    for (const CMeasureChunk* chunk : measure->GetChunks()) {
      if (chunk->GetTag() != CVerticalEventChunk::kTag) continue;
      if (chunk->GetOrderKey() < line.from || chunk->GetOrderKey() > line.to) continue;
      const auto* event = static_cast<const CVerticalEventChunk*>(chunk);
      if (!event->HasAnyVoice()) continue;
      top = std::max(top, int32_t((uint32_t(event->GetMaxUpperExtent()) >> 8) & 0xFFFF));
      if (event->GetMinLowerExtent() != INT32_MAX)
        bottom = std::min(bottom, int32_t((uint32_t(event->GetMinLowerExtent()) >> 8) & 0xFFFF));
    }
  }
}

}  // namespace

namespace {

// A mark over or under the staff as the stacking sees it: across, layout units within its
// bar; up, staff steps of its ink from the placement word's step.
struct StackedMark {
  // What is moved: a mark of the bar, a sign on its left barline or a hairpin; none of them
  // for something that stays (what the barline draws, the notes).
  CMeasureSimplePosChunk* chunk = nullptr;
  CJumpChunk* jump = nullptr;
  CHairpinChunkData* hairpin = nullptr;
  int32_t left = 0, right = 0;
  int32_t low = 0, high = 0;  // ink from step + low to step + high
  int32_t step = 0;
  int32_t x = 0;  // where in its bar it stands (its ink reaches from there to the sides)
};

// Gives the moved mark its new step.
void StoreStep(const StackedMark& mark) {
  const uint32_t step = uint32_t(std::clamp(mark.step, 0, 0xFFFF)) << 8;
  if (mark.chunk) {
    const uint32_t word = uint32_t(kOwnStaffWord) | step | (mark.chunk->GetPlacement() & 0xFFu);
    if (word != mark.chunk->GetPlacement()) mark.chunk->SetPlacementRaw(word);
  } else if (mark.jump) {
    const uint32_t word = uint32_t(kOwnStaffWord) | step | (mark.jump->GetPlacement() & 0xFFu);
    if (word != mark.jump->GetPlacement()) mark.jump->SetPositionRaw(word, mark.jump->GetXOffset());
  } else if (mark.hairpin) {
    mark.hairpin->SetBasePitchEx(uint32_t(kOwnStaffWord) | step);
  }
}

// Rough ink of the kinds drawn at a placement word, in staff steps and line distances:
// texts stand on the word (a line of the usual style is five steps high, a character one
// and a quarter line distances wide), dynamics letters hang two steps under it, a tempo
// mark's note stands on it and its figures run about seven line distances.
bool MeasureMark(CMeasureChunk* chunk, int32_t space, StackedMark& mark) {
  if (chunk->IsHidden()) return false;
  auto* placed = dynamic_cast<CMeasureSimplePosChunk*>(chunk);
  if (!placed) return false;
  const uint32_t word = placed->GetPlacement();
  if ((word & 0x2F000000u) != kOwnStaffWord) return false;
  mark.chunk = placed;
  mark.step = int32_t((word >> 8) & 0xFFFF);
  if (auto* text = dynamic_cast<CTextChunk*>(chunk)) {
    const CTextLines lines = text->GetTextData();
    size_t longest = 0;
    for (const std::string& line : lines.GetLines()) longest = std::max(longest, line.size());
    mark.right = int32_t(std::min<size_t>(longest, 1000)) * space * 5 / 4;
    mark.low = 0;
    mark.high = 5 * std::clamp(lines.GetLineCount(), 1, 100);
  } else if (auto* tempo = dynamic_cast<CTempoMarkChunk*>(chunk)) {
    if (!tempo->IsShown()) return false;
    mark.right = 7 * space;
    mark.low = 0;
    mark.high = 5;
  } else if (auto* dynamics = dynamic_cast<CDynaSymbolChunk*>(chunk)) {
    mark.right = int32_t(std::strlen(CDynaSymbolChunk::Sign(dynamics->GetKind()))) * space * 3 / 2;
    mark.low = -2;
    mark.high = 2;
  } else if (dynamic_cast<CRehearsalChunk*>(chunk)) {
    // A boxed letter or number, its box from two spaces under its step to its step.
    mark.right = 3 * space;
    mark.low = -4;
    mark.high = 1;
  } else if (auto* chord = dynamic_cast<CGuitarChordChunk*>(chunk)) {
    const CGuitarChordChunk::Extent extent = chord->MeasureExtent(space);
    mark.left = extent.left;
    mark.right = extent.right;
    mark.low = extent.low;
    mark.high = extent.high;
  } else {
    return false;
  }
  return true;
}

// Moves the mark past every mark in its way, again after each move: up (by `direction` 1)
// or down (-1). Of the marks placed it looks at the first `fixed` (what the barline draws)
// and the latest ones only, so that a bar of very many marks does not cost the cube of
// their number. With `narrower`, marks are in each other's way too when they would meet in
// their bar laid out three quarters as wide (as at a line's start after the lines are laid
// out again).
void MovePast(StackedMark& mark, const std::vector<StackedMark>& placed, size_t fixed, int32_t direction,
              int32_t gap, bool narrower = false) {
  const auto apart = [&mark](const StackedMark& other, bool narrow) {
    // Three quarters of the way from the bar's start: each moves left by a quarter of its x.
    const int32_t a = narrow ? -other.x / 4 : 0, b = narrow ? -mark.x / 4 : 0;
    return other.right + a <= mark.left + b || mark.right + b <= other.left + a;
  };
  constexpr size_t kMarksLookedAt = 32;
  const size_t from = std::max(fixed, placed.size() > kMarksLookedAt ? placed.size() - kMarksLookedAt : 0);
  for (bool moved = true; moved;) {
    moved = false;
    for (size_t i = 0; i < placed.size(); ++i) {
      if (i >= fixed && i < from) continue;
      const StackedMark& other = placed[i];
      if (apart(other, false) && (!narrower || apart(other, true))) continue;
      if (other.step + other.high + gap <= mark.step + mark.low) continue;
      if (mark.step + mark.high + gap <= other.step + other.low) continue;
      mark.step = direction > 0 ? other.step + other.high + gap - mark.low : other.step + other.low - gap - mark.high;
      moved = true;
    }
  }
  mark.step = std::clamp(mark.step, 0, 0xFFFF);
  StoreStep(mark);
}

}  // namespace

void StackImportedMarks(CStaff& staff) {
  constexpr int32_t kGap = 1;  // a step between two marks
  // Verses, as a line draws them: the first one's baseline nine steps under the bottom line,
  // lower by six steps under the lowest note or mark beside the notes above it (at most
  // sixteen steps lower), a verse's line five steps under the one before.
  constexpr int32_t kUsualVerseStep = kBottomLine - 9;
  constexpr int32_t kVerseClearance = 6;
  constexpr int32_t kVerseDrop = 16;
  constexpr int32_t kVerseSteps = 5;
  constexpr int32_t kMarksBesideNotes = 12;
  constexpr int32_t kClearOfNotes = 2;
  // The barline draws the bar's number at its left, two spaces over the top line, when the
  // score numbers every bar.
  constexpr uint32_t kSettingBarNumbers = 8243;
  constexpr int32_t kEveryBar = 2;
  // Signs a barline draws at the start of the bar after it.
  constexpr int32_t kSegno = 6;
  constexpr int32_t kCoda = 8;
  // "To Coda" ends at its barline, the coda sign after it.
  constexpr int32_t kToCoda = 9;
  // A mark over the staff that starts higher than this over the top line is not carried into
  // the next bar: bar after bar, each mark raised over the last one's neighbour would climb
  // without end.
  constexpr int32_t kCarriedAbove = 18;
  // The marks over the staff of the bar before that reach into this one, where this bar sees
  // them.
  std::vector<StackedMark> carriedAbove;
  const size_t columns = size_t(std::max(staff.GetMeasureCount(), 0));
  // Layout units each bar's marks need over the staff's top line and under its bottom line.
  std::vector<int32_t> roomAbove(columns, 0);
  std::vector<int32_t> roomBelow(columns, 0);
  // Where each bar's content starts along the staff, the bars side by side as a line lays
  // them (the next bar's content half a space after this bar's end), so that what runs over
  // several bars is seen by each of them.
  std::vector<int64_t> along(columns + 1, 0);
  // Per bar, what stays where it is: its notes and stems over and under the staff, and the
  // octave lines and trills over it and the octave lines and crescendo words under it that
  // run through it.
  std::vector<std::vector<StackedMark>> notesOver(columns), notesUnder(columns), linesOver(columns),
      linesUnder(columns);
  std::vector<int32_t> lowestNotes(columns, kBottomLine), verseCounts(columns, 0);
  const auto geometry = [&staff](int32_t column, int32_t& space, int64_t& width, int32_t& end) {
    const CMeasure* measure = staff.GetMeasure(column);
    const CSystem* system = measure ? measure->GetSystem() : nullptr;
    if (!system) return false;
    space = std::max(1, measure->GetBarLineDistance());
    width = std::max(1, system->GetContentWidth());
    end = int32_t(width) + system->GetTrailingSpace();
    return true;
  };
  for (size_t column = 0; column < columns; ++column) {
    int32_t space = 1, end = 0;
    int64_t width = 1;
    along[column + 1] = along[column];
    const CMeasure* measure = staff.GetMeasure(int32_t(column));
    if (!geometry(int32_t(column), space, width, end)) continue;
    along[column + 1] += end + space / 2;
    const int32_t topLine = kBottomLine + 2 * (std::max(measure->GetLineCount(), 1) - 1);
    StackedMark lines;
    lines.left = INT32_MIN / 4;
    lines.right = INT32_MAX / 4;
    lines.step = kBottomLine;
    lines.high = topLine - kBottomLine;
    notesUnder[column].push_back(lines);
    for (const CMeasureChunk* chunk : measure->GetChunks()) {
      if (!chunk || chunk->GetTag() != CVerticalEventChunk::kTag) continue;
      const int32_t x = int32_t(int64_t(chunk->GetPosition()) * width / 32768);
      const auto* event = static_cast<const CVerticalEventChunk*>(chunk);
      for (int32_t v = event->GetVerseCount(); v > verseCounts[column]; --v)
        if (!event->GetLyric(v - 1).IsEmpty()) verseCounts[column] = v;
      if (!event->HasAnyVoice() || event->GetMinLowerExtent() == INT32_MAX) continue;
      if (const int32_t highest = int32_t((uint32_t(event->GetMaxUpperExtent()) >> 8) & 0xFFFF); highest > topLine) {
        StackedMark notes;
        notes.left = x - space;
        notes.right = x + 2 * space;
        notes.step = topLine;
        notes.high = highest - topLine;
        notesOver[column].push_back(notes);
      }
      const int32_t lowest = int32_t((uint32_t(event->GetMinLowerExtent()) >> 8) & 0xFFFF);
      lowestNotes[column] = std::min(lowestNotes[column], lowest);
      if (lowest >= kBottomLine) continue;
      StackedMark notes;
      notes.left = x - space;
      notes.right = x + 2 * space;
      notes.step = lowest;
      notes.high = kBottomLine - lowest;
      notesUnder[column].push_back(notes);
    }
  }
  for (CScoreObject* object : staff.GetSpanningMarks()) {
    auto* line = dynamic_cast<CLongChunkData*>(object);
    if (!line || line->IsHidden()) continue;
    auto* ottava = dynamic_cast<CAll8ChunkData*>(line);
    const bool trill = dynamic_cast<CTrillChunkData*>(line) != nullptr;
    const bool words = dynamic_cast<CCrescendoChunkData*>(line) != nullptr;
    if (!ottava && !trill && !words) continue;
    const uint32_t word = line->GetBasePitchEx();
    if ((word & 0x2F000000u) != kOwnStaffWord) continue;
    const CLongChunkEnd* start = line->GetStartAnchor();
    const CLongChunkEnd* stop = line->GetEndAnchor();
    const auto* first = start ? dynamic_cast<const CMeasure*>(start->GetMeasure()) : nullptr;
    const auto* last = stop ? dynamic_cast<const CMeasure*>(stop->GetMeasure()) : nullptr;
    if (!first || !last || first->GetStaff() != &staff || last->GetStaff() != &staff) continue;
    // Its line and sign, from a step under its step to two over it (an octave line under the
    // staff with its end's hook up to the staff, crescendo words as high as a line of text).
    StackedMark mark;
    mark.step = int32_t((word >> 8) & 0xFFFF);
    const bool over = (ottava && ottava->GetKind() != CAll8ChunkData::kBassa) || trill;
    mark.low = words ? -1 : over ? -1 : -2;
    mark.high = words ? 4 : 3;
    for (int32_t column = first->GetSystemIndex(); column <= last->GetSystemIndex(); ++column) {
      int32_t space = 1, end = 0;
      int64_t width = 1;
      if (column < 0 || size_t(column) >= columns || !geometry(column, space, width, end)) continue;
      const auto xAt = [width](const CLongChunkEnd* anchor) {
        return int32_t(int64_t(anchor->GetPosition()) * width / 32768);
      };
      mark.left = column == first->GetSystemIndex() ? xAt(start) - space : -space;
      mark.right = column == last->GetSystemIndex() ? xAt(stop) + space : end;
      const int32_t topLine = kBottomLine + 2 * (std::max(first->GetLineCount(), 1) - 1);
      if (over && mark.step + mark.low >= topLine) linesOver[size_t(column)].push_back(mark);
      else if (!over && mark.step < kBottomLine) linesUnder[size_t(column)].push_back(mark);
    }
  }
  // The marks placed under the staff that run on past their bar, where the staff has them
  // (x along the staff), and what each bar holds under the staff once its marks are placed.
  std::vector<StackedMark> running;
  std::vector<std::vector<StackedMark>> inkUnder(columns);
  // Lines of words under the staff longer than a bar and the one after it (a copyright line):
  // they stand under everything the bars they run over hold under the staff.
  struct LongWords {
    StackedMark mark;
    size_t column = 0;
  };
  std::vector<LongWords> longWords;
  for (int32_t column = 0; column < staff.GetMeasureCount(); ++column) {
    CMeasure* measure = staff.GetMeasure(column);
    const CSystem* system = measure ? measure->GetSystem() : nullptr;
    if (!system) {
      running.clear();
      carriedAbove.clear();
      continue;
    }
    const int32_t space = std::max(1, measure->GetBarLineDistance());
    const int64_t width = std::max(1, system->GetContentWidth());
    const int32_t topLine = kBottomLine + 2 * (std::max(measure->GetLineCount(), 1) - 1);
    const auto xOf = [width](const CMeasureChunk& chunk) {
      return int32_t(int64_t(chunk.GetPosition()) * width / 32768);
    };
    std::vector<StackedMark> placed;
    // The bar's left barline stands at the start of a line now, after the clef and the
    // signatures, or within one, half a space before the bar's first note at most; laying
    // the lines out again may bring the bar from one to the other. What the barline draws
    // is taken to reach from where it stands now to where it could stand within a line.
    const int32_t barlineFrom = -system->GetLeadingSpace();
    const int32_t barlineTo = -std::min(system->GetLeadingSpace(), space / 2);
    // What the bar's left barline draws above the staff: an ending's bracket with its
    // numbers (up to four and a quarter spaces over the top line, four spaces along), or the
    // bar's number.
    const CBarlineChunk* left = system->GetLeftBarline();
    if (left) {
      StackedMark drawn;
      drawn.step = topLine;
      if (left->GetEndingNumbers() != 0) {
        drawn.left = barlineFrom;
        drawn.right = barlineTo + 4 * space;
        drawn.high = 9;
        placed.push_back(drawn);
      } else if (IPropertiesOwner* settings = system->GetProperties();
                 settings && left->GetBarNumber() > 0 && system->GetPrev() &&
                 settings->GetPrefInt(kSettingBarNumbers) == kEveryBar) {
        drawn.left = barlineFrom;
        drawn.right = barlineTo + int32_t(std::to_string(left->GetBarNumber()).size()) * space;
        drawn.low = 3;
        drawn.high = 7;
        placed.push_back(drawn);
      }
    }
    // The chord symbols first (nearest the staff), then the rest in their order in the bar,
    // then a segno or coda sign on the left barline, over all of them.
    // Under the staff, the staff itself and the notes and rests of the bar (with their
    // stems) come first: the dynamics and texts there go down clear of them by a line
    // distance, and the hairpins starting in the bar clear of those.
    std::vector<StackedMark> above, below, hairpins;
    // Over the staff, the notes and stems that reach over its top line, and the octave lines
    // and trills over them, stay where they are: the marks there go up clear of them.
    // The verses sung in the bar, and how far down its notes reach.
    const int32_t verses = verseCounts[size_t(column)], lowestNote = lowestNotes[size_t(column)];
    std::vector<StackedMark> under = notesUnder[size_t(column)];
    under.insert(under.end(), linesUnder[size_t(column)].begin(), linesUnder[size_t(column)].end());
    std::vector<StackedMark> over = notesOver[size_t(column)];
    over.insert(over.end(), linesOver[size_t(column)].begin(), linesOver[size_t(column)].end());
    // x along the staff of a place in a later bar (its column and its position there), in
    // this bar's own x.
    const auto laterX = [&](const CLongChunkEnd& anchor) {
      const auto* m = dynamic_cast<const CMeasure*>(anchor.GetMeasure());
      const int32_t c = m ? m->GetSystemIndex() : -1;
      int32_t space = 1, end = 0;
      int64_t w = 1;
      if (c <= column || size_t(c) >= columns || !geometry(c, space, w, end)) return int32_t(width);
      return int32_t(along[size_t(c)] - along[size_t(column)] + int64_t(anchor.GetPosition()) * w / 32768);
    };
    for (CMeasureChunk* chunk : measure->GetChunks()) {
      if (!chunk) continue;
      const int32_t x = xOf(*chunk);
      if (chunk->GetTag() == CVerticalEventChunk::kTag) continue;
      if (chunk->IsLongChunkEnd()) {
        // A hairpin under the staff, from its start here to its end (in this bar or a later
        // one); its ink runs the opening over and under its word.
        const auto* anchor = static_cast<const CLongChunkEnd*>(chunk);
        auto* hairpin = anchor->IsStart() ? dynamic_cast<CHairpinChunkData*>(anchor->GetData()) : nullptr;
        if (!hairpin || hairpin->IsHidden()) continue;
        const uint32_t word = hairpin->GetBasePitchEx();
        if ((word & 0x2F000000u) != kOwnStaffWord) continue;
        StackedMark mark;
        mark.hairpin = hairpin;
        mark.step = int32_t((word >> 8) & 0xFFFF);
        const int32_t opening = (std::clamp(hairpin->GetOpening(), 0, 0x10000) + 255) / 256;
        mark.low = -opening;
        mark.high = opening;
        if (mark.step + mark.high >= kBottomLine) continue;
        const CLongChunkEnd* end = hairpin->GetEndAnchor();
        const int32_t endX = !end ? int32_t(width) : end->GetMeasure() == measure ? xOf(*end) : laterX(*end);
        mark.left = x;
        // A sign at the hairpin's end starts there.
        mark.right = std::max(x + 1, endX - space / 2);
        hairpins.push_back(mark);
        continue;
      }
      StackedMark mark;
      if (!MeasureMark(chunk, space, mark)) continue;
      mark.left += x;
      mark.right += x;
      mark.x = x;
      if (mark.step + mark.low >= topLine) above.push_back(mark);
      else if (mark.step < kBottomLine && chunk->GetTag() != CGuitarChordChunk::kTag) below.push_back(mark);
    }
    std::stable_partition(above.begin(), above.end(),
                          [](const StackedMark& m) { return m.chunk->GetTag() == CGuitarChordChunk::kTag; });
    // A segno or coda sign stands centred on its barline, five spaces wide, from a step
    // under its word to nine over it.
    if (left && !left->IsHidden()) {
      for (CJumpChunk* jump : left->GetJumps()) {
        if (!jump || jump->IsHidden() || (jump->GetKind() != kSegno && jump->GetKind() != kCoda)) continue;
        const uint32_t word = jump->GetPlacement();
        if ((word & 0x2F000000u) != kOwnStaffWord) continue;
        StackedMark mark;
        mark.jump = jump;
        mark.step = int32_t((word >> 8) & 0xFFFF);
        mark.left = barlineFrom + jump->GetXOffset() - 5 * space / 2;
        mark.right = barlineTo + jump->GetXOffset() + 5 * space / 2;
        mark.low = -2;
        mark.high = 9;
        if (mark.step + mark.low >= topLine) above.push_back(mark);
      }
    }
    const int32_t end = int32_t(width) + system->GetTrailingSpace();
    // "To Coda" on the bar's end: seven spaces of words before the barline, a coda sign of
    // four spaces a space after it, as high as a segno or coda sign.
    if (const CBarlineChunk* right = system->GetRightBarline(); right && !right->IsHidden()) {
      for (CJumpChunk* jump : right->GetJumps()) {
        if (!jump || jump->IsHidden() || jump->GetKind() != kToCoda) continue;
        const uint32_t word = jump->GetPlacement();
        if ((word & 0x2F000000u) != kOwnStaffWord) continue;
        StackedMark mark;
        mark.jump = jump;
        mark.step = int32_t((word >> 8) & 0xFFFF);
        mark.x = end + jump->GetXOffset();
        mark.left = mark.x - 7 * space;
        mark.right = mark.x + 5 * space;
        mark.low = -2;
        mark.high = 9;
        if (mark.step + mark.low >= topLine) above.push_back(mark);
      }
    }
    const size_t barlineMarks = placed.size();
    placed.insert(placed.end(), carriedAbove.begin(), carriedAbove.end());
    placed.insert(placed.end(), over.begin(), over.end());
    size_t fixed = placed.size();
    for (StackedMark& mark : above) {
      const int32_t own = mark.step;
      MovePast(mark, placed, fixed, 1, kGap, true);
      // A mark raised over the bar's other marks needs that much room over the staff, else
      // it stands on the line above, where it reads as that line's mark.
      if (mark.step != own)
        roomAbove[size_t(column)] = std::max(roomAbove[size_t(column)], (mark.step + mark.high + kGap - topLine) * space / 2);
      placed.push_back(mark);
    }
    // What runs over the staff past the bar's end into the next bar, within a line, or would
    // in the bar laid out narrower.
    carriedAbove.clear();
    for (auto it = placed.begin() + ptrdiff_t(fixed); it != placed.end(); ++it) {
      StackedMark mark = *it;
      const bool reaches = mark.right > end || mark.right - mark.x / 4 > end - end / 4;
      if (!reaches || mark.step + mark.low > topLine + kCarriedAbove) continue;
      mark.chunk = nullptr, mark.jump = nullptr, mark.hairpin = nullptr;
      mark.left -= end + space / 2;
      mark.right -= end + space / 2;
      mark.x -= end + space / 2;
      carriedAbove.push_back(mark);
    }
    placed.resize(barlineMarks);
    // The marks of the bars before that run on into this one.
    const int64_t here = along[size_t(column)];
    running.erase(std::remove_if(running.begin(), running.end(),
                                 [here](const StackedMark& m) { return m.right <= here; }),
                  running.end());
    for (StackedMark mark : running) {
      mark.left = int32_t(std::max<int64_t>(mark.left - here, INT32_MIN / 4));
      mark.right = int32_t(mark.right - here);
      mark.x = int32_t(std::max<int64_t>(mark.x - here, INT32_MIN / 4));
      placed.push_back(mark);
    }
    fixed = placed.size();
    below.insert(below.end(), hairpins.begin(), hairpins.end());
    // What stays under the staff in the bars after this one that a mark runs on into, in this
    // bar's x.
    const auto laterUnder = [&](int32_t right) {
      std::vector<StackedMark> later;
      for (size_t c = size_t(column) + 1; c < columns && along[c] - here < right; ++c)
        for (const std::vector<StackedMark>* list : {&notesUnder[c], &linesUnder[c]})
          for (StackedMark mark : *list) {
            if (mark.left <= INT32_MIN / 8) continue;  // the staff itself, seen already
            mark.left = int32_t(mark.left + along[c] - here);
            mark.right = int32_t(std::min<int64_t>(mark.right + along[c] - here, INT32_MAX / 4));
            mark.x = int32_t(mark.x + along[c] - here);
            later.push_back(mark);
          }
      return later;
    };
    // The bar after the next one starts here (in this bar's x): words reaching past it are
    // placed once every bar is.
    const int64_t twoBars = size_t(column) + 2 < along.size() ? along[size_t(column) + 2] - here : INT64_MAX;
    for (StackedMark& mark : below) {
      if (mark.chunk && mark.chunk->GetTag() == CTextChunk::kTag && mark.right > twoBars) {
        StackedMark onStaff = mark;
        onStaff.left = int32_t(onStaff.left + here);
        onStaff.right = int32_t(std::min<int64_t>(onStaff.right + here, INT32_MAX / 4));
        onStaff.x = int32_t(onStaff.x + here);
        longWords.push_back({onStaff, size_t(column)});
        continue;
      }
      std::vector<StackedMark> stays = under;
      if (mark.right > end) {
        const std::vector<StackedMark> later = laterUnder(mark.right);
        stays.insert(stays.end(), later.begin(), later.end());
      }
      MovePast(mark, stays, stays.size(), -1, kClearOfNotes);
      MovePast(mark, placed, fixed, -1, kGap);
      placed.push_back(mark);
      // Under the staff, the line below keeps clear of a text there (a copyright line, words
      // of several lines): the signs and short words under a staff fit its usual room.
      if (mark.chunk && mark.chunk->GetTag() == CTextChunk::kTag)
        roomBelow[size_t(column)] =
            std::max(roomBelow[size_t(column)], (kBottomLine - (mark.step + mark.low) + kGap) * space / 2);
    }
    std::vector<StackedMark>& ink = inkUnder[size_t(column)];
    ink = under;
    // The verses stand under the notes and under the marks beside them (as the lines are
    // drawn): the room under the staff holds their last line.
    if (verses > 0) {
      int32_t lowestMark = kBottomLine;
      for (auto it = placed.begin() + ptrdiff_t(fixed); it != placed.end(); ++it)
        if (it->step + it->high < kBottomLine && it->step + it->high >= kBottomLine - kMarksBesideNotes)
          lowestMark = std::min(lowestMark, it->step + it->low);
      const int32_t firstVerse = std::max(std::min({kUsualVerseStep, lowestNote - kVerseClearance,
                                                    lowestMark - kVerseClearance}),
                                          kUsualVerseStep - kVerseDrop);
      const int32_t lowestInk = firstVerse - kVerseSteps * (std::min(verses, 100) - 1) - 2;
      roomBelow[size_t(column)] = std::max(roomBelow[size_t(column)], (kBottomLine - lowestInk + kGap) * space / 2);
      StackedMark sung;
      sung.left = -space;
      sung.right = end;
      sung.step = lowestInk;
      sung.high = kBottomLine - lowestInk;
      ink.push_back(sung);
    }
    // What runs under the staff past the bar's end into the next bars, within a line: the
    // next bar's content starts half a space after the barline there at least.
    for (auto it = placed.begin() + ptrdiff_t(fixed); it != placed.end(); ++it) {
      StackedMark mark = *it;
      ink.push_back(mark);
      if (mark.right <= end) continue;
      mark.chunk = nullptr, mark.jump = nullptr, mark.hairpin = nullptr;
      mark.left = int32_t(mark.left + here);
      mark.right = int32_t(std::min<int64_t>(mark.right + here, INT32_MAX / 4));
      mark.x = int32_t(mark.x + here);
      running.push_back(mark);
    }
    for (StackedMark& mark : ink) mark.chunk = nullptr, mark.jump = nullptr, mark.hairpin = nullptr;
  }
  // The long lines of words, each under everything the bars it runs over hold under the staff.
  for (LongWords& words : longWords) {
    std::vector<StackedMark> stays;
    size_t last = words.column;
    for (size_t c = 0; c < columns && along[c] < words.mark.right; ++c) {
      if (c >= words.column) last = c;
      for (StackedMark mark : inkUnder[c]) {
        mark.left = int32_t(std::clamp<int64_t>(mark.left + along[c], INT32_MIN / 4, INT32_MAX / 4));
        mark.right = int32_t(std::clamp<int64_t>(mark.right + along[c], INT32_MIN / 4, INT32_MAX / 4));
        mark.x = int32_t(std::clamp<int64_t>(mark.x + along[c], INT32_MIN / 4, INT32_MAX / 4));
        if (mark.right > words.mark.left) stays.push_back(mark);
      }
    }
    MovePast(words.mark, stays, stays.size(), -1, kGap + 1);
    const CMeasure* measure = staff.GetMeasure(int32_t(words.column));
    const int32_t space = measure ? std::max(1, measure->GetBarLineDistance()) : 1;
    for (size_t c = words.column; c <= last; ++c)
      roomBelow[c] = std::max(roomBelow[c], (kBottomLine - (words.mark.step + words.mark.low) + kGap) * space / 2);
  }
  // A line takes its room over and under the staff from its first bar, and laying the lines
  // out again may bring any bar to a line's start: each bar keeps the room of the bars that
  // can stand on a line it begins (those that start within a page's text width after it). A
  // bar far away that needs much room (the heading's texts over the first bar, say) does not
  // widen every line.
  int32_t textWidth = 0;
  if (const CPart* part = staff.GetPart())
    for (const PageTemplateRecord& page : part->GetPageTemplates().fixed)
      textWidth = std::max(textWidth, page.width - page.leftMargin - page.rightMargin);
  const int32_t count = int32_t(roomAbove.size());
  for (int32_t column = 0; column < count; ++column) {
    int32_t over = 0, under = 0;
    int64_t before = 0;  // the widths of the bars of the line before the one looked at
    for (int32_t c = column; c < count && (c == column || before < textWidth); ++c) {
      over = std::max(over, roomAbove[size_t(c)]);
      under = std::max(under, roomBelow[size_t(c)]);
      const CMeasure* m = staff.GetMeasure(c);
      const CSystem* system = m ? m->GetSystem() : nullptr;
      before += system ? std::max(system->GetWidth(), 1) : 1;
    }
    CMeasure* measure = staff.GetMeasure(column);
    if (!measure) continue;
    if (measure->GetParam(CMeasure::kSpaceAbove) < over) measure->SetParamRaw(CMeasure::kSpaceAbove, over);
    if (measure->GetParam(CMeasure::kSpaceBelow) < under) measure->SetParamRaw(CMeasure::kSpaceBelow, under);
  }
}

void PlaceImportedLineMarks(CStaff& staff) {
  std::vector<LineMark> lines;
  for (CScoreObject* object : staff.GetSpanningMarks()) {
    LineMark line;
    if (auto* ottava = dynamic_cast<CAll8ChunkData*>(object)) {
      line.above = ottava->GetKind() != CAll8ChunkData::kBassa;
      line.order = 0;
    } else if (dynamic_cast<CTrillChunkData*>(object)) {
      line.order = 1;
    } else if (dynamic_cast<CAccelerandoChunkData*>(object)) {
      line.order = 2;
    } else if (dynamic_cast<CCrescendoChunkData*>(object)) {
      line.above = false;
      line.order = 1;
    } else {
      continue;
    }
    line.mark = static_cast<CLongChunkData*>(object);
    if (!line.mark->GetStartAnchor() || !line.mark->GetEndAnchor()) continue;
    line.from = OrderKeyOf(line.mark->GetStartAnchor());
    line.to = OrderKeyOf(line.mark->GetEndAnchor());
    lines.push_back(line);
  }
  std::stable_sort(lines.begin(), lines.end(), [](const LineMark& a, const LineMark& b) { return a.order < b.order; });
  // Each mark looks at the latest marks placed on its side only, so that a file of very many
  // marks does not cost the square of their number.
  constexpr size_t kMarksLookedAt = 32;
  std::vector<const LineMark*> placedAbove, placedBelow;
  for (LineMark& line : lines) {
    int32_t top = 0, bottom = 0;
    NoteRange(staff, line, top, bottom);
    line.step = line.above ? std::max(kUsualAbove, top + kClearOfNotes) : std::min(kUsualBelow, bottom - kClearOfNotes);
    std::vector<const LineMark*>& side = line.above ? placedAbove : placedBelow;
    for (size_t j = side.size() > kMarksLookedAt ? side.size() - kMarksLookedAt : 0; j < side.size(); ++j) {
      const LineMark& placed = *side[j];
      if (placed.to < line.from || line.to < placed.from) continue;
      line.step = line.above ? std::max(line.step, placed.step + kClearOfMark)
                             : std::min(line.step, placed.step - kClearOfMark);
    }
    side.push_back(&line);
    line.step = std::clamp(line.step, 0, 0xFFFF);
    line.mark->SetBasePitchEx(uint32_t(kOwnStaffWord | (line.step << 8)));
  }
}
