// The Transpose sheet and the Guitar Chord dialog as widgets: controls bound to their
// states, enabling, the small staff and the diagram. With CANT_SCREENSHOT_DIR set each
// dialog is also saved as a PNG there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTimer>

#include "DialogSnapshot.h"
#include "tools/ui/GuitarChordDialog.h"
#include "tools/ui/TransposeDialog.h"

namespace {

using tools_test::Snapshot;
using tools_test::Wait;

void Click(QWidget* widget, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
  QApplication::sendEvent(widget, &release);
}


}  // namespace

TEST(ToolDialogs, TransposeSheetShowsTheKeyAndFollowsTheKind) {
  transpose::CTransposeRangePage limits(1, 32, {"Voice", "Piano"}, 0, false);
  transpose::CTransposeTypePage type(&limits);
  transpose::CTransposeSettings defaults;
  defaults.adjustStems = true;
  defaults.WriteToPage(type);
  type.ReadScoreKeyAndClef(-2, 1);  // B flat major, treble
  CTransposeDialog dialog(type, limits);
  EXPECT_EQ(dialog.windowTitle(), "Transpose");
  ASSERT_EQ(dialog.Tabs()->count(), 2);
  EXPECT_EQ(dialog.Tabs()->tabText(0), "Type");
  EXPECT_EQ(dialog.Tabs()->tabText(1), "Limits");
  auto* major = static_cast<QLabel*>(dialog.Control(1089, false));
  EXPECT_EQ(major->text(), "Bb Major");
  EXPECT_TRUE(static_cast<QRadioButton*>(dialog.Control(1057, false))->isChecked());
  EXPECT_TRUE(static_cast<QRadioButton*>(dialog.Control(1061, false))->isChecked());  // Closest
  EXPECT_FALSE(dialog.Control(1152, false)->isEnabled());
  EXPECT_FALSE(dialog.Control(1057, true)->isEnabled());  // no selection
  Snapshot(dialog, "transpose-type");

  static_cast<QRadioButton*>(dialog.Control(1058, false))->setChecked(true);  // Change Pitch
  EXPECT_EQ(type.GetKind(), 2);
  EXPECT_TRUE(dialog.Control(1152, false)->isEnabled());
  EXPECT_FALSE(dialog.Control(1168, false)->isEnabled());
  static_cast<QSpinBox*>(dialog.Control(1152, false))->setValue(15);
  dialog.accept();
  EXPECT_EQ(type.semitones, 12);
}

TEST(ToolDialogs, GuitarChordDialogShowsTheDiagram) {
  chords::LastGuitarChord().SetNameParts(0x01, 0, nullptr, nullptr, nullptr);  // not the first opening
  chords::CGuchMainModel model;
  model.Library().LoadProgramDefault();
  CGuitarChordChunk g;
  g.SetNameParts(0x05, 0, nullptr, nullptr, nullptr);
  model.SetChordRecord(model.Library().Records()[size_t(model.Library().FindChord(&g, 0))]);
  CGuchMainDlg dialog(model);
  EXPECT_EQ(model.Chord().GetChordName(false), "G");
  EXPECT_GE(model.Index(), 0);
  EXPECT_TRUE(dialog.Control(1024)->isEnabled());
  EXPECT_EQ(static_cast<QComboBox*>(dialog.Control(1136))->currentText(), "G");
  Snapshot(dialog, "guitar-chord");
  // Tonality items in the short forms, then the long ones.
  auto* tonality = static_cast<QComboBox*>(dialog.Control(1138));
  EXPECT_EQ(tonality->itemText(1), "M");
  EXPECT_EQ(tonality->itemText(2), "m");
  static_cast<QCheckBox*>(dialog.Control(1044))->setChecked(true);
  EXPECT_EQ(tonality->itemText(1), "maj");
  EXPECT_EQ(tonality->itemText(2), "min");
  // The diagram control knows where its strings and rows are once drawn.
  dialog.Diagram()->grab();
  EXPECT_EQ(dialog.Diagram()->StringXs().size(), 6u);
  EXPECT_EQ(dialog.Diagram()->RowYs().size(), 5u);
  // The scale spin draws the diagram at the chord's own scale.
  const int fullWidth = dialog.Diagram()->StringXs().back() - dialog.Diagram()->StringXs().front();
  static_cast<QSpinBox*>(dialog.Control(1154))->setValue(50);
  EXPECT_EQ(model.Chord().GetScale(), 50);
  dialog.Diagram()->grab();
  EXPECT_NEAR(dialog.Diagram()->StringXs().back() - dialog.Diagram()->StringXs().front(), fullWidth / 2, 2);
  Snapshot(dialog, "guitar-chord-half-scale");
  static_cast<QSpinBox*>(dialog.Control(1154))->setValue(100);

  // A name the library lacks: no diagram, no Change or Delete.
  static_cast<QComboBox*>(dialog.Control(1140))->setEditText("(b9)");
  QApplication::processEvents();
  EXPECT_EQ(model.Index(), -1);
  EXPECT_FALSE(dialog.Control(1024)->isEnabled());
  EXPECT_FALSE(dialog.Control(1025)->isEnabled());
  Snapshot(dialog, "guitar-chord-no-entry");
}

// A chord played up the neck shows its base fret ("4fr.") right of the frame, whole inside
// the diagram control at its usual size: no ink reaches the control's right edge.
TEST(ToolDialogs, TheBaseFretLabelStandsWholeInTheDiagram) {
  chords::CGuchMainModel model;
  model.Library().LoadProgramDefault();
  const auto& records = model.Library().Records();
  const auto upTheNeck = std::find_if(records.begin(), records.end(), [](const CGuitarChunkData& r) {
    return (r.baseFret & 0x0F) >= 4 && (r.baseFret & 0x0F) <= 9;
  });
  ASSERT_NE(upTheNeck, records.end());
  model.SetChordRecord(*upTheNeck);
  CGuchCtrl diagram;
  diagram.resize(diagram.sizeHint());
  diagram.SetChord(&model.Chord());
  const QImage image = diagram.grab().toImage();
  ASSERT_FALSE(diagram.StringXs().empty());
  const auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 100; };
  int rightmost = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = diagram.StringXs().back() + 3; x < image.width(); ++x)
      if (dark(x, y)) rightmost = std::max(rightmost, x);
  EXPECT_GT(rightmost, diagram.StringXs().back() + 3) << "the label is drawn";
  EXPECT_LT(rightmost, image.width() - 3) << "the label ends inside the control";
}

// Opened with Change as its initial command, the dialog shows the Change sheet as soon as it
// runs and closes the way the sheet closed.
TEST(ToolDialogs, GuitarChordDialogOpenedToChangeClosesWithTheSheet) {
  chords::LastGuitarChord().SetNameParts(0x01, 0, nullptr, nullptr, nullptr);
  for (bool sheetOk : {true, false}) {
    SCOPED_TRACE(sheetOk);
    chords::CGuchMainModel model;
    model.Library().LoadProgramDefault();
    model.SetChordRecord(model.Library().Records()[3]);
    CGuchMainDlg dialog(model, nullptr, 1024);
    ASSERT_GE(model.Index(), 0);
    std::vector<QString> sheets;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!modal || modal == &dialog) return;
      sheets.push_back(modal->windowTitle());
      sheetOk ? modal->accept() : modal->reject();
    });
    answer.start();
    // Should the sheet never come, the dialog is cancelled and the checks below fail.
    QTimer::singleShot(20000, &dialog, [&dialog] { dialog.done(-7); });
    const int result = dialog.exec();
    answer.stop();
    EXPECT_EQ(result, sheetOk ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_EQ(sheets, std::vector<QString>{"Change Guitar Chord"});
  }
}

TEST(ToolDialogs, ChangeSheetEditsTheDiagramWithTheMouse) {
  CGuitarChordChunk chord;
  chord.SetNameParts(0x01, 0, nullptr, nullptr, nullptr);
  CGuchEditSheet sheet(chord, nullptr);
  EXPECT_EQ(sheet.windowTitle(), "Change Guitar Chord");
  auto* diagram = sheet.findChild<CGuchCtrl*>("1088");
  ASSERT_NE(diagram, nullptr);
  sheet.show();
  diagram->grab();
  ASSERT_EQ(diagram->StringXs().size(), 6u);
  const QPoint onString2(diagram->StringXs()[2], diagram->RowYs()[2] - 3);
  Click(diagram, onString2);
  int fret = -1;
  EXPECT_EQ(chord.GetStringFret(2, fret), 0x10);
  EXPECT_EQ(fret, 2);
  Snapshot(sheet, "change-sheet");
}

// The sheet has a sizing frame: it opens at its smallest size; grown, the tabs keep their
// margins, OK and Cancel their distance from the bottom-right corner, and the diagram takes
// the whole growth.
TEST(ToolDialogs, ChordSheetResizesAroundItsDiagram) {
  CGuitarChordChunk chord;
  chord.SetNameParts(0x01, 0, nullptr, nullptr, nullptr);
  CGuchLibrary library;
  for (CGuchLibrary* with : {static_cast<CGuchLibrary*>(nullptr), &library}) {
    SCOPED_TRACE(with != nullptr);
    CGuchEditSheet sheet(chord, with);
    sheet.show();
    QApplication::processEvents();
    const QSize opened = sheet.size();
    EXPECT_EQ(sheet.minimumSize(), opened);
    EXPECT_TRUE(sheet.isSizeGripEnabled());
    auto* tabs = sheet.findChild<QTabWidget*>();
    auto* diagram = sheet.findChild<CGuchCtrl*>("1088");
    auto* box = sheet.findChild<QDialogButtonBox*>();
    ASSERT_TRUE(tabs && diagram && box);
    tabs->setCurrentIndex(tabs->count() - 1);  // the Frets page
    QApplication::processEvents();
    const auto margins = [&] {
      const QRect t = tabs->geometry();
      const QRect ok = box->button(QDialogButtonBox::Ok)->geometry().translated(box->pos());
      const QRect cancel = box->button(QDialogButtonBox::Cancel)->geometry().translated(box->pos());
      return std::vector<int>{sheet.width() - t.right(), sheet.height() - t.bottom(), sheet.width() - ok.left(),
                              sheet.height() - ok.top(), sheet.width() - cancel.left(), sheet.height() - cancel.top()};
    };
    const std::vector<int> before = margins();
    const QSize diagramBefore = diagram->size();
    sheet.resize(opened + QSize(120, 90));
    QApplication::processEvents();
    EXPECT_EQ(sheet.size(), opened + QSize(120, 90));
    EXPECT_EQ(margins(), before);
    EXPECT_EQ(diagram->size(), diagramBefore + QSize(120, 90));
    if (with) Snapshot(sheet, "add-sheet-grown");
    sheet.resize(opened - QSize(60, 60));
    QApplication::processEvents();
    EXPECT_EQ(sheet.size(), opened);
  }
}
