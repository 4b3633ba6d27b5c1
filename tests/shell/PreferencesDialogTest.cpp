// The preferences dialog: its rules on the window-less logic over the program's own
// preference set, and the Qt dialog with real widgets bound by control id.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "app/framework/CommandIds.h"
#include "app/shell/PreferencesDialog.h"
#include "base/StringTable.h"
#include "platform/Profile.h"
#include "shell/ShellFixture.h"
#include "support/PreferencePagesLayout.h"

using namespace cant::test;

namespace {

// Runs each test on the started application's own preference set. A setting exists three times:
// the stored value, the edit copy in the set, and the control in the dialog logic. m_set is
// borrowed from the application and must not be used after m_app is reset.
class PreferencesTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_TRUE(Start());
    m_set = m_app->GetPreferenceSet();
    // With false the values are copied into the edit copies, which are what a dialog shows when it
    // opens.
    m_set->ExchangeEditValues(false);
  }
  CPropertySet* m_set = nullptr;
};

}  // namespace

TEST_F(PreferencesTest, PagesAndControlsFollowTheDefinitions) {
  CPropertiesDialogLogic logic(*m_set, false);
  logic.Open(-1);
  const std::vector<std::string> titles = logic.PageTitles();
  ASSERT_GE(titles.size(), 9u);
  EXPECT_EQ(logic.GetCurrentPage(), 0);
  // A check box, a drop-down, a spin edit and a colour swatch of the program's pages.
  ASSERT_NE(logic.Find(64), nullptr);
  EXPECT_EQ(logic.Find(64)->kind, CPropertyControl::kCheckBox);
  EXPECT_TRUE(logic.Find(64)->checked);  // default true
  EXPECT_EQ(logic.Find(48)->selection, 0);
  EXPECT_EQ(logic.Find(70)->text, "4");
  EXPECT_EQ(logic.Find(71)->kind, CDlgControl::kSpin);
  EXPECT_EQ(logic.Find(71)->pos, 4);
  // A companion control has its item's id plus 0x4000: the swatch of colour item 1553 is control
  // 17937, while 1553 itself is the button that is clicked.
  ASSERT_NE(logic.Find(1553 + 0x4000), nullptr);
  EXPECT_TRUE(logic.Find(1553 + 0x4000)->filled);
  EXPECT_EQ(logic.Find(1553 + 0x4000)->fill, RGB(255, 170, 255));
  // The initial page by its title.
  CPropertiesDialogLogic second(*m_set, false);
  second.Open(50001);  // "Color settings"
  EXPECT_EQ(second.PageTitles()[static_cast<size_t>(second.GetCurrentPage())], cant::LoadString(50001));
}

TEST_F(PreferencesTest, UnitsChangeConvertsTheScreenMeasureBothWays) {
  CPropertiesDialogLogic logic(*m_set, false);
  logic.Open(-1);
  logic.Find(49)->text = "1.00";
  logic.Find(48)->selection = 1;
  // Writing the selection alone converts nothing; this call stands for the notice a real drop-down
  // sends. Choice 1 turns 1.00 into 2.54, and choice 0 divides it back to 1.00.
  logic.OnSelectionChanged(48);
  EXPECT_EQ(logic.Find(49)->text, "2.54");
  logic.Find(48)->selection = 0;
  logic.OnSelectionChanged(48);
  EXPECT_EQ(logic.Find(49)->text, "1.00");
}

TEST_F(PreferencesTest, SpinStaysInsideItsRange) {
  CPropertiesDialogLogic logic(*m_set, false);
  logic.Open(-1);
  logic.Find(71)->pos = 60;
  logic.OnSpin(71, 1);
  // At the upper limit of 60 a step of 1 has no effect. The step of -100 below would give -40 and
  // stops at 0. The result also goes to edit field 70, the spin's id less one.
  EXPECT_EQ(logic.Find(71)->pos, 60);
  EXPECT_EQ(logic.Find(70)->text, "60");
  logic.OnSpin(71, -100);
  EXPECT_EQ(logic.Find(70)->text, "0");
}

TEST_F(PreferencesTest, ApplyCommitsAndSavesCancelKeepsWhatWasApplied) {
  {
    CPropertiesDialogLogic logic(*m_set, false);
    logic.Open(-1);
    logic.Find(64)->checked = false;
    logic.Find(70)->text = "7";
    logic.Apply();
    EXPECT_FALSE(m_app->GetPrefBool(64));
    EXPECT_EQ(m_app->GetPrefInt(70), 7);
    // The default of -1 tells a stored false, which reads as 0, from an entry that was not
    // written.
    EXPECT_EQ(cant::GetProfileInt("Settings", "40", -1), 0);  // 64 in hexadecimal
    // Changed again, then cancelled: nothing more reaches the values.
    logic.Find(70)->text = "9";
  }
  // Leaving the block destroys the logic without Ok or Apply, which is how a cancel looks here, so
  // the 9 stays in the control.
  EXPECT_EQ(m_app->GetPrefInt(70), 7);
}

TEST_F(PreferencesTest, BadNumberStopsTheExchangeAndKeepsTheDialogOpen) {
  CPropertiesDialogLogic logic(*m_set, false);
  std::vector<int> reported;
  logic.reportInvalid = [&](const std::string&, int id) { reported.push_back(id); };
  logic.Open(-1);
  logic.Find(49)->text = "four";
  logic.Find(48)->selection = 1;   // exchanged before 49 (ids ascend)
  logic.Find(64)->checked = false;  // after it
  // The exchange is not rolled back: 48 already has its new value when 49 fails, 49 keeps 4.3, and
  // 64 is not reached. A second Ok after the correction goes through.
  EXPECT_FALSE(logic.Ok());
  EXPECT_EQ(m_app->GetPrefInt(48), 1);
  EXPECT_TRUE(m_app->GetPrefBool(64));
  EXPECT_DOUBLE_EQ(m_app->GetPrefDouble(49), 4.3);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.front(), 49);
  logic.Find(49)->text = "3.5";
  EXPECT_TRUE(logic.Ok());
  EXPECT_DOUBLE_EQ(m_app->GetPrefDouble(49), 3.5);
}

TEST_F(PreferencesTest, RestoreDefaultTouchesOnlyTheEditCopies) {
  m_app->SetPrefInt(70, 12);
  m_set->ExchangeEditValues(false);
  CPropertiesDialogLogic program(*m_set, false);
  program.Open(-1);
  EXPECT_EQ(program.Find(70)->text, "12");
  program.RestoreDefaults();
  EXPECT_EQ(program.Find(70)->text, "4");
  EXPECT_EQ(m_app->GetPrefInt(70), 12);  // until Apply
  // A document's dialog goes back to the program preferences in the profile.
  CPropertiesDialogLogic document(*m_set, true);
  document.Open(-1);
  document.RestoreDefaults();
  EXPECT_EQ(document.Find(70)->text, "12");
}

TEST_F(PreferencesTest, ColourAndPdfPrinterChoosersAndCommandButtons) {
  CPropertiesDialogLogic logic(*m_set, false);
  // The hooks replace the modal choosers. An optional with a value is a choice; an empty one is a
  // cancel.
  logic.chooseColour = [](COLORREF) { return std::optional<COLORREF>(RGB(1, 2, 3)); };
  logic.choosePdfPrinter = [] { return std::optional<std::string>("Office laser"); };
  std::vector<UINT> sent;
  logic.sendCommand = [&](UINT c) { sent.push_back(c); };
  logic.Open(-1);
  logic.OnClick(1553);
  EXPECT_EQ(logic.Find(1553 + 0x4000)->fill, RGB(1, 2, 3));
  // The click has changed the swatch alone; the preference follows at Apply.
  EXPECT_NE(m_app->GetPrefDword(1553), RGB(1, 2, 3));
  // Choosing a printer also moves the drop-down just before it, 8336, to entry 4, and shows the
  // name in the companion control 8337 + 0x4000.
  logic.OnClick(8337);
  EXPECT_EQ(logic.Find(8336)->selection, 4);
  EXPECT_EQ(logic.Find(8337 + 0x4000)->text, "Office laser");
  logic.OnClick(8340);
  EXPECT_EQ(sent, std::vector<UINT>{33222});
  // A cancelled chooser changes nothing.
  logic.chooseColour = [](COLORREF) { return std::optional<COLORREF>(); };
  logic.OnClick(1552);
  EXPECT_EQ(logic.Find(1552 + 0x4000)->fill, RGB(0, 0, 0));
  // An id that is no item and whose id - 1 is none either.
  logic.OnClick(30001);
  logic.Apply();
  EXPECT_EQ(m_app->GetPrefDword(1553), RGB(1, 2, 3));
  EXPECT_EQ(m_app->GetPrefString(8337), "Office laser");
}

TEST(PreferencesLogic, TextDropDownKeepsItsSelectionWhenNothingMatches) {
  UseFreshProfile();
  IPropertiesOwner owner;
  owner.CreatePreferenceSet(false);
  owner.BeginPage(50002);
  owner.BeginGroup(51003, 0, 0, 300, 100);
  owner.AddString(900, false, "Bb", false);
  owner.AddComboBox({"C", "F", "Bb"}, 0, 0, 100, 100, 1, true);
  owner.AddInt(901, false, 0);
  // The three buttons share integer item 901 and get the ids 901, 902 and 903 for the values 0, 1
  // and 2 given last.
  owner.AddRadioButton(50051, 0, 20, 100, 40, 1, 0);
  owner.AddRadioButton(50052, 0, 40, 100, 60, 1, 1);
  owner.AddRadioButton(50053, 0, 60, 100, 80, 1, 2);
  CPropertySet& set = *owner.GetPreferenceSet();
  set.ExchangeEditValues(false);
  CPropertiesDialogLogic logic(set, false);
  logic.Open(-1);
  // Sorted: Bb, C, F.
  EXPECT_EQ(logic.Find(900)->items, (std::vector<std::string>{"Bb", "C", "F"}));
  EXPECT_EQ(logic.Find(900)->selection, 0);
  // "G" is not in the list. Neither direction may lose it: the selection stays where it was, and a
  // selection of -1 leaves the edit copy as it is.
  static_cast<CPropertyItem_string*>(set.FindItem(900))->SetEdit("G");
  logic.EditToControls();
  EXPECT_EQ(logic.Find(900)->selection, 0);
  logic.Find(900)->selection = -1;
  logic.ControlsToEdit();
  EXPECT_EQ(static_cast<CPropertyItem_string*>(set.FindItem(900))->GetEdit(), "G");
  // Radio buttons: the clicked one alone is selected and its index is the value.
  EXPECT_TRUE(logic.Find(901)->checked);
  // A real radio button is already checked when its click is reported, so the test sets that
  // first; OnClick then has to clear the others.
  logic.Find(903)->checked = true;
  logic.OnClick(903);
  EXPECT_FALSE(logic.Find(901)->checked);
  logic.Apply();
  EXPECT_EQ(owner.GetPrefInt(901), 2);
}

TEST_F(PreferencesTest, QtDialogBindsWidgetsByControlId) {
  CDialogPropertiesManager dlg(*m_set, nullptr, false, -1);
  // Widgets carry their control id as object name, so the page list is found as "2039" and the
  // Apply button as "3".
  auto* pages = dlg.findChild<QListWidget*>("2039");
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->count(), static_cast<int>(m_set->Pages().size()));
  EXPECT_EQ(pages->currentRow(), 0);
  auto* check = qobject_cast<QCheckBox*>(dlg.Control(64));
  ASSERT_NE(check, nullptr);
  EXPECT_TRUE(check->isChecked());
  auto* units = qobject_cast<QComboBox*>(dlg.Control(48));
  auto* measure = qobject_cast<QLineEdit*>(dlg.Control(49));
  ASSERT_TRUE(units && measure);
  measure->setText("1.00");
  // The widget's own change signal runs the conversion here, with no direct call into the logic.
  units->setCurrentIndex(1);
  EXPECT_EQ(measure->text(), "2.54");
  // The spin arrows step the number in the field.
  auto* spin = qobject_cast<QSpinBox*>(dlg.Control(71));
  auto* tabs = qobject_cast<QLineEdit*>(dlg.Control(70));
  ASSERT_TRUE(spin && tabs);
  spin->stepUp();
  EXPECT_EQ(tabs->text(), "5");
  check->click();
  dlg.findChild<QPushButton*>("3")->click();  // Apply
  EXPECT_FALSE(m_app->GetPrefBool(64));
  EXPECT_EQ(m_app->GetPrefInt(70), 5);
  pages->setCurrentRow(2);
  EXPECT_EQ(dlg.Logic().GetCurrentPage(), 2);
}

TEST_F(PreferencesTest, ProgramPreferencesPagesAreLaidOutWhole) {
  CDialogPropertiesManager dlg(*m_set, nullptr, false, -1);
  ExpectPreferencePagesLaidOutWhole(&dlg);
}

TEST_F(PreferencesTest, ProgramPreferencesCommandRunsTheDialogOverThePreferenceSet) {
  bool shown = false;
  // The command runs the dialog modally and does not return until it closes. The timer is
  // therefore set beforehand and fires inside the dialog's event loop, where it finds the dialog
  // among the top-level windows, notes its title and rejects it. Without the reject the test would
  // hang.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<CDialogPropertiesManager*>(w); d && d->isVisible()) {
        shown = d->windowTitle() == "Program Preferences";
        d->reject();
      }
  });
  Frame()->RouteCommand(ID_PROGRAM_PREFERENCES);
  EXPECT_TRUE(shown);
}
