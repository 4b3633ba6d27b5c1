#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "../model/EventFakes.h"
#include "SpanningFakes.h"
#include "files/RuzChunkFactory.h"
#include "render/ScorePainter.h"
#include "score/model/HitPool.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/spanning/BeamChunk.h"

using namespace spanfakes;

namespace {
constexpr int32_t kEighth = 5;
constexpr int32_t kSixteenth = 6;
constexpr uint32_t kMiddleLine = 0x88004;  // note word of the middle line, own staff
using Links = std::vector<std::pair<int32_t, int32_t>>;

Links StemLinks(const CBeamChunk& piece) {
  Links v;
  const auto& table = piece.GetLinks();
  for (size_t k = 1; k + 1 < table.size(); ++k) v.emplace_back(table[k].leftLinks, table[k].rightLinks);
  return v;
}

// Bars of one staff, stems each in its own event, and the beams made over them. Declared in
// this order so that beams go first, then stems, then the bars with their events.
struct BeamStaff {
  explicit BeamStaff(int barCount = 3) : bars(barCount) {
    for (int i = 0; i < barCount; ++i) bars[i]->columnIndex = i;
  }
  ~BeamStaff() {
    beams.clear();
    stems.clear();
  }

  CStemChunk* AddStem(int bar, int32_t position, int32_t code, std::vector<uint32_t> words = {kMiddleLine}) {
    auto* event = new fakes::FakeEvent(++counter);
    event->SetPositionRaw(position);
    event->AttachToMeasure(bars[bar]);
    auto stem = std::make_unique<CStemChunk>(++counter, code);
    EXPECT_TRUE(stem->SetVerticalEvent(event));
    for (uint32_t word : words) stem->AddNote(new CNoteChunk(++counter, word));
    stems.push_back(std::move(stem));
    return stems.back().get();
  }

  CBeamChunkData* Beam(const std::vector<CStemChunk*>& members) {
    beams.emplace_back(CBeamChunkData::Create(nullptr, nullptr, &counter));
    CBeamChunkData* beam = beams.back().get();
    for (CStemChunk* stem : members) EXPECT_TRUE(beam->AssociateChunk(nullptr, stem));
    beam->UpdateChunkExtents();
    return beam;
  }
  // Takes a beam made by a split.
  CBeamChunkData* Keep(CBeamChunkData* beam) {
    beams.emplace_back(beam);
    return beam;
  }

  Bars bars;
  std::atomic<uint32_t> counter{1000};
  std::vector<std::unique_ptr<CStemChunk>> stems;
  std::vector<std::unique_ptr<CBeamChunkData>> beams;
};

CBeamChunk* BeamPiece(const CBeamChunkData& beam, size_t index) {
  return static_cast<CBeamChunk*>(beam.GetPieces().at(index));
}
}  // namespace

TEST(Beam, LinkTablesOfMixedValues) {
  struct Case {
    const char* name;
    std::vector<int32_t> codes;
    Links want;
  };
  for (const Case& c : {Case{"8th 16th 8th", {kEighth, kSixteenth, kEighth}, {{0, 1}, {1, 2}, {1, 0}}},
                        Case{"dotted 8th + 16th", {kEighth, kSixteenth}, {{0, 1}, {2, 0}}},
                        Case{"one 16th hooks left", {kSixteenth}, {{2, 0}}}}) {
    BeamStaff staff;
    std::vector<CStemChunk*> members;
    for (size_t i = 0; i < c.codes.size(); ++i)
      members.push_back(staff.AddStem(0, 4000 + int32_t(i) * 6000, c.codes[i]));
    CBeamChunkData* beam = staff.Beam(members);
    ASSERT_EQ(beam->GetPieces().size(), 1u) << c.name;
    EXPECT_EQ(StemLinks(*BeamPiece(*beam, 0)), c.want) << c.name;
  }
}

TEST(Beam, MiddleHookFollowsTheStemsFlag) {
  BeamStaff staff;
  CStemChunk* a = staff.AddStem(0, 4000, kEighth);
  CStemChunk* b = staff.AddStem(0, 10000, kSixteenth);
  CStemChunk* c = staff.AddStem(0, 16000, kEighth);
  b->SetStemProperty5(0);
  CBeamChunkData* beam = staff.Beam({a, b, c});
  EXPECT_EQ(StemLinks(*BeamPiece(*beam, 0)), (Links{{0, 1}, {2, 1}, {1, 0}}));
}

TEST(Beam, StemsAreSortedAndDistributedOverBars) {
  BeamStaff staff;
  CStemChunk* late = staff.AddStem(2, 8000, kEighth);
  CStemChunk* early = staff.AddStem(0, 20000, kEighth);
  CStemChunk* middle = staff.AddStem(0, 30000, kEighth);
  CBeamChunkData* beam = staff.Beam({late, early, middle});
  EXPECT_EQ(beam->GetStems(), (std::vector<CDurationChunk*>{early, middle, late}));
  ASSERT_EQ(beam->GetPieces().size(), 3u);
  EXPECT_EQ(BeamPiece(*beam, 0)->GetStems().size(), 2u);
  EXPECT_TRUE(BeamPiece(*beam, 1)->GetStems().empty());
  EXPECT_EQ(BeamPiece(*beam, 2)->GetStems(), (std::vector<CDurationChunk*>{late}));
  EXPECT_EQ(early->GetBeamPiece(), BeamPiece(*beam, 0));
  EXPECT_EQ(late->GetBeamPiece(), BeamPiece(*beam, 2));
  EXPECT_TRUE(early->IsBeamStart());
  EXPECT_EQ(beam->GetNextStem(early), middle);
  EXPECT_EQ(beam->GetPrevStem(early), nullptr);
  EXPECT_EQ(beam->GetNextStem(late), nullptr);
  EXPECT_TRUE(beam->SpansSeveralMeasures());

  // Extents: the first piece starts at the first stem, the last ends at the last stem.
  const int32_t width = staff.bars[0]->displayWidth;
  EXPECT_EQ(BeamPiece(*beam, 0)->xStart, early->GetHeadX());
  EXPECT_EQ(BeamPiece(*beam, 1)->xStart, 0);
  EXPECT_EQ(BeamPiece(*beam, 1)->xEnd, width);
  EXPECT_EQ(BeamPiece(*beam, 2)->xEnd, late->GetHeadX());
  EXPECT_EQ(beam->GetTotalLength(), (width - early->GetHeadX()) + width + late->GetHeadX());

  // The bar crossed without stems draws the shared beam straight across; the outer pieces
  // run to their edges.
  EXPECT_EQ(BeamPiece(*beam, 1)->GetStrokes(0, width, 0, 100), (std::vector<BeamStroke>{{1, 0, width}}));
  const auto lastStrokes = BeamPiece(*beam, 2)->GetStrokes(0, width, 0, 100);
  EXPECT_EQ(lastStrokes, (std::vector<BeamStroke>{{1, 0, late->GetHeadX()}}));

  // Moving the last stem into the first bar drops the two later pieces.
  beam->RemoveStem(late);
  EXPECT_EQ(beam->GetPieces().size(), 1u);
  EXPECT_EQ(late->GetBeam(), nullptr);
  EXPECT_EQ(late->GetBeamPiece(), nullptr);
}

TEST(Beam, BeamOverABarlineHasTwoPiecesAndHooksAtTheEdges) {
  BeamStaff staff;
  CStemChunk* a = staff.AddStem(0, 30000, kSixteenth);
  CStemChunk* b = staff.AddStem(1, 2000, kEighth);
  CBeamChunkData* beam = staff.Beam({a, b});
  ASSERT_EQ(beam->GetPieces().size(), 2u);
  // The 16th's second beam hooks toward its neighbour across the bar line (no stem after
  // it in its piece, but one in the next piece).
  EXPECT_EQ(StemLinks(*BeamPiece(*beam, 0)), (Links{{0, 2}}));
  EXPECT_EQ(StemLinks(*BeamPiece(*beam, 1)), (Links{{1, 0}}));
}

TEST(Beam, UpdateStemDirectionsPutsEveryEndOnTheLine) {
  BeamStaff staff;
  // A rising line: C4-ish up to a high note, stems up.
  CStemChunk* a = staff.AddStem(0, 2000, kEighth, {kMiddleLine - 4});
  CStemChunk* b = staff.AddStem(0, 10000, kEighth, {kMiddleLine + 3});
  CStemChunk* c = staff.AddStem(0, 18000, kSixteenth, {kMiddleLine - 1, kMiddleLine + 1});
  CStemChunk* d = staff.AddStem(1, 4000, kEighth, {kMiddleLine + 5});
  CBeamChunkData* beam = staff.Beam({a, b, c, d});
  beam->UpdateStemDirections(nullptr);

  const uint32_t start = beam->GetStartPitchEx();
  const uint32_t end = beam->GetEndPitchEx();
  EXPECT_EQ(start & CBeamChunkData::kStaffBits, CBeamChunkData::kOwnStaff);
  EXPECT_EQ(end & CBeamChunkData::kStaffBits, CBeamChunkData::kOwnStaff);
  for (CStemChunk* stem : {a, b, c, d}) {
    EXPECT_FALSE(stem->IsStemDown());
    const uint32_t clear = (stem->GetStoredWord1() + 5) * 256;
    EXPECT_GE(start, clear);
    EXPECT_GE(end, clear);
  }
  // Every stem end lies on the straight line from start to end over the total length.
  const int32_t firstX = a->GetHeadX();
  const double rise = double(int32_t(end - start));
  for (size_t p = 0; p < beam->GetPieces().size(); ++p) {
    CBeamChunk* piece = BeamPiece(*beam, p);
    for (CDurationChunk* stem : piece->GetStems()) {
      const double along = stem->GetHeadX() + piece->lengthBefore - (p == 0 ? firstX : 0);
      const auto want = static_cast<uint32_t>(int64_t(start) + int64_t(along * rise / beam->GetTotalLength()));
      EXPECT_EQ(stem->GetStemEndY(), want);
    }
  }
  EXPECT_EQ(a->GetStemEndY(), start);
  EXPECT_EQ(d->GetStemEndY(), end);
}

TEST(Beam, DownStemsHangTheLineBelowTheLowestNotes) {
  BeamStaff staff;
  CStemChunk* a = staff.AddStem(0, 2000, kEighth, {kMiddleLine + 6});
  CStemChunk* b = staff.AddStem(0, 10000, kEighth, {kMiddleLine + 2, kMiddleLine + 4});
  a->SetStoredLength(-1792);
  b->SetStoredLength(-1792);
  CBeamChunkData* beam = staff.Beam({a, b});
  beam->UpdateStemDirections(nullptr);
  EXPECT_TRUE(a->IsStemDown());
  EXPECT_TRUE(b->IsStemDown());
  for (CStemChunk* stem : {a, b}) {
    const uint32_t clear = (stem->GetStoredWord2() - 5) * 256;
    EXPECT_LE(beam->GetStartPitchEx(), clear);
    EXPECT_LE(beam->GetEndPitchEx(), clear);
  }
  EXPECT_TRUE(beam->QueryFirstStem());
}

TEST(Beam, MixedDirectionsFollowTheFirstStem) {
  BeamStaff staff;
  CStemChunk* a = staff.AddStem(0, 2000, kEighth);
  CStemChunk* b = staff.AddStem(0, 10000, kEighth);
  b->SetStoredLength(-1792);
  CBeamChunkData* beam = staff.Beam({a, b});
  beam->UpdateStemDirections(nullptr);
  EXPECT_GT(b->GetStoredStemLength(), 0);
  EXPECT_FALSE(b->IsStemDown());
}

// A line set between low and high notes (a knee): each stem points toward the line, and a
// stem that meets it from the other side than the first stem runs on through the strokes
// (one eighth stroke 187 beyond the line, a sixteenth's second stroke 562).
TEST(Beam, StemsOnBothSidesOfALineBetweenTheNotes) {
  struct Case {
    const char* name;
    int32_t firstStep, secondStep;  // note steps from the middle line
    int32_t secondCode;
    int32_t through;                 // how far the second stem's end passes the line
  };
  const Case cases[] = {
      {"first low, eighth high", -6, 6, kEighth, -187},
      {"first low, sixteenth high", -6, 6, kSixteenth, -562},
      {"first high, eighth low", 6, -6, kEighth, 187},
      {"first high, sixteenth low", 6, -6, kSixteenth, 562},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BeamStaff staff;
    CStemChunk* a = staff.AddStem(0, 2000, kEighth, {kMiddleLine + c.firstStep});
    CStemChunk* b = staff.AddStem(0, 10000, c.secondCode, {kMiddleLine + c.secondStep});
    CStemChunk* d = staff.AddStem(0, 18000, kEighth, {kMiddleLine + c.firstStep});
    CBeamChunkData* beam = staff.Beam({a, b, d});
    const uint32_t line = kMiddleLine * 256;
    beam->SetStartPitchEx(line);
    beam->SetEndPitchEx(line);
    beam->UpdateChunkExtents();
    const bool firstDown = c.firstStep > 0;
    EXPECT_EQ(a->IsStemDown(), firstDown);
    EXPECT_EQ(d->IsStemDown(), firstDown);
    EXPECT_EQ(b->IsStemDown(), !firstDown);
    EXPECT_EQ(a->GetStemEndY(), line);
    EXPECT_EQ(d->GetStemEndY(), line);
    EXPECT_EQ(int32_t(b->GetStemEndY()) - int32_t(line), c.through);
    // A second layout pass keeps every end where it is.
    beam->UpdateChunkExtents();
    EXPECT_EQ(int32_t(b->GetStemEndY()) - int32_t(line), c.through);
    EXPECT_EQ(a->GetStemEndY(), line);
  }
}

TEST(Beam, FlippingTheFirstStemTurnsTheBeamOthersDoNothing) {
  BeamStaff staff;
  CStemChunk* a = staff.AddStem(0, 2000, kEighth);
  CStemChunk* b = staff.AddStem(0, 10000, kEighth);
  CStemChunk* c = staff.AddStem(0, 18000, kEighth);
  CBeamChunkData* beam = staff.Beam({a, b, c});
  beam->UpdateStemDirections(nullptr);
  const uint32_t start = beam->GetStartPitchEx();
  const uint32_t end = beam->GetEndPitchEx();

  b->FlipStemUndoable(nullptr, false);
  EXPECT_EQ(beam->GetStartPitchEx(), start);
  EXPECT_EQ(beam->GetEndPitchEx(), end);
  EXPECT_FALSE(b->IsStemDown());

  a->FlipStemUndoable(nullptr, false);
  // Mirrored around the notes: the line now lies as far below them as it lay above.
  EXPECT_EQ(beam->GetStartPitchEx(), kMiddleLine * 512 - start);
  EXPECT_EQ(beam->GetEndPitchEx(), kMiddleLine * 512 - end);
  for (CStemChunk* stem : {a, b, c}) {
    EXPECT_LT(stem->GetStoredStemLength(), 0);
    EXPECT_TRUE(stem->IsStemDown());
  }
}

TEST(Beam, SplitAndAbsorb) {
  BeamStaff staff;
  std::vector<CStemChunk*> s;
  for (int i = 0; i < 4; ++i) s.push_back(staff.AddStem(0, 2000 + i * 7000, kEighth));
  CBeamChunkData* beam = staff.Beam(s);
  CBeamChunkData* tail = staff.Keep(beam->SplitAfterStem(nullptr, s[1]));
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(beam->GetStems(), (std::vector<CDurationChunk*>{s[0], s[1]}));
  EXPECT_EQ(tail->GetStems(), (std::vector<CDurationChunk*>{s[2], s[3]}));
  EXPECT_EQ(s[2]->GetBeam(), tail);
  EXPECT_EQ(s[2]->GetBeamPiece(), tail->GetFirstChunk());
  EXPECT_EQ(beam->SplitAfterStem(nullptr, s[1]), nullptr);  // already the last stem
  EXPECT_EQ(tail->SplitBeforeStem(nullptr, s[2]), nullptr);  // already the first stem

  EXPECT_TRUE(beam->Absorb(nullptr, tail));
  // Without a staff the emptied beam stays with its maker.
  EXPECT_TRUE(tail->GetStems().empty());
  EXPECT_TRUE(tail->GetPieces().empty());
  EXPECT_EQ(beam->GetStems(), (std::vector<CDurationChunk*>{s[0], s[1], s[2], s[3]}));
  for (CStemChunk* stem : s) EXPECT_EQ(stem->GetBeam(), beam);

  CBeamChunkData* head = staff.Keep(beam->SplitBeforeStem(nullptr, s[3]));
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->GetStems(), (std::vector<CDurationChunk*>{s[0], s[1], s[2]}));
  EXPECT_EQ(beam->GetStems(), (std::vector<CDurationChunk*>{s[3]}));
  EXPECT_FALSE(beam->IsUsable());
  EXPECT_TRUE(head->IsUsable());
}

TEST(Beam, StaffBitsOfTheLine) {
  struct Case {
    const char* name;
    uint32_t firstWord, secondWord;
    uint32_t want;
  };
  constexpr uint32_t kBelow = 0x10004;  // middle line of the staff below
  for (const Case& c : {Case{"own staff", kMiddleLine, kMiddleLine, CBeamChunkData::kOwnStaff},
                        Case{"staff below", kBelow, kBelow, CBeamChunkData::kStaffBelow},
                        Case{"two staves", kMiddleLine, kBelow, CBeamChunkData::kOwnStaff}}) {
    BeamStaff staff;
    CStemChunk* a = staff.AddStem(0, 2000, kEighth, {c.firstWord});
    CStemChunk* b = staff.AddStem(0, 9000, kEighth, {c.secondWord});
    CBeamChunkData* beam = staff.Beam({a, b});
    beam->UpdateStemDirections(nullptr);
    EXPECT_EQ(beam->GetStartPitchEx() & CBeamChunkData::kStaffBits, c.want) << c.name;
    EXPECT_EQ(beam->GetEndPitchEx() & CBeamChunkData::kStaffBits, c.want) << c.name;
  }
}

TEST(Beam, SettingOneWordAlignsTheOthersStaffBits) {
  CBeamChunkData beam(1);
  beam.SetEndPitchEx(0x8800200);
  beam.SetStartPitchEx(0x1800400);
  EXPECT_EQ(beam.GetStartPitchEx(), 0x1800400u);
  EXPECT_EQ(beam.GetEndPitchEx(), 0x1800200u);
  beam.SetEndPitchEx(0x20800100);
  EXPECT_EQ(beam.GetStartPitchEx(), 0x20800400u);
}

TEST(Beam, EmptyBeamAnswersNeutralValues) {
  CBeamChunkData beam(1);
  EXPECT_EQ(beam.GetVoice(), -1);
  EXPECT_TRUE(beam.IsHidden());
  EXPECT_FALSE(beam.IsUsable());
  EXPECT_FALSE(beam.IsComplete());
  EXPECT_FALSE(beam.QueryFirstStem());
  EXPECT_EQ(beam.GetFirstMember(), nullptr);
  EXPECT_EQ(beam.GetNextStem(nullptr), nullptr);
  beam.UpdateStemDirections(nullptr);
  beam.Flip(nullptr);
  beam.RebuildChunks();
  EXPECT_EQ(beam.GetStartPitchEx(), CBeamChunkData::kDefaultWord);
  EXPECT_TRUE(beam.GetPieces().empty());
}

TEST(Beam, SavedSelectionNeedsTwoStems) {
  BeamStaff staff;
  CStemChunk* a = staff.AddStem(0, 2000, kEighth);
  CStemChunk* b = staff.AddStem(0, 9000, kEighth);
  CStemChunk* c = staff.AddStem(0, 16000, kEighth);
  CBeamChunkData* beam = staff.Beam({a, b, c});
  a->CDurationChunk::SetSavedSelection(true);
  EXPECT_FALSE(beam->GetSavedSelection());
  c->CDurationChunk::SetSavedSelection(true);
  EXPECT_TRUE(beam->GetSavedSelection());
}

TEST(Beam, DeletedStemLeavesNoDanglingPointer) {
  BeamStaff staff;
  CStemChunk* a = staff.AddStem(0, 2000, kEighth);
  CStemChunk* b = staff.AddStem(0, 9000, kEighth);
  CStemChunk* c = staff.AddStem(1, 3000, kEighth);
  CBeamChunkData* beam = staff.Beam({a, b, c});
  // The stem goes (its event lets go of it first, as a deletion does).
  b->DetachFromVerticalEvent(false);
  staff.stems.erase(staff.stems.begin() + 1);
  EXPECT_EQ(beam->GetStems(), (std::vector<CDurationChunk*>{a, c}));
  EXPECT_EQ(BeamPiece(*beam, 0)->GetStems(), (std::vector<CDurationChunk*>{a}));
  beam->RebuildChunks();
  beam->UpdateChunkExtents();
  EXPECT_EQ(StemLinks(*BeamPiece(*beam, 0)), (Links{{0, 1}}));

  // And the beam going first leaves the stems without beam or piece.
  staff.beams.clear();
  EXPECT_EQ(a->GetBeam(), nullptr);
  EXPECT_EQ(a->GetBeamPiece(), nullptr);
  EXPECT_FALSE(c->HasBeam());
}

TEST(Beam, DeleteWithoutHistoryLetsGoOfEverything) {
  BeamStaff staff;
  CStemChunk* a = staff.AddStem(0, 2000, kEighth);
  CStemChunk* b = staff.AddStem(1, 9000, kEighth);
  CBeamChunkData* beam = staff.Beam({a, b});
  EXPECT_EQ(staff.bars[0]->chunks.size(), 2u);  // the event and the piece
  EXPECT_TRUE(beam->DeleteUndoable(nullptr, 0));
  EXPECT_TRUE(beam->GetPieces().empty());
  EXPECT_TRUE(beam->GetStems().empty());
  EXPECT_EQ(a->GetBeam(), nullptr);
  EXPECT_EQ(b->GetBeamPiece(), nullptr);
  EXPECT_EQ(staff.bars[0]->chunks.size(), 1u);
}

TEST(Beam, RecordRoundTripResolvesStemsInSavedOrder) {
  RegisterSpanningClasses();
  BeamStaff staff;
  CStemChunk* a = staff.AddStem(0, 2000, kEighth);
  CStemChunk* b = staff.AddStem(0, 9000, kSixteenth);
  CBeamChunkData* beam = staff.Beam({a, b});
  beam->SetStartPitchEx(0x8801300);
  beam->SetEndPitchEx(0x8801700);
  RuzStreamWriter writer;
  beam->WriteRecord(writer, false);
  // 13 bytes of the mark body, the count, two ids and two words.
  EXPECT_EQ(writer.Length(), 10u + 13u + 2u + 8u + 8u);

  // Read back against the same stems once the original has let go of them.
  const uint32_t beamId = beam->GetObjectId();
  beam->DeleteUndoable(nullptr, 0);
  staff.beams.clear();
  auto objects = fakes::ReadAll(writer, RuzObjectTable::Global());
  ASSERT_EQ(objects.size(), 1u);
  std::unique_ptr<CBeamChunkData> back(dynamic_cast<CBeamChunkData*>(objects.front()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetObjectId(), beamId);
  // b resolves before a: the saved order still decides after sorting.
  back->ResolveLink(b);
  back->ResolveLink(a);
  back->SetIdCounter(&staff.counter);
  back->FinishLoad();
  EXPECT_EQ(back->GetStems(), (std::vector<CDurationChunk*>{a, b}));
  EXPECT_EQ(a->GetBeam(), back.get());
  EXPECT_EQ(back->GetStartPitchEx(), 0x8801300u);
  EXPECT_EQ(back->GetEndPitchEx(), 0x8801700u);
  ASSERT_EQ(back->GetPieces().size(), 1u);
  EXPECT_EQ(StemLinks(*BeamPiece(*back, 0)), (Links{{0, 1}, {2, 0}}));

  // A stem the record does not list, or one in another beam, is not taken.
  CStemChunk* other = staff.AddStem(0, 20000, kEighth);
  back->ResolveLink(other);
  EXPECT_EQ(other->GetBeam(), nullptr);
}

TEST(Beam, HitRectangleAndHandles) {
  BeamStaff staff;
  CStemChunk* a = staff.AddStem(0, 2000, kEighth);
  CStemChunk* b = staff.AddStem(1, 9000, kEighth);
  CBeamChunkData* beam = staff.Beam({a, b});
  beam->UpdateStemDirections(nullptr);
  CHitPool hits;
  CHandlePool handles;
  std::vector<int32_t> list;
  BeamPiece(*beam, 0)->AddHitRects(hits, 500, 0, list, 0);
  ASSERT_EQ(list.size(), 1u);
  CHitRect* rect = hits.Get(list[0]);
  EXPECT_EQ(rect->left, BeamPiece(*beam, 0)->xStart + 500);
  EXPECT_EQ(rect->right, BeamPiece(*beam, 0)->xEnd + 500);
  EXPECT_EQ(rect->low, 0x800C00);
  EXPECT_EQ(rect->high, 0x800E00);

  std::vector<int32_t> handleList;
  BeamPiece(*beam, 0)->AddHandles(handles, handleList, *rect);
  ASSERT_EQ(handleList.size(), 1u);
  CEditHandle* start = handles.Get(handleList[0]);
  EXPECT_EQ(start->kind, CBeamChunk::kStartWordHandle);
  EXPECT_EQ(uint32_t(start->y), beam->GetStartPitchEx());
  handleList.clear();
  BeamPiece(*beam, 1)->AddHandles(handles, handleList, *rect);
  ASSERT_EQ(handleList.size(), 1u);
  EXPECT_EQ(handles.Get(handleList[0])->kind, CBeamChunk::kEndWordHandle);

  // Dragging the end handle sets the end word and moves the stem ends onto the new line.
  BeamPiece(*beam, 1)->DragEdit(*handles.Get(handleList[0]), 0, 0x8802000, nullptr);
  EXPECT_EQ(beam->GetEndPitchEx(), 0x8802000u);
  EXPECT_EQ(b->GetStemEndY(), 0x8802000u);
  for (int32_t i : handleList) handles.ReleaseHandle(i);
  handles.ReleaseHandle(start->index);
  hits.ReleaseRect(list[0]);
}

TEST(Beam, PasteCopyJoinsThePastedStemsAndShiftsTheLine) {
  BeamStaff staff;
  CStemChunk* a = staff.AddStem(0, 2000, kEighth);
  CStemChunk* b = staff.AddStem(0, 9000, kEighth);
  CBeamChunkData* beam = staff.Beam({a, b});
  beam->UpdateStemDirections(nullptr);
  // The copies stand two steps higher.
  CStemChunk* ca = staff.AddStem(1, 2000, kEighth, {kMiddleLine + 2});
  CStemChunk* cb = staff.AddStem(1, 9000, kEighth, {kMiddleLine + 2});
  struct Map {
    CStemChunk *a, *b, *ca, *cb;
  } map{a, b, ca, cb};
  auto lookUp = [](void* context, uint32_t id) -> CDurationChunk* {
    auto* m = static_cast<Map*>(context);
    if (id == m->a->GetObjectId()) return m->ca;
    if (id == m->b->GetObjectId()) return m->cb;
    return nullptr;
  };
  CBeamChunkData* copy = staff.Keep(beam->PasteCopy(nullptr, nullptr, lookUp, &map, &staff.counter));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetStems(), (std::vector<CDurationChunk*>{ca, cb}));
  EXPECT_EQ(copy->GetStartPitchEx(), beam->GetStartPitchEx() + 512);
  EXPECT_EQ(copy->GetEndPitchEx(), beam->GetEndPitchEx() + 512);

  // Nothing pasted: an empty beam with the words unshifted... and default ones.
  CBeamChunkData* empty =
      staff.Keep(beam->PasteCopy(nullptr, nullptr, [](void*, uint32_t) -> CDurationChunk* { return nullptr; },
                                 nullptr, &staff.counter));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->GetStems().empty());
  EXPECT_EQ(empty->GetStartPitchEx(), CBeamChunkData::kDefaultWord);
}

TEST(BeamDrawing, BandsStackFromTheLineTowardTheNotes) {
  using Band = CScorePainter::BeamBand;
  const int line = 0x8801000;
  // Stems down: the strokes stack upward, the first from the line to 187 above it.
  EXPECT_EQ(CScorePainter::BeamBands(2, line, true, false),
            (std::vector<Band>{{line + 187, line}, {line + 562, line + 375}}));
  // Stems up: they stack downward from the line.
  EXPECT_EQ(CScorePainter::BeamBands(2, line, false, false),
            (std::vector<Band>{{line, line - 187}, {line - 375, line - 562}}));
  EXPECT_EQ(CScorePainter::BeamBands(1, line, false, true), (std::vector<Band>{{line, line - 93}}));
  EXPECT_TRUE(CScorePainter::BeamBands(0, line, false, false).empty());
}

TEST(BeamDrawing, StrokesOfAPiece) {
  // 8th, 16th, 8th with the middle hook to the right, no neighbours outside the piece.
  const std::vector<BeamLinkEntry> links = {
      {0, 0, 0, 0, false}, {100, 0, 1, 1, false}, {300, 1, 2, 2, false}, {500, 1, 0, 1, false}, {0, 0, 0, 0, false}};
  EXPECT_EQ(BeamStrokesOf(links, 0, 1000, 10, 60),
            (std::vector<BeamStroke>{{1, 110, 310}, {1, 310, 510}, {2, 310, 370}}));
}

TEST(Beam, ALoadedBeamWithoutStemsIsDropped) {
  RegisterSpanningClasses();
  CBeamChunkData beam(7);
  RuzStreamWriter writer;
  beam.WriteRecord(writer, false);
  auto objects = fakes::ReadAll(writer, RuzObjectTable::Global());
  ASSERT_EQ(objects.size(), 1u);
  CScoreObjectList removed;
  // Deletes the beam, which lands in the removed list.
  EXPECT_TRUE(objects.front()->DeleteIfEmpty(&removed));
  EXPECT_EQ(removed.size(), 1u);
}

// However a note's pitch changes (a drag, a nudge of the selection, a key written from the
// MIDI side, transposing), the beam's end at the first or last stem follows the stem's outer
// note by the steps it moved; inner notes, middle stems and staff changes leave the line.
TEST(Beam, TheEndAtAStemFollowsItsOuterNoteWhateverMovesIt) {
  struct Case {
    const char* name;
    std::function<void(CStemChunk* first, CStemChunk* middle, CStemChunk* last)> edit;
    int32_t startSteps, endSteps;
  };
  const auto note = [](CStemChunk* stem, size_t index) { return stem->GetNotes().data()[index]; };
  const Case cases[] = {
      {"first stem nudged up", [](CStemChunk* a, CStemChunk*, CStemChunk*) { a->MovePositionUndoable(nullptr, 2); },
       2, 0},
      {"last stem nudged down", [](CStemChunk*, CStemChunk*, CStemChunk* c) { c->MovePositionUndoable(nullptr, -3); },
       0, -3},
      {"middle stem nudged", [](CStemChunk*, CStemChunk* b, CStemChunk*) { b->MovePositionUndoable(nullptr, 4); }, 0,
       0},
      {"outer note of the first chord set alone",
       [&](CStemChunk* a, CStemChunk*, CStemChunk*) {
         note(a, 1)->SetPitchWordUndoable(nullptr, note(a, 1)->GetPitchWord() + 1, true);
       },
       1, 0},
      {"inner note of the first chord set", [&](CStemChunk* a, CStemChunk*, CStemChunk*) {
         note(a, 0)->SetPitchWordUndoable(nullptr, note(a, 0)->GetPitchWord() - 2, false);
       },
       0, 0},
      {"inner note set above the outer one",
       [&](CStemChunk* a, CStemChunk*, CStemChunk*) {
         note(a, 0)->SetPitchWordUndoable(nullptr, note(a, 1)->GetPitchWord() + 2, false);
       },
       2, 0},
      {"last note moved to the staff above",
       [&](CStemChunk*, CStemChunk*, CStemChunk* c) {
         note(c, 0)->SetPitchWordUndoable(nullptr, 0x200000u | 0x8002u, false);
       },
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BeamStaff staff;
    CStemChunk* a = staff.AddStem(0, 2000, kEighth, {kMiddleLine - 2, kMiddleLine});
    CStemChunk* b = staff.AddStem(0, 10000, kEighth, {kMiddleLine + 1});
    CStemChunk* d = staff.AddStem(0, 18000, kEighth, {kMiddleLine + 2});
    CBeamChunkData* beam = staff.Beam({a, b, d});
    beam->SetStartPitchEx(0x8801300);
    beam->SetEndPitchEx(0x8801500);
    ASSERT_FALSE(a->IsStemDown());
    c.edit(a, b, d);
    EXPECT_EQ(int64_t(beam->GetStartPitchEx()) - 0x8801300, int64_t(c.startSteps) * 256);
    EXPECT_EQ(int64_t(beam->GetEndPitchEx()) - 0x8801500, int64_t(c.endSteps) * 256);
  }
}
