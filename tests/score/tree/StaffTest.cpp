// Staves: names, instruments, ossia staves, the "staf" record by version and completing
// the measures after loading.
#include <gtest/gtest.h>

#include <cstring>

#include "TreeTestSupport.h"
#include "midi/model/MidiInstrument.h"
#include "score/model/EventChunkClasses.h"
#include "score/tree/TreeOperations.h"

using namespace tree_test;

namespace {

// Three entries without any bounds check: an index other than 0 or 1 answers as the flute. The
// staff therefore has to correct a bad index before it asks, and a forgotten check shows up as
// "Flute" with program 73.
class TestTable : public IStaffInstrumentTable {
 public:
  int32_t GetCount() const override { return 3; }
  std::string GetName(int32_t i) const override { return i == 0 ? "Piano" : i == 1 ? "Violin" : "Flute"; }
  std::string GetShortName(int32_t i) const override { return i == 0 ? "Pno." : i == 1 ? "Vln." : "Fl."; }
  int32_t GetProgram(int32_t i) const override { return i == 0 ? 0 : i == 1 ? 40 : 73; }
};

class TestServices : public IStaffServices {
 public:
  // Hands out a pointer to a member, so the table lives exactly as long as the services object and
  // the caller must not delete it.
  const IStaffInstrumentTable* GetInstrumentTable(const CStaff&) const override { return &table; }
  TestTable table;
};

class StaffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetStaffServices(&services);
    RegisterEventChunkClasses();
    score_tree::RegisterRecords();
  }
  // The registered pointer leads to a member of this fixture, and gtest destroys the fixture after
  // each test. Without the reset the setting would keep an address that is no longer valid.
  void TearDown() override { SetStaffServices(nullptr); }
  TestServices services;
};

TEST_F(StaffTest, NamesFollowTheInstrumentUnlessTheirOwn) {
  CStaff staff(1);
  staff.SetInstrumentIndex(1);
  EXPECT_EQ(staff.GetName(), "Violin");
  // Names equal to those of entry 1 are not kept as own names; both fields stay empty. That is
  // what lets the staff answer "Flute" after the change to entry 2, where a stored "Violin" would
  // have stayed.
  staff.SetNamesUndoable(nullptr, "Violin", "Vln.");
  EXPECT_EQ(staff.GetOwnName(), "");
  EXPECT_EQ(staff.GetOwnAbbreviation(), "");
  staff.ApplyTemplateUndoable(nullptr, 2);
  EXPECT_EQ(staff.GetName(), "Flute");
  EXPECT_EQ(staff.GetAbbreviation(), "Fl.");
  staff.SetNamesUndoable(nullptr, "Solo", "S.");
  EXPECT_EQ(staff.GetName(), "Solo");
  // Outside the table: not taken.
  staff.SetInstrumentIndex(3);
  // The table has 3 entries, so 3 is the first index past its end and -1 the last one before its
  // start. Both calls leave the 2 set by the template.
  staff.SetInstrumentIndex(-1);
  EXPECT_EQ(staff.GetInstrumentIndex(), 2);
  // A file's index outside the table is kept but answers as entry 0.
  staff.SetInstrumentIndexRaw(17);
  // The own name "Solo" would hide the table's answer, so it has to be emptied before the fallback
  // can be seen.
  staff.SetNamesRaw("", "");
  // TestTable itself would answer "Flute" for 17. "Piano" and program 0 thus prove that the staff
  // asks for entry 0, while the stored index stays 17 and is not lost.
  EXPECT_EQ(staff.GetName(), "Piano");
  EXPECT_EQ(staff.GetEntryProgram(), 0);
  EXPECT_EQ(staff.GetInstrumentIndex(), 17);
}

TEST_F(StaffTest, OssiaNames) {
  CStaff staff(1);
  staff.SetNamesRaw("Own", "O.");
  staff.SetOssiaKind(2);
  EXPECT_EQ(staff.GetName(), "Ossia (bottom)");
  staff.SetOssiaKind(1);
  EXPECT_EQ(staff.GetName(), "Ossia (top)");
  EXPECT_EQ(staff.GetAbbreviation(), "");
  // Kind 5 is not accepted and ends as 0, an ordinary staff. The own name was hidden by the ossia
  // kinds, not erased, so "Own" comes back.
  staff.SetOssiaKind(5);
  EXPECT_EQ(staff.GetOssiaKind(), 0);
  EXPECT_EQ(staff.GetName(), "Own");
}

TEST_F(StaffTest, OssiaStavesAroundAMainStaff) {
  // Rows 0 and 1 are ossia staves above row 2, row 3 is one below it, and row 4 is an ordinary
  // staff, where the count below ends at 1.
  Grid grid(5, 1);
  grid.Staff(0)->SetOssiaKind(1);
  grid.Staff(1)->SetOssiaKind(1);
  grid.Staff(3)->SetOssiaKind(2);
  CStaff* main = grid.Staff(2);
  EXPECT_EQ(main->CountOssiaAbove(), 2);
  EXPECT_EQ(main->CountOssiaBelow(), 1);
  // Ossia staves above are numbered from the top down: index 0 is row 0, not row 1, which lies
  // nearest to the main staff.
  EXPECT_EQ(main->GetOssiaAbove(0), grid.Staff(0));
  EXPECT_EQ(main->GetOssiaAbove(1), grid.Staff(1));
  EXPECT_EQ(main->GetOssiaAbove(2), nullptr);
  EXPECT_EQ(main->GetOssiaBelow(0), grid.Staff(3));
  // The counts are meant for a main staff. Asked of an ossia staff they give -1, which differs
  // from the 0 of a main staff without ossias, and the look-up gives null.
  EXPECT_EQ(grid.Staff(0)->CountOssiaAbove(), -1);
  EXPECT_EQ(grid.Staff(0)->GetOssiaBelow(0), nullptr);
}

// Field widths match the bytes written to the record, and nothing is checked here, so a test can
// put in values out of range such as channel 200.
struct VoiceEntry {
  uint32_t port;
  uint8_t channel, locked;
  uint32_t transpose;
  uint8_t program;
};

// A "staf" record as files of a version write it (voice entries from 521 on).
void WriteOldStaff(RuzStreamWriter& w, uint16_t version, const VoiceEntry& v, uint8_t volume, uint8_t pan,
                   const std::vector<uint32_t>& measures) {
  w.BeginRecord(ruz::MakeTag("staf"), 40);
  w.WriteU32(0);
  w.WriteU32(0);
  for (const char* text : {"Name", "N."}) {
    if (version >= ruz::kFirstVersionWithCodeByte) {
      w.WriteStdString(text);
    } else {  // older files: 16-bit length and Windows-1252 bytes, no code-page byte
      w.WriteU16(static_cast<uint16_t>(std::strlen(text)));
      // The length leaves out the terminating zero, which is not written either. The bytes go out
      // unconverted, so the texts have to be ASCII to be right in Windows-1252.
      w.WriteRaw(text, std::strlen(text));
    }
  }
  w.WriteU32(7);
  w.WriteU32(1);
  w.WriteU8(0);
  // The entry grows with the version: 4 + 1 + 1 + 4 + 1 = 11 bytes at 525, 15 from 527 with the
  // four bytes of volume, pan and two zeros, and 16 from 530.
  if (version >= 521) {
    for (int i = 0; i < 4; ++i) {
      w.WriteU32(v.port);
      w.WriteU8(v.channel);
      w.WriteU8(v.locked);
      w.WriteU32(v.transpose);
      w.WriteU8(v.program);
      // This byte came with a later version than volume and pan but lies before them, so the two
      // conditions must keep this order.
      if (version >= 530) w.WriteU8(3);
      if (version >= 527) {
        w.WriteU8(volume);
        w.WriteU8(pan);
        w.WriteU8(0);
        w.WriteU8(0);
      }
    }
  }
  if (version >= 576) {
    // Each byte holds its own position, which makes this map easy to tell from one filled with a
    // single value.
    for (int i = 0; i < 125; ++i) w.WriteU8(static_cast<uint8_t>(i));
  }
  w.WriteIdList(measures);
  w.WriteIdList({});
  w.EndRecord();
}

// The caller owns the staff returned. The result is null when nothing was read or the first object
// is no staff, so tests check it before use. A bad status is reported with EXPECT, which does not
// end the function. Version and header map must be set before ReadObjects, because the reading
// depends on both.
CStaff* ReadStaff(const RuzStreamWriter& w, uint16_t version, const std::array<uint8_t, 125>* headerMap = nullptr) {
  auto reader = RuzStreamReader::FromWriter(w);
  reader->SetVersion(version);
  if (headerMap) reader->ScoreVoiceMap() = *headerMap;
  std::list<CScoreObject*> objects;
  EXPECT_EQ(RuzChunkFactory::ReadObjects(objects, *reader, RuzObjectTable::Global()), RuzReadStatus::Complete);
  return objects.empty() ? nullptr : dynamic_cast<CStaff*>(objects.front());
}

TEST_F(StaffTest, VoiceEntriesByVersion) {
  const VoiceEntry entry{2, 9, 1, 5, 40};
  {
    RuzStreamWriter w;
    WriteOldStaff(w, 525, entry, 0, 0, {});
    std::unique_ptr<CStaff> staff(ReadStaff(w, 525));
    ASSERT_TRUE(staff);
    // Voice 3 is the last of the four entries, so a wrong entry size in any earlier one would
    // shift the values checked here.
    CMidiInstrument* i = staff->PeekVoiceInstrument(3);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->GetPort(), 2);
    EXPECT_EQ(i->GetChannel(), 9);
    EXPECT_TRUE(i->IsLocked());
    EXPECT_EQ(i->GetOwnTranspose(), 5);
    EXPECT_TRUE(i->HasProgram());
    EXPECT_EQ(i->GetProgram(), 40);
    // A 525 record has no volume or pan; the zeros passed to the writer are never written. The 100
    // and 64 are the defaults, and no console flag is set.
    EXPECT_EQ(i->GetVolume(), 100);
    EXPECT_EQ(i->GetPan(), 64);
    EXPECT_FALSE(i->IsVolumeSetByConsole());
    EXPECT_FALSE(i->IsMuted());
  }
  {
    RuzStreamWriter w;
    // 528 lies between the two steps: volume and pan are there, the byte from 530 is not. A reader
    // that expected it would take 90 for that byte and 20 for the volume.
    WriteOldStaff(w, 528, entry, 90, 20, {});
    std::unique_ptr<CStaff> staff(ReadStaff(w, 528));
    ASSERT_TRUE(staff);
    CMidiInstrument* i = staff->PeekVoiceInstrument(0);
    EXPECT_EQ(i->GetVolume(), 90);
    EXPECT_EQ(i->GetPan(), 20);
    EXPECT_EQ(staff->GetOwnName(), "Name");
  }
  {
    // Following values: transpose 100 and program 255 keep following the staff.
    RuzStreamWriter w;
    WriteOldStaff(w, 585, VoiceEntry{0, 200, 0, 100, 255}, 250, 0, {});
    std::unique_ptr<CStaff> staff(ReadStaff(w, 585));
    ASSERT_TRUE(staff);
    CMidiInstrument* i = staff->PeekVoiceInstrument(0);
    EXPECT_FALSE(i->HasOwnTranspose());
    EXPECT_FALSE(i->HasProgram());
    // Channel 200 and volume 250 exceed what MIDI allows. The test asks for a result within range
    // and leaves open which value is chosen.
    EXPECT_LE(i->GetChannel(), 15);
    EXPECT_LE(i->GetVolume(), 127);
  }
}

TEST_F(StaffTest, VoiceMapFromTheHeaderBeforeItsOwn) {
  std::array<uint8_t, 125> header{};
  header.fill(42);
  RuzStreamWriter old;
  // 575 is the last version without a map in the staff record, so all 125 bytes come from the
  // header.
  WriteOldStaff(old, 575, VoiceEntry{0, 0, 0, 100, 255}, 0, 0, {});
  std::unique_ptr<CStaff> a(ReadStaff(old, 575, &header));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->VoiceMap().GetBytes(), header);
  RuzStreamWriter now;
  // The header map is passed here too and has to lose: byte 7 is 7 from the record, not 42.
  WriteOldStaff(now, 576, VoiceEntry{0, 0, 0, 100, 255}, 0, 0, {});
  std::unique_ptr<CStaff> b(ReadStaff(now, 576, &header));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->VoiceMap().GetBytes()[7], 7);
}

TEST_F(StaffTest, MissingMeasureSlotsAreCompleted) {
  Grid grid(2, 3);
  CStaff* staff = grid.Staff(1);
  CMeasure* gridMeasure = grid.M(1, 1);
  // Slot 1 lost its measure (its id was not in the file); slot 2 names none and the
  // column's cell is empty too.
  staff->RemoveMeasureAt(1, true);
  CMeasure* dropped = grid.Column(2)->TakeMeasure(1);
  staff->RemoveMeasureAt(2, true);
  delete dropped;
  // A missing slot is first filled from the column's cell, so slot 1 gets the same measure back
  // and no second one. Where the cell is empty as well, a new measure is made and entered in both
  // staff and column.
  staff->CompleteMeasures();
  EXPECT_EQ(staff->GetMeasure(1), gridMeasure);
  ASSERT_NE(staff->GetMeasure(2), nullptr);
  EXPECT_EQ(grid.Column(2)->GetMeasure(1), staff->GetMeasure(2));
  EXPECT_EQ(staff->GetMeasure(2)->GetStaff(), staff);
  EXPECT_EQ(staff->GetMeasureCount(), 3);
}

TEST_F(StaffTest, RecordRoundTrip) {
  Grid grid(1, 2);
  CStaff* staff = grid.Staff(0);
  staff->SetNamesRaw("Cello", "Vc.");
  staff->SetBracketingRaw(0x231);
  staff->SetInstrumentIndexRaw(2);
  staff->SetOssiaKind(2);
  CMidiInstrument* i = staff->GetVoiceInstrument(1);
  i->SetPort(3);
  i->SetChannel(4);
  i->SetProgram(12);
  i->SetVolume(77);
  staff->VoiceMap().SetAt(2, 3, 61);
  RuzStreamWriter w;
  staff->WriteRecord(w, false);
  std::unique_ptr<CStaff> read(ReadStaff(w, 585));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->GetOwnName(), "Cello");
  EXPECT_EQ(read->GetOwnAbbreviation(), "Vc.");
  EXPECT_EQ(read->GetBracketing(), 0x231u);
  EXPECT_EQ(read->GetInstrumentIndex(), 2);
  EXPECT_EQ(read->GetOssiaKind(), 2);
  EXPECT_EQ(read->VoiceMap(), staff->VoiceMap());
  CMidiInstrument* r = read->PeekVoiceInstrument(1);
  EXPECT_EQ(r->GetPort(), 3);
  EXPECT_EQ(r->GetChannel(), 4);
  EXPECT_EQ(r->GetProgram(), 12);
  EXPECT_EQ(r->GetVolume(), 77);
  // Setting the volume raised its console flag. Pan was left alone, so the two flags must be
  // stored apart.
  EXPECT_TRUE(r->IsVolumeSetByConsole());
  EXPECT_FALSE(r->IsPanSetByConsole());
  // The links are still ids at this point. The two columns give two ids, in column order.
  EXPECT_EQ(read->LinkIds()[1].size(), 2u);
  EXPECT_EQ(read->LinkIds()[1][1], grid.M(0, 1)->GetObjectId());
}

}  // namespace

namespace {

TEST(StaffGrouping, JoinedThroughGrandStaffMembers) {
  Grid grid(4, 1);
  // Staves 0 to 2 share the bit 256, with 512 added on the first and 1024 on the last. The value 7
  // has none of these three bits, so staff 3 stays outside.
  grid.Staff(0)->SetBracketingRaw(256 | 512);
  grid.Staff(1)->SetBracketingRaw(256);
  grid.Staff(2)->SetBracketingRaw(256 | 1024);
  grid.Staff(3)->SetBracketingRaw(7);
  EXPECT_TRUE(grid.Staff(0)->IsJoinedWith(grid.Staff(2)));
  EXPECT_TRUE(grid.Staff(2)->IsJoinedWith(grid.Staff(0)));
  EXPECT_FALSE(grid.Staff(2)->IsJoinedWith(grid.Staff(3)));
  EXPECT_FALSE(grid.Staff(3)->IsJoinedWith(grid.Staff(2)));
  EXPECT_TRUE(grid.Staff(1)->IsJoinedWith(grid.Staff(1)));
  // Both end staves keep their bits and only the one between them changes, yet the join is gone:
  // the answer depends on the staves in between as well.
  grid.Staff(1)->SetBracketingRaw(7);
  EXPECT_FALSE(grid.Staff(0)->IsJoinedWith(grid.Staff(2)));
}

}  // namespace
