// Bars pasted through the tree's copies (CPart::CopyInto) carry their spanning marks along:
// slurs, ties, tuplets, ottavas and beams land on the target staff joining the pasted notes,
// stems and bars. And after a bar's content moved, the anchors of the marks that start or
// end at an event come back next to it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../../undo/ops/ScoreFixture.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/OttavaChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/spanning/TieChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/PasteAssociations.h"
#include "undo/SpanningBeamOperations.h"

namespace {

// Source is the second part's single staff, whose first four bars carry the marks. Both the marks
// and the copies compared with them are found through the staffs' lists of spanning marks.
class PasteBars : public undo_test::RichScoreFixture {
 protected:
  void SetUp() override {
    BuildScore();
    InstallBeamOperations();
    SetStaffServices(&services);
    source = parts[1];
    staff = source->GetSystemManager()->GetStaff(0);
    AsEdited(source);
  }
  // The services object is a member of the fixture, so the registered pointer has to be cleared
  // before the fixture is destroyed.
  void TearDown() override { SetStaffServices(nullptr); }

  // As a score stands in the editor: every bar shown, every barline knows its part.
  static void AsEdited(CPart* part) {
    for (CSystem* column : part->GetSystemManager()->GetSystems()) {
      for (CMeasure* measure : column->GetMeasures()) measure->SetVisibleRaw(true);
      column->GetLeftBarline()->SetPart(part);
      column->GetRightBarline()->SetPart(part);
    }
  }
  CMeasure* Bar(CStaff* s, int32_t column) { return s->GetMeasure(column); }
  // Makes a mark on the source staff without recording it. The staff and both anchors must be in
  // place before RebuildChunks, which derives the pieces from them. Extra arguments go to the
  // mark's constructor after the id, such as the kind of an ottava.
  template <class Mark, class... Args>
  Mark* Anchored(CMeasure* startBar, int32_t startPos, CMeasure* endBar, int32_t endPos, Args... args) {
    auto* mark = new Mark(++document.counter, args...);
    mark->SetStaff(staff);
    spanning::CreateAnchor(nullptr, *mark, *startBar, mark->GetStartAnchorTag(), ++document.counter, startPos);
    spanning::CreateAnchor(nullptr, *mark, *endBar, mark->GetEndAnchorTag(), ++document.counter, endPos);
    mark->SetVoice(0);
    mark->RebuildChunks();
    return mark;
  }
  // The source staff's marks: a slur over bars 1-2, a beam joining their chords, a tie from
  // bar 3's chord to bar 4's, a triplet over bar 3's chord and rest, an 8va over bars 2-4.
  void MarkTheSource() {
    Anchored<CSlurChunkData>(Bar(staff, 0), 1000, Bar(staff, 1), 30000);
    CBeamChunkData* beam = CBeamChunkData::Create(nullptr, staff);
    for (int32_t c : {0, 1}) {
      // Code 5 is an eighth, a value that can carry a beam; it is set before the stem joins.
      FirstStem(Bar(staff, c))->SetDurationCode(5);
      beam->AssociateChunk(nullptr, FirstStem(Bar(staff, c)));
    }
    beam->UpdateStemDirections(nullptr);
    // Ties the second note of each chord, so a paste that simply took the first note would fail
    // the checks below.
    ASSERT_NE(MakeNoteTie(nullptr, *FirstStem(Bar(staff, 2))->GetNotes()[1], *FirstStem(Bar(staff, 3))->GetNotes()[1],
                          false, true),
              nullptr);
    Anchored<CTupletChunkData>(Bar(staff, 2), 1000, Bar(staff, 2), 30000)->SetData(3, 2, "3");
    Anchored<CAll8ChunkData>(Bar(staff, 1), 1000, Bar(staff, 3), 30000, CAll8ChunkData::kAlta);
  }
  template <class Mark>
  static Mark* Only(const CStaff& s) {
    Mark* found = nullptr;
    for (CScoreObject* object : s.GetSpanningMarks())
      if (auto* mark = dynamic_cast<Mark*>(object)) {
        EXPECT_EQ(found, nullptr) << "more than one";
        found = mark;
      }
    return found;
  }
  // Counts the marks by tag, so a mark of an unexpected kind shows up as an extra entry instead of
  // passing unnoticed.
  static std::map<std::string, int> Counts(const CStaff& s) {
    std::map<std::string, int> counts;
    for (const CScoreObject* mark : s.GetSpanningMarks()) ++counts[ruz::TagToString(mark->GetTag())];
    return counts;
  }

  CSpanningStaffServices services;
  CPart* source = nullptr;
  CStaff* staff = nullptr;
};

TEST_F(PasteBars, MarksOfPastedBarsJoinThePastedNotesStemsAndBars) {
  MarkTheSource();
  struct Case {
    const char* what;
    int32_t targetColumns, at;
    bool insert, recorded;
  };
  // Each case gets a fresh target part. The third has only two bars, and the paste has to make
  // room itself; the others already hold exactly the four bars needed from their starting column,
  // as with 2 + 4 = 6.
  const Case cases[] = {
      {"into existing bars from the first", 4, 0, false, false},
      {"into existing bars from the third", 6, 2, false, false},
      {"into new bars before the second", 2, 1, true, false},
      {"recorded, into existing bars", 5, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPart* target = AddPart(1, c.targetColumns);
    AsEdited(target);
    // The new part's bars were made outside any edit, so their context chains are built before the
    // paste works on them.
    target->GetSystemManager()->RebuildContextChains();
    PasteOptions options;
    options.insertBars = c.insert ? 1 : 0;
    options.fromBarPaste = c.insert ? 1 : 0;
    CPasteAssociationsMap associations;
    if (c.recorded) transaction->Begin(1);
    // A null transaction pastes without history; the marks must come out the same either way.
    source->CopyInto(target, c.at, c.recorded ? transaction.get() : nullptr, &associations, options);
    if (c.recorded) transaction->End();
    CStaff* into = target->GetSystemManager()->GetStaff(0);
    // Guards the column lookups below: inserting before column 1 needs at least 1 + 4 = 5 columns,
    // though the target began with two.
    ASSERT_GE(target->GetSystemManager()->GetSystemCount(), c.at + 4);
    EXPECT_EQ(Counts(*into), (std::map<std::string, int>{{"al8-", 1}, {"bea-", 1}, {"slu-", 1}, {"tie-", 1}, {"tup-", 1}}));
    // Maps a source column to its pasted bar; with a paste at column 2, source bar 3 is target bar
    // 5.
    auto bar = [&](int32_t column) { return Bar(into, c.at + column); };

    auto* slur = Only<CSlurChunkData>(*into);
    ASSERT_NE(slur, nullptr);
    ASSERT_TRUE(slur->IsComplete());
    EXPECT_EQ(slur->GetStartAnchor()->GetMeasure(), bar(0));
    EXPECT_EQ(slur->GetStartAnchor()->GetPosition(), 1000);
    EXPECT_EQ(slur->GetEndAnchor()->GetMeasure(), bar(1));
    EXPECT_EQ(slur->GetEndAnchor()->GetPosition(), 30000);
    // Compared by address, so a copy that still pointed at the source's stems would fail.
    EXPECT_EQ(slur->GetCoveredStems(), (std::vector<CStemChunk*>{FirstStem(bar(0)), FirstStem(bar(1))}));
    EXPECT_EQ(slur->GetPieces().size(), 2u);

    auto* beam = Only<CBeamChunkData>(*into);
    ASSERT_NE(beam, nullptr);
    EXPECT_EQ(beam->GetStems(), (std::vector<CDurationChunk*>{FirstStem(bar(0)), FirstStem(bar(1))}));
    // The link has to hold from both sides: the beam lists the stem and the stem names the beam.
    EXPECT_EQ(FirstStem(bar(0))->GetBeam(), beam);
    EXPECT_EQ(beam->GetStartPitchEx(), Only<CBeamChunkData>(*staff)->GetStartPitchEx());

    auto* tie = Only<CTieChunkData>(*into);
    ASSERT_NE(tie, nullptr);
    EXPECT_EQ(tie->GetStartNote(), FirstStem(bar(2))->GetNotes()[1]);
    EXPECT_EQ(tie->GetEndNote(), FirstStem(bar(3))->GetNotes()[1]);
    // Slot 1 of a note holds the tie that starts at it; slot 0 would hold one that ends there.
    EXPECT_EQ(FirstStem(bar(2))->GetNotes()[1]->GetTie(1), tie);
    EXPECT_EQ(tie->GetStaff(), into);

    auto* tuplet = Only<CTupletChunkData>(*into);
    ASSERT_NE(tuplet, nullptr);
    EXPECT_EQ(tuplet->GetActualCount(), 3);
    EXPECT_EQ(tuplet->GetNormalCount(), 2);
    EXPECT_EQ(tuplet->GetText(), "3");
    // The rest counts as a member of the tuplet, while the slur and the ottava list stems only.
    EXPECT_EQ(tuplet->GetMembers(), (std::vector<CDurationChunk*>{FirstStem(bar(2)), FirstRest(bar(2))}));

    auto* ottava = Only<CAll8ChunkData>(*into);
    ASSERT_NE(ottava, nullptr);
    EXPECT_EQ(ottava->GetKind(), CAll8ChunkData::kAlta);
    EXPECT_EQ(ottava->GetStartAnchor()->GetMeasure(), bar(1));
    EXPECT_EQ(ottava->GetEndAnchor()->GetMeasure(), bar(3));
    EXPECT_EQ(ottava->GetMembers(),
              (std::vector<CStemChunk*>{FirstStem(bar(1)), FirstStem(bar(2)), FirstStem(bar(3))}));
    // The shift shows that the pasted ottava acts on the new stems and does not merely list them.
    EXPECT_EQ(FirstStem(bar(1))->GetOctaveShift(), 1);

    // The paste knows what each mark became.
    EXPECT_EQ(associations.FindObject(Only<CSlurChunkData>(*staff)->GetObjectId()), slur);
    EXPECT_EQ(associations.FindObject(Only<CTieChunkData>(*staff)->GetObjectId()), tie);
    // The source keeps its own marks.
    EXPECT_EQ(Counts(*staff), Counts(*into));
    if (c.recorded) {
      // The other cases passed no transaction, so the whole paste, bars and marks together, must
      // have filed this single step.
      EXPECT_EQ(history.GetStepCount(), 1u);
    }
  }
}

TEST_F(PasteBars, PastedStemsAndNotesAreFoundThroughTheirEventsCopy) {
  CPart* target = AddPart(1, 4);
  AsEdited(target);
  target->GetSystemManager()->RebuildContextChains();
  PasteOptions options;
  CPasteAssociationsMap associations;
  source->CopyInto(target, 0, nullptr, &associations, options);
  CStaff* into = target->GetSystemManager()->GetStaff(0);
  CStemChunk* stem = FirstStem(Bar(staff, 1));
  // The test never adds the stem, note or rest to the map itself; the paste fills it, and each
  // lookup must end at the chunk in the same place of the pasted bar.
  EXPECT_EQ(spanning::FindPasted(associations, *stem), FirstStem(Bar(into, 1)));
  EXPECT_EQ(spanning::FindPasted(associations, *stem->GetNotes()[2]), FirstStem(Bar(into, 1))->GetNotes()[2]);
  EXPECT_EQ(spanning::FindPasted(associations, *FirstRest(Bar(staff, 3))), FirstRest(Bar(into, 3)));
  // Nothing pasted from another part.
  EXPECT_EQ(spanning::FindPasted(associations, *FirstStem(Bar(parts[0]->GetSystemManager()->GetStaff(0), 0))),
            nullptr);
}

TEST_F(PasteBars, AnchorsComeBackNextToTheirEventsAfterTheContentMoved) {
  // A triplet, a slur and an 8va over bar 3's chord (2000) and rest (20000) or chord only.
  CMeasure* m = Bar(staff, 2);
  // The anchors stand one position outside the chord at 2000 and the rest at 20000, the same
  // distance the snap leaves further down.
  auto* tuplet = Anchored<CTupletChunkData>(m, 1999, m, 20001);
  auto* slur = Anchored<CSlurChunkData>(m, 1500, m, 3000);
  auto* ottava = Anchored<CAll8ChunkData>(m, 1900, m, 2500, CAll8ChunkData::kAlta);
  // Has no anchor in the bar being snapped, so it must come through untouched.
  auto* far = Anchored<CAll8ChunkData>(Bar(staff, 0), 1000, Bar(staff, 1), 30000, CAll8ChunkData::kBassa);
  ASSERT_EQ(tuplet->GetMembers().size(), 2u);
  // The content stretched as a split stretches it: the chord to 4000, the rest to 24000.
  CStemChunk* chord = FirstStem(m);
  CRestChunk* rest = FirstRest(m);
  // Moves the events alone and leaves the anchors behind. By position the slur, which ends at
  // 3000, would no longer reach the chord at 4000, so its members from before the move have to
  // decide where the anchors go.
  chord->GetVerticalEvent()->SetPositionRaw(4000);
  rest->GetVerticalEvent()->SetPositionRaw(24000);
  transaction->Begin(1);
  services.SnapSpanAnchorsUndoable(*m, transaction.get());
  transaction->End();
  struct Expect {
    CLongChunkData* mark;
    int32_t start, end;
  };
  // A start goes one before the first member and an end one after the last: 4000 - 1 = 3999 and
  // 24000 + 1 = 24001. The slur and the ottava hold only the chord, so they end at 4001.
  for (const Expect& e : {Expect{tuplet, 3999, 24001}, Expect{slur, 3999, 4001}, Expect{ottava, 3999, 4001},
                          Expect{far, 1000, 30000}}) {
    SCOPED_TRACE(ruz::TagToString(e.mark->GetTag()));
    EXPECT_EQ(e.mark->GetStartAnchor()->GetPosition(), e.start);
    EXPECT_EQ(e.mark->GetEndAnchor()->GetPosition(), e.end);
  }
  // The snap must leave the membership as it was, with the rest still inside the tuplet.
  EXPECT_EQ(tuplet->GetMembers(), (std::vector<CDurationChunk*>{chord, rest}));
  EXPECT_EQ(slur->GetCoveredStems(), (std::vector<CStemChunk*>{chord}));
  // One step: undone, every anchor stands where it stood.
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(tuplet->GetStartAnchor()->GetPosition(), 1999);
  EXPECT_EQ(tuplet->GetEndAnchor()->GetPosition(), 20001);
  EXPECT_EQ(slur->GetEndAnchor()->GetPosition(), 3000);
  EXPECT_EQ(ottava->GetStartAnchor()->GetPosition(), 1900);
}

}  // namespace
