/*
 * Builds the window for one or two slider values and keeps it in step with a logic object that
 * holds the actual state. Slider moves and the "None" check go to the logic at once, and Show()
 * then writes the outcome back into the controls. The name and the two apply checks are collected
 * by Read() only when a button needs them. A flag separates changes made by Show() from those made
 * by the user.
 */
#include "tools/properties/DynaChunkPropDialog.h"

#include "tools/properties/DialogControls.h"

#include "app/GuiHelpers.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

using properties::ui::Named;
using properties::ui::OkCancel;
using properties::ui::Q;

}  // namespace

CDynaChunkPropDialog::CDynaChunkPropDialog(CDynaChunkPropDlg& logic, QWidget* parent)
    : QDialog(parent), m_logic(logic) {
  using D = CDynaChunkPropDlg;
  setWindowTitle(Q(m_logic.title));
  auto* grid = new QGridLayout;
  const int32_t sliders[2] = {D::kFirstSlider, D::kSecondSlider};
  const int32_t edits[2] = {D::kFirstEdit, D::kSecondEdit};
  const int32_t labels[2] = {D::kFirstLabel, D::kSecondLabel};
  const std::string texts[2] = {m_logic.firstLabel, m_logic.secondLabel};
  for (int i = 0; i < 2; ++i) {
    m_label[i] = Named(new QLabel(Q(texts[i]), this), labels[i]);
    m_slider[i] = Named(new QSlider(Qt::Horizontal, this), sliders[i]);
    // The bounds may come in either order, but a slider needs the smaller first: minimum 127 and
    // maximum 0 still give 0 to 127.
    m_slider[i]->setRange(std::min(m_logic.minimum, m_logic.maximum), std::max(m_logic.minimum, m_logic.maximum));
    m_slider[i]->setMinimumWidth(220);
    // The number shows the slider's value; the slider takes the keys.
    m_edit[i] = Named(new QLineEdit(this), edits[i]);
    MakeReadOut(m_edit[i]);
    m_edit[i]->setMaximumWidth(60);
    grid->addWidget(m_label[i], i, 0);
    grid->addWidget(m_slider[i], i, 1);
    grid->addWidget(m_edit[i], i, 2);
  }
  m_none = Named(new QCheckBox(Q(m_logic.noneText), this), D::kNone);
  grid->addWidget(m_none, 2, 1, 1, 2);
  m_nameLabel = Named(new QLabel("Uncommon name:\n (leave empty for default)", this), D::kNameLabel);
  m_name = Named(new QLineEdit(Q(m_logic.name), this), D::kName);
  grid->addWidget(m_nameLabel, 3, 0);
  grid->addWidget(m_name, 3, 1, 1, 2);
  m_all = Named(new QCheckBox(Q(m_logic.applyToAllText), this), D::kApplyToAll);
  m_future = Named(new QCheckBox("Apply these settings in for all future files?", this), D::kFutureDefault);
  grid->addWidget(m_all, 4, 0, 1, 3);
  grid->addWidget(m_future, 5, 0, 1, 3);
  m_back = Named(new QPushButton("Back to default", this), D::kBackToDefault);
  m_reset = Named(new QPushButton("Reset Defaults", this), D::kResetDefaults);
  auto* buttons = OkCancel(this);
  // With the reset role, a click emits neither accepted nor rejected, so the dialog stays open.
  buttons->addButton(m_back, QDialogButtonBox::ResetRole);
  buttons->addButton(m_reset, QDialogButtonBox::ResetRole);
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(grid);
  outer->addWidget(buttons);

  // Open brings the values into the range before Show() sets the sliders. Both run before the
  // signals are connected.
  m_logic.Open();
  Show();
  // The first value the dialog shows has the keyboard: arrows and Page Up/Down move it.
  for (QSlider* slider : m_slider)
    if (!slider->isHidden()) {
      // The loop asks isHidden() because isVisible() is still false for every control until the
      // dialog itself is shown.
      slider->setFocus();
      break;
    }
  // Moving one slider can push the other through the ordering rule, so both are refreshed by
  // Show() afterwards.
  connect(m_slider[0], &QSlider::valueChanged, this, [this](int v) {
    if (m_showing) return;
    m_logic.SlideFirst(v);
    Show();
  });
  connect(m_slider[1], &QSlider::valueChanged, this, [this](int v) {
    if (m_showing) return;
    m_logic.SlideSecond(v);
    Show();
  });
  connect(m_none, &QCheckBox::toggled, this, [this](bool on) {
    if (m_showing) return;
    m_logic.SetNone(on);
    Show();
  });
  connect(m_back, &QPushButton::clicked, this, [this] {
    // Read comes first because Show() sets the apply checks from the logic and would otherwise
    // undo what the user ticked.
    Read();
    m_logic.BackToDefault();
    Show();
  });
  connect(m_reset, &QPushButton::clicked, this, [this] {
    Read();
    m_logic.ResetDefaults();
    Show();
  });
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // Ok() trims the name held by the logic, so the typed text has to be there before it runs.
    Read();
    m_logic.Ok();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Slider values and the "None" state are not read here, as their signals have already delivered
// them.
void CDynaChunkPropDialog::Read() {
  m_logic.applyToAll = m_all->isChecked();
  m_logic.futureDefault = m_future->isChecked();
  m_logic.name = m_name->text().toStdString();
}

// The name field gets its visibility here but not its text, which is set once in the constructor;
// typed text therefore survives a refresh.
void CDynaChunkPropDialog::Show() {
  using D = CDynaChunkPropDlg;
  // setValue and setChecked emit their signals when they change something. If the second slider is
  // pushed from 60 to 80, its handler sees this flag and returns instead of calling SlideSecond
  // and Show() again.
  m_showing = true;
  const int32_t values[2] = {m_logic.first, m_logic.second};
  const int32_t sliders[2] = {D::kFirstSlider, D::kSecondSlider};
  const int32_t edits[2] = {D::kFirstEdit, D::kSecondEdit};
  const int32_t labels[2] = {D::kFirstLabel, D::kSecondLabel};
  for (int i = 0; i < 2; ++i) {
    m_slider[i]->setValue(values[i]);
    m_edit[i]->setText(QString::number(values[i]));
    m_slider[i]->setVisible(m_logic.IsShown(sliders[i]));
    m_edit[i]->setVisible(m_logic.IsShown(edits[i]));
    // IsShown has no case for the label ids and answers true for them, so the slider's test is
    // what hides a label.
    m_label[i]->setVisible(m_logic.IsShown(labels[i]) && m_logic.IsShown(sliders[i]));
    m_slider[i]->setEnabled(m_logic.IsEnabled(sliders[i]));
    m_edit[i]->setEnabled(m_logic.IsEnabled(edits[i]));
  }
  m_none->setVisible(m_logic.IsShown(D::kNone));
  m_none->setChecked(m_logic.none);
  m_name->setVisible(m_logic.IsShown(D::kName));
  m_nameLabel->setVisible(m_logic.IsShown(D::kNameLabel));
  m_all->setVisible(m_logic.IsShown(D::kApplyToAll));
  m_all->setChecked(m_logic.applyToAll);
  m_future->setVisible(m_logic.IsShown(D::kFutureDefault));
  m_future->setChecked(m_logic.futureDefault);
  m_reset->setVisible(m_logic.IsShown(D::kResetDefaults));
  m_showing = false;
}

QWidget* CDynaChunkPropDialog::Control(int32_t id) const { return findChild<QWidget*>(QString::number(id)); }

bool RunStartEndDialog(CDynaChunkPropDlg& logic, QWidget* parent) {
  CDynaChunkPropDialog dialog(logic, parent);
  return dialog.exec() == QDialog::Accepted;
}
