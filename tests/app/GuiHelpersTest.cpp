/*
 * Checks the desktop helpers through Qt: clipboard text and bitmaps, window and toolbar state kept
 * in the profile, colour-keyed drawing, font listing and the menu-style list. The placement tests
 * start from a fresh profile, store a rectangle under an id and read the effect back from the
 * window or the profile. The list test sends mouse events straight to the viewport and records
 * what the two signals report, so no real pointer is involved.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "app/GuiHelpers.h"
#include "app/MenuListBox.h"
#include "base/ProfileEntries.h"
#include "platform/Profile.h"
#include "support/TestEnv.h"

namespace {

TEST(Clipboard, TextRoundTrip) {
  ASSERT_TRUE(SetClipboardText("caf\xC3\xA9"));
  EXPECT_EQ(GetClipboardText(), "caf\xC3\xA9");
}

TEST(Clipboard, DeviceIndependentBitmap) {
  // BITMAPINFOHEADER of a 2 x 2, 24-bit image; rows of 6 bytes padded to 8, bottom-up.
  uint8_t header[40] = {};
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, 2);
  put32(8, 2);
  header[12] = 1;
  header[14] = 24;
  // Pixels are stored blue, green, red: the first row is red, green and two padding bytes, the
  // second blue, white and two more. The positive height puts the first row at y = 1.
  const uint8_t bits[16] = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
  ASSERT_TRUE(SetClipboardDib(header, sizeof header, bits, sizeof bits));
  const QImage img = QApplication::clipboard()->image();
  ASSERT_EQ(img.size(), QSize(2, 2));
  EXPECT_EQ(img.pixelColor(0, 1), QColor(255, 0, 0));  // first stored row is the bottom one
  // Ten bytes cannot hold the 40-byte header, so the call must refuse although the pixel data is
  // whole.
  EXPECT_FALSE(SetClipboardDib(header, 10, bits, sizeof bits));
}

TEST(WindowPlacement, RestoreCutsToTheWorkAreaAndMaximisedIsNotSaved) {
  cant::test::UseFreshProfile();
  QWidget w;
  EXPECT_FALSE(RestoreWindowRect(63511, &w));
  CRect work;
  GetWorkArea(&work);
  ASSERT_FALSE(work.IsRectEmpty());
  // The rectangle sticks out 100 pixels to the left and 500 below. Cutting it moves the left edge
  // in, so the width drops from 400 to 300, and the height becomes the work height less 10.
  const CRect stored(work.left - 100, work.top + 10, work.left + 300, work.bottom + 500);
  ASSERT_TRUE(WriteProfileRectById(63511, &stored));
  ASSERT_TRUE(RestoreWindowRect(63511, &w));
  EXPECT_EQ(w.geometry(), QRect(work.left, work.top + 10, 300, work.Height() - 10));
  ASSERT_TRUE(SaveWindowRect(63511, &w));
  CRect back;
  ASSERT_TRUE(GetProfileRectById(63511, &back));
  EXPECT_EQ(back, CRect(work.left, work.top + 10, work.left + 300, work.bottom));
  w.showMaximized();
  EXPECT_FALSE(SaveWindowRect(63511, &w));
}

TEST(WindowPlacement, RectangleWhollyOutsideTheWorkAreaIsIgnored) {
  cant::test::UseFreshProfile();
  CRect work;
  GetWorkArea(&work);
  const CRect stored(work.right + 100, work.bottom + 100, work.right + 500, work.bottom + 400);
  ASSERT_TRUE(WriteProfileRectById(63511, &stored));
  QWidget w;
  w.setGeometry(10, 20, 300, 200);
  EXPECT_FALSE(RestoreWindowRect(63511, &w));
  EXPECT_EQ(w.geometry(), QRect(10, 20, 300, 200));
}

TEST(WindowPlacement, BarStateRoundTrip) {
  cant::test::UseFreshProfile();
  QMainWindow a;
  SaveBarStateById(184, &a);
  auto stored = cant::GetProfileBinary("ControlBars", "DefaultToolBar");
  ASSERT_TRUE(stored.has_value());
  EXPECT_FALSE(stored->empty());
  QMainWindow b;
  LoadBarStateById(184, &b);  // accepts what was saved
}

TEST(Drawing, TransparentColourLeavesTheDestination) {
  QImage src(2, 1, QImage::Format_RGB32);
  src.setPixelColor(0, 0, QColor(255, 0, 0));
  src.setPixelColor(1, 0, QColor(255, 0, 255));
  QImage dst(4, 1, QImage::Format_RGB32);
  dst.fill(Qt::white);
  {
    QPainter p(&dst);
    // The two pixels land at x = 1 and 2: red is copied to 1, while the key colour magenta is
    // skipped and 2 keeps its white fill.
    DrawTransparentBitmap(&p, QPixmap::fromImage(src), 1, 0, 2, 1, RGB(255, 0, 255), 0, 0);
  }
  EXPECT_EQ(dst.pixelColor(1, 0), QColor(255, 0, 0));
  EXPECT_EQ(dst.pixelColor(2, 0), QColor(Qt::white));
}

TEST(Fonts, ListIsReplaced) {
  // The seed entry shows whether the call clears the list or merely appends to it.
  std::list<std::string> names{"junk-entry"};
  EnumerateFontNames(names);
  EXPECT_EQ(std::count(names.begin(), names.end(), "junk-entry"), 0);
}

TEST(MenuListBox, HoverSelectsEveryRowDownToTheMouse) {
  CMenuListBox list;
  for (int i = 0; i < 10; ++i) list.addItem(QString("step %1").arg(i));
  list.resize(200, 400);
  // Starting at -2 keeps a signal that never came apart from the -1 reported when the mouse is off
  // the rows.
  int hovered = -2, committed = -2;
  QObject::connect(&list, &CMenuListBox::rowHovered, [&](int r) { hovered = r; });
  QObject::connect(&list, &CMenuListBox::committed, [&](int r) { committed = r; });
  const int rowHeight = list.sizeHintForRow(0);
  // Three whole rows and half of one reach the middle of row 3: with 20-pixel rows y is 70, and 70
  // / 20 gives 3.
  const QPointF at(5, rowHeight * 3 + rowHeight / 2);
  QMouseEvent move(QEvent::MouseMove, at, list.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(list.viewport(), &move);
  EXPECT_EQ(hovered, 3);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(list.item(i)->isSelected(), i <= 3) << i;
  QMouseEvent up(QEvent::MouseButtonRelease, at, list.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(list.viewport(), &up);
  EXPECT_EQ(committed, 3);
  const QPointF above(5, -4);
  QMouseEvent out(QEvent::MouseMove, above, list.viewport()->mapToGlobal(above), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(list.viewport(), &out);
  EXPECT_EQ(hovered, -1);
  EXPECT_TRUE(list.selectedItems().isEmpty());
}

}  // namespace
