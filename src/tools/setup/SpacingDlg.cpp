/*
 * Builds the spacing window and passes user input to the logic, which previews it on the score.
 * Handlers change the logic first and then call Refresh, which writes the logic's state back into
 * the widgets. A flag stops the signals raised by that write-back from being taken for user input.
 */
#include "tools/setup/SpacingDlg.h"

#include "tools/setup/PrevNextButtons.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

CENFSpacingDlg::CENFSpacingDlg(CSpacingLogic& logic, QWidget* parent) : QDialog(parent), m_logic(logic) {
  setObjectName("Dialog312");
  setWindowTitle("Spacing");
  m_list = new QTreeWidget(this);
  m_list->setObjectName("1120");
  m_list->setRootIsDecorated(false);
  m_list->setHeaderLabels({"", "Part Name    &    Abbr", "", "Top distance", "Bottom distance", "Line distance"});
  m_list->setMinimumWidth(520);
  QHBoxLayout* navigation = MakePrevNextButtons(this, [this](int id) {
    m_logic.OnNavigate(id);
    Refresh();
  }, &m_navigation);
  // The labels follow the order of the Field enum, whose values index them.
  static const char* kLabels[CSpacingLogic::kFieldCount] = {"Top distance:", "Bottom distance:", "Line distance:",
                                                            "System Spacing:", "System Top offset:"};
  auto* form = new QFormLayout;
  for (int f = 0; f < CSpacingLogic::kFieldCount; ++f) {
    const auto& s = CSpacingLogic::kSpins[f];
    auto* box = new QDoubleSpinBox(this);
    box->setObjectName(QString::number(s.editId));
    // Limits are stored multiplied by the factor: 1 to 1000 with factor 10 becomes 0.1 to 100.0,
    // in steps of 0.1 with one decimal.
    box->setDecimals(s.factor == 100 ? 2 : s.factor == 10 ? 1 : 0);
    box->setSingleStep(1.0 / s.factor);
    box->setRange(double(s.minimum) / s.factor, double(s.maximum) / s.factor);
    m_fields[size_t(f)] = box;
    form->addRow(kLabels[f], box);
    connect(box, &QDoubleSpinBox::valueChanged, this, [this, f](double v) {
      if (m_refreshing) return;
      // The three distances belong to a staff, so without a chosen row they are ignored; system
      // spacing and top offset need no row.
      if (f <= CSpacingLogic::kLine && m_logic.editRow < 0) return;
      m_logic.SetField(CSpacingLogic::Field(f), v);
      Refresh();
    });
  }
  auto* copyGroup = new QGroupBox("Copy settings to:", this);
  auto* copyLayout = new QHBoxLayout(copyGroup);
  m_scope = new QComboBox(copyGroup);
  m_scope->setObjectName("1138");
  // The item order matches the Scope enum, as the index is stored directly in copyScope.
  m_scope->addItems({"Next systems", "All systems"});
  m_scope->setCurrentIndex(m_logic.copyScope);
  auto* copy = new QPushButton("Copy", copyGroup);
  copy->setObjectName("1028");
  copyLayout->addWidget(m_scope);
  copyLayout->addWidget(copy);
  connect(copy, &QPushButton::clicked, this, [this] {
    m_logic.copyScope = m_scope->currentIndex();
    m_logic.Copy();
    Refresh();
  });
  // Choosing another row loads its distances into the edits. The guard matters because clearing
  // and refilling the list also changes the current item.
  connect(m_list, &QTreeWidget::currentItemChanged, this, [this] {
    if (m_refreshing) return;
    m_logic.BeginCellEdit(m_list->indexOfTopLevelItem(m_list->currentItem()));
    Refresh();
  });
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("2");
  connect(ok, &QPushButton::clicked, this, [this] {
    m_logic.OnOK();
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &CENFSpacingDlg::reject);
  auto* right = new QVBoxLayout;
  right->addLayout(form);
  right->addWidget(copyGroup);
  right->addStretch(1);
  right->addWidget(ok);
  right->addWidget(cancel);
  auto* top = new QHBoxLayout;
  top->addWidget(m_list, 1);
  top->addLayout(right);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(navigation);
  m_logic.UpdateNavigation(true);
  // Reload opens the undo step and reads the system's values, so it precedes the first Refresh.
  m_logic.Reload();
  Refresh();
}

// Escape also arrives here, so it undoes the preview just as the Cancel button does.
void CENFSpacingDlg::reject() {
  m_logic.OnCancel();
  QDialog::reject();
}

// The list is rebuilt from tab-separated rows, then the selection is restored from editRow, since
// clearing loses it.
void CENFSpacingDlg::Refresh() {
  m_refreshing = true;
  m_list->clear();
  for (const std::string& row : m_logic.Rows()) {
    auto* item = new QTreeWidgetItem(m_list);
    const QStringList cells = QString::fromStdString(row).split('\t');
    for (int c = 0; c < cells.size(); ++c) item->setText(c, cells[c]);
  }
  if (m_logic.editRow >= 0) m_list->setCurrentItem(m_list->topLevelItem(m_logic.editRow));
  for (int f = 0; f < CSpacingLogic::kFieldCount; ++f) m_fields[size_t(f)]->setValue(m_logic.values[size_t(f)]);
  for (int f = 0; f <= CSpacingLogic::kLine; ++f) m_fields[size_t(f)]->setEnabled(m_logic.editRow >= 0);
  for (int i = 0; i < 6; ++i) m_navigation[size_t(i)]->setEnabled(m_logic.enabled[size_t(i)]);
  m_refreshing = false;
}
