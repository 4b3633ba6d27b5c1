// The list under the Undo and Redo buttons as a window: the rows under the pointer, the count
// it names, the steps a click performs and the rows shown.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>

#include "ui/newdoc/UndoRedoList.h"

// Shows the undo list inside a real menu and checks that the widgets follow its model. A hover
// colours rows and sets the status text, a click runs the callbacks, and hiding the menu closes
// the list with nothing performed. The row calls are made directly, so no mouse events are needed.
TEST(UndoRedoListWindow, HoverSelectsTheRowsAboveAndAClickPerformsThem) {
  for (const bool redo : {false, true}) {
    SCOPED_TRACE(redo);
    int performed = 0, repaginated = 0;
    QMenu menu;
    CUndoRedoListWidget* list = ShowUndoRedoList(&menu, redo, std::vector<std::string>(12, "Insert note"),
                                                 [&](int n) { performed += n; }, [&] { ++repaginated; });
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->List()->count(), 12);
    list->HoverRow(4);
    EXPECT_EQ(list->Status()->text().toStdString(), redo ? "Redo 5 actions" : "Undo 5 actions");
    const QBrush highlight = list->palette().brush(QPalette::Active, QPalette::Highlight);
    // Rows 0 to 4 must carry the highlight and rows 5 to 11 must not, so both sides of the edge
    // are checked.
    for (int r = 0; r < 12; ++r) EXPECT_EQ(list->List()->item(r)->background() == highlight, r <= 4) << r;
    list->HoverRow(0);
    EXPECT_EQ(list->Status()->text().toStdString(), redo ? "Redo 1 action" : "Undo 1 action");
    list->ClickRow(4);
    EXPECT_EQ(performed, 5);
    EXPECT_EQ(repaginated, 2);
  }
}

TEST(UndoRedoListWindow, FifteenRowsShowAndLosingTheMenuDoesNothing) {
  int performed = 0;
  QMenu menu;
  CUndoRedoListWidget* list =
      ShowUndoRedoList(&menu, false, std::vector<std::string>(40, "x"), [&](int n) { performed += n; }, {});
  EXPECT_EQ(list->List()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  const int row = list->List()->sizeHintForRow(0);
  // Fifteen rows plus the frame at top and bottom; without the frame the last row would be
  // clipped.
  EXPECT_EQ(list->List()->height(), row * 15 + 2 * list->List()->frameWidth());
  // Unlike exec, popup returns at once, so the menu can be hidden on the next line.
  menu.popup(QPoint(0, 0));
  menu.hide();
  EXPECT_TRUE(list->Model().IsClosed());
  EXPECT_FALSE(list->Model().Accepted());
  EXPECT_EQ(performed, 0);
}
