// The structure commands of the Score Properties menu on a score of three parts: systems,
// a staff of a line, ossias and parts, each one named step that undo and redo take back to
// the saved bytes.
#include "view/NoteEntryFixture.h"

#include "base/RuzStream.h"
#include "files/ScoreFileWriter.h"
#include "score/model/GuitarChordChunk.h"
#include "score/spanning/OssiaChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "undo/ops/UndoFixture.h"

using namespace note_entry_test;

namespace {

using undo_test::ByteDifference;
using undo_test::SavedBytes;

// Drives the edit engine on a laid-out document without a window. The set-up order matters: parts,
// visible bars, layout, engine, and last the piano made current, since finding a staff by point
// needs all of these.
class StructureEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    view_test::InstallEngineTestEnvironment(app_);
    // The palette manager is a global shared with other tests, so it is reset both before and
    // after.
    g_paletteManager.Reset();
    // Flute (one staff), Piano (two staves), Cello (one staff); twelve bars each.
    for (const auto& [name, staves] : {std::pair{"Flute", 1}, {"Piano", 2}, {"Cello", 1}}) {
      // The parts land at index 0, 1 and 2 in this order, and Piano() and Grid(1) rely on it.
      CPart* part = view_test::AddPart(doc_, staves, 12, 10668, name);
      view_test::AddNotes(*part, *doc_.GetObjectIdCounter(), 12);
      // Set raw, without a transaction, so the history gets no step from it. It comes before
      // LayoutAll because the layout's rows depend on which bars are visible.
      for (CSystem* column : part->GetSystemManager()->GetSystems())
        for (CMeasure* m : column->GetMeasures()) m->SetVisibleRaw(true);
    }
    doc_.LayoutAll();
    engine_ = std::make_unique<CScoreEditEngine>(doc_.GetScore(), doc_.GetTransaction(), &host_);
    // PointIn converts its pixels with the same 1.0; the two must agree for a point to land on the
    // bar it was made for.
    engine_->SetZoom(1.0);
    // A static setting, hence cleared in TearDown. The callback passes the transaction on, so that
    // the new part belongs to the command's own step and goes away with one undo.
    CScoreEditEngine::SetPartMaker([](CScore& score, int32_t index, CUndoTransaction* transaction) {
      return score.InsertNewPartUndoable(transaction, index);
    });
    GoToPiano();
  }
  void TearDown() override {
    CScoreEditEngine::SetPartMaker(nullptr);
    engine_.reset();
    g_paletteManager.Reset();
    cant::SetAppProperties(nullptr);
  }
  CScore& Score() { return *doc_.GetScore(); }
  // Goes by index, not by identity: after a part is inserted before the piano this is the new
  // part, and after the piano's removal it is the cello.
  CPart* Piano() { return Score().GetPart(1); }
  CSystemManager* Grid(int32_t part) { return Score().GetPart(part)->GetSystemManager(); }
  CUndoHistory* History() { return doc_.GetTransaction()->GetHistory(); }
  // The image is thrown away. Drawing is done for its effect on the engine, which gives the rows
  // the places that points are matched against, so it is repeated after a change of layout.
  void Paint() {
    QImage image(1400, 2000, QImage::Format_RGB32);
    QPainter p(&image);
    engine_->DrawScore(p, CRect{0, 0, 1400, 2000}, false);
  }
  // The piano's first line, its upper staff current, painted so that points find rows.
  void GoToPiano() {
    engine_->GoToPosition(0, 2);
    ASSERT_TRUE(engine_->EnsurePosition());
    Paint();
    // The grid is addressed column first, then staff: GetSystem(1) is the second bar and
    // GetMeasure(0) its upper staff.
    engine_->SelectStaffAt(PointIn(Grid(1)->GetSystem(1)->GetMeasure(0)));
    ASSERT_EQ(engine_->GetPart(), Piano());
  }
  // The middle of the bar's staff, as a click there.
  EditPoint PointIn(CMeasure* bar) {
    // The point depends on where the engine has the bar now, so it is made just before use and not
    // kept across an edit.
    const CRect r = engine_->GetMeasureRect(bar);
    return EditPoint::FromPixels((r.left + r.right) / 2, (r.top + r.bottom) / 2, 1.0);
  }
  int32_t PianoLines() {
    // Summed over the pages, so a line that an insertion pushes to the next page is still counted.
    int32_t lines = 0;
    for (int32_t i = 0; i < Piano()->GetPageCount(); ++i) lines += Piano()->GetPage(i)->GetLineCount();
    return lines;
  }
  static int32_t Ossias(const CSystemManager* grid) {
    int32_t n = 0;
    // Counts ossia marks, not ossia staves. The cast's result adds 1 or 0, so other kinds of mark
    // on the staff leave the number alone.
    for (CStaff* staff : grid->GetStaves())
      for (CScoreObject* mark : staff->GetSpanningMarks()) n += dynamic_cast<COssiaChunkData*>(mark) != nullptr;
    return n;
  }
  // What the table compares before and after a command.
  struct Shape {
    // The piano's values and ossias are read from the part at index 1, whichever that is after the
    // command; rows belongs to the engine's current line.
    int32_t parts, pianoColumns, pianoStaves, pianoLines, ossias, pages, rows;
  };
  Shape Now() {
    // A command may change the line the engine stands on, so the position is settled before the
    // line is read. Without a line, rows is 0.
    engine_->EnsurePosition();
    const CSystemLayout* line = engine_->GetLine();
    return {Score().GetPartCount(),
            Grid(1)->GetSystemCount(),
            Grid(1)->GetStaffCount(),
            PianoLines(),
            Ossias(Grid(1)),
            static_cast<int32_t>(Score().GetPages().size()),
            line ? line->GetRowCount() : 0};
  }

  IPropertiesOwner app_;
  CCantorelle4Doc doc_;
  view_test::FakeEngineHost host_;
  // Declared after doc_ and host_, whose addresses it is given, so that it is also destroyed
  // before them.
  std::unique_ptr<CScoreEditEngine> engine_;
  // Looks in the first voice only and returns the first stem in chunk order. Other chunks are
  // passed over, as are events with something else in that voice; a bar without a stem gives null.
  static CStemChunk* FirstStem(const CMeasure* m) {
    for (CMeasureChunk* chunk : m->GetChunks())
      if (auto* e = dynamic_cast<CVerticalEventChunk*>(chunk))
        if (auto* stem = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(0))) return stem;
    return nullptr;
  }
};

TEST_F(StructureEdits, EachCommandIsOneNamedStepThatUndoAndRedoTakeBackToTheSavedBytes) {
  const Shape start = Now();
  ASSERT_EQ(start.parts, 3);
  ASSERT_EQ(start.pianoStaves, 2);
  ASSERT_EQ(start.rows, 2);
  ASSERT_GT(start.pianoColumns, 0);
  // Taken once for the whole table, which works because each case ends undone. At least two bars
  // are required, so that removing a line differs from removing a single bar.
  const int32_t lineColumns = engine_->GetLine()->GetColumnCount();
  ASSERT_GE(lineColumns, 2);

  // The functions capture by reference, so grids, points and part indexes are looked up when a
  // case runs and not when the table is built.
  struct Case {
    const char* name;
    uint32_t step;
    std::function<bool()> command;
    std::function<void(const Shape& before, const Shape& after)> expect;
  };
  const Case cases[] = {
      {"insert system below", CScoreEditEngine::kStepInsertSystemBelow, [&] { return engine_->InsertSystemBelow(); },
       [&](const Shape& b, const Shape& a) {
         EXPECT_EQ(a.pianoColumns, b.pianoColumns + 1);
         EXPECT_EQ(a.pianoLines, b.pianoLines + 1) << "the new bar stands on a line of its own";
       }},
      {"insert system above", CScoreEditEngine::kStepInsertSystemAbove, [&] { return engine_->InsertSystemAbove(); },
       [&](const Shape& b, const Shape& a) {
         EXPECT_EQ(a.pianoColumns, b.pianoColumns + 1);
         EXPECT_EQ(a.pianoLines, b.pianoLines + 1);
         // The piano stands on its first line, so the bar inserted above becomes column 0. Being
         // as wide as the page's content, it fills a line by itself.
         EXPECT_EQ(Grid(1)->GetSystem(0)->GetWidth(), Piano()->GetFirstPage()->GetContentWidth());
       }},
      {"remove system", CScoreEditEngine::kStepDeleteSystem, [&] { return engine_->RemoveSystems(); },
       [&](const Shape& b, const Shape& a) {
         // The command takes the whole line, not one bar: with 4 bars on the line, 12 columns
         // would become 8.
         EXPECT_EQ(a.pianoColumns, b.pianoColumns - lineColumns);
         EXPECT_EQ(a.parts, b.parts);
       }},
      {"remove staff", CStaffLayout::kStepDeleteStaff, [&] { return engine_->RemoveCurrentStaff(); },
       [&](const Shape& b, const Shape& a) {
         EXPECT_EQ(a.rows, b.rows - 1) << "the line shows one staff less";
         EXPECT_EQ(a.pianoStaves, b.pianoStaves) << "the staff stays in the part";
       }},
      {"insert ossia above", CScoreEditEngine::kStepInsertOssiaAbove,
       [&] { return engine_->InsertOssia(PointIn(Grid(1)->GetSystem(1)->GetMeasure(0)), true); },
       [&](const Shape& b, const Shape& a) {
         EXPECT_EQ(a.pianoStaves, b.pianoStaves + 1);
         EXPECT_EQ(a.ossias, b.ossias + 1);
         // The ossia takes index 0 and moves the upper staff to 1. It has a bar in the other
         // columns too, but of the two checked only column 1, the one pointed at, is visible.
         EXPECT_EQ(Grid(1)->GetStaff(0)->GetOssiaKind(), CStaff::kOssiaAbove);
         EXPECT_TRUE(Grid(1)->GetStaff(0)->GetMeasureAt(1)->IsVisible());
         EXPECT_FALSE(Grid(1)->GetStaff(0)->GetMeasureAt(2)->IsVisible());
         EXPECT_EQ(a.rows, b.rows + 1);
       }},
      {"insert ossia below", CScoreEditEngine::kStepInsertOssiaBelow,
       [&] { return engine_->InsertOssia(PointIn(Grid(1)->GetSystem(1)->GetMeasure(0)), false); },
       [&](const Shape& b, const Shape& a) {
         EXPECT_EQ(a.pianoStaves, b.pianoStaves + 1);
         // Below the upper staff means between the two: the upper staff keeps index 0 and the
         // ossia becomes 1.
         EXPECT_EQ(Grid(1)->GetStaff(1)->GetOssiaKind(), CStaff::kOssiaBelow);
         EXPECT_EQ(a.ossias, b.ossias + 1);
       }},
      {"insert part before", CScore::kStepInsertPart, [&] { return engine_->InsertPartAt(engine_->GetPartIndex()); },
       [&](const Shape& b, const Shape& a) {
         EXPECT_EQ(a.parts, b.parts + 1);
         // Inserting at the piano's own index 1 puts the new part there and moves the piano to 2.
         // In the next case index 1 + 1 = 2 lies between piano and cello.
         EXPECT_EQ(engine_->GetPartIndex(), 1) << "the new part is current";
         EXPECT_GT(a.pages, b.pages);
       }},
      {"insert part after", CScore::kStepInsertPart, [&] { return engine_->InsertPartAt(engine_->GetPartIndex() + 1); },
       [&](const Shape& b, const Shape& a) {
         EXPECT_EQ(a.parts, b.parts + 1);
         EXPECT_EQ(engine_->GetPartIndex(), 2);
       }},
      {"remove part", CScore::kStepDeletePart, [&] { return engine_->RemovePart(); },
       [&](const Shape& b, const Shape& a) {
         EXPECT_EQ(a.parts, b.parts - 1);
         // The cello moves up from index 2 to 1, the place the piano had.
         EXPECT_EQ(Score().GetPart(1)->GetName(), "Cello");
         EXPECT_EQ(engine_->GetPartIndex(), 0) << "the part before it is current";
         EXPECT_LT(a.pages, b.pages);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The commands act on the current line and staff, and the case before may have left these
    // elsewhere, so the position is set anew.
    GoToPiano();
    // Comparing complete saves also catches differences that Shape does not count, such as a width
    // or a visibility flag that is saved.
    const std::string before = SavedBytes(Score());
    const Shape shapeBefore = Now();
    const auto steps = History()->GetUndoCount();
    ASSERT_TRUE(c.command());
    // Asserted rather than expected, since the next line takes the newest step at count - 1 and
    // that must be the command's own.
    ASSERT_EQ(History()->GetUndoCount(), steps + 1);
    EXPECT_EQ(History()->GetStep(size_t(History()->GetUndoCount() - 1))->GetDescriptionId(), c.step);
    c.expect(shapeBefore, Now());
    const std::string edited = SavedBytes(Score());
    // The argument tells the direction: false undoes, true redoes.
    ASSERT_TRUE(engine_->UndoStep(false));
    EXPECT_EQ(Now().pianoColumns, shapeBefore.pianoColumns) << "undo";
    EXPECT_EQ(Now().parts, shapeBefore.parts) << "undo";
    EXPECT_EQ(ByteDifference(SavedBytes(Score()), before), "") << "undo";
    ASSERT_TRUE(engine_->UndoStep(true));
    EXPECT_EQ(ByteDifference(SavedBytes(Score()), edited), "") << "redo";
    // Undone once more after the redo, so the next case starts from the three original parts.
    ASSERT_TRUE(engine_->UndoStep(false));
    EXPECT_EQ(Now().parts, 3);
  }
}

TEST_F(StructureEdits, AnOssiaIsRemovedWithItsStaffAndTheRulesEnableWhereTheCommandsCanAct) {
  EXPECT_TRUE(engine_->HasSeveralParts());
  EXPECT_TRUE(engine_->CanRemoveStaff());
  EXPECT_FALSE(engine_->IsOssiaStaff());
  EXPECT_FALSE(engine_->RemoveOssia(PointIn(Grid(1)->GetSystem(1)->GetMeasure(0)))) << "no ossia staff there";

  ASSERT_TRUE(engine_->InsertOssia(PointIn(Grid(1)->GetSystem(1)->GetMeasure(0)), true));
  // The new ossia row needs a place before PointIn can aim at its bar.
  Paint();
  CMeasure* ossiaBar = Grid(1)->GetStaff(0)->GetMeasureAt(1);
  engine_->SelectStaffAt(PointIn(ossiaBar));
  EXPECT_TRUE(engine_->IsOssiaStaff());
  const std::string before = SavedBytes(Score());
  const auto steps = History()->GetUndoCount();
  ASSERT_TRUE(engine_->RemoveOssia(PointIn(ossiaBar)));
  ASSERT_EQ(History()->GetUndoCount(), steps + 1);
  EXPECT_EQ(History()->GetStep(size_t(History()->GetUndoCount() - 1))->GetDescriptionId(), CScoreEditEngine::kStepDeleteOssia);
  // The ossia had one visible bar, so removing it leaves nothing on the staff, and the count goes
  // from 3 back to 2.
  EXPECT_EQ(Grid(1)->GetStaffCount(), 2) << "the emptied ossia staff goes";
  EXPECT_EQ(Ossias(Grid(1)), 0);
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_EQ(ByteDifference(SavedBytes(Score()), before), "");
  // Inserting and removing were two steps: the undo before brought the ossia back, this one takes
  // its insertion back.
  ASSERT_TRUE(engine_->UndoStep(false));
  ASSERT_EQ(Grid(1)->GetStaffCount(), 2);

  // One staff left on the line: it cannot be removed; one part left: neither can it.
  GoToPiano();
  // Takes the staff off this line while the part keeps both staves. The refusals that follow are
  // therefore about the line's rows, not about the part's staff count.
  ASSERT_TRUE(engine_->RemoveCurrentStaff());
  EXPECT_FALSE(engine_->CanRemoveStaff());
  EXPECT_FALSE(engine_->RemoveCurrentStaff());
  // Two removals bring three parts down to one, and the third is refused, so a score keeps its
  // last part.
  ASSERT_TRUE(engine_->RemovePart());
  ASSERT_TRUE(engine_->RemovePart());
  EXPECT_FALSE(engine_->HasSeveralParts());
  EXPECT_FALSE(engine_->RemovePart());
  EXPECT_EQ(Score().GetPartCount(), 1);
}

TEST_F(StructureEdits, InsertStaffIsOfferedNextToAStaffWhoseNeighbourIsNotOnTheLine) {
  // Two staves: a staff can always be inserted.
  EXPECT_TRUE(engine_->CanInsertStaffAbove());
  EXPECT_TRUE(engine_->CanInsertStaffBelow());
  // A third piano staff, shown on every line.
  CUndoTransaction* t = doc_.GetTransaction();
  // The grid is called directly here instead of through an engine command, so the test opens and
  // closes the step itself. Nothing below looks at the id.
  t->Begin(CScoreEditEngine::kStepInsertSystemBelow);
  ASSERT_NE(Grid(1)->InsertStaffUndoable(t, 0, 2), nullptr);
  t->End();
  for (CSystem* column : Grid(1)->GetSystems())
    for (CMeasure* m : column->GetMeasures()) m->SetVisibleRaw(true);
  // The changed visibility has to pass through the layout first and then into the engine's
  // placement, or the line would not show its third row.
  doc_.LayoutAll();
  engine_->RebuildPlacement();
  GoToPiano();
  ASSERT_EQ(engine_->GetLine()->CountNonOssiaRows(), 3);
  // Makes the given staff current at the second bar and answers above first, below second. It
  // paints first because the rows may have moved since the last call.
  const auto current = [&](int32_t staff) {
    Paint();
    engine_->SelectStaffAt(PointIn(Grid(1)->GetSystem(1)->GetMeasure(staff)));
    return std::pair{engine_->CanInsertStaffAbove(), engine_->CanInsertStaffBelow()};
  };
  using Answer = std::pair<bool, bool>;
  // Every neighbour on the line: nowhere to insert.
  EXPECT_EQ(current(0), (Answer{false, false}));
  EXPECT_EQ(current(1), (Answer{false, false}));
  EXPECT_EQ(current(2), (Answer{false, false}));
  // The middle staff taken off the line: above the lower staff and below the upper one.
  current(1);
  ASSERT_TRUE(engine_->RemoveCurrentStaff());
  ASSERT_EQ(engine_->GetLine()->CountNonOssiaRows(), 2);
  // The line now shows staves 0 and 2. The gap at staff 1 lies below staff 0, giving (false,
  // true), and above staff 2, giving (true, false).
  EXPECT_EQ(current(0), (Answer{false, true}));
  EXPECT_EQ(current(2), (Answer{true, false})) << "below only for the first two staves";
}

// An ossia inserted above or below a bar shows on its own row over that bar: the row's one
// ossia range covers the bar's column, so its staff is drawn there and counts as an ossia
// staff under the pointer (Remove is offered). The small staff leaves the layout's text size
// (bar numbers and the like) as it was; Remove takes the staff away again.
TEST_F(StructureEdits, AnInsertedOssiaShowsOverItsBarAndLeavesTheTextSizeAlone) {
  // As in the program, the marks get their pieces when the part is paginated.
  IStaffServices* services = GetStaffServices();
  // Replaces the shared staff services; the ones fetched just before are put back at the end of
  // the test.
  InstallSpanningStaffServices();
  // Measured before there is an ossia, as the value that both rounds must leave unchanged.
  const int space = engine_->GetPainter().GetAverageStaffSpace();
  ASSERT_GT(space, 0);
  CStaff* upper = Grid(1)->GetStaff(0);
  for (const bool above : {true, false}) {
    SCOPED_TRACE(above);
    ASSERT_TRUE(engine_->InsertOssia(PointIn(upper->GetMeasureAt(1)), above));
    Paint();
    // An ossia above pushes the upper staff to index 1 and stands at 0; one below leaves it at 0
    // and stands at 1. GetIndex is read after the insertion to allow for that.
    CStaff* ossia = Grid(1)->GetStaff(upper->GetIndex() + (above ? -1 : 1));
    ASSERT_NE(ossia, nullptr);
    ASSERT_TRUE(ossia->IsOssia());
    CMeasure* ossiaBar = ossia->GetMeasureAt(1);
    engine_->SelectStaffAt(PointIn(ossiaBar));
    EXPECT_TRUE(engine_->IsOssiaStaff());
    CStaffLayout* row = engine_->GetStaffRow();
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->GetStaff(), ossia);
    ASSERT_EQ(row->GetOssiaRanges().size(), 1u);
    const auto& range = row->GetOssiaRanges().front();
    // The range is exactly as wide as the bar's column, so the ossia is shown over that bar and
    // does not reach into its neighbours.
    EXPECT_EQ(range.xEnd - range.xStart, ossiaBar->GetSystemDisplayWidth());
    EXPECT_NE(row->FindOssiaAtX((range.xStart + range.xEnd) / 2), 0);
    EXPECT_EQ(engine_->GetPainter().GetAverageStaffSpace(), space) << "the texts keep their size";
    // Also clears the way for the next round, which expects the piano's two staves again.
    ASSERT_TRUE(engine_->RemoveOssia(PointIn(ossiaBar)));
    Paint();
    EXPECT_EQ(Grid(1)->GetStaffCount(), 2);
    EXPECT_EQ(Ossias(Grid(1)), 0);
  }
  SetStaffServices(services);
}

TEST_F(StructureEdits, DefaultVoicesAndAlignedGuitarChordsAreOneStepEach) {

  // A note fixed to the second voice gives the fixing up.
  CStemChunk* fixed = FirstStem(Grid(1)->GetSystem(2)->GetMeasure(0));
  ASSERT_NE(fixed, nullptr);
  // Voices count from 0, so 1 is the second voice, and -1 means not fixed. Set raw, it leaves no
  // step behind, and the undo below returns to exactly this value.
  fixed->SetPermanentVoiceRaw(1);
  auto last = [&] { return History()->GetStep(size_t(History()->GetUndoCount() - 1))->GetDescriptionId(); };
  ASSERT_TRUE(engine_->RestoreDefaultVoices());
  EXPECT_EQ(last(), CScoreEditEngine::kStepDefaultVoices);
  EXPECT_EQ(fixed->GetPermanentVoice(), -1);
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_EQ(fixed->GetPermanentVoice(), 1);

  // Two chords of the piano and one of the cello: none selected, so all of each part align
  // to the part's smallest placement; with one selected, only the selected ones move.
  std::atomic<uint32_t>& counter = *doc_.GetObjectIdCounter();
  // The chord goes straight into the bar without a transaction, so making the three adds nothing
  // to the history. They share position and staff; part, column and placement are what differ.
  auto chord = [&](int32_t part, int32_t column, uint32_t placement) {
    auto* c = new CGuitarChordChunk(++counter);
    c->SetPositionRaw(1000);
    c->SetPlacementRaw(placement);
    Grid(part)->GetSystem(column)->GetMeasure(0)->AddChunk(c);
    return c;
  };
  CGuitarChordChunk* a = chord(1, 0, 0x8800C00);
  CGuitarChordChunk* b = chord(1, 1, 0x8800800);
  CGuitarChordChunk* c = chord(2, 0, 0x8801000);
  const int steps = History()->GetUndoCount();
  ASSERT_TRUE(engine_->AlignGuitarChords());
  // Two parts are handled by the command, yet the history grows by one step, so a single undo
  // covers both.
  ASSERT_EQ(History()->GetUndoCount(), steps + 1);
  EXPECT_EQ(last(), CScoreEditEngine::kStepAlignSymbols);
  // The piano's smallest placement is 0x8800800, so the first chord changes to it and the second
  // keeps its own. The cello's one chord is its part's smallest and stays at 0x8801000, untouched
  // by the piano's lower value.
  EXPECT_EQ(a->GetPlacement(), 0x8800800u);
  EXPECT_EQ(b->GetPlacement(), 0x8800800u);
  EXPECT_EQ(c->GetPlacement(), 0x8801000u);
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_EQ(a->GetPlacement(), 0x8800C00u);
}

}  // namespace
