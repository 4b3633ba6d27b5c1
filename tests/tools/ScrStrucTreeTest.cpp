// The structure tree and the Score Structure dialog's logic: reading order and Arrange, moving
// and inserting, the checks of Apply, Join and Merge, the mouse and Item Properties.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/structure/ScrStrucDlgModel.h"
#include "tools/structure/ScrStrucTree.h"

namespace {

// Tests the tree of documents, Score Parts, Parts and voices, and the dialog logic on top of it,
// without opening a window. Add() and AddDocument() make trees as a reading of open scores would.
// The dialog tests put such a tree into Stored(), let InitDialog() make the Working() copy and
// edit that through buttons or mouse calls; Apply() checks it and, if it passes, stores it back.
// Links between levels are ids while GetItem() takes indexes; the two agree as long as items have
// just been appended.
constexpr int32_t kDoc = CScrStrucTree::kDocumentLevel;
constexpr int32_t kScorePart = CScrStrucTree::kScorePartLevel;
constexpr int32_t kPart = CScrStrucTree::kPartLevel;
constexpr int32_t kVoice = CScrStrucTree::kVoiceLevel;

// Appends an item as the reading of open documents makes it: its own id as its only source.
int32_t Add(CScrStrucTree& tree, int32_t level, int32_t parent, const std::string& name, int32_t row,
            uint32_t colour = CScrStrucItem::kDefaultColour) {
  // Returns the new id for use as a child's parent; -1 as parent means the item has none. The item
  // goes to the end of its level whatever its row, so list order and row order can differ.
  CScrStrucTree::Level& l = tree.GetLevel(level);
  CScrStrucItem item;
  item.id = l.nextId++;
  item.sources = {item.id};
  item.parent = parent;
  item.row = row;
  item.colour = colour;
  item.names = {name};
  l.items.push_back(item);
  return item.id;
}

// One document, one part, staves given by their voice counts (voices coloured by number).
void AddDocument(CScrStrucTree& tree, const std::string& title, const std::vector<std::string>& staves,
                 const std::vector<int>& voices, int32_t& row) {
  // staves and voices run in parallel and need the same length. row comes in as the first free row
  // and goes out 4 further per staff, so a second call places its document below the first.
  const int32_t doc = Add(tree, kDoc, -1, title, row);
  const int32_t part = Add(tree, kScorePart, doc, title + " part", row);
  for (size_t s = 0; s < staves.size(); ++s) {
    const int32_t staff = Add(tree, kPart, part, staves[s], row);
    // A voice's row is its own id, as nextId is read before Add() takes it, so voices of several
    // documents get rising, distinct rows. Voices of the same number share a colour across staves.
    for (int v = 0; v < voices[s]; ++v) Add(tree, kVoice, staff, "Piano", tree.GetLevel(kVoice).nextId, 0x100 + v);
    row += 4;
  }
}

std::vector<int32_t> Rows(const CScrStrucTree& tree, int32_t level) {
  std::vector<int32_t> rows;
  for (const CScrStrucItem& item : tree.GetLevel(level).items) rows.push_back(item.row);
  return rows;
}

// Voices 0 and 1 belong to the staff Upper, voice 2 to Lower; the tests use these ids and indexes.
CScrStrucTree TwoStaffTree() {
  CScrStrucTree tree;
  tree.SetLevelCount(4);
  int32_t row = 0;
  AddDocument(tree, "Song", {"Upper", "Lower"}, {2, 1}, row);
  return tree;
}

}  // namespace

TEST(ScrStrucTree, ArrangePacksVoicesAndCentresParents) {
  CScrStrucTree tree = TwoStaffTree();
  ASSERT_EQ(tree.GetItemCount(kDoc), 1);
  ASSERT_EQ(tree.GetItemCount(kScorePart), 1);
  ASSERT_EQ(tree.GetItemCount(kPart), 2);
  ASSERT_EQ(tree.GetItemCount(kVoice), 3);
  tree.Arrange();
  tree.RecomputeRowCount();
  EXPECT_EQ(Rows(tree, kVoice), (std::vector<int32_t>{0, 1, 2}));
  // A parent takes the middle row of its first and last child, rounded down: Upper over 0 and 1
  // gets 0, Lower gets 2, and the Score Part over 0 and 2 gets 1.
  EXPECT_EQ(Rows(tree, kPart), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(Rows(tree, kScorePart), (std::vector<int32_t>{1}));
  EXPECT_EQ(Rows(tree, kDoc), (std::vector<int32_t>{1}));
  EXPECT_EQ(tree.GetRowCount(), 3);
  // Without the Voices column the Parts are packed and the parents centred over them.
  tree.SetLevelCount(3);
  tree.Arrange();
  EXPECT_EQ(Rows(tree, kPart), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(Rows(tree, kScorePart), (std::vector<int32_t>{0}));
  // A childless item goes below the others.
  Add(tree, kDoc, -1, "Empty", 0);
  tree.Arrange();
  // The new document was given row 0 but has no Score Part to be centred over, so it gets the row
  // after the other one.
  EXPECT_EQ(Rows(tree, kDoc), (std::vector<int32_t>{0, 1}));
}

TEST(ScrStrucTree, MoveSelectedStepsOneRowAndStopsAtTheTop) {
  CScrStrucTree tree = TwoStaffTree();
  tree.Arrange();
  tree.RecomputeRowCount();
  tree.GetItem(kVoice, 0).SetSelected(true);
  // The size of the step doesn't count, just its sign: 5 moves voice 0 from row 0 to row 1, and
  // voice 1 takes the freed row 0.
  EXPECT_EQ(tree.MoveSelected(kVoice, 5), 1);
  EXPECT_EQ(Rows(tree, kVoice), (std::vector<int32_t>{1, 0, 2}));
  EXPECT_EQ(tree.MoveSelected(kVoice, -5), 1);
  EXPECT_EQ(Rows(tree, kVoice), (std::vector<int32_t>{0, 1, 2}));
  // The top row is the limit, so nothing moves and the result is 0; a step of 0 and one of 16384
  // are refused in the same way.
  EXPECT_EQ(tree.MoveSelected(kVoice, -1), 0);
  EXPECT_EQ(Rows(tree, kVoice), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(tree.MoveSelected(kVoice, 0), 0);
  EXPECT_EQ(tree.MoveSelected(kVoice, 16384), 0);
  // A block of two moves down together.
  tree.GetItem(kVoice, 1).SetSelected(true);
  EXPECT_EQ(tree.MoveSelected(kVoice, 1), 1);
  EXPECT_EQ(Rows(tree, kVoice), (std::vector<int32_t>{1, 2, 0}));
}

TEST(ScrStrucTree, InsertMakesRoomOnlyInItsRunAndLevel) {
  CScrStrucTree tree;
  tree.SetLevelCount(4);
  for (int32_t row : {0, 1, 2, 5}) Add(tree, kPart, 0, "P", row);
  Add(tree, kScorePart, -1, "S", 1);
  const int32_t index = tree.InsertItem(kPart, 1);
  ASSERT_EQ(index, 4);
  // Rows 1 and 2 follow on from the new row and shift to 2 and 3. Row 3 was empty and took up the
  // shift, so row 5 stays. The new item stands last in the list.
  EXPECT_EQ(Rows(tree, kPart), (std::vector<int32_t>{0, 2, 3, 5, 1}));
  EXPECT_EQ(Rows(tree, kScorePart), (std::vector<int32_t>{1}));
  EXPECT_EQ(tree.GetItem(kPart, index).sources, (std::vector<int32_t>{-1}));
  EXPECT_EQ(tree.GetItem(kPart, index).id, 4);
  EXPECT_EQ(tree.InsertItem(kPart, 16384), -1);
  EXPECT_EQ(tree.InsertItem(4, 0), -1);
  // Ids stay in the 16-bit range: the level refuses an item whose id would pass it.
  tree.GetLevel(kVoice).nextId = CScrStrucTree::kMaxId;
  EXPECT_EQ(tree.InsertItem(kVoice, 0), 0);
  EXPECT_EQ(tree.GetItem(kVoice, 0).id, CScrStrucTree::kMaxId);
  EXPECT_EQ(tree.InsertItem(kVoice, 3), -1);
}

TEST(ScrStrucTree, DuplicateAndRemoveCarryTheSubtree) {
  CScrStrucTree tree = TwoStaffTree();
  tree.Arrange();
  const int32_t copy = tree.DuplicateItem({kScorePart, 0}, kScorePart, 2);
  ASSERT_GE(copy, 0);
  EXPECT_EQ(tree.GetItemCount(kPart), 4);
  EXPECT_EQ(tree.GetItemCount(kVoice), 6);
  const int32_t copyId = tree.GetItem(kScorePart, copy).id;
  const auto parts = tree.ChildrenOf({kScorePart, copy});
  ASSERT_EQ(parts.size(), 2u);
  // The copy keeps the sources, by which it still refers to the same music, while its id and
  // parent are new.
  EXPECT_EQ(tree.GetItem(kPart, parts[0]).sources, tree.GetItem(kPart, 0).sources);
  EXPECT_EQ(tree.GetItem(kPart, parts[0]).parent, copyId);
  EXPECT_EQ(tree.ChildrenOf({kPart, parts[0]}).size(), 2u);
  EXPECT_EQ(tree.RemoveItem({kScorePart, copy}), 1 + 2 + 3);
  EXPECT_EQ(tree.GetItemCount(kPart), 2);
  EXPECT_EQ(tree.GetItemCount(kVoice), 3);
}

TEST(ScrStrucTree, CheckStructureCodes) {
  struct Case {
    const char* what;
    void (*build)(CScrStrucTree&);
    int32_t code;
    int32_t level;
  };
  const Case cases[] = {
      {"valid", [](CScrStrucTree&) {}, 0, -1},
      {"part without parent", [](CScrStrucTree& t) { t.GetItem(kPart, 1).parent = -1; }, 1, kPart},
      {"score part without parts",
       [](CScrStrucTree& t) { Add(t, kScorePart, 0, "Empty", 9); }, 2, kScorePart},
      {"document of 33 score parts",
       [](CScrStrucTree& t) {
         // With the one already there this makes 33, one over the limit of 32. Each new Score Part
         // gets a Part, or it would count as childless, which has code 2.
         for (int i = 0; i < 32; ++i) {
           const int32_t sp = Add(t, kScorePart, 0, "S", 10 + i);
           Add(t, kPart, sp, "P", 10 + i);
         }
       },
       3, kDoc},
      {"part of five voices",
       [](CScrStrucTree& t) {
         for (int i = 0; i < 3; ++i) Add(t, kVoice, 0, "V", 20 + i);  // the upper staff had two
       },
       5, kPart},
      {"part without voices is fine", [](CScrStrucTree& t) { Add(t, kPart, 0, "Bare", 8); }, 0, -1},
  };
  for (const Case& c : cases) {
    CScrStrucTree tree = TwoStaffTree();
    c.build(tree);
    ScrStrucPos pos;
    EXPECT_EQ(tree.CheckStructure(pos), c.code) << c.what;
    EXPECT_EQ(pos.level, c.level) << c.what;
    if (c.code) {
      // The reported item is left as the one selected, which lets a user of the dialog see where
      // the fault lies.
      EXPECT_TRUE(tree.GetItem(pos).IsSelected()) << c.what;
      EXPECT_EQ(tree.CountSelected(), 1) << c.what;
    }
  }
  EXPECT_EQ(CScrStrucDlgModel::MessageOf(2), "This item has no child.\nEvery RUZ Document & ScorePart should have a child.");
  EXPECT_EQ(CScrStrucDlgModel::MessageOf(3), "This item has too much child.\nRUZ Document should not exceed 32 children.");
  EXPECT_EQ(CScrStrucDlgModel::MessageOf(5), "This item has too much child.\nRUZ Part should not exceed 4 children.");
}

TEST(ScrStrucTree, VoicesOfTwoStavesInOnePartFailTheMixingCheck) {
  const CScrStrucTree initial = TwoStaffTree();
  CScrStrucTree tree = initial;
  ScrStrucPos pos;
  // The initial tree tells which staff a voice came from. An unchanged structure passes; once a
  // voice of Lower hangs under Upper, the Part that received it is reported with code 6.
  EXPECT_EQ(tree.CheckVoiceMixing(initial, pos), 0);
  tree.GetItem(kVoice, 2).parent = tree.GetItem(kPart, 0).id;  // voice 1 of the lower staff
  EXPECT_EQ(tree.CheckVoiceMixing(initial, pos), 6);
  EXPECT_EQ(pos, (ScrStrucPos{kPart, 0}));
  EXPECT_TRUE(tree.GetItem(pos).IsSelected());
  CScrStrucDlgModel model;
  model.Stored() = initial;
  // Stored() must be filled first, since InitDialog() takes the Working() copy from it, and
  // changes go into that copy until Apply() succeeds.
  model.InitDialog(600, 400);
  model.Working().GetItem(kVoice, 2).parent = model.Working().GetItem(kPart, 0).id;
  std::string message;
  EXPECT_EQ(model.Apply(message), 6);
  EXPECT_EQ(message, "This part contains voices from different parts.\nMixing of voices from different parts is impossible.");
}

// Ids run on through the level, so A has Parts 0, 1 and 2 and B has 3, 4 and 5. Equal names pair
// in order: 0 with 3, 1 with 4. Viola and Cello have no partner and get -1 and "---" for the
// missing side. The source lists are then two long, the first entry for A and the second for B.
TEST(ScrStrucJoin, SameNamedPartsPairInOrderAndNewOnesArePaddedInFront) {
  CScrStrucDlgModel model;
  CScrStrucTree& stored = model.Stored();
  int32_t row = 0;
  AddDocument(stored, "A", {"Violin", "Violin", "Viola"}, {1, 1, 1}, row);
  AddDocument(stored, "B", {"Violin", "Violin", "Cello"}, {1, 1, 1}, row);
  model.InitDialog(800, 400);
  CScrStrucTree& tree = model.Working();
  tree.GetItem(kScorePart, 0).SetSelected(true);
  tree.GetItem(kScorePart, 1).SetSelected(true);
  EXPECT_TRUE(model.GetButtons().join);
  EXPECT_TRUE(model.GetButtons().merge);
  model.Join();
  ASSERT_EQ(tree.GetItemCount(kScorePart), 1);
  const CScrStrucItem& joined = tree.GetItem(kScorePart, 0);
  EXPECT_EQ(joined.sources, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(joined.names, (std::vector<std::string>{"A part", "B part"}));
  ASSERT_EQ(tree.GetItemCount(kPart), 4);
  struct Expect {
    std::vector<int32_t> sources;
    std::vector<std::string> names;
  };
  // Parts by their rows after Arrange: Violin (0+3), Violin (1+4), Viola (2 and a gap),
  // Cello (a gap, then 5).
  const std::vector<Expect> expected = {
      {{0, 3}, {"Violin", "Violin"}},
      {{1, 4}, {"Violin", "Violin"}},
      {{2, -1}, {"Viola", "---"}},
      {{-1, 5}, {"---", "Cello"}},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    const CScrStrucItem& part = tree.GetItem(kPart, static_cast<int32_t>(i));
    EXPECT_EQ(part.sources, expected[i].sources) << i;
    EXPECT_EQ(part.names, expected[i].names) << i;
    EXPECT_EQ(part.parent, joined.id) << i;
    EXPECT_EQ(tree.ChildrenOf({kPart, static_cast<int32_t>(i)}).size(), 1u) << i;
  }
  // The Viola's voice is padded behind, the Cello's voice kept its own voice first.
  for (const CScrStrucItem& voice : tree.GetLevel(kVoice).items) EXPECT_EQ(voice.sources.size(), 2u);
  // The emptied document goes; the structure is then valid.
  tree.ClearSelection(-1);
  // The Join left document B without a Score Part, and a childless document would stop Apply().
  tree.GetItem(kDoc, 1).SetSelected(true);
  model.Remove();
  std::string message;
  EXPECT_EQ(model.Apply(message), 0) << message;
  // A successful Apply() puts the working tree into Stored(), so the 6 Parts from the start have
  // become 4.
  EXPECT_EQ(model.Stored().GetItemCount(kPart), 4);
}

TEST(ScrStrucMerge, ChildrenMoveUnderTheFirstSelected) {
  CScrStrucDlgModel model;
  int32_t row = 0;
  AddDocument(model.Stored(), "A", {"Flute"}, {1}, row);
  AddDocument(model.Stored(), "B", {"Oboe"}, {1}, row);
  model.InitDialog(800, 400);
  CScrStrucTree& tree = model.Working();
  tree.GetItem(kDoc, 0).SetSelected(true);
  tree.GetItem(kDoc, 1).SetSelected(true);
  EXPECT_FALSE(model.GetButtons().join);
  model.Merge();
  ASSERT_EQ(tree.GetItemCount(kDoc), 1);
  EXPECT_EQ(tree.GetItemCount(kScorePart), 2);
  // The first document keeps its id, and the Score Part of the second one now names it as parent.
  for (const CScrStrucItem& part : tree.GetLevel(kScorePart).items) EXPECT_EQ(part.parent, tree.GetItem(kDoc, 0).id);
  EXPECT_EQ(tree.GetItemCount(kVoice), 2);
}

TEST(ScrStrucDialog, ColumnsClicksAndInsert) {
  CScrStrucDlgModel model;
  model.Stored() = TwoStaffTree();
  model.InitDialog(560, 100);
  // 600 / 4 = 150 per column: a box of 110 pixels and the 40-pixel gap to its right, which the
  // last column doesn't show.
  EXPECT_EQ(model.GetColumnWidth(), (560 + 40) / 4);
  EXPECT_EQ(model.Working().GetLevelCount(), 4);
  const int32_t w = model.GetColumnWidth();
  auto at = [&](int32_t column, int32_t row) { return std::pair<int32_t, int32_t>{column * w + 5, row * 19 + 5}; };
  CScrStrucTree& tree = model.Working();
  // A plain click selects; a plain click on the only selected box deselects it.
  auto [x, y] = at(kVoice, 1);
  model.ButtonDown(x, y, 0);
  model.ButtonUp(x, y, 0);
  EXPECT_TRUE(tree.GetItem(kVoice, 1).IsSelected());
  model.ButtonDown(x, y, 0);
  model.ButtonUp(x, y, 0);
  EXPECT_EQ(tree.CountSelected(), 0);
  // Ctrl adds; a plain click on one of several leaves only it.
  auto [x0, y0] = at(kVoice, 0);
  model.ButtonDown(x0, y0, 0);
  model.ButtonUp(x0, y0, 0);
  auto [x2, y2] = at(kVoice, 2);
  model.ButtonDown(x2, y2, CScrStrucDlgModel::kCtrl);
  model.ButtonUp(x2, y2, CScrStrucDlgModel::kCtrl);
  EXPECT_EQ(tree.CountSelected(), 2);
  model.ButtonDown(x0, y0, 0);
  model.ButtonUp(x0, y0, 0);
  EXPECT_EQ(tree.CountSelected(), 1);
  EXPECT_TRUE(tree.GetItem(kVoice, 0).IsSelected());
  // The 40-pixel gap right of a column is no cell.
  int32_t column = 0, row = 0;
  // 150 - 20 = 130 lies between the box end at 110 and the next column at 150.
  EXPECT_FALSE(model.CellAt(w - 20, 5, column, row));
  // Inserting a document also makes its Score Part.
  tree.ClearSelection(-1);
  model.InsertAt(kDoc, 0);
  EXPECT_EQ(tree.GetItemCount(kDoc), 2);
  EXPECT_EQ(tree.GetItemCount(kScorePart), 2);
  ScrStrucPos made;
  ASSERT_TRUE(tree.FirstSelected(made));
  EXPECT_EQ(made.level, kDoc);
  EXPECT_EQ(tree.ChildrenOf(made).size(), 1u);
  // A new Part takes the parent of its neighbours.
  model.InsertAt(kPart, 0);
  // The new Part is the last item, index 2, though it stands at row 0.
  EXPECT_EQ(tree.GetItem(kPart, 2).parent, tree.GetItem(kPart, 1).parent);
  EXPECT_NE(tree.GetItem(kPart, 2).parent, -1);
}

TEST(ScrStrucDialog, VoiceDraggedUnderAPartOfAnotherStaffIsRefused) {
  CScrStrucDlgModel model;
  model.Stored() = TwoStaffTree();
  model.InitDialog(560, 400);
  const int32_t w = model.GetColumnWidth();
  // Voice 1 of the lower staff (row 2) dragged left onto the upper Part (row 0).
  model.ButtonDown(kVoice * w + 5, 2 * 19 + 5, 0);
  // Copied after the press, because the press itself may change the selection and the comparison
  // covers the whole tree.
  const CScrStrucTree before = model.Working();
  model.MouseMove(kPart * w + 5, 0 * 19 + 5);
  EXPECT_TRUE(model.TakeBeep());
  EXPECT_TRUE(model.Working() == before);
  // ButtonUp() returns true after a refused voice drag and false after a drag that passed, as
  // further down.
  EXPECT_TRUE(model.ButtonUp(kPart * w + 5, 5, 0));
  // Reconnecting a Part to another Score Part passes.
  CScrStrucDlgModel other;
  int32_t row = 0;
  AddDocument(other.Stored(), "A", {"Flute"}, {1}, row);
  AddDocument(other.Stored(), "B", {"Oboe"}, {1}, row);
  other.InitDialog(560, 400);
  const int32_t bRow = other.Working().GetItem(kPart, 1).row;
  other.ButtonDown(kPart * w + 5, bRow * 19 + 5, 0);
  other.MouseMove(kScorePart * w + 5, other.Working().GetItem(kScorePart, 0).row * 19 + 5);
  EXPECT_FALSE(other.TakeBeep());
  EXPECT_FALSE(other.ButtonUp(kScorePart * w + 5, 5, 0));
  EXPECT_EQ(other.Working().GetItem(kPart, 1).parent, other.Working().GetItem(kScorePart, 0).id);
}

TEST(ScrStrucDialog, ItemPropertiesTextsAndCancel) {
  CScrStrucDlgModel model;
  model.Stored() = TwoStaffTree();
  model.InitDialog(560, 400);
  CScrStrucTree& tree = model.Working();
  tree.GetItem(kPart, 1).SetSelected(true);
  CScrStrucDlgModel::ItemInfo info;
  ASSERT_TRUE(model.GetItemInfo(info));
  EXPECT_EQ(info.name, "Lower");
  EXPECT_TRUE(info.nameEnabled);
  EXPECT_EQ(info.information, "Item is original.\r\nItem is child of 'Song part'.");
  // The false stands for Cancel, so the name given with it is ignored.
  model.ApplyItemName(info, false, "Changed");
  EXPECT_EQ(tree.GetItem(kPart, 1).names, (std::vector<std::string>{"Lower"}));
  model.ApplyItemName(info, true, "Bass");
  EXPECT_EQ(tree.GetItem(kPart, 1).names, (std::vector<std::string>{"Bass"}));
  // A duplicate is derived (and waits to be connected); a new item is new.
  model.Duplicate();
  ASSERT_TRUE(model.GetItemInfo(info));
  // Duplicate() leaves the copy selected, so GetItemInfo() now describes the copy and names its
  // original by the changed name Bass.
  EXPECT_EQ(info.information, "Item is derived from 'Bass'.\r\nItem has no parent.");
  model.InsertAt(kPart, 0);
  ASSERT_TRUE(model.GetItemInfo(info));
  EXPECT_EQ(info.information, "Item is new (inserted by user).\r\n");
  tree.ClearSelection(-1);
  tree.GetItem(kVoice, 0).SetSelected(true);
  ASSERT_TRUE(model.GetItemInfo(info));
  // A voice's name can't be edited, unlike the Part's above.
  EXPECT_FALSE(info.nameEnabled);
}

TEST(ScrStrucDialog, EmptyTreeAppliesWithoutDocuments) {
  CScrStrucDlgModel model;
  model.InitDialog(560, 400);
  std::string message;
  // With no items there is nothing a check could find, so Apply() returns 0 and stores an empty
  // tree.
  EXPECT_EQ(model.Apply(message), 0);
  EXPECT_EQ(model.Stored().GetItemCount(kDoc), 0);
}
