// The small dialogs' logic: Go To, Header, Format Score, Unify Score, the template name, and
// the lists under the Undo and Redo buttons.
#include <gtest/gtest.h>

#include "ui/newdoc/SmallDialogModels.h"

// Checks the rules of the dialogs on their models alone, with no widgets. Go To clamps a bad
// number, while Format Score and the template name refuse bad input by returning false. The undo
// list reports through two callbacks, one given the number of steps and one for repagination. The
// last Go To kind is static, so its test sets it first and restores it at the end.
TEST(SmallDialogs, GoToKindsRangesAndValues) {
  CGotoDlgModel::SetLastKind(CGotoDlgModel::kMeasure);
  CGotoDlgModel fromPane(1 + CGotoDlgModel::kPage);  // the page pane asked for it
  EXPECT_EQ(fromPane.GetKind(), CGotoDlgModel::kPage);
  fromPane.values[CGotoDlgModel::kPage] = {1, 12, 3};
  fromPane.values[CGotoDlgModel::kMeasure] = {1, 80, 1};
  EXPECT_EQ(fromPane.RangeText(), "1 ... 12");
  fromPane.Accept(CGotoDlgModel::kPage, "0");
  EXPECT_EQ(fromPane.values[CGotoDlgModel::kPage].current, 1);
  fromPane.Accept(CGotoDlgModel::kMeasure, "9999");
  EXPECT_EQ(fromPane.values[CGotoDlgModel::kMeasure].current, 80);
  // Text that is no number counts as the lower bound, so 80 becomes 1.
  fromPane.Accept(CGotoDlgModel::kMeasure, "abc");
  EXPECT_EQ(fromPane.values[CGotoDlgModel::kMeasure].current, 1);
  // Without an argument the model starts on the remembered kind, here Measure.
  CGotoDlgModel again;
  EXPECT_EQ(again.GetKind(), CGotoDlgModel::kMeasure);
  CGotoDlgModel::SetLastKind(CGotoDlgModel::kPart);
}

TEST(SmallDialogs, HeaderFormatUnifyAndTemplateName) {
  CFirstPageDlgModel header;
  // Field 1 is the composer. A text of exactly one character ticks its box, so the four characters
  // of "Bach" below leave a cleared box alone.
  header.FieldEdited(1, "B");
  EXPECT_TRUE(header.showComposer);
  header.showComposer = false;
  header.FieldEdited(1, "Bach");  // not the first character any more
  EXPECT_FALSE(header.showComposer);
  EXPECT_FALSE(header.showTitle);

  CFormatScoreDlgModel format;
  EXPECT_FALSE(format.PercentEnabled());
  format.scale = true;
  format.optimalPercent = 87;
  format.FindOptimal();
  EXPECT_EQ(format.percent, 87);
  std::string message;
  format.setMeasures = true;
  // The percent is a valid 87 at this point, so the refusal can come only from the measures. Next
  // the measures are put right and the percent made bad, which ties each message to its field.
  format.measures = 11;
  EXPECT_FALSE(format.Accept(message));
  EXPECT_EQ(message, "Please enter an integer between 1 and 10.");
  format.measures = 4;
  format.percent = 5;
  EXPECT_FALSE(format.Accept(message));
  EXPECT_EQ(message, "Please enter an integer between 10 and 300.");
  // The upper bound itself is accepted.
  format.percent = 300;
  EXPECT_TRUE(format.Accept(message));
  EXPECT_EQ(CFormatScoreDlgModel::kCommandPageSetup, 32818u);

  CUnifyScoreDlgModel unify;
  unify.Preset(6, true);
  EXPECT_EQ(unify.keyBasis, 1);
  EXPECT_FALSE(unify.doNotLaunch);
  // The same object is preset a second time, so the key basis and the launch flag from the first
  // call must both be overwritten.
  unify.Preset(5, false);
  EXPECT_EQ(unify.keyBasis, 0);
  EXPECT_TRUE(unify.doNotLaunch);
  EXPECT_FALSE(unify.ParseEnabled());
  unify.clefs = true;
  EXPECT_TRUE(unify.ParseEnabled());

  std::string name;
  EXPECT_TRUE(AcceptTemplateName("  Drums A  ", name));
  EXPECT_EQ(name, "Drums A");
  // A tab counts as blank like a space. On refusal the output keeps its earlier value, "Drums A".
  EXPECT_FALSE(AcceptTemplateName("   \t ", name));
  EXPECT_EQ(name, "Drums A");
}

TEST(SmallDialogs, UndoAndRedoLists) {
  for (bool redo : {false, true}) {
    SCOPED_TRACE(redo ? "Redo" : "Undo");
    const std::string verb = redo ? "Redo" : "Undo";
    int performed = 0, repaginations = 0;
    // The first callback adds up the steps it is given, the second counts its calls.
    CUndoRedoListModel list(redo, std::vector<std::string>(12, "Insert note"), [&](int n) { performed += n; },
                            [&] { ++repaginations; });
    EXPECT_EQ(list.GetVisibleRows(), 12);
    EXPECT_FALSE(list.Scrolls());
    // Rows count from 0, so row 4 stands for five actions, rows 0 to 4.
    list.Hover(4);
    EXPECT_EQ(list.GetStatus(), verb + " 5 actions");
    EXPECT_EQ(list.GetSelectedUpTo(), 4);
    list.Hover(0);
    EXPECT_EQ(list.GetStatus(), verb + " 1 action");
    // No row is under the pointer, so the status text is cleared.
    list.Hover(-1);
    EXPECT_EQ(list.GetStatus(), "");
    list.Click(4);
    EXPECT_EQ(performed, 5);
    // One click on five steps calls for repagination twice.
    EXPECT_EQ(repaginations, 2);
    EXPECT_TRUE(list.IsClosed());
    EXPECT_TRUE(list.Accepted());
    CUndoRedoListModel closed(redo, std::vector<std::string>(3, "x"), [&](int n) { performed += n; }, {});
    closed.Deactivate();
    // A closed list ignores clicks, so the total stays at the 5 of the first list.
    closed.Click(1);
    EXPECT_EQ(performed, 5);
    EXPECT_FALSE(closed.Accepted());
  }
  // At most 15 rows show at once. The 12 above fit without scrolling, 40 do not.
  CUndoRedoListModel forty(false, std::vector<std::string>(40, "x"), {}, {});
  EXPECT_EQ(forty.GetVisibleRows(), 15);
  EXPECT_TRUE(forty.Scrolls());
  // The list is cut off at 1000 rows, so the last 200 of these steps are not offered.
  CUndoRedoListModel long_(false, std::vector<std::string>(1200, "x"), {}, {});
  EXPECT_EQ(long_.GetRowCount(), 1000);
}
