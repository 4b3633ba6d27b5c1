/*
 * Builds the Qt windows of the property dialogs around logic objects that hold the values. Each
 * builder fills its controls from the logic object, connects them, and copies them back when OK is
 * pressed; the Run functions show the window modally and tell whether it was accepted. The
 * handlers keep a reference to the logic object, so it must outlive the window. Some controls
 * change it while the window is open, so after Cancel it may differ from what was passed in, and
 * the caller should apply it only on acceptance.
 */
#include "tools/properties/ObjectPropertyWindows.h"

#include "tools/properties/DialogControls.h"

#include "app/GuiHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

using namespace properties;

using properties::ui::Named;
using properties::ui::OkCancel;
using properties::ui::Q;

// Entries are added in list order, so the box's current index can be exchanged directly with the
// index in the logic object.
QComboBox* Combo(QWidget* parent, int32_t id, const std::vector<std::string>& entries, bool editable = false) {
  auto* combo = Named(new QComboBox(parent), id);
  for (const std::string& e : entries) combo->addItem(Q(e));
  combo->setEditable(editable);
  return combo;
}

// A dialog with a grid and OK / Cancel; `ok` reads the controls before it closes.
struct Frame {
  // Plain pointers without ownership: the grid and the buttons belong to the dialog through its
  // layout, so deleting the dialog frees them too.
  QDialog* dialog;
  QGridLayout* grid;
  QDialogButtonBox* buttons;
};
// Connects Cancel only. OK gets its connection from OnOk, once the builder has made the controls
// that have to be read.
Frame MakeFrame(QWidget* parent, const char* title) {
  auto* dialog = new QDialog(parent);
  dialog->setWindowTitle(title);
  auto* grid = new QGridLayout;
  auto* buttons = OkCancel(dialog);
  auto* outer = new QVBoxLayout(dialog);
  outer->addLayout(grid);
  outer->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return {dialog, grid, buttons};
}

void OnOk(const Frame& f, std::function<void()> read) {
  // The controls are read before accept ends the modal loop, so the logic object is complete when
  // Run returns. Cancel bypasses this reading. The function is copied into the connection, so the
  // caller's temporary may go.
  QObject::connect(f.buttons, &QDialogButtonBox::accepted, f.dialog, [dialog = f.dialog, read] {
    read();
    dialog->accept();
  });
}

// Takes ownership of the dialog and deletes it on return, so neither it nor its controls may be
// used afterwards.
bool Run(QDialog* dialog) {
  std::unique_ptr<QDialog> owned(dialog);
  return owned->exec() == QDialog::Accepted;
}

}  // namespace

bool RunArpeggioDialog(CArpeggioPropDlg& logic, QWidget* parent) {
  Frame f = MakeFrame(parent, "Arpeggio properties");
  auto* slider = Named(new QSlider(Qt::Horizontal, f.dialog), kSlider);
  // The five positions are the play indices 0 to 4 that stand for 0, 32, 64, 96 and 128.
  slider->setRange(0, 4);
  slider->setValue(logic.playIndex);
  f.grid->addWidget(slider, 0, 0, 1, 3);
  f.grid->addWidget(new QLabel("Don't play arpeggio", f.dialog), 1, 0);
  f.grid->addWidget(new QLabel("Half duration arpeggio", f.dialog), 1, 1, Qt::AlignCenter);
  f.grid->addWidget(new QLabel("Full duration arpeggio", f.dialog), 1, 2, Qt::AlignRight);
  auto* all = Named(new QCheckBox("Apply these settings to all arpeggios", f.dialog), kCheck1158);
  auto* future = Named(new QCheckBox("Apply these settings in for all future files?", f.dialog), kFutureDefault);
  f.grid->addWidget(all, 2, 0, 1, 3);
  f.grid->addWidget(future, 3, 0, 1, 3);
  auto* back = Named(new QPushButton("Back to default", f.dialog), kBackToDefault);
  auto* reset = Named(new QPushButton("Reset Defaults", f.dialog), kResetDefaults);
  f.buttons->addButton(back, QDialogButtonBox::ResetRole);
  f.buttons->addButton(reset, QDialogButtonBox::ResetRole);
  // The index in the logic object changes at once and the slider is then moved to match. OK reads
  // the slider, so without that move the old position would overwrite the default.
  QObject::connect(back, &QPushButton::clicked, f.dialog, [&logic, slider] {
    logic.BackToDefault();
    slider->setValue(logic.playIndex);
  });
  // Writes the factory value to the settings immediately. The slider stays where it is, and Cancel
  // does not take the write back.
  QObject::connect(reset, &QPushButton::clicked, f.dialog, [&logic] { logic.ResetDefaults(); });
  // The two check boxes are only recorded here; ApplyArpeggioDialog acts on them.
  OnOk(f, [&logic, slider, all, future] {
    logic.playIndex = slider->value();
    logic.applyToAll = all->isChecked();
    logic.futureDefault = future->isChecked();
  });
  return Run(f.dialog);
}

bool RunBarlineDialog(CBarlinePropertiesDlg& logic, QWidget* parent) {
  Frame f = MakeFrame(parent, "Barline Properties");
  // The label carries an id of its own and is greyed together with its combo box below.
  auto* playbackLabel = Named(new QLabel("Playback:\n(number of beats in measure)", f.dialog), 2092);
  auto* playback = Combo(f.dialog, kCombo2036, CBarlinePropertiesDlg::PlaybackEntries());
  auto* layout = Combo(f.dialog, kCombo2037, CBarlinePropertiesDlg::LayoutEntries());
  auto* invisible = Named(new QCheckBox("Make invisible", f.dialog), kCheck1158);
  auto* repeatLabel = Named(new QLabel("Repeat Section:", f.dialog), 2091);
  auto* repeat = Combo(f.dialog, kCombo2047, CBarlinePropertiesDlg::RepeatEntries());
  auto* actions = new QGroupBox("Actions:", f.dialog);
  auto* split = Named(new QCheckBox("Split Systems", actions), kCheck1182);
  (new QVBoxLayout(actions))->addWidget(split);
  f.grid->addWidget(playbackLabel, 0, 0);
  f.grid->addWidget(playback, 0, 1);
  f.grid->addWidget(new QLabel("Page layout:", f.dialog), 1, 0);
  f.grid->addWidget(layout, 1, 1);
  f.grid->addWidget(invisible, 2, 0, 1, 2);
  f.grid->addWidget(repeatLabel, 3, 0);
  f.grid->addWidget(repeat, 3, 1);
  f.grid->addWidget(actions, 4, 0, 1, 2);
  playback->setCurrentIndex(logic.playback);
  layout->setCurrentIndex(logic.pageLayout);
  invisible->setChecked(logic.invisible);
  repeat->setCurrentIndex(logic.repeatIndex);
  split->setChecked(logic.splitSystems);
  // One answer serves both the box and its label, because IsEnabled treats their ids alike.
  for (QWidget* w : {static_cast<QWidget*>(playback), static_cast<QWidget*>(playbackLabel)})
    w->setEnabled(logic.IsEnabled(kCombo2036));
  for (QWidget* w : {static_cast<QWidget*>(repeat), static_cast<QWidget*>(repeatLabel)})
    w->setEnabled(logic.IsEnabled(kCombo2047));
  split->setEnabled(logic.IsEnabled(kCheck1182));
  // Disabled controls are read as well and return the values they were filled with.
  // ApplyBarlineDialog checks again whether playback and splitting were enabled before it acts on
  // them.
  OnOk(f, [&logic, playback, layout, invisible, repeat, split] {
    logic.playback = playback->currentIndex();
    logic.pageLayout = layout->currentIndex();
    logic.invisible = invisible->isChecked();
    logic.repeatIndex = repeat->currentIndex();
    logic.splitSystems = split->isChecked();
  });
  return Run(f.dialog);
}

// Returns the window without showing it. The caller has to run or delete it, and must keep the
// logic object alive until then, because the OK handler writes to it.
QDialog* MakeKeySignatureDialog(CKeySignaturePropertiesDlg& logic, QWidget* parent) {
  Frame f = MakeFrame(parent, "Key Signature properties");
  auto* type = Combo(f.dialog, kCombo2036, CKeySignaturePropertiesDlg::Entries());
  auto* hide = Named(new QCheckBox("Don't show key change at the end of staff.", f.dialog), kCheck1158);
  f.grid->addWidget(new QLabel("Signature type:", f.dialog), 0, 0);
  f.grid->addWidget(type, 0, 1);
  f.grid->addWidget(hide, 1, 0, 1, 2);
  type->setCurrentIndex(logic.index);
  hide->setChecked(logic.hideChangeAtEnd);
  // Both fields are read on OK only, so a cancelled window leaves the logic object untouched.
  OnOk(f, [&logic, type, hide] {
    logic.index = type->currentIndex();
    logic.hideChangeAtEnd = hide->isChecked();
  });
  return f.dialog;
}

bool RunKeySignatureDialog(CKeySignaturePropertiesDlg& logic, QWidget* parent) {
  return Run(MakeKeySignatureDialog(logic, parent));
}

bool RunTimeSignatureDialog(CTimeSignaturePropertiesDlg& logic, QWidget* parent) {
  Frame f = MakeFrame(parent, "Time Signature properties");
  // Builds the text anew from the pair, so text left in the logic object by an earlier use is
  // replaced.
  logic.Open();
  // Editable, because the list holds only common signatures and others, such as 5/4, must be
  // typed.
  auto* type = Combo(f.dialog, kCombo2036, CTimeSignaturePropertiesDlg::Entries(), true);
  auto* hide = Named(new QCheckBox("Don't show signature change at the end of system.", f.dialog), kCheck1158);
  f.grid->addWidget(new QLabel("Signature type:", f.dialog), 0, 0);
  f.grid->addWidget(type, 0, 1);
  f.grid->addWidget(hide, 1, 0, 1, 2);
  // The text is set directly and not by index, since the current signature need not be among the
  // entries.
  type->setEditText(Q(logic.text));
  hide->setChecked(logic.hideChangeAtEnd);
  // The text has to be stored before Ok, which parses it. A refused text does not keep the window
  // open: it closes as accepted with the previous pair.
  OnOk(f, [&logic, type, hide] {
    logic.text = type->currentText().toStdString();
    logic.hideChangeAtEnd = hide->isChecked();
    logic.Ok();
  });
  return Run(f.dialog);
}

QDialog* MakeTrillDialog(CTrillPropDlg& logic, QWidget* parent) {
  Frame f = MakeFrame(parent, "Trill Properties");
  auto* legend = new QLabel("4th   8th   16th   32nd   64th   128th", f.dialog);
  auto* slider = Named(new QSlider(Qt::Horizontal, f.dialog), kSlider);
  // The same limits that Slide enforces, so each slider position is a valid level.
  slider->setRange(1, 32);
  auto* shown = Named(new QLineEdit(f.dialog), kEdit1185);
  MakeReadOut(shown);
  f.grid->addWidget(legend, 0, 0, 1, 2);
  f.grid->addWidget(slider, 1, 0);
  f.grid->addWidget(new QLabel("Permutation Level", f.dialog), 2, 0);
  f.grid->addWidget(shown, 2, 1);
  auto* examples = new QGroupBox("Examples:", f.dialog);
  auto* exampleGrid = new QGridLayout(examples);
  const char* rows[5] = {"Whole note", "Half note", "Quarter note", "Eighth note", "16th"};
  QLabel* counts[5] = {};
  for (int i = 0; i < 5; ++i) {
    exampleGrid->addWidget(new QLabel(QString(rows[i]) + " will create", examples), i, 0);
    // The ids run from 2101 to 2105 in the order of the logic object's examples: whole, half,
    // quarter, eighth, sixteenth.
    counts[i] = Named(new QLabel(examples), 2101 + i);
    exampleGrid->addWidget(counts[i], i, 1);
    exampleGrid->addWidget(new QLabel("subnotes.", examples), i, 2);
  }
  f.grid->addWidget(examples, 3, 0, 1, 2);
  auto* future = Named(new QCheckBox("Apply these settings in for all future files?", f.dialog), kFutureDefault);
  auto* all = Named(new QCheckBox("Apply this settings to all trills", f.dialog), kCheck1182);
  f.grid->addWidget(future, 4, 0, 1, 2);
  f.grid->addWidget(all, 5, 0, 1, 2);
  auto* back = Named(new QPushButton("Back to default", f.dialog), kBackToDefault);
  auto* reset = Named(new QPushButton("Reset Defaults", f.dialog), kResetDefaults);
  f.buttons->addButton(back, QDialogButtonBox::ResetRole);
  f.buttons->addButton(reset, QDialogButtonBox::ResetRole);
  // The one place that copies the logic object into the controls, used for the first display and
  // after each change. It captures the widget pointers by value, so the handlers can keep copies
  // after this function has returned.
  const auto show = [&logic, slider, shown, counts] {
    // Setting the slider would otherwise emit valueChanged, whose handler calls Slide and then
    // this function again.
    const QSignalBlocker block(slider);
    slider->setValue(logic.level);
    shown->setText(QString::number(logic.shownLevel));
    for (int i = 0; i < 5; ++i) counts[i]->setText(QString::number(logic.examples[size_t(i)]));
  };
  show();
  // The level follows the slider at once so that the examples can be shown while it is dragged. OK
  // therefore has no need to read the slider.
  QObject::connect(slider, &QSlider::valueChanged, f.dialog, [&logic, show](int v) {
    logic.Slide(v);
    show();
  });
  QObject::connect(back, &QPushButton::clicked, f.dialog, [&logic, show] {
    logic.BackToDefault();
    show();
  });
  // Changes the stored default only; the level on display stays, and pressing Cancel later does
  // not restore the old setting.
  QObject::connect(reset, &QPushButton::clicked, f.dialog, [&logic] { logic.ResetDefaults(); });
  // Both flags are read before Ok, which consults the future-files flag to decide whether to store
  // the level.
  OnOk(f, [&logic, future, all] {
    logic.futureDefault = future->isChecked();
    logic.applyToAll = all->isChecked();
    logic.Ok();
  });
  return f.dialog;
}

bool RunTrillDialog(CTrillPropDlg& logic, QWidget* parent) { return Run(MakeTrillDialog(logic, parent)); }

bool RunTupletDialog(CTupletPropertiesDlg& logic, QWidget* parent) {
  Frame f = MakeFrame(parent, "Tuplet Properties:");
  // The ids are shared among the dialogs and mean different things in each: 1185 is the division
  // here but the level read-out in the trill dialog, and 1182 is the symbol box here but the split
  // box for barlines.
  auto* division = Named(new QSpinBox(f.dialog), kEdit1185);
  auto* value = Named(new QSpinBox(f.dialog), kEdit1162);
  // Zero can be entered; CTupletPropertiesDlg::Normalise raises it to 1 when the dialog is
  // applied. Numbers above 100 are cut to 100 as soon as the box is filled.
  for (QSpinBox* box : {division, value}) box->setRange(0, 100);
  division->setValue(logic.division);
  value->setValue(logic.value);
  f.grid->addWidget(new QLabel("Division", f.dialog), 0, 0);
  f.grid->addWidget(new QLabel("Value", f.dialog), 0, 2);
  f.grid->addWidget(division, 1, 0);
  f.grid->addWidget(new QLabel(":", f.dialog), 1, 1);
  f.grid->addWidget(value, 1, 2);
  auto* hide = new QGroupBox("Hide", f.dialog);
  auto* hideGrid = new QGridLayout(hide);
  auto* number = Named(new QCheckBox("Value Number", hide), kCheck1158);
  auto* numberScope = Combo(hide, kCombo2036, CTupletPropertiesDlg::ValueScopeEntries());
  auto* symbol = Named(new QCheckBox("Symbol", hide), kCheck1182);
  auto* symbolScope = Combo(hide, kCombo2037, CTupletPropertiesDlg::SymbolScopeEntries());
  hideGrid->addWidget(number, 0, 0);
  hideGrid->addWidget(new QLabel("Apply to:", hide), 0, 1);
  hideGrid->addWidget(numberScope, 0, 2);
  hideGrid->addWidget(symbol, 1, 0);
  hideGrid->addWidget(new QLabel("Apply to:", hide), 1, 1);
  hideGrid->addWidget(symbolScope, 1, 2);
  f.grid->addWidget(hide, 2, 0, 1, 3);
  number->setChecked(logic.hideValueNumber);
  numberScope->setCurrentIndex(logic.valueScope);
  symbol->setChecked(logic.hideSymbol);
  symbolScope->setCurrentIndex(logic.symbolScope);
  // The numbers are copied as entered. Raising them and composing the text is left to
  // ApplyTupletDialog.
  OnOk(f, [&logic, division, value, number, numberScope, symbol, symbolScope] {
    logic.division = division->value();
    logic.value = value->value();
    logic.hideValueNumber = number->isChecked();
    logic.valueScope = numberScope->currentIndex();
    logic.hideSymbol = symbol->isChecked();
    logic.symbolScope = symbolScope->currentIndex();
  });
  return Run(f.dialog);
}

// Fills one window from two kinds of state. The note fields at the top are loaded once and read
// back on OK, while the articulation controls below are shared by all tabs and write to the
// current tab as they change. The window is returned unshown, and the logic object must outlive
// it.
QDialog* MakeStemDialog(CStemPropDlg& logic, QWidget* parent) {
  using D = CStemPropDlg;
  Frame f = MakeFrame(parent, "Properties");
  auto* duration = Combo(f.dialog, D::kDuration, D::DurationEntries());
  auto* dots = Combo(f.dialog, D::kDots, D::DotEntries());
  auto* headLabel = Named(new QLabel("Note head type:", f.dialog), D::kNoteHeadLabel);
  auto* head = Combo(f.dialog, D::kNoteHead, D::NoteHeadEntries());
  auto* similar = Named(new QCheckBox("Apply to all similar note values", f.dialog), D::kApplyToSimilar);
  auto* selected = Named(new QCheckBox("Apply to selected notes", f.dialog), D::kApplyToSelected);
  auto* beamLabel = Named(new QLabel("Default half-beam direction:", f.dialog), D::kHalfBeamLabel);
  auto* beam = Combo(f.dialog, D::kHalfBeam, D::HalfBeamEntries());
  // The caption is asked for once, while the window is built, so the logic object must be filled
  // beforehand.
  auto* ornament = Named(new QGroupBox(Q(logic.OrnamentCaption()), f.dialog), D::kOrnamentGroup);
  auto* ornamentGrid = new QGridLayout(ornament);
  auto* upLabel = Named(new QLabel("Up:", ornament), D::kAccidentalUpLabel);
  auto* up = Combo(ornament, D::kAccidentalUp, D::AccidentalEntries());
  auto* downLabel = Named(new QLabel("Down:", ornament), D::kAccidentalDownLabel);
  auto* down = Combo(ornament, D::kAccidentalDown, D::AccidentalEntries());
  ornamentGrid->addWidget(upLabel, 0, 0);
  ornamentGrid->addWidget(up, 0, 1);
  ornamentGrid->addWidget(downLabel, 1, 0);
  ornamentGrid->addWidget(down, 1, 1);
  f.grid->addWidget(new QLabel("Duration:", f.dialog), 0, 0);
  f.grid->addWidget(duration, 0, 1);
  f.grid->addWidget(new QLabel("Dots:", f.dialog), 1, 0);
  f.grid->addWidget(dots, 1, 1);
  f.grid->addWidget(headLabel, 2, 0);
  f.grid->addWidget(head, 2, 1);
  f.grid->addWidget(similar, 3, 0, 1, 2);
  f.grid->addWidget(selected, 4, 0, 1, 2);
  f.grid->addWidget(beamLabel, 5, 0);
  f.grid->addWidget(beam, 5, 1);
  f.grid->addWidget(ornament, 6, 0, 1, 2);
  // The articulation tabs.
  auto* tabs = Named(new QTabBar(f.dialog), D::kTabs);
  // The tabs are added before currentChanged is connected, because adding the first one selects it
  // and would otherwise call ShowTab.
  for (const D::Tab& tab : logic.GetTabs()) tabs->addTab(Q(D::TabCaption(tab.kind)));
  auto* description = Named(new QLabel(f.dialog), D::kDescription);
  auto* slider = Named(new QSlider(Qt::Horizontal, f.dialog), D::kSlider);
  // The amount is typed or set with the slider; a number outside the tab's range goes to its
  // nearer end when the field is left.
  auto* edit = Named(new QLineEdit(f.dialog), D::kEdit);
  // The validator gives only a coarse limit on what can be typed. The range of the current tab
  // differs from tab to tab and is checked in the handlers below.
  edit->setValidator(new QIntValidator(0, 999, edit));
  auto* percent = Named(new QLabel("%", f.dialog), D::kPercent);
  auto* dontUse = Named(new QCheckBox(f.dialog), D::kDontUse);
  auto* all = Named(new QCheckBox(f.dialog), D::kApplyToAll);
  auto* future = Named(new QCheckBox("Apply these settings for all future files.", f.dialog), D::kFutureDefault);
  auto* back = Named(new QPushButton("Back to default", f.dialog), D::kBackToDefault);
  auto* reset = Named(new QPushButton("Reset defaults", f.dialog), D::kResetDefaults);
  f.grid->addWidget(tabs, 7, 0, 1, 3);
  f.grid->addWidget(description, 8, 0, 1, 3);
  f.grid->addWidget(slider, 9, 0);
  f.grid->addWidget(edit, 9, 1);
  f.grid->addWidget(percent, 9, 2);
  f.grid->addWidget(dontUse, 10, 0, 1, 3);
  f.grid->addWidget(all, 11, 0, 1, 3);
  f.grid->addWidget(future, 12, 0, 1, 3);
  f.grid->addWidget(back, 13, 0);
  f.grid->addWidget(reset, 13, 1);

  duration->setCurrentIndex(logic.durationIndex);
  dots->setCurrentIndex(logic.dots);
  head->setCurrentIndex(logic.noteHead);
  beam->setCurrentIndex(logic.halfBeam);
  up->setCurrentIndex(logic.accidentalUp);
  down->setCurrentIndex(logic.accidentalDown);
  selected->setChecked(logic.applyToSelected);
  similar->setChecked(logic.applyToSimilar);
  // Pairs each control with its id so that the logic object decides about visibility and use. This
  // is done once, before the window is shown; the controls that depend on the tab are updated
  // again in showTab.
  const std::pair<QWidget*, int32_t> fixed[] = {{headLabel, D::kNoteHeadLabel}, {head, D::kNoteHead},
                                                {similar, D::kApplyToSimilar}, {selected, D::kApplyToSelected},
                                                {beamLabel, D::kHalfBeamLabel}, {beam, D::kHalfBeam},
                                                {ornament, D::kOrnamentGroup}, {upLabel, D::kAccidentalUpLabel},
                                                {up, D::kAccidentalUp}, {downLabel, D::kAccidentalDownLabel},
                                                {down, D::kAccidentalDown}};
  for (const auto& [widget, id] : fixed) {
    widget->setVisible(logic.IsShown(id));
    widget->setEnabled(logic.IsEnabled(id));
  }
  // Held by a shared pointer because the handlers need the function after this one has returned.
  // The function does not capture the pointer itself, which would form a cycle and keep it from
  // being freed.
  auto showTab = std::make_shared<std::function<void()>>();
  *showTab = [&logic, tabs, description, slider, edit, percent, dontUse, all, future, back, reset] {
    const D::Tab* tab = logic.CurrentTab();
    // Visibility and use are asked for again on each refresh, since the answers can change with
    // the tab and its settings.
    const std::pair<QWidget*, int32_t> parts[] = {{description, D::kDescription}, {slider, D::kSlider},
                                                  {edit, D::kEdit},               {percent, D::kPercent},
                                                  {dontUse, D::kDontUse},         {all, D::kApplyToAll},
                                                  {future, D::kFutureDefault},    {back, D::kBackToDefault},
                                                  {reset, D::kResetDefaults}};
    for (const auto& [widget, id] : parts) {
      widget->setVisible(logic.IsShown(id));
      widget->setEnabled(logic.IsEnabled(id));
    }
    tabs->setVisible(!logic.GetTabs().empty());
    // Without a current tab there are no texts or values to show; visibility has already been
    // settled above.
    if (!tab) return;
    // Without these blocks, setting the controls would run their handlers, which change the logic
    // object and call this function again. The other two check boxes need none: their handlers
    // merely write back the flag just read from the same tab. The edit field needs none either,
    // since setText does not emit textEdited.
    const QSignalBlocker blockTabs(tabs), blockSlider(slider), blockDontUse(dontUse);
    tabs->setCurrentIndex(logic.GetCurrentTab());
    description->setText(Q(D::Description(tab->kind)));
    dontUse->setText(Q(D::DontUseText(tab->kind)));
    all->setText(Q(D::ApplyToAllText(tab->kind)));
    // The range comes before the value, because the slider would cut the new tab's position to the
    // limits of the previous tab.
    slider->setRange(tab->minimum, tab->maximum);
    slider->setValue(logic.SliderPosition());
    edit->setText(QString::number(tab->value));
    dontUse->setChecked(tab->dontUse);
    all->setChecked(tab->applyToAll);
    future->setChecked(tab->futureDefault);
  };
  (*showTab)();
  // The logic object switches first, as the refresh reads its current tab.
  QObject::connect(tabs, &QTabBar::currentChanged, f.dialog, [&logic, showTab](int index) {
    logic.ShowTab(index);
    (*showTab)();
  });
  // The position goes through the logic object, and the refresh then shows the resulting value in
  // the edit field.
  QObject::connect(slider, &QSlider::valueChanged, f.dialog, [&logic, showTab](int v) {
    logic.MoveSlider(v);
    (*showTab)();
  });
  QObject::connect(edit, &QLineEdit::textEdited, f.dialog, [&logic, slider](const QString& text) {
    bool number = false;
    const int typed = text.toInt(&number);
    const D::Tab* tab = logic.CurrentTab();
    // While a number is being typed the slider follows it once it is in range.
    if (!number || !tab || typed < tab->minimum || typed > tab->maximum) return;
    // Only the slider is updated here, not the whole window, because a full refresh would rewrite
    // the text under the user's cursor. If a tab ran from 50 to 100, typing "100" would be ignored
    // at "1" and "10" and taken at the third digit.
    logic.TypeValue(typed);
    const QSignalBlocker block(slider);
    slider->setValue(logic.SliderPosition());
  });
  // Leaving the field hands over a number that was out of range while it was typed. The refresh
  // then shows the value the tab holds, which also replaces text that is no number.
  QObject::connect(edit, &QLineEdit::editingFinished, f.dialog, [&logic, edit, showTab] {
    bool number = false;
    const int typed = edit->text().toInt(&number);
    if (number) logic.TypeValue(typed);
    (*showTab)();
  });
  // A full refresh follows because the switch can change which of the other controls are enabled.
  QObject::connect(dontUse, &QCheckBox::toggled, f.dialog, [&logic, showTab](bool on) {
    logic.SetDontUse(on);
    (*showTab)();
  });
  // Stored in the tab at once: the box is shared, and waiting for OK would keep only the state of
  // the tab shown last. The future-files box works the same way.
  QObject::connect(all, &QCheckBox::toggled, f.dialog, [&logic](bool on) {
    if (D::Tab* tab = logic.CurrentTab()) tab->applyToAll = on;
  });
  QObject::connect(future, &QCheckBox::toggled, f.dialog, [&logic](bool on) {
    if (D::Tab* tab = logic.CurrentTab()) tab->futureDefault = on;
  });
  // The logic object changes its current values first; the refresh then carries them to the
  // slider, the field and the boxes.
  QObject::connect(back, &QPushButton::clicked, f.dialog, [&logic, showTab] {
    logic.BackToDefault();
    (*showTab)();
  });
  QObject::connect(reset, &QPushButton::clicked, f.dialog, [&logic] { logic.ResetDefaults(); });
  OnOk(f, [&logic, duration, dots, head, beam, up, down, similar, selected, edit] {
    // The field is read once more, so that a number still being typed, perhaps outside the range
    // and so far ignored, is not lost. A disabled field is left out.
    bool number = false;
    const int typed = edit->text().toInt(&number);
    if (number && edit->isEnabled()) logic.TypeValue(typed);
    // These fields have no handlers of their own, so this is where the user's choices reach the
    // logic object. Ok has to come last, after all of them are in place.
    logic.durationIndex = duration->currentIndex();
    logic.dots = dots->currentIndex();
    logic.noteHead = head->currentIndex();
    logic.halfBeam = beam->currentIndex();
    logic.accidentalUp = up->currentIndex();
    logic.accidentalDown = down->currentIndex();
    logic.applyToSimilar = similar->isChecked();
    logic.applyToSelected = selected->isChecked();
    logic.Ok();
  });
  return f.dialog;
}

// The window is deleted when Run returns; the results remain in the logic object.
bool RunStemDialog(CStemPropDlg& logic, QWidget* parent) { return Run(MakeStemDialog(logic, parent)); }
