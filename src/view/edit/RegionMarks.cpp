// The marks a region tool draws over the notes its band covered: slurs, hairpins, crescendo
// words, tempo changes, ottavas, trills, pedal lines and arpeggios, each one undo step.
#include <algorithm>
#include <list>

#include "files/musicxml/ImportedPart.h"
#include "render/ScorePainter.h"
#include "render/StaffLayout.h"
#include "score/model/ArpeggioChunk.h"
#include "score/model/HitPool.h"
#include "score/model/NoteChunk.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/OttavaChunk.h"
#include "score/spanning/PedalChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/spanning/TrillChunk.h"
#include "score/tree/ChunkFilters.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "undo/MeasureChunkOperations.h"
#include "undo/UndoTransaction.h"
#include "view/EditSelection.h"
#include "view/ScoreEditEngine.h"
#include "view/edit/EditSteps.h"
#include "view/palettes/PaletteManager.h"

namespace {

// Ids of the tools this code refers to by name. Legato and trill are also rows of the span table;
// the arpeggio and pedal tools have methods of their own.
constexpr UINT kLegato = 16436;
constexpr UINT kTrill = 16440;
constexpr UINT kArpeggio = 16556;
constexpr UINT kPedalChanges = 16534;
constexpr UINT kPedalLine = 16535;

// Five and three staff steps in placement words, and the limits of a mark's height.
constexpr int32_t kFiveSteps = 1280;
// One staff step is 256 in these words: 5 * 256 = 1280 and 3 * 256 = 768.
constexpr int32_t kThreeSteps = 768;
// Limits on both sides of 0x8800000: this one lies 0x600, or 6 steps, under it, and the next
// 0xe00, or 14 steps, over it. PlacementOf keeps marks outside that band even when the notes would
// allow them closer.
constexpr int32_t kHighestBelow = 0x87ffa00;
constexpr int32_t kLowestAbove = 0x8800e00;

// How a mark over the selection is placed when the band went up / down.
enum class Rise { kSlur, kFive, kThree, kOttava, kTrill };

// One row describes a whole tool for InsertSpanOverSelection. A new row is accepted by
// IsRegionTool at once, but ApplyRegionTools lists its ids itself and needs the new one too.
struct SpanTool {
  UINT tool;
  uint32_t step;
  uint32_t tag;
  // Tells apart marks that share a tag, as 1 and 2 do for the two hairpins.
  int32_t kind;
  bool events;     // vertical events rather than stems
  int32_t minimum;  // chunks it needs
  Rise rise;
};

// Tools may share a step and a kind and still differ: 16504 and 16506 both use the crescendo step
// with kind 1, but the tag makes one a hairpin and the other a crescendo mark, placed at different
// distances.
constexpr SpanTool kSpanTools[] = {
    {kLegato, edit_steps::kInsertLegato, CSlurChunkData::kTag, 0, false, 2, Rise::kSlur},
    {16504, edit_steps::kInsertCrescendo, CHairpinChunkData::kTag, 1, false, 2, Rise::kFive},
    {16505, edit_steps::kInsertDecrescendo, CHairpinChunkData::kTag, 2, false, 2, Rise::kFive},
    {16506, edit_steps::kInsertCrescendo, CCrescendoChunkData::kTag, 1, false, 2, Rise::kThree},
    {16507, edit_steps::kInsertDecrescendo, CCrescendoChunkData::kTag, 2, false, 2, Rise::kThree},
    {16526, edit_steps::kInsertRitenuto, CAccelerandoChunkData::kTag, 9, true, 1, Rise::kThree},
    {16527, edit_steps::kInsertAccelerando, CAccelerandoChunkData::kTag, 3, true, 1, Rise::kThree},
    {16552, edit_steps::kInsertDecelerando, CAccelerandoChunkData::kTag, 4, true, 1, Rise::kThree},
    {16546, edit_steps::kInsertOttavaAlta, CAll8ChunkData::kTag, 5, false, 1, Rise::kOttava},
    {16547, edit_steps::kInsertOttavaBassa, CAll8ChunkData::kTag, 6, false, 1, Rise::kOttava},
    {kTrill, edit_steps::kInsertTrill, CTrillChunkData::kTag, 0, false, 1, Rise::kTrill},
};

// Null means that the tool has no row here, as with tuplets, arpeggios and pedals.
const SpanTool* FindSpanTool(UINT tool) {
  for (const SpanTool& t : kSpanTools)
    if (t.tool == tool) return &t;
  return nullptr;
}

// The same seven ids are listed again in ApplyRegionTools, and the two must agree.
bool IsTupletTool(UINT tool) { return (tool >= 16498 && tool <= 16503) || tool == 16561; }

// An event answers for itself and a note or rest through its event; a chunk of neither sort gives
// null.
CMeasure* MeasureOf(const CChunk* chunk) {
  const CVerticalEventChunk* event = dynamic_cast<const CVerticalEventChunk*>(chunk);
  if (!event)
    if (const auto* duration = dynamic_cast<const CDurationChunk*>(chunk)) event = duration->GetVerticalEvent();
  return event ? dynamic_cast<CMeasure*>(event->GetMeasure()) : nullptr;
}

// Falls back to 0 without an event. InsertSpanOverSelection has by then ruled this out, because
// MeasureOf needs the same event.
int32_t PositionOf(const CChunk* chunk) {
  const CVerticalEventChunk* event = dynamic_cast<const CVerticalEventChunk*>(chunk);
  if (!event)
    if (const auto* duration = dynamic_cast<const CDurationChunk*>(chunk)) event = duration->GetVerticalEvent();
  return event ? event->GetPosition() : 0;
}

// The base placement word of a mark from the extents of what it covers.
uint32_t PlacementOf(Rise rise, bool upward, int32_t upper, int32_t lower) {
  // A trill stands above the notes whichever way the band was drawn.
  if (rise == Rise::kTrill) return static_cast<uint32_t>(std::max(upper + kThreeSteps, kLowestAbove));
  if (upward) {
    // A band drawn upward puts the mark below the notes. With lower at 0x8800000 and five steps
    // the result would be 0x87ffb00, so the limit moves it down to 0x87ffa00. Ottavas take five
    // steps on this side but three on the other.
    const int32_t space = rise == Rise::kThree ? kThreeSteps : kFiveSteps;
    return static_cast<uint32_t>(std::min(lower - space, kHighestBelow));
  }
  const int32_t space = rise == Rise::kFive ? kFiveSteps : kThreeSteps;
  // Above the notes the limit works the other way: upper 0x8800000 plus three steps is 0x8800300
  // and is raised to 0x8800e00, while upper 0x8801000 gives 0x8801300 and stays.
  return static_cast<uint32_t>(std::max(upper + space, kLowestAbove));
}

}  // namespace

// Has to accept the same ids that ApplyRegionTools acts on.
bool CScoreEditEngine::IsRegionTool(UINT tool) {
  return FindSpanTool(tool) || IsTupletTool(tool) || tool == kArpeggio || tool == kPedalChanges || tool == kPedalLine;
}

// Merges the selection object, the chunks' own selected flags and the events of the selected
// durations into one list without duplicates.
std::list<CChunk*> CScoreEditEngine::SelectedChunks() {
  // The last loop appends to this list while walking it. That works because list iterators survive
  // push_back, where a vector could reallocate; it ends because a chunk already present is not
  // added again.
  std::list<CChunk*> source;
  const auto add = [&source](CChunk* chunk) {
    if (chunk && std::find(source.begin(), source.end(), chunk) == source.end()) source.push_back(chunk);
  };
  if (m_selection)
    for (CChunk* chunk : m_selection->Chunks()) add(chunk);
  // What the band selected may have been handed on as the chunks' own selected flags only.
  for (CDurationChunk* duration : CollectFromSelection()) add(duration);
  // The events of the selected notes and rests, for the marks that hang on events.
  for (auto it = source.begin(); it != source.end(); ++it)
    if (auto* duration = dynamic_cast<CDurationChunk*>(*it)) add(duration->GetVerticalEvent());
  return source;
}

// Creates the mark's data on the start bar's staff, then hangs one anchor in each bar. It opens no
// step of its own, so the caller must have begun one. Null means that no mark was created.
CLongChunkData* CScoreEditEngine::CreateSpanningMark(uint32_t tag, CMeasure& start, int32_t startPosition,
                                                     CMeasure& end, int32_t endPosition, int32_t kind) {
  if (!m_transaction || !start.GetStaff()) return nullptr;
  CLongChunkData* mark = spanning::CreateMark(m_transaction, *start.GetStaff(), tag, m_transaction->NewObjectId(), kind);
  if (!mark) return nullptr;
  // Callers pass positions one beyond the covered events, so the ends can fall outside the bar: an
  // event at 0 asks for -1 and gets 0, and one at 32768 asks for 32769 and gets 32768.
  spanning::CreateAnchor(m_transaction, *mark, start, mark->GetStartAnchorTag(), m_transaction->NewObjectId(),
                         std::clamp(startPosition, 0, 32768));
  spanning::CreateAnchor(m_transaction, *mark, end, mark->GetEndAnchorTag(), m_transaction->NewObjectId(),
                         std::clamp(endPosition, 0, 32768));
  return mark;
}

// Shared path of the table's tools: collect the chunks, narrow them to the current staff, anchor a
// mark around the first and last, then place it. Refusals happen before Begin, so a selection that
// does not suit leaves no undo step.
bool CScoreEditEngine::InsertSpanOverSelection(UINT tool, bool hidden) {
  const SpanTool* t = FindSpanTool(tool);
  if (!t || !m_transaction || !EnsurePosition() || !m_staffRow || !m_staffRow->GetStaff()) return false;
  CVeListManager events;
  CStemListManager stems;
  // The rest of the method works through this reference, so stems and events share the same code.
  CChunkListManager& collector = t->events ? static_cast<CChunkListManager&>(events) : stems;
  collector.Collect(SelectedChunks());
  // KeepStaff gives the number of chunks left on the current staff. A slur over one stem there is
  // refused, since 1 is under its minimum of 2, even if other staves hold more.
  if (collector.KeepStaff(m_staffRow->GetStaff()) < t->minimum) return false;
  // First and last are meaningful only after sorting, as the selection lists chunks in the order
  // they were gathered.
  collector.Sort();
  CMeasure* first = MeasureOf(collector.GetFirst());
  CMeasure* last = MeasureOf(collector.GetLast());
  if (!first || !last) return false;
  m_transaction->Begin(t->step);
  // The anchors stand one unit outside the covered events so that both lie within the mark: events
  // at 8192 and 24576 in one bar give anchors at 8191 and 24577.
  CLongChunkData* mark = CreateSpanningMark(t->tag, *first, PositionOf(collector.GetFirst()) - 1, *last,
                                            PositionOf(collector.GetLast()) + 1, t->kind);
  if (mark) {
    // A negative value, including the -2 used without a selection, leaves the mark's voice as
    // created. Marks that hang on events are not given a voice.
    const int32_t voice = m_selection ? m_selection->GetCommonVoice() : -2;
    if (!t->events && voice >= 0) spanning::ChangeVoice(m_transaction, *mark, voice);
    if (hidden) mark->ChangeVisibility(m_transaction, true);
    // Slurs take their shape from PlaceImportedSlur with the band's direction inverted, so
    // Rise::kSlur does not reach PlacementOf.
    if (auto* slur = dynamic_cast<CSlurChunkData*>(mark))
      PlaceImportedSlur(m_transaction, *slur, !m_region.upward);
    else
      mark->ChangeBasePitchEx(m_transaction, PlacementOf(t->rise, m_region.upward, collector.GetMaxUpperExtent(),
                                                         collector.GetMinLowerExtent()));
  }
  // The marks take their notes before the step ends: the song plays the new mark at once.
  if (IStaffServices* services = GetStaffServices()) services->UpdateSpanningMarks(*m_staffRow->GetStaff());
  m_transaction->End();
  // Pages are rebuilt after the step has closed. Until then m_staffRow is still in use for the
  // staff's marks.
  RepaginatePart();
  return mark != nullptr;
}

// This and the named inserts that follow share one path; the tool's table row decides what is
// drawn, not the method called.
bool CScoreEditEngine::InsertSlurOverSelection(bool hidden) { return InsertSpanOverSelection(kLegato, hidden); }
bool CScoreEditEngine::InsertHairpinOverSelection(UINT tool, bool hidden) { return InsertSpanOverSelection(tool, hidden); }
bool CScoreEditEngine::InsertCrescendoTextOverSelection(UINT tool, bool hidden) {
  return InsertSpanOverSelection(tool, hidden);
}
bool CScoreEditEngine::InsertTempoChangeOverSelection(UINT tool, bool hidden) {
  return InsertSpanOverSelection(tool, hidden);
}
bool CScoreEditEngine::InsertOttavaOverSelection(UINT tool, bool hidden) { return InsertSpanOverSelection(tool, hidden); }
bool CScoreEditEngine::InsertTrillOverSelection(bool hidden) { return InsertSpanOverSelection(kTrill, hidden); }

// Inserts a step chunk into the bar and makes it a member of the pedal. The caller supplies the
// open undo step and a position inside the bar. False means that the chunk was not found after
// insertion or could not be joined.
bool CScoreEditEngine::AddPedalStep(CLongPedalChunkData& pedal, CMeasure& measure, int32_t position) {
  const uint32_t id = m_transaction->NewObjectId();
  m_transaction->Add(std::make_unique<COpMeasureChunkIns>(measure, CLongPedalStepChunk::kTag, position, id, 0));
  auto* step = dynamic_cast<CLongPedalStepChunk*>(measure.FindChunkById(id));
  return step && spanning::AssociateMember(m_transaction, pedal, *step);
}

// Works from the two ends of the band and not from selected notes, so a pedal can be drawn over a
// passage with nothing selected.
bool CScoreEditEngine::InsertPedalRange(UINT tool, bool hidden) {
  if (!m_transaction || !EnsurePosition() || !m_staffRow || !m_staffRow->GetStaff()) return false;
  // Puts the ends in left to right order whichever way the band was drawn. The next line compares
  // addresses, not coordinates, so the other end is picked even when both have the same x.
  const EditPoint& a = m_region.start.x100 <= m_region.end.x100 ? m_region.start : m_region.end;
  const EditPoint& b = &a == &m_region.start ? m_region.end : m_region.start;
  int32_t xa = 0, xb = 0;
  CMeasure* from = FindMeasureAt(m_staffRow, a.x100, true, xa);
  CMeasure* to = FindMeasureAt(m_staffRow, b.x100, true, xb);
  if (!from || !to) return false;
  // Held to 1 through 32767, which keeps a pedal step off the bar's very edges.
  const int32_t startPosition = std::clamp(PositionInBar(from, xa), 1, 32767);
  const int32_t endPosition = std::clamp(PositionInBar(to, xb), 1, 32767);
  // Within one bar the end must lie after the start, so two ends at 12000 give no pedal. Across
  // two bars the positions need no comparison.
  if (from == to && endPosition <= startPosition) return false;
  // The heights are read from the band as drawn, not from the ordered ends; the minimum and
  // absolute difference below make the order irrelevant.
  const int32_t wordA = FixedStepAt(m_region.start.y);
  const int32_t wordB = FixedStepAt(m_region.end.y);
  m_transaction->Begin(edit_steps::kInsertPedal);
  auto* pedal = dynamic_cast<CLongPedalChunkData*>(spanning::CreateMark(
      m_transaction, *m_staffRow->GetStaff(), CLongPedalChunkData::kTag, m_transaction->NewObjectId(),
      tool == kPedalLine ? CLongPedalChunkData::kPlainLine : CLongPedalChunkData::kWithChanges));
  if (pedal) {
    // A pedal's ends are member steps like the ones InsertPedalStep adds later, not the anchors
    // CreateSpanningMark makes.
    AddPedalStep(*pedal, *from, startPosition);
    AddPedalStep(*pedal, *to, endPosition);
    if (hidden) pedal->ChangeVisibility(m_transaction, true);
    // The lower height becomes the base and the distance goes into property 0: 0x8800000 and
    // 0x87ff800 give base 0x87ff800 and distance 2048.
    pedal->ChangeBasePitchEx(m_transaction, static_cast<uint32_t>(std::min(wordA, wordB)));
    pedal->ChangeProperty(m_transaction, 0, std::abs(wordA - wordB));
  }
  if (IStaffServices* services = GetStaffServices()) services->UpdateSpanningMarks(*m_staffRow->GetStaff());
  m_transaction->End();
  RepaginatePart();
  return pedal != nullptr;
}

// Adds a step to the pedal whose drawn piece was hit. A null hit, or one owned by another kind of
// chunk, changes nothing.
bool CScoreEditEngine::InsertPedalStep(CHitRect* hit, int32_t x100) {
  auto* piece = hit ? dynamic_cast<CLongPedalChunk*>(hit->owner) : nullptr;
  CLongPedalChunkData* pedal = piece ? piece->GetPedal() : nullptr;
  if (!pedal || !m_transaction || !EnsurePosition() || !m_staffRow) return false;
  int32_t xIn = 0;
  CMeasure* measure = FindMeasureAt(m_staffRow, x100, true, xIn);
  if (!measure) return false;
  m_transaction->Begin(edit_steps::kInsertPedal);
  const bool added = AddPedalStep(*pedal, *measure, std::clamp(PositionInBar(measure, xIn), 1, 32767));
  m_transaction->End();
  RepaginatePart();
  return added;
}

// Makes one arpeggio per staff, starting at the first staff with selected notes and going on
// through the following staves while they line up, and connects them into a chain.
bool CScoreEditEngine::InsertArpeggioOverSelection(bool hidden) {
  (void)hidden;
  if (!m_transaction || !EnsurePosition() || !m_part || !m_part->GetSystemManager()) return false;
  // The selected notes: those selected themselves, else every note of a selected stem.
  std::list<CChunk*> source = SelectedChunks();
  // The loop runs over a copy because it adds notes to the source. A selected stem brings in all
  // its notes, each listed once.
  for (CChunk* chunk : std::list<CChunk*>(source))
    if (auto* stem = dynamic_cast<CStemChunk*>(chunk))
      for (CNoteChunk* note : stem->GetNotes())
        if (std::find(source.begin(), source.end(), note) == source.end()) source.push_back(note);
  const auto& staves = m_part->GetSystemManager()->GetStaves();
  size_t first = 0;
  // Fills the given collector with one staff's notes in order; false means that the staff has
  // none.
  const auto notesOf = [&source](const CStaff* staff, CNoteChunkListManager& notes) {
    notes.Collect(source);
    if (notes.KeepStaff(staff) == 0) return false;
    notes.Sort();
    return true;
  };
  // Staves before the first with notes are skipped, and finding none returns before an undo step
  // is opened.
  while (first < staves.size()) {
    CNoteChunkListManager probe;
    if (notesOf(staves[first], probe)) break;
    ++first;
  }
  if (first == staves.size()) return false;
  m_transaction->Begin(edit_steps::kInsertArpeggio);
  CArpeggioChunk* previous = nullptr;
  bool made = false;
  for (size_t s = first; s < staves.size(); ++s) {
    CNoteChunkListManager notes;
    // A staff without notes ends the chain: with notes on staves 0, 1 and 3, arpeggios appear on 0
    // and 1 only.
    if (!notesOf(staves[s], notes)) break;
    const CDurationChunk* stem = static_cast<CNoteChunk*>(notes.GetFirst())->GetStemChunk();
    CVerticalEventChunk* event = stem ? stem->GetVerticalEvent() : nullptr;
    // An event holds one arpeggio, so meeting one ends the chain here. Those already made on
    // earlier staves stay.
    if (!event || event->GetArpeggio()) break;
    // A chain goes on only at the same place of the next staff.
    if (previous) {
      // The same place means the same system index and the same position in the bar; notes merely
      // near each other do not chain.
      const CVerticalEventChunk* above = previous->GetVerticalEvent();
      const IChunkMeasure* ma = above ? above->GetMeasure() : nullptr;
      const IChunkMeasure* mb = event->GetMeasure();
      if (!ma || !mb || ma->GetSystemIndex() != mb->GetSystemIndex() || above->GetPosition() != event->GetPosition())
        break;
    }
    // The selection may run on over later events, so the range is taken from the notes of this
    // event alone.
    notes.KeepVerticalEvent(event);
    uint32_t lowest = 0, highest = 0;
    notes.GetPitchRange(lowest, highest);
    CArpeggioChunk* arpeggio = InsertArpeggioUndoable(m_transaction, event, m_region.upward ? 1 : 0);
    if (!arpeggio) break;
    // Only the low 16 bits of the pitch words go into the range, highest first: 0x88005 is stored
    // as 0x8005.
    arpeggio->SetRangeUndoable(m_transaction, static_cast<int32_t>(highest & 0xFFFF),
                               static_cast<int32_t>(lowest & 0xFFFF));
    // The link runs from the arpeggio of the staff before to the new one, so it can be set only
    // once both exist.
    if (previous) previous->ConnectUndoable(m_transaction, arpeggio);
    previous = arpeggio;
    made = true;
  }
  m_transaction->End();
  RepaginatePart();
  return made;
}

// Each tool is tested by itself, so when several are on, one band draws several marks. Each insert
// gathers the selection anew and opens its own step.
void CScoreEditEngine::ApplyRegionTools(bool hidden) {
  CPaletteManager& tools = g_paletteManager;
  if (tools.IsOn(kLegato)) InsertSlurOverSelection(hidden);
  if (tools.IsOn(kArpeggio)) InsertArpeggioOverSelection(hidden);
  for (UINT tool : {16504u, 16505u})
    if (tools.IsOn(tool)) InsertHairpinOverSelection(tool, hidden);
  for (UINT tool : {16506u, 16507u})
    if (tools.IsOn(tool)) InsertCrescendoTextOverSelection(tool, hidden);
  for (UINT tool : {16526u, 16527u, 16552u})
    if (tools.IsOn(tool)) InsertTempoChangeOverSelection(tool, hidden);
  for (UINT tool : {16498u, 16499u, 16500u, 16501u, 16502u, 16561u, 16503u})
    if (tools.IsOn(tool)) {
      const auto& values = tools.Values();
      InsertTupletOverSelection(tool, values[3], values[4], hidden);
    }
  for (UINT tool : {16546u, 16547u})
    if (tools.IsOn(tool)) InsertOttavaOverSelection(tool, hidden);
  if (tools.IsOn(kTrill)) InsertTrillOverSelection(hidden);
  // Unlike the marks above, pedals use the band's end points and can succeed where the selection
  // is empty.
  for (UINT tool : {kPedalChanges, kPedalLine})
    if (tools.IsOn(tool)) InsertPedalRange(tool, hidden);
}
