// The checked message box and the column list box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include "view/widgets/CheckedMessageBox.h"
#include "view/widgets/ScrollListBox.h"

namespace {

using B = CCheckedMessageBox;

// Answers the box that opens next by clicking a button (0: pressing Esc) after ticking its
// check box as asked.
void AnswerNextBox(B& box, int button, bool tick) {
  // The run blocks in its own event loop, so the answer must be queued before the box is shown.
  // Button and tick are copied because this function has returned by then; the box is captured by
  // reference and must outlive the run.
  QTimer::singleShot(0, &box, [&box, button, tick] {
    // The tick comes first, since the click ends the run.
    box.CheckBox()->setChecked(tick);
    if (button)
      box.Button(button)->click();
    else {
      QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      // sendEvent delivers the key before it returns, so the visibility test after it already
      // tells whether Esc closed the box.
      QApplication::sendEvent(&box, &esc);
      // An inert Esc leaves the box open: OK ends it.
      if (box.isVisible()) QTimer::singleShot(0, &box, [&box] { box.Button(1)->click(); });
    }
  });
}

TEST(CheckedMessageBox, ButtonsAndResultsFollowTheStyle) {
  struct Case {
    int style;
    std::vector<int> results;  // of buttons 1, 2, 3 (0: hidden)
    std::vector<const char*> labels;
    int escape;
  };
  // Results belong to the meaning of a button, not to its place: Cancel is 2 whether second or
  // third. Esc gives the result of the last shown button, except in the OK-only box, where -1
  // means it has none.
  const Case cases[] = {
      {B::kOk, {1, 0, 0}, {"OK"}, -1},
      {B::kOkCancel, {1, 2, 0}, {"OK", "Cancel"}, 2},
      {B::kAbortRetryIgnore, {3, 4, 5}, {"Abort", "Retry", "Ignore"}, 5},
      {B::kYesNoCancel, {6, 7, 2}, {"Yes", "No", "Cancel"}, 2},
      {B::kYesNo, {6, 7, 0}, {"Yes", "No"}, 7},
      {B::kRetryCancel, {4, 2, 0}, {"Retry", "Cancel"}, 2},
  };
  for (const Case& c : cases) {
    B box;
    // Prepare sets up the buttons without running the box, so they can be examined without an
    // answer being queued.
    box.Prepare("Caption", "Text", "Do not ask", c.style, 0);
    for (int b = 1; b <= 3; ++b) {
      EXPECT_EQ(box.ButtonResult(b), c.results[static_cast<size_t>(b - 1)]) << c.style << " " << b;
      EXPECT_EQ(box.IsButtonShown(b), c.results[static_cast<size_t>(b - 1)] != 0);
      // Labels are compared for shown buttons alone, as the list is shorter when some are hidden.
      if (static_cast<size_t>(b) <= c.labels.size()) EXPECT_EQ(box.ButtonLabel(b), c.labels[static_cast<size_t>(b - 1)]);
    }
    EXPECT_EQ(box.EscapeResult(), c.escape) << c.style;
  }
}

TEST(CheckedMessageBox, RunsAndReportsTheCheck) {
  B box;
  // Without a preparation DoModal returns -1 at once; nothing is queued here that could close a
  // box.
  EXPECT_EQ(box.DoModal(), -1);
  AnswerNextBox(box, 3, true);
  // The icon bits combined with the style must not disturb the choice of buttons: the third is
  // still Cancel.
  EXPECT_EQ(box.Show("Caption", "Text", "Do not ask", B::kYesNoCancel | B::kIconQuestion, 0), B::kIdCancel);
  EXPECT_EQ(box.GetCheckState(), 1);
  // The run used up the preparation.
  EXPECT_EQ(box.DoModal(), -1);
  // Esc in a three-button box is its third button; in an OK-only box it does nothing.
  AnswerNextBox(box, 0, false);
  EXPECT_EQ(box.ShowWithButtons(0, 0, 0, "Apply", "Discard", "Cancel", 1), B::kIdCancel);
  // The box was left unticked, so the state reads 0 although 1 was passed in.
  EXPECT_EQ(box.GetCheckState(), 0);
  AnswerNextBox(box, 0, false);
  // A null third label makes a two-button box, and Esc then falls to the second button.
  EXPECT_EQ(box.ShowWithButtons(0, 0, 0, "Apply", "Discard", nullptr, 1), B::kIdNo);
  AnswerNextBox(box, 0, false);
  // A null second label also drops the third, whatever its text. Esc is inert in the resulting
  // box, so the helper's queued click on button 1 ends it.
  EXPECT_EQ(box.ShowWithButtons(0, 0, 0, "Fine", nullptr, "ignored", 1), B::kIdOk);
  EXPECT_EQ(box.Button(1)->text(), "Fine");
  EXPECT_FALSE(box.IsButtonShown(2));
  EXPECT_FALSE(box.IsButtonShown(3));
  // With a null check state the box starts checked.
  int* none = nullptr;
  // CheckedMessageBox creates its box internally, so the callback has to look for it among the
  // visible top-level widgets.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* b = dynamic_cast<B*>(w); b && b->isVisible()) {
        EXPECT_TRUE(b->CheckBox()->isChecked());
        b->Button(1)->click();
      }
  });
  EXPECT_EQ(CheckedMessageBox(0, 0, 0, B::kOk, none), B::kIdOk);
}

TEST(CheckedMessageBox, TextBreaksAtEveryLineEnd) {
  // The carriage return and the line feed each end a line, so "\r\n" leaves an empty line between
  // X and Y.
  EXPECT_EQ(B::SplitLines("X\r\nY\nZ"), (std::vector<std::string>{"X", "", "Y", "Z"}));
  EXPECT_EQ(B::SplitLines("A\r\nB").size(), 3u);
  // Empty text still gives one line, never an empty list.
  EXPECT_EQ(B::SplitLines("").size(), 1u);
}

// ---- Column list box ----------------------------------------------------------------------------

TEST(ScrollListBox, KeysClicksAndSelectionReachTheOwner) {
  // Declared before the list, so the list is destroyed first.
  QWidget owner;
  CScrollListBox list;
  ASSERT_TRUE(list.Create(0, QRect(10, 10, 200, 100), &owner, 1000));
  for (int i = 0; i < 30; ++i) list.AddString("item " + std::to_string(i));
  std::vector<int> codes;
  list.SetScrollSink([&codes](int code, int) { codes.push_back(code); });
  struct Case {
    Qt::Key key;
    int code;
  };
  // Navigation keys have codes of their own, while the letter reports 0, the same as a plain
  // change of row.
  for (const Case& c : {Case{Qt::Key_End, 7}, Case{Qt::Key_Home, 6}, Case{Qt::Key_A, 0}, Case{Qt::Key_Down, 1},
                        Case{Qt::Key_PageDown, 3}, Case{Qt::Key_PageUp, 2}}) {
    codes.clear();
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, c.key == Qt::Key_A ? "a" : "");
    QApplication::sendEvent(&list, &press);
    ASSERT_FALSE(codes.empty());
    // The last code is the one compared, because a key that moves the row may report that change
    // as well.
    EXPECT_EQ(codes.back(), c.code) << c.key;
  }
  codes.clear();
  list.setCurrentRow(4);
  EXPECT_EQ(codes, (std::vector<int>{0}));
}

TEST(ScrollListBox, ColoursEnablingAndRecords) {
  CScrollListBox list;
  list.SetTabStops({40, 80});
  list.AddString("a\tb\tc");
  list.AddString("d\te\tf");
  // Item 0 is red and column 1 is blue, so cell (0, 1) has two claims and the style flags decide
  // between them.
  const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
  list.SetItemColor(0, red);
  list.SetColumnColor(1, blue);
  list.setCurrentRow(0);
  list.SetStyleFlags(CScrollListBox::kItemColourWins);
  EXPECT_TRUE(list.SelectedLook(0));
  EXPECT_EQ(list.CellColour(0, 1, true), red);
  list.SetStyleFlags(0);
  EXPECT_EQ(list.CellColour(0, 1, false), blue);
  EXPECT_NE(list.CellColour(0, 1, true), blue);  // the highlight text
  list.SetStyleFlags(CScrollListBox::kSelectedKeepsColour);
  EXPECT_EQ(list.CellColour(0, 1, true), blue);
  // A disabled selected item shows no highlight with 0x04, and is grey.
  list.SetStyleFlags(0x15);
  list.SetItemEnabled(0, 0);
  EXPECT_FALSE(list.SelectedLook(0));
  EXPECT_NE(list.CellColour(0, 0, false), red);  // grey
  // The grey is the same for another column and for either value of the selected argument.
  EXPECT_EQ(list.CellColour(0, 0, false), list.CellColour(0, 2, true));
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(list.CellEnabled(0, k));
  // 0x02: either enabled is enough.
  list.SetStyleFlags(CScrollListBox::kEnabledWhenEither);
  // Item 0 was disabled above and column 2 is now. Cell (0, 0) is saved by its column and (1, 2)
  // by its item, while (0, 2) has neither.
  list.SetColumnEnabled(2, 0);
  EXPECT_TRUE(list.CellEnabled(0, 0));
  EXPECT_FALSE(list.CellEnabled(0, 2));
  EXPECT_TRUE(list.CellEnabled(1, 2));
  // Two tab stops make columns 0 to 2, so 3 is out of range.
  EXPECT_EQ(list.SetColumnEnabled(3, 0), -1);
  EXPECT_EQ(list.SetColumnGap(-3), -1);
  // The setter returns the previous gap. Getting 0 here shows that the refused -3 changed nothing.
  EXPECT_EQ(list.SetColumnGap(6), 0);
  EXPECT_EQ(list.SetColumnGap(2), 6);
  EXPECT_EQ(list.SetItemColor(7, red), -1);
  EXPECT_EQ(list.GetItemEnabled(7), -1);
  // Replacing a selected item's text keeps it selected and its colour, and enables it.
  EXPECT_EQ(list.SetItemText(0, "x\ty\tz"), 0);
  EXPECT_EQ(list.GetText(0), "x\ty\tz");
  EXPECT_EQ(list.currentRow(), 0);
  // The item had been disabled since the 0x15 case, so 1 comes from replacing the text.
  EXPECT_EQ(list.GetItemEnabled(0), 1);
  list.SetStyleFlags(CScrollListBox::kItemColourWins);
  EXPECT_EQ(list.CellColour(0, 0, false), red);
  EXPECT_EQ(list.SetItemText(2, "no"), -1);
  EXPECT_EQ(list.DeleteString(5), -1);
  // Deleting returns the number of items left, here one of two.
  EXPECT_EQ(list.DeleteString(1), 1);
  list.ResetContent();
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(ScrollListBox, LongTextsEndInDots) {
  CScrollListBox list;
  const QFontMetrics fm = list.fontMetrics();
  const QString text = "Violoncello and double bass";
  const int width = fm.horizontalAdvance("Violoncello...");
  const QString shown = CScrollListBox::Shorten(text, width, fm);
  EXPECT_TRUE(shown.endsWith("..."));
  EXPECT_LE(fm.horizontalAdvance(shown), width);
  // The cut is as late as possible: with the next character of the text kept as well, the result
  // would be too wide.
  EXPECT_GT(fm.horizontalAdvance(shown.left(shown.size() - 3) + text[shown.size() - 3] + "..."), width);
  EXPECT_EQ(CScrollListBox::Shorten("Vl", width, fm), "Vl");
  list.SetTabStops({40});
  const auto spans = list.ColumnSpans(300);
  ASSERT_EQ(spans.size(), 2u);
  // One tab stop makes two columns; they meet without a hole and the last runs to the full width.
  EXPECT_EQ(spans[1].second, 300);
  EXPECT_EQ(spans[0].second, spans[1].first);
}

}  // namespace
