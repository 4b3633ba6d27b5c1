// The "meas" record: fields by version, the rectangle, the saved selection, key-signature
// ownership and link resolution.
#include <gtest/gtest.h>

#include <algorithm>

#include "TreeTestSupport.h"
#include "score/model/EventChunkClasses.h"
#include "score/tree/TreeOperations.h"

using namespace tree_test;

namespace {

// Writes "meas" records by hand or from live measures, reads them back and checks fields, bytes
// and links. A hand-made record follows the layout of one file version, so it must be read as that
// same version. Measures with chunks or keys come from a Grid, and some tests look at raw bytes at
// fixed offsets. What ReadAll returns is deleted by the test, except chunks that ResolveAll has
// handed to a measure.
class MeasureRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterEventChunkClasses();
    score_tree::RegisterRecords();
  }
  // Suits objects straight from ReadAll. Once ResolveAll has given chunks to a measure, deleting
  // each entry would delete those chunks twice.
  static void DeleteAll(std::list<CScoreObject*>& objects) {
    for (CScoreObject* o : objects) delete o;
    objects.clear();
  }
};

// A "meas" record as files of a version write it.
void WriteOldMeasure(RuzStreamWriter& w, uint16_t version, uint32_t id, const std::vector<uint32_t>& chunks) {
  w.BeginRecord(ruz::MakeTag("meas"), id);
  w.WriteU32(11);  // column
  w.WriteU32(12);  // staff
  w.WriteU32(0);   // key signature
  w.WriteU32(1000);
  w.WriteU32(2000);
  w.WriteU16(700);
  // Fields join in three steps: the anchor from 518, pitch offset and line count from 576, the
  // hidden-line mask from 580. Version 576 thus gets the first two groups and no mask.
  if (version > 517) w.WriteU32(0x08800000);
  if (version > 575) {
    w.WriteU32(32770);  // pitch offset first
    w.WriteU32(3);      // then the line count
  }
  if (version > 579) w.WriteU32(2);
  // A page of -1 stands for no rectangle, and the four coordinates are then left out.
  w.WriteI16(-1);
  w.WriteU8(7);  // any non-zero byte reads as set
  w.WriteU8(0);
  w.WriteIdList(chunks);
  w.EndRecord();
}

// The pointer is borrowed: the object stays in the list, which the caller must empty. Null means
// nothing was read or the first object is no measure.
CMeasure* ReadOne(const RuzStreamWriter& w, uint16_t version, std::list<CScoreObject*>& objects) {
  objects = ReadAll(w, version);
  return objects.empty() ? nullptr : dynamic_cast<CMeasure*>(objects.front());
}

TEST_F(MeasureRecord, FieldsByVersion) {
  struct Case {
    uint16_t version;
    int32_t anchor, pitchOffset, lines, mask;
  };
  // The versions sit on the edges where fields appear. 517 lacks all four and expects the
  // defaults; 518 brings the anchor, 576 the written 32770 and 3, 580 the mask 2.
  const Case cases[] = {{517, 0x087FF900, 0x8000, 5, 0},
                        {518, 0x08800000, 0x8000, 5, 0},
                        {576, 0x08800000, 32770, 3, 0},
                        {580, 0x08800000, 32770, 3, 2}};
  for (const Case& c : cases) {
    RuzStreamWriter w;
    WriteOldMeasure(w, c.version, 5, {});
    std::list<CScoreObject*> objects;
    CMeasure* m = ReadOne(w, c.version, objects);
    ASSERT_NE(m, nullptr) << c.version;
    EXPECT_EQ(m->GetParam(CMeasure::kAnchorY), c.anchor) << c.version;
    EXPECT_EQ(m->GetParam(CMeasure::kPitchOffset), c.pitchOffset) << c.version;
    EXPECT_EQ(m->GetParam(CMeasure::kLineCount), c.lines) << c.version;
    EXPECT_EQ(m->GetParam(CMeasure::kHiddenLineMask), c.mask) << c.version;
    EXPECT_EQ(m->GetParam(CMeasure::kLineSpacing), 700);
    EXPECT_TRUE(m->IsVisible());
    EXPECT_EQ(m->LinkIds()[0][0], 11u);
    EXPECT_EQ(m->LinkIds()[1][0], 12u);
    DeleteAll(objects);
  }
}

TEST_F(MeasureRecord, LineCountOutsideTheStaffReadsFive) {
  // 0 is too low, 32 and 40000 are too high, and 0x80000000 turns negative as a signed 32-bit
  // number.
  for (uint32_t lines : {0u, 32u, 0x80000000u, 40000u}) {
    RuzStreamWriter w;
    w.BeginRecord(ruz::MakeTag("meas"), 5);
    for (uint32_t v : {11u, 12u, 0u, 1000u, 2000u}) w.WriteU32(v);
    w.WriteU16(700);
    w.WriteU32(0x08800000);
    w.WriteU32(32768);
    w.WriteU32(lines);
    w.WriteU32(0);
    w.WriteI16(-1);
    w.WriteU8(1);
    w.WriteU8(0);
    w.WriteIdList({});
    w.EndRecord();
    std::list<CScoreObject*> objects;
    CMeasure* m = ReadOne(w, 585, objects);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetLineCount(), 5) << lines;
    EXPECT_EQ(m->GetVisibleLineCount(), 5) << lines;
    DeleteAll(objects);
  }
}

TEST_F(MeasureRecord, RectangleSizeAndLineSpacingWidth) {
  CMeasure m(5);
  RuzStreamWriter without;
  m.WriteRecord(without, false);
  CPageRect rect;
  rect.Set(0, 10, 20, 30, 40);
  m.SetRecogRectRaw(rect);
  // 70000 is 0x11170, too wide for 16 bits; the record keeps the low half, 0x1170.
  m.SetParamRaw(CMeasure::kLineSpacing, 70000);
  RuzStreamWriter with;
  m.WriteRecord(with, false);
  // Without a rectangle the 16-bit page is still written, so the difference is just four 32-bit
  // coordinates: 18 - 2 = 16 bytes.
  EXPECT_EQ(with.Length() - without.Length(), 16);
  // Fields: header 10, three ids 12, two spaces 8, then the 16-bit line spacing.
  const uint8_t* bytes = with.Data();
  EXPECT_EQ(ruz::LoadBE16(bytes + 30), 0x1170);
  // The rectangle: page (16 bits), then left, right, top, bottom.
  const size_t rectAt = 30 + 2 + 16;
  EXPECT_EQ(int16_t(ruz::LoadBE16(bytes + rectAt)), 0);
  EXPECT_EQ(ruz::LoadBE32(bytes + rectAt + 2), 10u);
  // Set takes left, top, right, bottom, but the record stores right before top, so 30 precedes 20.
  EXPECT_EQ(ruz::LoadBE32(bytes + rectAt + 6), 30u);
  EXPECT_EQ(ruz::LoadBE32(bytes + rectAt + 10), 20u);
  EXPECT_EQ(ruz::LoadBE32(bytes + rectAt + 14), 40u);
}

TEST_F(MeasureRecord, SavedSelectionTakesTheOpeningClefFirst) {
  Grid grid(1, 1);
  CMeasure* m = grid.M(0, 0);
  CClefChunk* clef = grid.Clef(m, 0, CClefChunk::kTreble);
  // Events without voices: the stems' own records come with their class.
  auto* event = grid.Event(m, 5000, {});
  grid.Event(m, 9000, {});
  grid.Staff(0)->UpdateClefChain();
  event->SetSavedSelection(true);
  RuzStreamWriter w;
  // With true, just the saved selection is written: the event at 5000 is marked, the one at 9000
  // is not. The clef is not marked either, yet goes out ahead of the event.
  m->WriteRecord(w, true);
  auto reader = RuzStreamReader::FromWriter(w);
  reader->SetVersion(585);
  std::vector<RuzRecordHeader> headers;
  RuzWalkRecords(*reader, [&](const RuzRecordHeader& h) {
    headers.push_back(h);
    return true;
  });
  ASSERT_GE(headers.size(), 3u);
  EXPECT_EQ(headers[0].tag, ruz::MakeTag("meas"));
  EXPECT_EQ(headers[1].tag, ruz::MakeTag("clef"));
  EXPECT_EQ(headers[1].id, clef->GetObjectId());
  EXPECT_EQ(headers[2].tag, ruz::MakeTag("vert"));
  EXPECT_EQ(headers[2].id, event->GetObjectId());
  // The id list of the measure record: 2 ids, the clef's first.
  std::list<CScoreObject*> objects = ReadAll(w, 585);
  auto* read = dynamic_cast<CMeasure*>(objects.front());
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->LinkIds()[2].size(), 2u);
  EXPECT_EQ(read->LinkIds()[2][0], clef->GetObjectId());
  EXPECT_EQ(read->LinkIds()[2][1], event->GetObjectId());
  DeleteAll(objects);
}

TEST_F(MeasureRecord, OnlyTheFirstOwnerWritesTheKeySignature) {
  Grid grid(1, 2);
  CKeySignatureChunk* key = DoInsertKeySignature(grid.M(0, 0), grid.NextId());
  key->AddMeasure(grid.M(0, 1));
  for (int32_t c : {0, 1}) {
    RuzStreamWriter w;
    grid.M(0, c)->WriteRecord(w, false);
    // After the 10-byte header come the column and staff ids, 8 bytes, then the key signature id.
    // The second measure shares the key but writes 0 there.
    EXPECT_EQ(ruz::LoadBE32(w.Data() + 10 + 8), c == 0 ? key->GetObjectId() : 0u) << c;
    auto reader = RuzStreamReader::FromWriter(w);
    int32_t keyRecords = 0;
    RuzWalkRecords(*reader, [&](const RuzRecordHeader& h) {
      if (h.tag == CKeySignatureChunk::kTag) ++keyRecords;
      return true;
    });
    EXPECT_EQ(keyRecords, c == 0 ? 1 : 0) << c;
  }
}

TEST_F(MeasureRecord, ChunksOfAnotherMeasureAndRepeatedIdsAreTakenOnce) {
  Grid grid(1, 2);
  CMeasure* m = grid.M(0, 0);
  auto* own = grid.Event(m, 1000, {});
  auto* foreign = grid.Event(grid.M(0, 1), 2000, {});
  RuzStreamWriter w;
  WriteOldMeasure(w, 585, m->GetObjectId(),
                  {own->GetObjectId(), own->GetObjectId(), foreign->GetObjectId()});
  own->WriteRecord(w, false);
  foreign->WriteRecord(w, false);
  std::list<CScoreObject*> objects = ReadAll(w, 585);
  ResolveAll(objects);
  auto* read = dynamic_cast<CMeasure*>(objects.front());
  ASSERT_NE(read, nullptr);
  // Of three listed ids one chunk stays: the repeat is dropped, and the foreign event belongs to
  // the measure in column 1.
  ASSERT_EQ(read->GetChunks().size(), 1u);
  EXPECT_EQ(read->GetChunks()[0]->GetObjectId(), own->GetObjectId());
  // The chunk list belongs to the read measure now; everything else is deleted by hand.
  for (CScoreObject* o : objects) {
    if (o == read) continue;
    // The lookup needs the measure alive, so the measure is deleted after the loop. Comparing
    // pointers, not just ids, spares exactly the objects it holds.
    if (auto* chunk = dynamic_cast<CMeasureChunk*>(o); chunk && read->FindChunkById(chunk->GetObjectId()) == chunk)
      continue;
    delete o;
  }
  delete read;
}

}  // namespace
