// A MIDI song converted to a score, then set up through the score-setup dialogs as a user
// would: the System Manager hides a staff in the first system, Spacing widens a staff's
// bottom distance, Text Styles gives the title a larger font. Each is one undo step, and the
// undos bring the score back step by step.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdlib>

#include "base/PropertiesOwner.h"
#include "render/SystemLayout.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "shell/ShellFixture.h"
#include "support/FontColourAnswers.h"
#include "tools/setup/SpacingDlg.h"
#include "tools/setup/SpacingLogic.h"
#include "tools/setup/SystemManagerDlg.h"
#include "tools/setup/SystemManagerLogic.h"
#include "tools/setup/TextStylesDlg.h"
#include "undo/UndoOperations.h"
#include "undo/UndoTransaction.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "view/ConvertedMidi.h"
#include "view/ModalAnswerer.h"
#include "view/RuzFrame.h"
#include "view/ScoreEditEngine.h"
#include "view/ViewTestSupport.h"

namespace {

using namespace cant::test;
using view_test::ModalAnswerer;

// One converted song stays open through three dialog rounds, and each round builds on the state
// the one before it left. A round registers a callback that will work the dialog's widgets, routes
// the menu command, pumps events, then checks that exactly one dialog was answered and that the
// undo count has risen by one above the starting count. The values saved before each change serve
// again at the end, when the steps are undone in reverse.
class ScoreSetupEndToEnd : public view_test::ScoreWindowTest {};

TEST_F(ScoreSetupEndToEnd, SystemManagerSpacingAndTextStylesOnAConvertedSong) {
  CCantorelle4Doc* doc = view_test::OpenConvertedMidi(*m_app, "setup-e2e", "mosey_along_redfarn.mid");
  ASSERT_NE(doc, nullptr);
  const view_test::ScoreWindow window = view_test::LaidOutWindow(*doc);
  ASSERT_NE(window.engine, nullptr);
  CRuzFrame* frame = window.frame;
  CCantorelle4View* view = window.view;
  CScoreEditEngine* engine = window.engine;
  CScore* score = doc->GetScore();
  CPart* part = engine->GetPart();
  CSystemManager* grid = part->GetSystemManager();
  ASSERT_GE(grid->GetStaffCount(), 2);
  CUndoHistory* history = doc->GetTransaction()->GetHistory();
  const int steps = history->GetUndoCount();
  engine->GoToPosition(0, 1);
  // The number of systems on the line at the starting position. The assertion below needs systems
  // beyond that line, since otherwise nothing could show that hiding a staff stops at its end.
  const int32_t columns = engine->GetLine()->GetColumnCount();
  ASSERT_LT(columns, grid->GetSystemCount());
  frame->showMaximized();
  Pump(10);
  Shot(view, "setup-0-converted");

  // 1. System Manager, "Active" / "System": the second staff the first system shows leaves
  // that system only.
  auto visibility = [&] {
    // A snapshot indexed first by system, then by staff, so two snapshots compare the whole part
    // at once.
    std::vector<std::vector<bool>> shown;
    for (CSystem* column : grid->GetSystems()) {
      shown.emplace_back();
      for (CMeasure* m : column->GetMeasures()) shown.back().push_back(m->IsVisible());
    }
    return shown;
  };
  const std::vector<std::vector<bool>> initially = visibility();
  // Staves already hidden in the first column are skipped. With visibility {true, false, true} the
  // list is {0, 2}, so staff 2 is the one to hide.
  std::vector<int> shownStaves;
  for (int32_t s = 0; s < grid->GetStaffCount(); ++s)
    if (initially[0][size_t(s)]) shownStaves.push_back(s);
  ASSERT_GE(shownStaves.size(), 2u);
  const int hidden = shownStaves[1];
  cant::GetAppProperties()->SetPrefBool(770, false);
  ModalAnswerer systems;
  systems.Answer<CRuzSystemDlg>(true, [&](CRuzSystemDlg* d) {
    d->findChild<QComboBox*>("1136")->setCurrentIndex(CSystemManagerLogic::kActive);
    d->findChild<QComboBox*>("1138")->setCurrentIndex(CSystemManagerLogic::kToSystem);
    // The staff index serves directly as the row, so this relies on the list having one top-level
    // row per staff, in staff order.
    d->List()->topLevelItem(hidden)->setCheckState(0, Qt::Unchecked);
    d->findChild<QCheckBox*>("1052")->setChecked(true);
    Shot(d, "setup-1-system-manager");
    d->findChild<QPushButton*>("1")->click();
  });
  EXPECT_TRUE(Frame()->RouteCommand(32819));
  Pump(10);
  ASSERT_EQ(systems.Answered(), 1);
  std::vector<std::vector<bool>> expected = initially;
  // Only the first `columns` entries change. With 4 columns, entries 0 to 3 lose the staff and
  // entry 4 onwards must match the first snapshot, so hiding too much fails as well as hiding too
  // little.
  for (int32_t c = 0; c < columns; ++c) expected[size_t(c)][size_t(hidden)] = false;
  EXPECT_EQ(visibility(), expected);
  ASSERT_EQ(history->GetUndoCount(), steps + 1);
  EXPECT_EQ(history->GetListTexts(57643)[0], "System manager changes");
  Shot(view, "setup-1-score");

  // 2. Spacing: the first staff's bottom distance grows by a centimetre.
  engine->GoToPosition(0, 1);
  CMeasure* first = grid->GetSystem(0)->GetMeasure(0);
  // Kept as the exact value that the second undo must restore.
  const int32_t bottom = first->GetParam(1);
  ModalAnswerer spacing;
  spacing.Answer<CENFSpacingDlg>(false, [&](CENFSpacingDlg* d) {
    auto* list = d->findChild<QTreeWidget*>("1120");
    list->setCurrentItem(list->topLevelItem(0));
    auto* box = d->findChild<QDoubleSpinBox*>("1153");
    box->setValue(box->value() + 1.0);
    Shot(d, "setup-2-spacing");
    d->findChild<QPushButton*>("1")->click();
  });
  EXPECT_TRUE(Frame()->RouteCommand(35025));
  Pump(10);
  ASSERT_EQ(spacing.Answered(), 1);
  // One step of 1.0 in the box is expected to add about 360 units, give or take 36. From 500,
  // anything from 824 to 896 passes.
  EXPECT_NEAR(first->GetParam(1), bottom + 360, 36);
  ASSERT_EQ(history->GetUndoCount(), steps + 2);
  EXPECT_EQ(history->GetListTexts(57643)[0], "Change spacing");
  Shot(view, "setup-2-score");

  // 3. Text Styles: "Modify style..." gives the title's style a larger font.
  const CETextStyleMgr::Style before = *score->GetTextStyles().GetStyle(2);
  FontColourAnswers answers;  // the font and colour dialogs that "Modify style..." opens
  ModalAnswerer styles;
  styles.Answer<CTextStylesDlg>(true, [&](CTextStylesDlg* d) {
    auto* list = d->findChild<QListWidget*>("1120");
    // The row is matched by its text, leading space included, so the style's position in the list
    // doesn't matter.
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->text() == " Title") list->setCurrentRow(i);
    d->findChild<QPushButton*>("1025")->click();
    Shot(d, "setup-3-text-styles");
  });
  EXPECT_TRUE(Frame()->RouteCommand(33212));
  Pump(10);
  ASSERT_EQ(styles.Answered(), 1);
  EXPECT_EQ(answers.fonts, 1);
  EXPECT_EQ(answers.colours, 1);
  const CETextStyleMgr::Style& after = *score->GetTextStyles().GetStyle(2);
  // Font heights can be negative, where the sign selects how the height is measured, so sizes are
  // compared by magnitude.
  EXPECT_GT(std::abs(after.font.lfHeight), std::abs(before.font.lfHeight));
  ASSERT_EQ(history->GetUndoCount(), steps + 3);
  EXPECT_EQ(history->GetListTexts(57643)[0], "Change text styles");
  Shot(view, "setup-3-score");

  // One undo per step, newest first.
  ASSERT_TRUE(engine->UndoStep(false));
  // The style is looked up again after the undo. The spacing check that follows shows that only
  // the newest step was taken back.
  EXPECT_EQ(score->GetTextStyles().GetStyle(2)->font.lfHeight, before.font.lfHeight);
  EXPECT_NEAR(first->GetParam(1), bottom + 360, 36);
  ASSERT_TRUE(engine->UndoStep(false));
  EXPECT_EQ(first->GetParam(1), bottom);
  // Restoring the distance must leave the staff hidden, as that belongs to the older step.
  EXPECT_EQ(visibility(), expected);
  ASSERT_TRUE(engine->UndoStep(false));
  EXPECT_EQ(visibility(), initially);
  EXPECT_EQ(history->GetUndoCount(), steps);
  Pump(10);
  Shot(view, "setup-4-undone");
}

}  // namespace
