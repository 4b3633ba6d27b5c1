/*
 * Checks CPart through its public interface: reading a record body, parameters by index, cloning,
 * layout edits and page order. The fixture ties a score to a fake document, whose counter supplies
 * the ids for the grids. Record bodies are built by hand from a model part for a chosen file
 * version and read back, so the writer here and the reader under test must agree field by field.
 * The grid tests build staves and columns, then compare what is reached through the column with
 * what is reached through the staff.
 */
#include "score/tree/Part.h"

#include <set>

#include <gtest/gtest.h>

#include "base/RuzStream.h"
#include "score/tree/Measure.h"
#include "score/tree/TreeOperations.h"
#include "SystemManagerFixture.h"

namespace {

using tree_test::AddPartWithGrid;
using tree_test::FakeDocument;

class PartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    score_tree::RegisterRecords();
    RegisterPartRecord();
    m_score.SetDocument(&m_document);
  }

  // A part record body as a file of that version holds it (texts without code byte before
  // 583; 32-bit margins from 518; side offsets from 578).
  static std::vector<uint8_t> RecordBody(uint16_t version, const CPart& part) {
    // Fields go out in the exact order ReadBody takes them, and nothing in the body names them.
    // Margins are written with 32 bits whatever the version, so a body from here only fits
    // versions from 518 on.
    RuzStreamWriter writer;
    auto text = [&](const std::string& t) {
      if (version >= 583) {
        writer.WriteStdString(t);
      } else {
        // The length prefix counts converted bytes, not UTF-8 bytes: "Flöte" takes 5 in
        // Windows-1252 but 6 in UTF-8.
        std::string old;  // Windows-1252 in older files
        ConvertFromUtf8(t, ruz::kCodeWindows1252, old);
        writer.WriteU16(static_cast<uint16_t>(old.size()));
        writer.WriteRaw(old.data(), old.size());
      }
    };
    text(part.GetName());
    writer.WriteU8(part.GetTitleFlag());
    writer.WriteU8(part.GetComposerFlag());
    if (version >= 523) {
      writer.WriteI32(part.GetParam(2));
      writer.WriteI32(part.GetParam(3));
    }
    const PartTemplatesRecord& templates = part.GetPageTemplates();
    writer.WriteU16(templates.mode);
    writer.WriteU16(templates.paperType);
    writer.WriteU16(templates.orientation);
    for (const PageTemplateRecord& t : templates.fixed) {
      for (int32_t v : {t.width, t.height, t.topMargin, t.bottomMargin, t.leftMargin, t.rightMargin}) writer.WriteI32(v);
      writer.WriteU8(t.paperType);
      writer.WriteU8(t.orientation);
      text(t.name);
      writer.WriteU8(t.slotCode);
      writer.WriteI32(t.topOffset);
      writer.WriteI32(t.bottomOffset);
      if (version >= 578) {
        writer.WriteI32(t.leftOffset);
        writer.WriteI32(t.rightOffset);
      }
    }
    writer.WriteU32(0);
    // These two lists come back as LinkIds()[0] and LinkIds()[1]. The first gives the number of
    // staves and the second the number of columns, so this body describes a grid of 2 by 1.
    writer.WriteIdList({11, 12});
    writer.WriteIdList({21});
    writer.WriteU16(0);  // no page images
    return std::vector<uint8_t>(writer.Data(), writer.Data() + writer.Length());
  }

  // Declared before the score, which holds its address, so that it is destroyed after the score.
  FakeDocument m_document;
  CScore m_score;
};

TEST_F(PartTest, ParametersByIndex) {
  CPart part(1);
  EXPECT_EQ(part.GetParam(4), 0);
  part.SetParam(0, 7);
  // Parameters 0 and 1 are flags, so 7 reads back as 1.
  EXPECT_EQ(part.GetParam(0), 1);
  EXPECT_TRUE(part.GetTitleFlag());
  // Indexes 4 and -1 lie outside 0..3. Writing to them must do nothing, and parameter 1 still
  // reading 0 shows that no neighbour was hit.
  part.SetParam(4, 1);
  part.SetParam(-1, 1);
  EXPECT_EQ(part.GetParam(1), 0);
  part.SetParam(2, -500);
  part.SetParam(3, 900);
  EXPECT_EQ(part.GetParam(2), -500);
  EXPECT_EQ(part.GetParam(3), 900);
  // Without an open step the undoable setters change the part at once.
  EXPECT_TRUE(part.SetParamUndoable(nullptr, 1, 1));
  EXPECT_EQ(part.GetParam(1), 1);
  EXPECT_TRUE(part.SetNameUndoable(nullptr, "Violine"));
  EXPECT_EQ(part.GetName(), "Violine");
}

TEST_F(PartTest, RecordsBeforeVersion523HaveNoOffsets) {
  CPart model(1);
  model.SetName("Flöte");
  model.SetParam(0, 1);
  model.SetParam(2, 111);
  model.SetParam(3, 222);
  // 522 is the last version without the two offsets and 523 the first with them. 585 also covers
  // the newer text form and the side offsets, which the other two lack.
  for (uint16_t version : {uint16_t(522), uint16_t(523), uint16_t(585)}) {
    const std::vector<uint8_t> body = RecordBody(version, model);
    RuzStreamReader reader(body.data(), body.size());
    // The version must be set before ReadBody, because it decides which fields are expected.
    reader.SetVersion(version);
    CPart part(5);
    part.ReadBody(reader);
    // Failed() shows a reader that ran past the body, AtEnd() one that left bytes over. Together
    // they prove that both sides agree on the layout.
    EXPECT_FALSE(reader.Failed()) << version;
    EXPECT_TRUE(reader.AtEnd()) << version;
    EXPECT_EQ(part.GetName(), "Flöte");
    EXPECT_EQ(part.GetParam(0), 1);
    EXPECT_EQ(part.GetParam(2), version >= 523 ? 111 : 0) << version;
    EXPECT_EQ(part.GetParam(3), version >= 523 ? 222 : 0) << version;
    EXPECT_EQ(part.LinkIds()[0], (std::vector<uint32_t>{11, 12}));
    EXPECT_EQ(part.LinkIds()[1], (std::vector<uint32_t>{21}));
  }
}

TEST_F(PartTest, AStaffIdWithoutRecordLeavesItsSlotEmpty) {
  CPart model(1);
  const std::vector<uint8_t> body = RecordBody(585, model);
  RuzStreamReader reader(body.data(), body.size());
  auto* part = new CPart(5);
  part->ReadBody(reader);
  m_score.AddPart(part);  // sizes the grid from the id lists: 2 staves, 1 column
  CSystemManager* grid = part->GetSystemManager();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->GetStaffCount(), 2);
  EXPECT_EQ(grid->GetSystemCount(), 1);
  // Id 12 is the second in the list {11, 12}, so this staff belongs in slot 1. Nothing is supplied
  // for id 11, and slot 0 stays null.
  auto* staff = new CStaff(12);
  part->ResolveLink(staff);
  // A null link must be accepted and fill no slot.
  part->ResolveLink(nullptr);
  EXPECT_EQ(grid->GetStaff(1), staff);
  EXPECT_EQ(grid->GetStaff(0), nullptr);
  EXPECT_TRUE(grid->HasEmptySlots());  // the loader refuses such a file
  EXPECT_TRUE(part->HasEmptyGridSlots());
}

TEST_F(PartTest, CloneCopiesTheWholeGridWithNewIds) {
  CPart* part = AddPartWithGrid(m_score, 3, {0, 0, 0, 0}, m_document.counter);
  part->SetName("Oboe");
  CScoreObjectList originals;
  part->CollectInto(originals);
  std::set<uint32_t> ids;
  // The set starts with the ids of the originals. A later insert reports false for an id already
  // there, so one check finds clashes with the source and repeats within the copy.
  for (CScoreObject* object : originals) ids.insert(object->GetObjectId());

  std::unique_ptr<CPart> copy = part->Clone(&m_score);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetScore(), nullptr);  // detached until added
  EXPECT_EQ(copy->GetName(), "Oboe");
  CSystemManager* grid = copy->GetSystemManager();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->GetStaffCount(), 3);
  EXPECT_EQ(grid->GetSystemCount(), 4);
  EXPECT_FALSE(grid->HasEmptySlots());
  CScoreObjectList objects;
  copy->CollectInto(objects);
  int barlines = 0, measures = 0;
  for (CScoreObject* object : objects) {
    barlines += object->GetTag() == ruz::MakeTag("brln");
    measures += object->GetTag() == ruz::MakeTag("meas");
    EXPECT_TRUE(ids.insert(object->GetObjectId()).second) << "id " << object->GetObjectId() << " not new";
  }
  // Neighbouring columns share a barline, which is collected once: 4 columns give 4 + 1 = 5
  // barlines. The measures are 3 staves times 4 columns = 12.
  EXPECT_EQ(barlines, 5);
  EXPECT_EQ(measures, 12);
  // A measure hangs in both its column and its staff; the clone must hold one object for both, not
  // two copies.
  for (int32_t c = 0; c < 4; ++c)
    for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(grid->GetSystem(c)->GetMeasure(r), grid->GetStaff(r)->GetMeasure(c));
  EXPECT_EQ(grid->GetSystem(0)->GetRightBarline(), grid->GetSystem(1)->GetLeftBarline());

  // A second clone into the same document takes further new ids.
  std::unique_ptr<CPart> second = part->Clone(&m_score);
  ASSERT_NE(second, nullptr);
  CScoreObjectList more;
  second->CollectInto(more);
  for (CScoreObject* object : more) EXPECT_TRUE(ids.insert(object->GetObjectId()).second);
  // The clone is detached, so ownership can pass to the score here. The raw pointer is not used
  // afterwards.
  m_score.AddPart(copy.release());
  EXPECT_EQ(m_score.GetPartCount(), 2);
  EXPECT_EQ(m_score.GetPart(1)->GetIndex(), 1);
}

TEST_F(PartTest, LayoutEditsOverEveryColumnAndMeasure) {
  CPart* part = AddPartWithGrid(m_score, 2, {0, 0, 0}, m_document.counter);
  CSystemManager* grid = part->GetSystemManager();
  // The indent goes to the first column only; the later ones stay at 0.
  part->SetColumnIndentsUndoable(nullptr, 6705);
  EXPECT_EQ(grid->GetSystem(0)->GetParam(1), 6705);
  EXPECT_EQ(grid->GetSystem(2)->GetParam(1), 0);
  EXPECT_EQ(grid->GetSystem(1)->GetParam(2), 0);
  // Saved first, because the next call may change parameters 0 and 1 of each measure but must
  // leave parameter 2 alone.
  const int32_t height = grid->GetSystem(0)->GetMeasure(0)->GetParam(2);
  part->SetAllSystemsParams(nullptr, 300, 1270, 2540);
  for (CSystem* column : grid->GetSystems()) {
    EXPECT_EQ(column->GetParam(0), 300);
    for (CMeasure* measure : column->GetMeasures()) {
      EXPECT_EQ(measure->GetParam(0), 1270);
      EXPECT_EQ(measure->GetParam(1), 2540);
      EXPECT_EQ(measure->GetParam(2), height);
    }
  }
  part->SetAllMeasuresParam2Undoable(nullptr, 200);
  EXPECT_EQ(grid->GetSystem(2)->GetMeasure(1)->GetParam(2), 200);
  EXPECT_EQ(grid->GetSystem(2)->GetMeasure(1)->GetParam(0), 1270);

  // Both widths are read before scaling. The 50 is a percentage, so each must come out halved.
  const int32_t width = grid->GetSystem(0)->GetWidth();
  const int32_t pageWidth = part->GetPageTemplates().fixed[0].width;
  part->ScaleLayoutUndoable(nullptr, 50);
  EXPECT_EQ(grid->GetSystem(0)->GetWidth(), width / 2);
  EXPECT_EQ(part->GetPageTemplates().fixed[0].width, pageWidth / 2);
  EXPECT_EQ(part->GetPageTemplates().fixed[0].paperType, 3);  // custom paper after scaling
}

TEST_F(PartTest, PagesWithoutPagination) {
  CPart part(1);
  EXPECT_EQ(part.GetPageCount(), 0);
  EXPECT_EQ(part.GetFirstPage(), nullptr);
  EXPECT_EQ(part.GetLastPage(), nullptr);
  EXPECT_EQ(part.GetPage(0), nullptr);
  EXPECT_EQ(part.GetPage(-1), nullptr);
  // Pages are the layout's objects; the part only orders them.
  auto* a = reinterpret_cast<CPageLayout*>(0x1000);
  // These addresses are made up, so the part may compare and return the pointers but must not read
  // through them.
  auto* b = reinterpret_cast<CPageLayout*>(0x2000);
  part.SetPages({a, b});
  EXPECT_EQ(part.GetPrevPage(a), nullptr);
  EXPECT_EQ(part.GetNextPage(b), nullptr);
  EXPECT_EQ(part.GetNextPage(a), b);
  EXPECT_EQ(part.GetPrevPage(b), a);
  EXPECT_TRUE(part.IsFirstPage(a));
  EXPECT_EQ(part.IndexOfPage(b), 1);
  std::vector<CPartPageImageList::AssociationRow> rows;
  part.SetIndex(2);
  part.FillPageImageRows(rows);
  ASSERT_EQ(rows.size(), 2u);
  // One row per page: slot is the page's position in the part, and part is the index set above.
  EXPECT_EQ(rows[1].slot, 1);
  EXPECT_EQ(rows[1].part, 2);
  // Takes the made-up pointers out before the part is destroyed.
  part.SetPages({});
}

}  // namespace
