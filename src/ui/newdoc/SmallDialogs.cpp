/*
 * Builds the small Qt dialogs and links their widgets to the models. A constructor creates the
 * widgets and fills them from a model the caller owns; signals write input back while the dialog
 * is open, and accept() reads the final state before closing, so the caller finds the answer in
 * its model or, for styles and template names, in the dialog's own members. Programmatic changes
 * must not pass for user input: some dialogs raise m_showing around them, others connect their
 * signals only after the first fill. The template dialogs are reached through two functions that
 * return a name or nothing.
 */
#include "ui/newdoc/SmallDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/framework/MessageBox.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/Globals.h"
#include "app/shell/MainFrame.h"
#include "base/WinTypes.h"
#include "tools/setup/StyleFonts.h"
#include "view/commands/StartupActions.h"

namespace {

// Text crosses between std::string and QString as UTF-8, here and in toStdString on the way back.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Gives a widget its numeric id as object name, so it can be found by that number, and returns it
// with its own type so that creation and naming fit in one expression.
template <typename W>
W* Named(W* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  // accept and reject are virtual, so OK runs the override of the dialog at hand, which stores the
  // input before it closes.
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

QDoubleSpinBox* LengthBox(QWidget* parent, int id, double value) {
  auto* box = Named(new QDoubleSpinBox(parent), id);
  // Has to precede setValue, which rounds to the current number of decimals: with Qt's default of
  // two, 0.278 would turn into 0.28. Values outside 0 to 1000 are pulled to the nearer end.
  box->setDecimals(3);
  box->setRange(0, 1000);
  box->setValue(value);
  return box;
}

// A template list shows its names sorted.
void FillSorted(QComboBox* combo, const std::vector<std::string>& names) {
  QStringList sorted;
  for (const std::string& n : names) sorted << Q(n);
  // The default sort is case-sensitive, so capitals come before small letters: "Zither" stands
  // ahead of "alto".
  sorted.sort();
  combo->clear();
  combo->addItems(sorted);
}

}  // namespace

// ---- Go To ----------------------------------------------------------------------------------------

CGotoDlg::CGotoDlg(CGotoDlgModel& model, QWidget* parent) : QDialog(parent), m_model(model) {
  setObjectName("Dialog158");
  setWindowTitle("Go To ...");
  auto* kinds = new QVBoxLayout;
  const char* texts[3] = {"&Score Part", "&Page", "&Measure"};
  for (int k = 0; k < 3; ++k) {
    m_kinds[k] = Named(new QRadioButton(texts[k], this), 1056 + k);
    kinds->addWidget(m_kinds[k]);
    connect(m_kinds[k], &QRadioButton::toggled, this, [this, k](bool on) {
      // A change of choice sends two signals, off for the old button and on for the new; only the
      // second counts. The number field still shows the old kind's text at this point, and
      // ChangeKind stores it there before ShowKind loads the new one.
      if (!on || m_showing) return;
      m_model.ChangeKind(k, m_number->text().toStdString());
      ShowKind();
      // Repaints the dialog because the line drawn in paintEvent starts at the chosen button.
      update();
    });
  }
  m_numberLabel = new QLabel("&number:", this);
  m_number = Named(new QLineEdit(this), 1152);
  m_numberLabel->setBuddy(m_number);
  m_spin = Named(new QSpinBox(this), 1168);
  m_spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  // Narrow enough to leave little more than the arrows; the number itself is shown and typed in
  // the field beside it.
  m_spin->setFixedWidth(20);
  connect(m_spin, &QSpinBox::valueChanged, this, [this](int v) {
    // The number field is what gets read back, so each step of the spin box is copied into it.
    if (!m_showing) m_number->setText(QString::number(v));
  });
  m_range = Named(new QLabel(this), 1089);
  m_newView = Named(new QCheckBox("Open &target in new view", this), 1040);
  m_newView->setChecked(m_model.newView);
  m_newView->setEnabled(m_model.newViewEnabled);
  auto* number = new QGridLayout;
  number->addWidget(m_numberLabel, 0, 0);
  number->addWidget(m_number, 0, 1);
  number->addWidget(m_spin, 0, 2);
  number->addWidget(m_range, 1, 1);
  auto* top = new QHBoxLayout;
  top->addLayout(kinds);
  top->addSpacing(40);
  top->addLayout(number);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(m_newView);
  layout->addWidget(OkCancel(this));
  // The number field is still empty here. Without the guard, checking the button would store that
  // empty text and replace the preset value by the minimum, page 7 by page 1 for instance.
  m_showing = true;
  m_kinds[m_model.GetKind()]->setChecked(true);
  m_showing = false;
  ShowKind();
}

int CGotoDlg::CheckedKind() const {
  // Falls back on the model's kind when no button is checked, so the result is always a valid
  // index into m_kinds.
  for (int k = 0; k < 3; ++k)
    if (m_kinds[k]->isChecked()) return k;
  return m_model.GetKind();
}

void CGotoDlg::ShowKind() {
  const CGotoDlgModel::Values& v = m_model.values[m_model.GetKind()];
  // Narrowing the range can move the spin box by itself: going from bar 80 to parts 1 to 3 sets it
  // to 3 before the right value follows. The guard keeps such interim values out of the number
  // field.
  m_showing = true;
  m_range->setText(Q(m_model.RangeText()));
  m_spin->setRange(v.minimum, std::max(v.minimum, v.maximum));
  m_spin->setValue(v.current);
  m_number->setText(QString::number(v.current));
  m_showing = false;
}

void CGotoDlg::accept() {
  // The model clamps the text, so a number typed beyond the range still closes the dialog and
  // leads to the nearest end.
  m_model.Accept(CheckedKind(), m_number->text().toStdString());
  m_model.newView = m_newView->isChecked();
  QDialog::accept();
}

void CGotoDlg::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // A line from the chosen kind to the number it asks for.
  const QRadioButton* checked = m_kinds[CheckedKind()];
  // Both widgets are direct children of the dialog, so their geometries share the painter's
  // coordinates even though they sit in different layouts.
  const QRect from = checked->geometry();
  const QRect to = m_numberLabel->geometry();
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  p.drawLine(from.right(), from.center().y(), to.left() - 2, to.center().y());
}

// ---- Header ----------------------------------------------------------------------------------------

CFirstPageDlg::CFirstPageDlg(CFirstPageDlgModel& model, QWidget* parent) : QDialog(parent), m_model(model) {
  setObjectName("Dialog170");
  setWindowTitle("Header");
  const char* flagTexts[3] = {"&Title", "&Composer", "Part name"};
  auto* grid = new QGridLayout;
  for (int f = 0; f < 3; ++f) {
    m_flags[f] = Named(new QCheckBox(flagTexts[f], this), 1040 + f);
    m_fields[f] = Named(new QLineEdit(this), 1152 + f);
    grid->addWidget(m_flags[f], f, 0);
    grid->addWidget(m_fields[f], f, 1);
    // textEdited reports typing only, not setText, so the call to Show below does not come back
    // here. Show is needed because the model may have ticked the field's box.
    connect(m_fields[f], &QLineEdit::textEdited, this, [this, f](const QString& text) {
      if (m_showing) return;
      m_model.FieldEdited(f, text.toStdString());
      Show();
    });
    connect(m_flags[f], &QCheckBox::toggled, this, [this, f](bool on) {
      // Unlike textEdited, toggled also fires on setChecked, so Show has to raise m_showing around
      // its updates.
      if (m_showing) return;
      (f == 0 ? m_model.showTitle : f == 1 ? m_model.showComposer : m_model.showPartName) = on;
    });
  }
  // The part name's box is kept but not shown.
  m_flags[2]->hide();
  auto* titleFont = Named(new QPushButton("Set Font...", this), 2012);
  auto* composerFont = Named(new QPushButton("Set Font...", this), 2016);
  grid->addWidget(titleFont, 0, 2);
  grid->addWidget(composerFont, 1, 2);
  // Asks for the font and then the colour, and writes to the style only after both were given, so
  // cancelling the second dialog also discards the font. It is kept as a callable that is tested
  // before use, and another can take its place.
  chooseFont = [this](Style& style) {
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, FontFromStyle(style.font), this, "Font", QFontDialog::ScalableFonts);
    if (!ok) return false;
    const QColor colour = QColorDialog::getColor(QColor(GetRValue(style.colour), GetGValue(style.colour),
                                                        GetBValue(style.colour)),
                                                 this, "Colour");
    if (!colour.isValid()) return false;
    StyleFromFont(font, style.font);
    style.colour = RGB(colour.red(), colour.green(), colour.blue());
    return true;
  };
  auto edit = [this](Style& style) {
    // Works on a copy, so a chooser that changes the style and then reports false has no effect.
    Style copy = style;
    if (chooseFont && chooseFont(copy)) style = copy;
  };
  // The dialog's own style members are edited; the caller fills them before exec and takes them
  // over only after OK.
  connect(titleFont, &QPushButton::clicked, this, [this, edit] { edit(titleStyle); });
  connect(composerFont, &QPushButton::clicked, this, [this, edit] { edit(composerStyle); });
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(OkCancel(this));
  Show();
}

void CFirstPageDlg::Show() {
  m_showing = true;
  const std::string* values[3] = {&m_model.title, &m_model.composer, &m_model.partName};
  const bool flags[3] = {m_model.showTitle, m_model.showComposer, m_model.showPartName};
  for (int f = 0; f < 3; ++f) {
    // Unchanged text is left alone, because setText would move the cursor to the end while the
    // user is typing in the middle.
    if (m_fields[f]->text().toStdString() != *values[f]) m_fields[f]->setText(Q(*values[f]));
    m_flags[f]->setChecked(flags[f]);
  }
  m_showing = false;
}

void CFirstPageDlg::accept() {
  m_model.title = m_fields[0]->text().toStdString();
  m_model.composer = m_fields[1]->text().toStdString();
  m_model.partName = m_fields[2]->text().toStdString();
  m_model.showTitle = m_flags[0]->isChecked();
  m_model.showComposer = m_flags[1]->isChecked();
  m_model.showPartName = m_flags[2]->isChecked();
  QDialog::accept();
}

// ---- Format Score ----------------------------------------------------------------------------------

CFormatScoreDlg::CFormatScoreDlg(CFormatScoreDlgModel& model, QWidget* parent) : QDialog(parent), m_model(model) {
  setObjectName("Dialog346");
  setWindowTitle("Format Score");
  const QString unit = Q(m_model.unit);
  auto unitLabel = [this, &unit](int id) { return Named(new QLabel(unit, this), id); };

  m_scale = Named(new QCheckBox("Scale entire score", this), 2010);
  m_percent = Named(new QSpinBox(this), 1186);
  // The same bounds as in the model's Accept, set before the value so that it is clamped to them.
  m_percent->setRange(10, 300);
  m_percent->setValue(m_model.percent);
  m_findOptimal = Named(new QPushButton("Find Optimal", this), 2012);
  auto* percentSign = new QLabel("%", this);
  // Widgets that belong to one check box are kept as a group, so that UpdateEnabling can switch
  // them together, labels included.
  m_percentPart = {m_percent, m_findOptimal, percentSign};
  connect(m_findOptimal, &QPushButton::clicked, this, [this] {
    // Saves the other fields first, then replaces the percentage. The spin box clamps what it is
    // given: an optimum of 350 shows as 300, and the shown value is what the next Read takes.
    Read();
    m_model.FindOptimal();
    m_percent->setValue(m_model.percent);
  });

  m_setMeasures = Named(new QCheckBox("Set num of measures per system to", this), 1158);
  m_measures = Named(new QSpinBox(this), 1185);
  m_measures->setRange(1, 10);
  m_measures->setValue(m_model.measures);

  m_setIndent = Named(new QCheckBox("Setup indents", this), 2008);
  auto* indentLabel = new QLabel("Indent of first system:", this);
  m_indent = LengthBox(this, 1162, m_model.indent);
  auto* indentUnit = unitLabel(2079);
  m_indentPart = {indentLabel, m_indent, indentUnit};

  m_setSpacing = Named(new QCheckBox("Setup spacing", this), 2009);
  m_over = LengthBox(this, 1163, m_model.over);
  m_below = LengthBox(this, 1164, m_model.below);
  m_between = LengthBox(this, 1165, m_model.between);
  auto* overLabel = new QLabel("Over staff:", this);
  auto* belowLabel = new QLabel("Below staff:", this);
  auto* betweenLabel = new QLabel("Between systems:", this);
  // The order matters: the grid below picks the three unit labels by their positions 6, 7 and 8.
  m_spacingPart = {m_over, m_below, m_between, overLabel, belowLabel, betweenLabel,
                   unitLabel(2080), unitLabel(2081), unitLabel(2082)};

  m_punctuation = Named(new QCheckBox("Apply punctuation", this), 1182);
  auto* pageSetup = Named(new QPushButton("Open Page Setup", this), 2191);

  auto* grid = new QGridLayout;
  // The last widget placed in a row moves the counter on. Scale takes row 0, measures 1, the
  // indent box and its value 2 and 3, the spacing box 4, its three lengths 5 to 7 and punctuation
  // 8.
  int row = 0;
  grid->addWidget(m_scale, row, 0);
  grid->addWidget(m_percent, row, 1);
  grid->addWidget(percentSign, row, 2);
  grid->addWidget(m_findOptimal, row++, 3);
  grid->addWidget(m_setMeasures, row, 0);
  grid->addWidget(m_measures, row++, 1);
  grid->addWidget(m_setIndent, row++, 0);
  grid->addWidget(indentLabel, row, 0);
  grid->addWidget(m_indent, row, 1);
  grid->addWidget(indentUnit, row++, 2);
  grid->addWidget(m_setSpacing, row++, 0);
  QWidget* spacingRows[3][3] = {{overLabel, m_over, m_spacingPart[6]},
                                {belowLabel, m_below, m_spacingPart[7]},
                                {betweenLabel, m_between, m_spacingPart[8]}};
  for (auto& r : spacingRows) {
    for (int c = 0; c < 3; ++c) grid->addWidget(r[c], row, c);
    ++row;
  }
  grid->addWidget(m_punctuation, row++, 0);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(pageSetup);
  bottom->addStretch(1);
  bottom->addWidget(OkCancel(this));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(bottom);

  // The boxes are set before their signals are connected. Otherwise ticking the first would call
  // Read, which would overwrite the model's other flags with boxes not yet set.
  m_scale->setChecked(m_model.scale);
  m_setMeasures->setChecked(m_model.setMeasures);
  m_setIndent->setChecked(m_model.setIndent);
  m_setSpacing->setChecked(m_model.setSpacing);
  m_punctuation->setChecked(m_model.punctuation);
  // Punctuation is left out because no other field depends on it; accept reads it in any case.
  for (QCheckBox* box : {m_scale, m_setMeasures, m_setIndent, m_setSpacing})
    connect(box, &QCheckBox::toggled, this, [this] {
      Read();
      UpdateEnabling();
    });
  postCommand = [](uint32_t command) {
    if (g_app && g_app->GetMainFrame()) g_app->GetMainFrame()->PostCommand(command);
  };
  showMessage = [this](const std::string& text) {
    cant::fw::ShowMessageBox(text, cant::fw::MB_OK | cant::fw::MB_ICONEXCLAMATION, {}, this);
  };
  connect(pageSetup, &QPushButton::clicked, this, [this] {
    // The command is sent first and the dialog then rejected, so the caller formats nothing and
    // the values entered here are dropped.
    if (postCommand) postCommand(CFormatScoreDlgModel::kCommandPageSetup);
    reject();
  });
  // The initial ticks sent no signal to this dialog, so the dependent fields are enabled or greyed
  // once by hand.
  UpdateEnabling();
}

// Copies the widgets into the model, disabled ones as well, so the value behind an unticked box
// survives when the box is ticked again.
void CFormatScoreDlg::Read() {
  m_model.scale = m_scale->isChecked();
  m_model.percent = m_percent->value();
  m_model.setMeasures = m_setMeasures->isChecked();
  m_model.measures = m_measures->value();
  m_model.setIndent = m_setIndent->isChecked();
  m_model.indent = m_indent->value();
  m_model.setSpacing = m_setSpacing->isChecked();
  m_model.over = m_over->value();
  m_model.below = m_below->value();
  m_model.between = m_between->value();
  m_model.punctuation = m_punctuation->isChecked();
}

// Goes by the model and not by the boxes, so Read has to run first after a change.
void CFormatScoreDlg::UpdateEnabling() {
  for (QWidget* w : m_percentPart) w->setEnabled(m_model.PercentEnabled());
  m_measures->setEnabled(m_model.MeasuresEnabled());
  for (QWidget* w : m_indentPart) w->setEnabled(m_model.IndentEnabled());
  for (QWidget* w : m_spacingPart) w->setEnabled(m_model.SpacingEnabled());
}

void CFormatScoreDlg::accept() {
  Read();
  std::string message;
  if (!m_model.Accept(message)) {
    // A value out of range shows the message and keeps the dialog open with the input in place.
    if (showMessage) showMessage(message);
    return;
  }
  QDialog::accept();
}

// ---- Unify Score -----------------------------------------------------------------------------------

CUnifyScoreDlg::CUnifyScoreDlg(CUnifyScoreDlgModel& model, QWidget* parent) : QDialog(parent), m_model(model) {
  setObjectName("Dialog157");
  setWindowTitle("Unify Score");
  m_keys = Named(new QCheckBox("Unify Key Signatures", this), 1040);
  // The radio buttons get a parent widget of their own because Qt makes those with the same parent
  // exclude each other. Placed directly on the dialog, the key and spacing choices would form one
  // group of four with a single button checked.
  auto* keyGroup = new QWidget(this);
  m_keyTop = Named(new QRadioButton("Based on Topmost Staffline", keyGroup), 1056);
  m_keyFirst = Named(new QRadioButton("Based on First Measure", keyGroup), 1057);
  auto* keyRows = new QVBoxLayout(keyGroup);
  keyRows->setContentsMargins(24, 0, 0, 0);
  keyRows->addWidget(m_keyTop);
  keyRows->addWidget(m_keyFirst);
  m_times = Named(new QCheckBox("Unify Time Signatures", this), 1041);
  m_clefs = Named(new QCheckBox("Unify Clef Signs", this), 1042);
  m_parse = Named(new QCheckBox("Parse for changes", this), 1158);
  m_spacing = Named(new QCheckBox("Unify System, Staff and Line Spacing", this), 1043);
  auto* spacingGroup = new QWidget(this);
  m_spacingActive = Named(new QRadioButton("Based on active System", spacingGroup), 1058);
  m_spacingFirst = Named(new QRadioButton("Based on 1st System", spacingGroup), 1059);
  auto* spacingRows = new QVBoxLayout(spacingGroup);
  spacingRows->setContentsMargins(24, 0, 0, 0);
  spacingRows->addWidget(m_spacingActive);
  spacingRows->addWidget(m_spacingFirst);
  m_doNotLaunch = Named(new QCheckBox("Do not launch Unify Score after Recognition", this), 1182);
  auto* note = new QLabel("Note: Uncheck Unify Key Signatures if this is an orchestral score with transposed instruments.", this);
  note->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_keys);
  layout->addWidget(keyGroup);
  layout->addWidget(note);
  layout->addWidget(m_times);
  layout->addWidget(m_clefs);
  auto* parseRow = new QHBoxLayout;
  parseRow->setContentsMargins(24, 0, 0, 0);
  parseRow->addWidget(m_parse);
  layout->addLayout(parseRow);
  layout->addWidget(m_spacing);
  layout->addWidget(spacingGroup);
  layout->addWidget(m_doNotLaunch);
  layout->addWidget(OkCancel(this));

  // Set before the signals are connected, as a Read halfway through would put unset boxes into the
  // model.
  m_keys->setChecked(m_model.keys);
  (m_model.keyBasis == 1 ? m_keyFirst : m_keyTop)->setChecked(true);
  m_times->setChecked(m_model.times);
  m_clefs->setChecked(m_model.clefs);
  m_parse->setChecked(m_model.parseChanges);
  m_spacing->setChecked(m_model.spacing);
  (m_model.spacingBasis == 1 ? m_spacingFirst : m_spacingActive)->setChecked(true);
  m_doNotLaunch->setChecked(m_model.doNotLaunch);
  // The radio buttons are not connected, since nothing is enabled by them; they are read along
  // with the next box toggled, or on OK.
  for (QCheckBox* box : {m_keys, m_times, m_clefs, m_parse, m_spacing, m_doNotLaunch})
    connect(box, &QCheckBox::toggled, this, [this] {
      Read();
      UpdateEnabling();
    });
  UpdateEnabling();
}

// Runs on each toggle as well as on OK, so the model has the state of "do not launch" even after
// Cancel, and the caller stores it in that case too.
void CUnifyScoreDlg::Read() {
  m_model.keys = m_keys->isChecked();
  m_model.keyBasis = m_keyFirst->isChecked() ? 1 : 0;
  m_model.times = m_times->isChecked();
  m_model.clefs = m_clefs->isChecked();
  m_model.parseChanges = m_parse->isChecked();
  m_model.spacing = m_spacing->isChecked();
  m_model.spacingBasis = m_spacingFirst->isChecked() ? 1 : 0;
  m_model.doNotLaunch = m_doNotLaunch->isChecked();
}

void CUnifyScoreDlg::UpdateEnabling() {
  // Disabling a choice leaves its button checked, so the basis returns unchanged when the option
  // is ticked again.
  m_keyTop->setEnabled(m_model.KeyBasisEnabled());
  m_keyFirst->setEnabled(m_model.KeyBasisEnabled());
  m_parse->setEnabled(m_model.ParseEnabled());
  m_spacingActive->setEnabled(m_model.SpacingBasisEnabled());
  m_spacingFirst->setEnabled(m_model.SpacingBasisEnabled());
}

void CUnifyScoreDlg::accept() {
  // Needed here because a radio button changed after the last toggle has not reached the model
  // yet.
  Read();
  QDialog::accept();
}

// ---- Templates -------------------------------------------------------------------------------------

CLoadTemplateDlg::CLoadTemplateDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("Dialog368");
  setWindowTitle("Select template to load");
  m_names = Named(new QComboBox(this), 2177);
  m_names->setEditable(false);
  m_names->setMinimumWidth(240);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_names);
  layout->addWidget(OkCancel(this));
}

void CLoadTemplateDlg::FillNames(const std::vector<std::string>& names) { FillSorted(m_names, names); }

int CLoadTemplateDlg::exec() {
  // OnOpen is called from here and not from the constructor, where a virtual call would not reach
  // a derived class. The flag limits it to the first exec, so running the dialog again does not
  // refill the list.
  if (!m_opened) {
    m_opened = true;
    OnOpen();
  }
  return QDialog::exec();
}

void CLoadTemplateDlg::accept() {
  // The list is not editable, so this is one of its names, or empty when the list has none.
  name = m_names->currentText().toStdString();
  QDialog::accept();
}

CSaveTemplateDlg::CSaveTemplateDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("Dialog369");
  setWindowTitle("Save as template");
  m_names = Named(new QComboBox(this), 2176);
  m_names->setEditable(true);
  // Pressing Enter in the field must not add the typed text to the list of existing templates.
  m_names->setInsertPolicy(QComboBox::NoInsert);
  m_names->setMinimumWidth(240);
  auto* buttons = OkCancel(this);
  m_ok = buttons->button(QDialogButtonBox::Ok);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("New template name:", this));
  layout->addWidget(m_names);
  auto* note = new QLabel("NOTE: Saving a template will overwrite any existing template with the same name.", this);
  note->setWordWrap(true);
  layout->addWidget(note);
  layout->addWidget(buttons);
}

void CSaveTemplateDlg::FillNames(const std::vector<std::string>& names) {
  // Filling the list puts its first entry into the edit field, so the typed text is saved and
  // restored. A field that was empty stays empty and suggests no existing name to overwrite.
  const QString typed = m_names->currentText();
  FillSorted(m_names, names);
  m_names->setCurrentText(typed);
}

int CSaveTemplateDlg::exec() {
  if (!m_opened) {
    m_opened = true;
    OnOpen();
  }
  return QDialog::exec();
}

void CSaveTemplateDlg::accept() {
  std::string trimmed;
  // A blank name keeps the dialog open.
  if (!AcceptTemplateName(m_names->currentText().toStdString(), trimmed)) return;
  // Assigned only after the check, so the member never receives a blank or untrimmed name.
  name = trimmed;
  QDialog::accept();
}

namespace {

// Adds a ready list of names to either template dialog and hands it over when the dialog opens.
// The list is the object's own, as it has to last until exec calls OnOpen, after construction.
template <typename Base>
class NamesDialog : public Base {
 public:
  NamesDialog(std::vector<std::string> names, QWidget* parent) : Base(parent), m_list(std::move(names)) {}

 protected:
  // The explicit this-> is required: FillNames comes from a base that depends on the template
  // parameter and would not be found without it.
  void OnOpen() override { this->FillNames(m_list); }

 private:
  std::vector<std::string> m_list;
};

}  // namespace

std::optional<std::string> AskTemplateToLoad(const std::vector<std::string>& names, QWidget* parent) {
  NamesDialog<CLoadTemplateDlg> dialog(names, parent);
  // A cancelled dialog gives no value, which the caller can tell from an empty name.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.name;
}

std::optional<std::string> AskTemplateNameToSave(const std::vector<std::string>& names, QWidget* parent) {
  NamesDialog<CSaveTemplateDlg> dialog(names, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.name;
}

// ---- Sample player presets --------------------------------------------------------------------------

CSelectPresetsDlg::CSelectPresetsDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("Dialog374");
  setWindowTitle("Selecting Instrument Presets in the Sample Player");
  auto* layout = new QVBoxLayout(this);
  for (const char* text :
       {"Each channel of the Playback Console plays the instrument preset chosen for it in the sample player "
        "instrument plug-in. Choose the presets in the plug-in's window, channel by channel.",
        "The presets chosen are kept with the plug-in's settings and are used again the next time the score "
        "is played.",
        "IMPORTANT: The sample player will sound only those instrument/channels that are shown in  Cantorelle's "
        "Playback Console channel list."}) {
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    layout->addWidget(label);
  }
  auto* dontShow = Named(new QCheckBox("Don't show this window again", this), 1182);
  // Recorded as the box changes and not on OK, so the choice can be read after Cancel too.
  connect(dontShow, &QCheckBox::toggled, this, [this](bool on) { m_dontShow = on; });
  layout->addWidget(dontShow);
  layout->addWidget(OkCancel(this));
  setMinimumWidth(440);
}

void InstallPresetsHint() {
  cant::view::CStartupActions::SetPresetsHint([](bool& dontShowAgain) {
    // With no active window the parent is null and the dialog opens as a window of its own.
    CSelectPresetsDlg dialog(QApplication::activeWindow());
    const int result = dialog.exec();
    // Passed back whatever the result, next to the result itself, so the caller can treat the two
    // separately.
    dontShowAgain = dialog.DontShowAgain();
    return result;
  });
}
