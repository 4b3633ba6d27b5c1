// The small dialogs' windows: Go To, Header, Format Score, Unify Score, the template load and
// save dialogs, the presets hint and the Expression dialog, driven as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "base/FileHelpers.h"
#include "support/TestEnv.h"
#include "ui/newdoc/ExpressionDlg.h"
#include "ui/newdoc/SmallDialogs.h"

namespace {

// Works the dialogs through their real Qt widgets, which are found by control id, since each
// control's object name is its number. Most tests fill a model, build the dialog on it, act on the
// controls and check the model after accept. The template questions block in a modal loop instead,
// so their input is queued on a timer beforehand. The last Go To kind and the expression language
// are static and outlive a dialog, so the tests that change them set them first and put them back
// at the end.
template <typename W>
W* Find(QWidget& dialog, int id) {
  W* w = dialog.findChild<W*>(QString::number(id));
  // ASSERT needs a void function, so a missing control is reported here with its id and null is
  // returned.
  EXPECT_NE(w, nullptr) << id;
  return w;
}

void Type(QWidget* w, const QString& text) {
  for (QChar c : text) {
    // The text travels in the event and the key code stays 0. Sending one key press per character
    // makes a line edit emit textEdited, which setText does not do.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(w, &press);
  }
}

}  // namespace

TEST(SmallDialogWindows, GoToStartsOnTheRequestedKindAndClampsTheNumber) {
  CGotoDlgModel::SetLastKind(CGotoDlgModel::kMeasure);
  // The argument is a kind plus one. It wins over the remembered kind: Measure was set just above,
  // yet the dialog must open on Page.
  CGotoDlgModel model(1 + CGotoDlgModel::kPage);  // asked for by the page pane
  // Each triple is lowest, highest and current value, so {1, 12, 3} shows the range "1 ... 12" and
  // the number 3.
  model.values[CGotoDlgModel::kPart] = {1, 2, 1};
  model.values[CGotoDlgModel::kPage] = {1, 12, 3};
  model.values[CGotoDlgModel::kMeasure] = {1, 80, 17};
  CGotoDlg dialog(model);
  EXPECT_TRUE(Find<QRadioButton>(dialog, 1057)->isChecked());
  EXPECT_EQ(Find<QLabel>(dialog, 1089)->text(), "1 ... 12");
  EXPECT_EQ(Find<QLineEdit>(dialog, 1152)->text(), "3");
  EXPECT_TRUE(Find<QCheckBox>(dialog, 1040)->isEnabled());
  // Another kind shows its own range and value; the page typed so far is kept for it.
  Find<QLineEdit>(dialog, 1152)->setText("5");
  Find<QRadioButton>(dialog, 1058)->setChecked(true);
  EXPECT_EQ(Find<QLabel>(dialog, 1089)->text(), "1 ... 80");
  EXPECT_EQ(Find<QLineEdit>(dialog, 1152)->text(), "17");
  // The switch itself writes the typed 5 to the model, before any accept.
  EXPECT_EQ(model.values[CGotoDlgModel::kPage].current, 5);
  Find<QRadioButton>(dialog, 1057)->setChecked(true);
  // Below the range of 1 to 12, so accept raises it to 1 instead of refusing.
  Find<QLineEdit>(dialog, 1152)->setText("0");
  Find<QCheckBox>(dialog, 1040)->setChecked(false);
  dialog.accept();
  EXPECT_EQ(model.GetKind(), CGotoDlgModel::kPage);
  EXPECT_EQ(model.values[CGotoDlgModel::kPage].current, 1);
  EXPECT_FALSE(model.newView);
  // Accepting also remembers the kind for the next dialog, replacing the Measure set at the start.
  EXPECT_EQ(CGotoDlgModel::LastKind(), CGotoDlgModel::kPage);

  CGotoDlgModel bars(1 + CGotoDlgModel::kMeasure);
  bars.values[CGotoDlgModel::kMeasure] = {1, 80, 1};
  CGotoDlg last(bars);
  Find<QLineEdit>(last, 1152)->setText("9999");
  last.accept();
  EXPECT_EQ(bars.values[CGotoDlgModel::kMeasure].current, 80);
  // The remembered kind is static, so it is put back for the tests that run later.
  CGotoDlgModel::SetLastKind(CGotoDlgModel::kPart);
}

TEST(SmallDialogWindows, HeaderTicksAFieldsBoxAtItsFirstCharacter) {
  CFirstPageDlgModel model;
  model.title = "Sonata";
  model.showTitle = true;
  CFirstPageDlg dialog(model);
  int fontsAsked = 0;
  dialog.titleStyle.colour = 1;
  // Replaces the font chooser. The style comes by reference, so the new colour lands in the
  // dialog's own titleStyle, and true reports that a choice was made.
  dialog.chooseFont = [&](CFirstPageDlg::Style& style) {
    ++fontsAsked;
    style.colour = 0xFF;
    return true;
  };
  EXPECT_EQ(Find<QLineEdit>(dialog, 1152)->text(), "Sonata");
  EXPECT_FALSE(Find<QCheckBox>(dialog, 1041)->isChecked());
  EXPECT_TRUE(Find<QCheckBox>(dialog, 1042)->isHidden());
  Type(Find<QLineEdit>(dialog, 1153), "B");
  EXPECT_TRUE(Find<QCheckBox>(dialog, 1041)->isChecked());
  // A box cleared by hand must stay clear while typing goes on. The field already holds "B", so
  // "ach" adds the second to fourth characters.
  Find<QCheckBox>(dialog, 1041)->setChecked(false);
  Type(Find<QLineEdit>(dialog, 1153), "ach");  // not the first character: the box stays off
  EXPECT_FALSE(Find<QCheckBox>(dialog, 1041)->isChecked());
  Find<QPushButton>(dialog, 2012)->click();
  EXPECT_EQ(fontsAsked, 1);
  EXPECT_EQ(dialog.titleStyle.colour, 0xFFu);
  dialog.accept();
  // Text and box are stored apart: the composer is kept in full although it is not to be shown.
  EXPECT_EQ(model.composer, "Bach");
  EXPECT_FALSE(model.showComposer);
  EXPECT_TRUE(model.showTitle);
}

TEST(SmallDialogWindows, FormatScoreEnablesByItsBoxesAndOpensPageSetup) {
  CFormatScoreDlgModel model;
  model.measures = 4;
  model.optimalPercent = 87;
  model.unit = "cm";
  CFormatScoreDlg dialog(model);
  auto* percent = Find<QSpinBox>(dialog, 1186);
  auto* measures = Find<QSpinBox>(dialog, 1185);
  EXPECT_EQ(percent->minimum(), 10);
  EXPECT_EQ(percent->maximum(), 300);
  EXPECT_EQ(measures->minimum(), 1);
  EXPECT_EQ(measures->maximum(), 10);
  EXPECT_EQ(Find<QLabel>(dialog, 2079)->text(), "cm");
  struct Case {
    int box;
    std::vector<int> fields;
  };
  // Each box governs its own fields, which must be off before the tick and on after it. The boxes
  // stay ticked, so all four flags are true at the accept below.
  for (const Case& c : {Case{2010, {1186, 2012}}, Case{1158, {1185}}, Case{2008, {1162}}, Case{2009, {1163, 1164, 1165}}}) {
    for (int f : c.fields) EXPECT_FALSE(Find<QWidget>(dialog, f)->isEnabled()) << f;
    Find<QCheckBox>(dialog, c.box)->setChecked(true);
    for (int f : c.fields) EXPECT_TRUE(Find<QWidget>(dialog, f)->isEnabled()) << f;
  }
  // This button is one of the fields of box 2010, so the click works only after the loop has
  // ticked it. It copies the optimal 87 into the percent field.
  Find<QPushButton>(dialog, 2012)->click();
  EXPECT_EQ(percent->value(), 87);
  measures->setValue(6);
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(model.scale && model.setMeasures && model.setIndent && model.setSpacing);
  EXPECT_EQ(model.measures, 6);

  std::vector<uint32_t> posted;
  CFormatScoreDlg again(model);
  again.postCommand = [&](uint32_t id) { posted.push_back(id); };
  // Unlike exec, open returns at once, so the click can follow in plain order.
  again.open();
  Find<QPushButton>(again, 2191)->click();
  // The number equals CFormatScoreDlgModel::kCommandPageSetup. Page setup is asked for by a posted
  // command, and this dialog closes as rejected.
  EXPECT_EQ(posted, std::vector<uint32_t>{32818});
  EXPECT_EQ(again.result(), QDialog::Rejected);
}

TEST(SmallDialogWindows, UnifyScoreEnablesTheBasesOfItsBoxes) {
  CUnifyScoreDlgModel model;
  model.Preset(6, true);  // a part of six staves: the first measure's key signature
  CUnifyScoreDlg dialog(model);
  EXPECT_TRUE(Find<QCheckBox>(dialog, 1040)->isChecked());
  EXPECT_TRUE(Find<QRadioButton>(dialog, 1057)->isChecked());
  EXPECT_FALSE(Find<QCheckBox>(dialog, 1182)->isChecked());
  EXPECT_FALSE(Find<QCheckBox>(dialog, 1158)->isEnabled());
  // The spacing bases wait for the spacing box, 1043, just as 1158 waits for the clef box, 1042.
  EXPECT_FALSE(Find<QRadioButton>(dialog, 1058)->isEnabled());
  Find<QCheckBox>(dialog, 1042)->setChecked(true);
  EXPECT_TRUE(Find<QCheckBox>(dialog, 1158)->isEnabled());
  Find<QCheckBox>(dialog, 1043)->setChecked(true);
  EXPECT_TRUE(Find<QRadioButton>(dialog, 1059)->isEnabled());
  Find<QRadioButton>(dialog, 1059)->setChecked(true);
  // Clearing the key box turns its bases off again, so the link works in both directions.
  Find<QCheckBox>(dialog, 1040)->setChecked(false);
  EXPECT_FALSE(Find<QRadioButton>(dialog, 1056)->isEnabled());
  Find<QCheckBox>(dialog, 1182)->setChecked(true);
  dialog.accept();
  EXPECT_FALSE(model.keys);
  EXPECT_TRUE(model.clefs);
  EXPECT_TRUE(model.spacing);
  EXPECT_EQ(model.spacingBasis, 1);
  EXPECT_TRUE(model.doNotLaunch);
}

TEST(SmallDialogWindows, TemplateDialogsListNamesSortedAndTrimTheSavedName) {
  // The save dialog stays open on blanks and hands over the name without them.
  for (const auto& [typed, accepted, name] :
       {std::tuple{"  Drums A  ", true, "Drums A"}, std::tuple{"   ", false, ""}, std::tuple{"", false, ""}}) {
    // Empty means cancelled, which differs from a name that happens to be empty.
    std::optional<std::string> got;
    bool stayedOpen = false;
    // The call below blocks until its dialog closes, so the input is queued first and runs inside
    // the modal loop. The explicit copy of typed is needed because lambdas cannot capture
    // structured bindings before C++20.
    QTimer::singleShot(0, [&, typed = typed] {
      auto* d = qobject_cast<CSaveTemplateDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      auto* names = d->findChild<QComboBox*>("2176");
      EXPECT_EQ(names->count(), 2);
      // The names are passed as Zulu, Alpha, so Alpha in first place shows the sorting.
      EXPECT_EQ(names->itemText(0), "Alpha");
      names->setEditText(typed);
      d->findChild<QPushButton*>("1")->click();
      stayedOpen = d->isVisible();
      // A refused name leaves the modal loop running. Without this reject the call would not
      // return.
      if (stayedOpen) d->reject();
    });
    got = AskTemplateNameToSave({"Zulu", "Alpha"}, nullptr);
    EXPECT_EQ(got.has_value(), accepted) << typed;
    EXPECT_EQ(stayedOpen, !accepted) << typed;
    if (got) EXPECT_EQ(*got, name);
  }
  QTimer::singleShot(0, [] {
    auto* d = qobject_cast<CLoadTemplateDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Select template to load");
    auto* names = d->findChild<QComboBox*>("2177");
    EXPECT_FALSE(names->isEditable());
    names->setCurrentIndex(names->findText("Zulu"));
    d->findChild<QPushButton*>("1")->click();
  });
  EXPECT_EQ(AskTemplateToLoad({"Zulu", "Alpha"}, nullptr), std::optional<std::string>("Zulu"));
  // An empty list loads an empty name.
  QTimer::singleShot(0, [] {
    // Accepted with nothing to pick, the call must return an empty string, not the empty optional
    // of a cancel.
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->accept();
  });
  EXPECT_EQ(AskTemplateToLoad({}, nullptr), std::optional<std::string>(""));
}

TEST(SmallDialogWindows, PresetsHintKeepsItsBox) {
  CSelectPresetsDlg dialog;
  EXPECT_FALSE(dialog.DontShowAgain());
  bool important = false;
  for (QLabel* l : dialog.findChildren<QLabel*>())
    important |= l->text().startsWith("IMPORTANT: The sample player will sound only those instrument/channels");
  EXPECT_TRUE(important);
  Find<QCheckBox>(dialog, 1182)->click();
  EXPECT_TRUE(dialog.DontShowAgain());
}

TEST(SmallDialogWindows, ExpressionShowsDefinitionsAndKeepsItsLanguage) {
  cant::test::UseFreshProfile();
  // The language is static, so a known one is set before the first dialog reads it.
  CExpressionDlgModel::SetCurrentLanguage(CExpressionDlgModel::kItalian);
  {
    CExpressionDlg dialog("");
    auto* combo = Find<QComboBox>(dialog, 2036);
    EXPECT_TRUE(combo->isEditable());
    EXPECT_TRUE(combo->font().italic());
    EXPECT_TRUE(Find<QRadioButton>(dialog, 1179)->isChecked());
    ASSERT_GT(combo->count(), 10);
    EXPECT_GE(combo->findText("dolce"), 0);
    combo->setEditText("DOLCE");  // case is ignored
    EXPECT_FALSE(Find<QLabel>(dialog, 2092)->text().isEmpty());
    // An unknown text is allowed but has no meaning to show, so the label from "DOLCE" must be
    // cleared.
    combo->setEditText("not an expression at all");
    EXPECT_TRUE(Find<QLabel>(dialog, 2092)->text().isEmpty());
    Find<QRadioButton>(dialog, 1180)->setChecked(true);  // German
    // Changing the language refills the list, which must not overwrite what was typed.
    EXPECT_EQ(combo->currentText(), "not an expression at all");
    const int german = combo->count();
    EXPECT_GT(german, 3);
    // Picking an entry copies it into the field and shows its meaning.
    combo->setCurrentIndex(0);
    // Qt emits activated for a user's choice but not for setCurrentIndex, so the signal is sent by
    // hand.
    Q_EMIT combo->activated(0);
    EXPECT_EQ(combo->currentText(), combo->itemText(0));
    EXPECT_FALSE(Find<QLabel>(dialog, 2092)->text().isEmpty());
    dialog.accept();
    EXPECT_EQ(dialog.GetExpression(), combo->itemText(0).toStdString());
  }
  // The language stays for the next use.
  {
    CExpressionDlg next("");
    EXPECT_TRUE(Find<QRadioButton>(next, 1180)->isChecked());
  }
  // A preset expression of the Italian list switches back to Italian.
  {
    // German is still the current language here, so the Italian button can be on only because the
    // word was looked up.
    CExpressionDlg change("dolce");
    EXPECT_TRUE(Find<QRadioButton>(change, 1179)->isChecked());
    EXPECT_EQ(Find<QComboBox>(change, 2036)->currentText(), "dolce");
    EXPECT_FALSE(Find<QLabel>(change, 2092)->text().isEmpty());
  }
  CExpressionDlgModel::SetCurrentLanguage(CExpressionDlgModel::kItalian);
}
