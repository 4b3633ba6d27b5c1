// The paste options dialog.
#include "view/DialogPaste.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "undo/ScoreClipboard.h"

// Every control goes into m_controls under its id, and the closing Show() call replaces the
// widgets' default states with the model's. The model is kept by reference, so it must outlive the
// dialog.
CDialogPaste::CDialogPaste(CDialogPasteModel& model, QWidget* parent) : QDialog(parent), m_model(model) {
  using M = CDialogPasteModel;
  setWindowTitle("Paste options dialog");
  auto* layout = new QVBoxLayout(this);
  // Two groups of radio buttons: what the paste does, and where new bars go.
  auto* what = new QButtonGroup(this);
  // Radio buttons with the same parent exclude one another by default. The separate groups let one
  // choice of action and one choice of side stay checked together.
  auto* where = new QButtonGroup(this);
  const struct {
    int32_t id;
    const char* text;
    QButtonGroup* group;
  } radios[] = {{M::kInsert, "Insert new bars", what},
                {M::kMerge, "Merge with existing bars", what},
                {M::kReplace, "Replace existing bars", what},
                {M::kBefore, "Paste before the barline", where},
                {M::kAfter, "Paste after the barline", where}};
  for (const auto& r : radios) {
    auto* button = new QRadioButton(r.text, this);
    button->setObjectName(QString::number(r.id));
    r.group->addButton(button, r.id);
    layout->addWidget(button);
    m_controls[r.id] = button;
  }
  auto* show = new QCheckBox("Show this dialog before each paste", this);
  show->setObjectName(QString::number(M::kShowDialog));
  layout->addWidget(show);
  m_controls[M::kShowDialog] = show;
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  m_controls[1] = buttons->button(QDialogButtonBox::Ok);
  m_controls[2] = buttons->button(QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  // The model's Ok() runs before accept() ends the modal loop, so it is finished when exec()
  // returns. Cancel goes straight to reject() and makes no call on the model.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    m_model.Ok();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  for (QButtonGroup* group : {what, where})
    connect(group, &QButtonGroup::idClicked, this, [this](int id) {
      m_model.Click(id);
      // One click may change the checks or enabling of other controls, so all of them are read
      // again from the model.
      Show();
    });
  connect(show, &QCheckBox::clicked, this, [this] {
    m_model.Click(CDialogPasteModel::kShowDialog);
    Show();
  });
  Show();
}

QAbstractButton* CDialogPaste::Control(int32_t id) const {
  const auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second;
}

void CDialogPaste::Show() {
  for (const auto& [id, control] : m_controls) {
    // OK and Cancel have no state in the model, so they are left as they are.
    if (id == 1 || id == 2) continue;
    // Blocks the control's toggled signal while its state is copied from the model, so that a
    // refresh doesn't pass for user input.
    const QSignalBlocker block(control);
    control->setChecked(m_model.IsChecked(id));
    control->setEnabled(m_model.IsEnabled(id));
  }
}

bool RunPasteDialog(QWidget* parent, CScoreClipboard& clipboard) {
  CDialogPasteModel model(clipboard);
  // Declared after the model, so the dialog is destroyed first and its reference never dangles.
  // Closing the dialog or pressing Escape gives false, as Cancel does.
  CDialogPaste dialog(model, parent);
  return dialog.exec() == QDialog::Accepted;
}
