// Spanning marks and stem marks of recognised page scores in a real score, saved and loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "StaveTableMaker.h"
#include "base/RuzStream.h"
#include "files/ScoreFileLoader.h"
#include "files/ScoreFileWriter.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "recog/locpage/ScoreAdapter.h"
#include "recog/locpage/ScoreBuilder.h"
#include "score/model/ArpeggioChunk.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/MidiEventChunks.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/PedalChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/TieChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "support/ScoreGrid.h"

namespace cant::recog {
namespace {

// One page of one stave at 9144 dpi (a pixel is a unit), lines 300 .. 380, bars 0 .. 2000 and
// 2000 .. 4000.
struct Page {
  // The caller owns the id counter, so several pages can draw on one sequence. The builder is
  // taken through its steps in order: the page is begun, the measures are built from the table,
  // cursor 0 is put on page stave 0, and the split at 2000 then cuts that cursor's bar 0 .. 4000
  // in two.
  explicit Page(RecogObjectIdCounter& ids) : builder(score, ids) {
    builder.CreatePart();
    table = test::MakeSystems({1}, 0, 4000);
    builder.BeginPage("", 1, {10000, 20000}, 9144);
    builder.BuildMeasures(*table);
    builder.SelectPageStave(0, 0);
    builder.SplitBarAt(0, 2000, -1);
  }
  // Returns the stem's handle, not the note's. AddNote takes no stem, so each head has to follow
  // its own AddStem at once. The head box ends at the stem and is centred at 370 - 10 * (step -
  // 128): step 130 gives 350 and step 134 gives 310.
  int Stem(int x, int step, int group = -1) {
    const int stem = builder.AddStem(0, x, 5, 0, false, group);
    builder.AddNote(step, 0, 0, CRect(x - 20, 370 - 10 * (step - 128) - 5, x, 370 - 10 * (step - 128) + 5));
    return stem;
  }
  RecogArc Arc(int x0, int x1, int y) const {
    RecogArc a;
    a.box = CRect(x0, y - 4, x1, y + 10);
    a.left = CPoint(x0, y);
    a.right = CPoint(x1, y);
    a.innerTop = y + 2;
    a.innerBottom = y + 8;
    a.bulgesDown = true;
    return a;
  }
  CRecogScoreGrid score;
  CRecogScoreBuilder builder;
  std::unique_ptr<RecogStaveTable> table;
};

// What a staff's marks are, by record tag, and the notes of its ties.
std::map<std::string, int> MarkCounts(const CStaff& staff) {
  std::map<std::string, int> counts;
  for (const CScoreObject* mark : staff.GetSpanningMarks()) {
    const uint32_t tag = mark->GetTag();
    // The tag holds four characters with the first in the highest byte, so shifts by 24, 16, 8 and
    // 0 give them in reading order; 0x7469652D becomes "tie-". The fifth byte ends the string for
    // the map key.
    const char name[5] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), 0};
    ++counts[name];
  }
  return counts;
}

// Stems of staff 0 in score order. Just voice 0 is looked at, and chunks that are not vertical
// events or hold no stem there are passed over, so an index into the result counts stems, not
// events.
std::vector<CStemChunk*> Stems(const CSystemManager& grid) {
  std::vector<CStemChunk*> stems;
  for (int c = 0; c < grid.GetSystemCount(); ++c)
    for (CMeasureChunk* chunk : grid.GetSystem(c)->GetMeasure(0)->GetChunks())
      if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk))
        if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(0))) stems.push_back(stem);
  return stems;
}

class SpanningAdapterTest : public ::testing::Test {
 protected:
  // gtest runs this once for the whole suite, before its first test, so the registrations are in
  // place when the save and load test reads its records back.
  static void SetUpTestSuite() {
    RegisterEventChunkClasses();
    RegisterMidiEventChunkClasses();
    RegisterSpanningClasses();
    score_tree::RegisterRecords();
    RegisterPartRecord();
    SetScoreFileMessageHandler([](uint32_t, const std::string&) {});
  }
};

TEST_F(SpanningAdapterTest, MarksOfThePageBecomeScoreMarksThatSaveAndLoad) {
  RecogObjectIdCounter pageIds{0};
  Page first(pageIds);
  CRecogScoreBuilder& b = first.builder;
  // The beam comes first because the stems below are given its handle as they are added.
  const int beam = b.AddBeam(0, 250, 250);
  const int s1 = first.Stem(400, 130, beam);
  b.SetStemBeamSide(s1, 1);
  // Three of the nine bytes can be told apart after the conversion: 255 is read back as the signed
  // mark -1, 1 as 1, and 254 at the end is compared as a raw byte.
  b.SetStemArticulations(s1, {255, 0, 0, 0, 1, 0, 0, 0, 254});
  b.SetFermata(s1, -1);
  first.Stem(700, 132, beam);
  first.Stem(1000, 130);
  first.Stem(2500, 130);
  first.Stem(3900, 134);  // the system's last note, tied into the next page's first
  ASSERT_TRUE(b.AddTie(0, first.Arc(1005, 2475, 352)));
  // No head lies between 3905 and the system's end at 4000, so this tie stays open on its right
  // side until the pages are joined.
  ASSERT_TRUE(b.AddTie(0, first.Arc(3905, 3990, 332)));
  ASSERT_GE(b.AddSlur(0, first.Arc(380, 980, 300)), 0);
  ASSERT_GE(b.AddTuplet(0, CRect(380, 240, 1010, 260), 3), 0);
  // The span 2400 .. 3500 takes in the stem at 2500 and stops short of the one at 3900, which is
  // why a single stem is shifted later.
  ASSERT_GE(b.AddAll8(0, CRect(2400, 200, 3500, 220)), 0);
  ASSERT_GE(b.AddHairpin(0, CRect(400, 420, 1500, 440), true), 0);
  ASSERT_GE(b.AddCrescendo(0, CRect(2100, 420, 3800, 440), 2), 0);
  ASSERT_GE(b.AddAccelerando(0, CRect(400, 180, 1800, 200), 9), 0);
  ASSERT_GE(b.AddTrill(0, CRect(2450, 240, 3600, 260)), 0);
  ASSERT_GE(b.AddLongPedal(0, CRect(380, 460, 3700, 500), {1200, 2600}), 0);
  b.EndPage();

  Page second(pageIds);
  second.Stem(100, 134);
  ASSERT_TRUE(second.builder.AddTie(0, second.Arc(10, 75, 332)));
  second.builder.EndPage();

  cant::test::ScoreTestDocument document;
  CScore score;
  score.SetDocument(&document);
  CPart* part = AddRecognizedPart(score, {&first.score, &second.score}, document.counter);
  ASSERT_NE(part, nullptr);
  const CSystemManager& grid = *part->GetSystemManager();
  ASSERT_EQ(grid.GetSystemCount(), 4);  // two bars a page
  // Three arcs were added as ties but two ties are expected, since the halves on either side of
  // the page turn become one mark. The maps are compared whole, so a surplus mark of another tag
  // fails as well as a lost one.
  const std::map<std::string, int> expected = {
      {"bea-", 1}, {"tie-", 2}, {"slu-", 1}, {"tup-", 1}, {"al8-", 1},
      {"dyn-", 1}, {"cre-", 1}, {"acc-", 1}, {"tri-", 1}, {"ped-", 1}};
  EXPECT_EQ(MarkCounts(*grid.GetStaff(0)), expected);

  // The recognised pedal has its two ends and two changes; the hairpin covers the notes under it.
  for (const CScoreObject* mark : grid.GetStaff(0)->GetSpanningMarks()) {
    if (const auto* pedal = dynamic_cast<const CLongPedalChunkData*>(mark)) {
      EXPECT_EQ(pedal->GetSteps().size(), 4u);
      EXPECT_EQ(pedal->GetKind(), 8);
    }
    if (const auto* hairpin = dynamic_cast<const CHairpinChunkData*>(mark)) {
      EXPECT_EQ(hairpin->GetKind(), 1);
      EXPECT_TRUE(hairpin->IsComplete());
    }
  }
  const std::vector<CStemChunk*> stems = Stems(grid);
  // Five stems from the first page and one from the second: indices 0 to 4 are x = 400, 700, 1000,
  // 2500 and 3900, and index 5 is the second page's note.
  ASSERT_EQ(stems.size(), 6u);
  EXPECT_EQ(stems[0]->GetProperty(5), 1);
  EXPECT_EQ(stems[0]->GetArticulations().Mark(CStemArticulations::kStaccato), -1);
  EXPECT_EQ(stems[0]->GetArticulations().Mark(CStemArticulations::kTenuto), 1);
  EXPECT_EQ(stems[0]->GetArticulations().bytes[CStemArticulations::kBowing], 254);
  EXPECT_EQ(stems[0]->GetFermata(), -1);
  EXPECT_EQ(stems[2]->GetFermata(), 0);
  // The beam holds its two stems; the ties join equal notes, across the page turn too.
  ASSERT_NE(stems[0]->GetBeam(), nullptr);
  EXPECT_EQ(stems[0]->GetBeam(), stems[1]->GetBeam());
  EXPECT_EQ(stems[2]->GetBeam(), nullptr);
  // The tie that leaves a stem's first note. A null tie or a mark of another class gives null, so
  // the result is checked before its end note is asked for.
  const auto tieOut = [](const CStemChunk* s) {
    return dynamic_cast<CTieChunkData*>(s->GetNotes().at(0)->GetTie(1));
  };
  ASSERT_NE(tieOut(stems[2]), nullptr);
  EXPECT_EQ(tieOut(stems[2])->GetEndNote(), stems[3]->GetNotes()[0]);
  ASSERT_NE(tieOut(stems[4]), nullptr);
  EXPECT_EQ(tieOut(stems[4])->GetEndNote(), stems[5]->GetNotes()[0]);
  // The triplet holds the three stems under it.
  for (const CScoreObject* mark : grid.GetStaff(0)->GetSpanningMarks())
    if (auto* tuplet = dynamic_cast<const CTupletChunkData*>(mark)) {
      EXPECT_EQ(tuplet->GetMemberCount(), 3);
    }
  // The octave line over the fourth note alone sounds it an octave up.
  for (size_t k = 0; k < stems.size(); ++k) EXPECT_EQ(stems[k]->GetOctaveShift(), k == 3 ? 1 : 0) << k;

  RuzStreamWriter writer;
  ASSERT_TRUE(WriteScoreFile(score, writer));
  cant::test::ScoreTestDocument again;
  CScore loaded;
  RuzStreamReader reader(writer.Data(), writer.Length());
  ASSERT_TRUE(loaded.LoadRuz(&again, reader));
  ASSERT_EQ(loaded.GetPartCount(), 1);
  const CSystemManager& back = *loaded.GetPart(0)->GetSystemManager();
  EXPECT_EQ(MarkCounts(*back.GetStaff(0)), expected);
  const std::vector<CStemChunk*> loadedStems = Stems(back);
  ASSERT_EQ(loadedStems.size(), 6u);
  EXPECT_EQ(loadedStems[0]->GetProperty(5), 1);
  EXPECT_EQ(loadedStems[0]->GetArticulations(), stems[0]->GetArticulations());
  EXPECT_EQ(loadedStems[0]->GetFermata(), -1);
  // The tie across the page turn must lead to the loaded copy of its end note, not to the first
  // score's.
  ASSERT_NE(tieOut(loadedStems[4]), nullptr);
  EXPECT_EQ(tieOut(loadedStems[4])->GetEndNote(), loadedStems[5]->GetNotes()[0]);
}

TEST_F(SpanningAdapterTest, ArpeggiosGoBeforeTheirChordsLinkedDownTheSystem) {
  // A system of two staves (300 .. 380 and 500 .. 580), a chord on each, one arpeggio line
  // through both.
  RecogObjectIdCounter pageIds{0};
  CRecogScoreGrid page;
  CRecogScoreBuilder b(page, pageIds);
  b.CreatePart();
  const auto table = test::MakeSystems({2}, 0, 4000);
  b.BeginPage("", 1, {10000, 20000}, 9144);
  b.BuildMeasures(*table);
  // Handle of the arpeggio on the stave above, -1 for the top stave. Each turn passes it on and
  // stores the new handle, which is how the two get linked.
  int above = -1;
  for (int stave = 0; stave < 2; ++stave) {
    ASSERT_TRUE(b.SelectPageStave(0, stave));
    b.AddStem(0, 1000, 4, 0, false);
    b.AddNote(132, 0, 0, CRect(980, 330 + 200 * stave, 1000, 350 + 200 * stave));
    const auto events = b.CollectStaveObjects(0);
    ASSERT_EQ(events.size(), 1u);
    above = b.AddArpeggio(0, events[0].event, CRect(970, 320 + 200 * stave, 975, 370 + 200 * stave), above);
    ASSERT_GE(above, 0);
  }
  cant::test::ScoreTestDocument document;
  CScore score;
  score.SetDocument(&document);
  CPart* part = AddRecognizedPart(score, {&page}, document.counter);
  ASSERT_NE(part, nullptr);
  const CSystemManager& grid = *part->GetSystemManager();
  // Filled staff by staff, so index 0 is the upper arpeggio.
  std::vector<CArpeggioChunk*> arpeggios;
  for (int staff = 0; staff < 2; ++staff)
    for (CMeasureChunk* chunk : grid.GetSystem(0)->GetMeasure(staff)->GetChunks())
      if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk))
        if (auto* a = dynamic_cast<CArpeggioChunk*>(event->GetArpeggio())) arpeggios.push_back(a);
  ASSERT_EQ(arpeggios.size(), 2u);
  EXPECT_EQ(arpeggios[0]->GetLinkedBelow(), arpeggios[1]);
  EXPECT_EQ(arpeggios[1]->GetLinkedAbove(), arpeggios[0]);
  EXPECT_GT(arpeggios[0]->GetRangeTop(), arpeggios[0]->GetRangeBottom());
}

}  // namespace
}  // namespace cant::recog
