// Marks drawn over a region of notes: slurs, hairpins, crescendo words, tempo changes,
// ottavas, trills, pedal lines and arpeggios, by band drag and over a given selection.
#include "view/NoteEntryFixture.h"

#include "score/model/ArpeggioChunk.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/OttavaChunk.h"
#include "score/spanning/PedalChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/TempoChangeChunk.h"

using namespace note_entry_test;

namespace {

// Checks the marks that the edit engine lays over a stretch of music, asked for either by a direct
// call over a selection and a preset band or by mouse events that draw the band. A test puts notes
// in a bar or uses those already there, lets the engine insert the mark, then reads it back from
// the staff's spanning marks or, for an arpeggio, from the chord's event. It ends by undoing the
// insertion and finding the mark gone. Selection, band and chosen tool live outside the insert
// calls: undo drops the selection, so loops that work on one must select and focus again before
// the next case.
class RegionMarks : public TupletEntry {
 protected:
  // Reads the staff of bar 0, so a mark put in bar 3 is found only because the marks are kept by
  // staff, not by bar. Tuplets are long chunks in the same list and are left out, which lets a
  // test count exactly one mark after an insertion and none after its undo.
  std::vector<CLongChunkData*> Marks() const {
    std::vector<CLongChunkData*> out;
    for (CScoreObject* mark : Bar(0)->GetStaff()->GetSpanningMarks())
      if (auto* m = dynamic_cast<CLongChunkData*>(mark); m && !dynamic_cast<CTupletChunkData*>(m)) out.push_back(m);
    return out;
  }
  size_t UndoTexts() { return History()->GetListTexts(CUndoHistory::kCommandUndo).size(); }
  // Sets only the direction; the band's ends keep their defaults, so the calls that follow take
  // their extent from the selected notes.
  void Band(bool upward) {
    CScoreEditEngine::RegionBand band;
    band.upward = upward;
    engine_->SetRegionBand(band);
  }
};

// The tag and the kind are both needed to tell the tools apart: 16504 and 16506 share the step
// text "Insert crescendo" and kind 1 but make different chunks, while 16504 and 16505 make the
// same chunk with kinds 1 and 2.
TEST_F(RegionMarks, EachToolMakesItsMarkOverTheSelectedNotesInOneStep) {
  struct Case {
    UINT tool;
    uint32_t tag;
    int32_t kind;
    const char* step;
  } cases[] = {
      {16436, CSlurChunkData::kTag, 0, "Insert legato"},
      {16504, CHairpinChunkData::kTag, 1, "Insert crescendo"},
      {16505, CHairpinChunkData::kTag, 2, "Insert decrescendo"},
      {16506, CCrescendoChunkData::kTag, 1, "Insert crescendo"},
      {16507, CCrescendoChunkData::kTag, 2, "Insert decrescendo"},
      {16526, CAccelerandoChunkData::kTag, 9, "Insert rittenuto"},
      {16527, CAccelerandoChunkData::kTag, 3, "Insert accelerando"},
      {16552, CAccelerandoChunkData::kTag, 4, "Insert descelerando"},
      {16546, CAll8ChunkData::kTag, 5, "Insert ottava alto"},
      {16547, CAll8ChunkData::kTag, 6, "Insert ottava baso"},
      {16440, CTrillChunkData::kTag, 0, "Insert trill"},
  };
  CMeasure* bar = Bar(3);
  // Three notes on step 5, the first at position 2000 and the others 1500 apart, so the last is at
  // 5000.
  const std::vector<CStemChunk*> stems = Group(bar, 3, 5, 2000);
  FocusRow(bar);
  Band(false);
  for (const Case& c : cases) {
    g_paletteManager.SelectTool(c.tool);
    const size_t steps = UndoTexts();
    engine_->ApplyRegionTools(false);
    ASSERT_EQ(UndoTexts(), steps + 1) << c.tool;
    EXPECT_EQ(LastStep(), c.step);
    ASSERT_EQ(Marks().size(), 1u) << c.tool;
    CLongChunkData* mark = Marks().front();
    EXPECT_EQ(mark->GetTag(), c.tag);
    EXPECT_EQ(mark->GetKind(), c.kind) << c.tool;
    ASSERT_TRUE(mark->GetStartAnchor() && mark->GetEndAnchor());
    // The anchors stand one unit outside the outer notes: 2000 - 1 = 1999 and 5000 + 1 = 5001.
    EXPECT_EQ(mark->GetStartAnchor()->GetPosition(), 1999);
    EXPECT_EQ(mark->GetEndAnchor()->GetPosition(), 2000 + 2 * 1500 + 1);
    // Zero nesting shows that the tool closed its transaction, so the undo below takes back a
    // finished step.
    EXPECT_EQ(doc_.GetTransaction()->GetNesting(), 0);
    ASSERT_TRUE(engine_->UndoStep(false));
    EXPECT_TRUE(Marks().empty()) << "undo takes the mark away";
    // Undo drops the selection and lays the part out again.
    for (CStemChunk* stem : stems) stem->Select();
    FocusRow(bar);
  }
}

TEST_F(RegionMarks, OneNoteTakesAnOttavaButNoSlurAndTheBandPlacesTheMark) {
  CMeasure* bar = Bar(3);
  const std::vector<CStemChunk*> stems = Group(bar, 1, 4, 4000);
  FocusRow(bar);
  Band(false);
  const size_t steps = History()->GetStepCount();
  EXPECT_FALSE(engine_->InsertSlurOverSelection(false));
  EXPECT_FALSE(engine_->InsertHairpinOverSelection(16504, false));
  EXPECT_EQ(History()->GetStepCount(), steps) << "no step for a slur over one note";
  CVerticalEventChunk* event = Events(bar).front();
  // The expected heights are worked out before any ottava exists, so the mark cannot affect the
  // extents it is measured from. The fixed values are limits: 768 is 0x300, so an upper extent
  // above 0x8800b00 pushes the mark past 0x8800e00, and a lower extent below 0x87fff00 pushes it
  // under 0x87ffa00.
  struct Case {
    bool upward;
    int64_t expected;
  } cases[] = {
      {false, std::max<int64_t>(event->GetMaxUpperExtent() + 768, 0x8800e00)},
      {true, std::min<int64_t>(event->GetMinLowerExtent() - 1280, 0x87ffa00)},
  };
  for (const Case& c : cases) {
    Band(c.upward);
    ASSERT_TRUE(engine_->InsertOttavaOverSelection(16546, true));
    ASSERT_EQ(Marks().size(), 1u);
    EXPECT_EQ(static_cast<int64_t>(Marks().front()->GetBasePitchEx()), c.expected) << c.upward;
    EXPECT_TRUE(Marks().front()->IsHidden()) << "inserted hidden with Hidden symbols";
    ASSERT_TRUE(engine_->UndoStep(false));
    stems.front()->Select();
    FocusRow(bar);
  }
}

TEST_F(RegionMarks, APedalLineRunsBetweenTheBandsEnds) {
  CMeasure* from = Bar(3);
  CMeasure* to = Bar(4);
  FocusRow(from);
  CScoreEditEngine::RegionBand band;
  // The ends lie in the middle of neighbouring bars, the second two steps lower than the first,
  // which gives the line a height above zero. No notes are selected: the band alone sets the
  // range.
  band.start = EditPoint::FromPixels(XOf(from, 0.5), YOf(from, kBottomLine - 4), 1.0);
  band.end = EditPoint::FromPixels(XOf(to, 0.5), YOf(to, kBottomLine - 6), 1.0);
  engine_->SetRegionBand(band);
  ASSERT_TRUE(engine_->InsertPedalRange(16535, false));
  EXPECT_EQ(LastStep(), "Insert pedal");
  CLongPedalChunkData* pedal = nullptr;
  for (CScoreObject* mark : from->GetStaff()->GetSpanningMarks())
    if (auto* p = dynamic_cast<CLongPedalChunkData*>(mark)) pedal = p;
  ASSERT_NE(pedal, nullptr);
  EXPECT_EQ(pedal->GetKind(), CLongPedalChunkData::kPlainLine);
  ASSERT_EQ(pedal->GetSteps().size(), 2u);
  EXPECT_EQ(pedal->GetSteps().front()->GetMeasure(), from);
  EXPECT_EQ(pedal->GetSteps().back()->GetMeasure(), to);
  EXPECT_GT(pedal->GetProperty0(), 0) << "the height is the distance of the two ends";
  ASSERT_TRUE(engine_->UndoStep(false));
  for (CScoreObject* mark : from->GetStaff()->GetSpanningMarks())
    EXPECT_EQ(dynamic_cast<CLongPedalChunkData*>(mark), nullptr);
}

TEST_F(RegionMarks, AnArpeggioCoversTheSelectedNotesOfTheChord) {
  CMeasure* bar = Bar(3);
  std::vector<CStemChunk*> stems = Group(bar, 1, 4, 4000);
  std::atomic<uint32_t>& counter = *doc_.GetObjectIdCounter();
  // The group's note is on step 4, 0x8004; this one is four steps higher, 32768 + 8 = 0x8008, and
  // the two become the arpeggio's range. The id comes from the document's own counter, raised
  // first, so it differs from those already handed out.
  stems[0]->AddNote(new CNoteChunk(++counter, CNoteChunk::kOwnStaff | (32768u + 8u)));
  FocusRow(bar);
  Band(true);
  ASSERT_TRUE(engine_->InsertArpeggioOverSelection(false));
  EXPECT_EQ(LastStep(), "Insert arpeggio");
  auto* arpeggio = dynamic_cast<CArpeggioChunk*>(Events(bar).front()->GetArpeggio());
  ASSERT_NE(arpeggio, nullptr);
  EXPECT_EQ(arpeggio->GetRangeTop(), 0x8008);
  EXPECT_EQ(arpeggio->GetRangeBottom(), 0x8004);
  // Direction 1 goes with the upward band set above.
  EXPECT_EQ(arpeggio->GetDirection(), 1);
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_EQ(Events(bar).front()->GetArpeggio(), nullptr);
}

TEST_F(RegionMarks, ALegatoDragOverTwoNotesMakesASlurAndOverNoneNothing) {
  CMeasure* bar = Bar(0);
  ChooseTool(16436);
  const int32_t top = YOf(bar, kBottomLine + 16);
  const int32_t bottom = YOf(bar, kBottomLine - 8);
  // Plays a whole drag: the press must already start a region drag, the move stretches the band
  // and the release applies the tool. The paint afterwards brings the view up to date before the
  // next coordinates are used.
  const auto drag = [this](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    engine_->OnLButtonDown(x0, y0, CScoreEditEngine::kFlagLeft);
    EXPECT_EQ(engine_->GetDragKind(), CScoreEditEngine::kDragRegion);
    engine_->OnMouseMove(x1, y1, CScoreEditEngine::kFlagLeft);
    engine_->OnLButtonUp(x1, y1);
    Paint();
  };
  // Over an empty stretch of bar 4: nothing, no step.
  const size_t steps = History()->GetStepCount();
  drag(XOf(Bar(4), 0.2), top, XOf(Bar(4), 0.8), bottom);
  EXPECT_EQ(History()->GetStepCount(), steps);
  EXPECT_TRUE(Marks().empty());
  // Over both notes of bar 1: the band's direction puts the slur above (dragged upward) or
  // below (dragged downward), its ends clear of the heads and stems at either end.
  struct Case {
    bool upward;
    bool stemsDown;
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.upward ? "upward" : "downward") << (c.stemsDown ? ", stems down" : ""));
    // Stems keep their direction from one case to the next, so only those that differ from the
    // wanted one are flipped. An event without a chunk in voice 0 is passed over.
    for (CVerticalEventChunk* event : Events(bar))
      if (CDurationChunk* stem = event->GetVoiceChunk(0); stem && stem->IsStemDown() != c.stemsDown)
        stem->FlipStemUndoable(nullptr, true);
    Paint();
    const int32_t from = c.upward ? bottom : top;
    const int32_t to = c.upward ? top : bottom;
    // Two pixels inside each barline keep the band within this bar while it still spans both
    // notes.
    drag(XOf(bar, 0.0) + 2, from, XOf(bar, 1.0) - 2, to);
    EXPECT_EQ(LastStep(), "Insert legato");
    ASSERT_EQ(Marks().size(), 1u);
    auto* slur = dynamic_cast<CSlurChunkData*>(Marks().front());
    ASSERT_NE(slur, nullptr);
    ASSERT_EQ(slur->GetCoveredStems().size(), 2u);
    // Heights grow upward here, so a slur below the notes has its second point at a negative y and
    // one above does not.
    EXPECT_EQ(slur->GetPoint(1).y < 0, !c.upward) << "bent toward its side";
    const CVerticalEventChunk* first = slur->GetCoveredStems().front()->GetVerticalEvent();
    const CVerticalEventChunk* last = slur->GetCoveredStems().back()->GetVerticalEvent();
    for (const auto& [start, event] : {std::pair{true, first}, std::pair{false, last}}) {
      // Each end is measured against its own note's event, since the two notes can reach to
      // different heights.
      const auto end = static_cast<int32_t>(slur->GetEndPlacement(start));
      if (c.upward)
        EXPECT_GT(end, event->GetMaxUpperExtent()) << (start ? "start" : "end");
      else
        EXPECT_LT(end, event->GetMinLowerExtent()) << (start ? "start" : "end");
    }
    EXPECT_EQ(engine_->GetDragKind(), 0);
    EXPECT_EQ(doc_.GetTransaction()->GetNesting(), 0);
    ASSERT_TRUE(engine_->UndoStep(false));
    EXPECT_TRUE(Marks().empty());
    Paint();
  }
}

}  // namespace
