/*
 * Shows the re-link logic's rows as a list with check boxes and passes the user's input on to it.
 * The logic holds the state: each step changes it first, and the list and buttons are then rebuilt
 * from it.
 */
#include "tools/setup/RelinkDlg.h"

#include "tools/setup/PrevNextButtons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

CRelinkDlg::CRelinkDlg(CRelinkLogic& logic, QWidget* parent) : QDialog(parent), m_logic(logic) {
  setObjectName("Dialog183");
  setWindowTitle("Re-link parts");
  m_list = new QListWidget(this);
  m_list->setObjectName("1120");
  auto* scope = new QComboBox(this);
  scope->setObjectName("1136");
  scope->addItems({"System", "System +"});
  auto* merge = new QCheckBox("Merge with", this);
  merge->setObjectName("1165");
  // Refreshes whatever the step returns, so the list follows the logic even if the move was
  // refused.
  QHBoxLayout* navigation = MakePrevNextButtons(this, [this](int id) {
    m_logic.OnStep(id);
    Refresh();
  });
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("2");
  auto* right = new QVBoxLayout;
  right->addWidget(scope);
  right->addWidget(merge);
  right->addStretch(1);
  right->addWidget(ok);
  right->addWidget(cancel);
  auto* top = new QHBoxLayout;
  top->addWidget(m_list, 1);
  top->addLayout(right);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(navigation);
  // A message handler set beforehand by the caller is kept.
  if (!m_logic.message)
    m_logic.message = [this](const std::string& text) { QMessageBox::warning(this, windowTitle(), QString::fromStdString(text)); };
  connect(scope, &QComboBox::currentIndexChanged, this, [this](int i) { m_logic.scope = i; });
  connect(merge, &QCheckBox::toggled, this, [this](bool on) { m_logic.mergeWith = on; });
  connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    // Filling the list sets check states, which also raises this signal; without the flag, each
    // rebuild would be reported to the logic as the user's ticks.
    if (m_refreshing) return;
    m_logic.OnRowCheck(m_list->row(item), item->checkState() == Qt::Checked);
  });
  connect(ok, &QPushButton::clicked, this, [this] {
    // The dialog stays open when the logic refuses.
    if (m_logic.OnOK()) accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Both calls precede Refresh, which reads the ticks and the enabled flags.
  m_logic.UpdateNavigation(true);
  m_logic.LoadSystem();
  Refresh();
  resize(520, 320);
}

void CRelinkDlg::Refresh() {
  m_refreshing = true;
  m_list->clear();
  for (size_t r = 0; r < m_logic.ticked.size(); ++r) {
    // Tabs between the row's columns become four spaces, as the list has a single text column.
    auto* item = new QListWidgetItem(QString::fromStdString(m_logic.FormatRow(static_cast<int32_t>(r))).replace('\t', "    "),
                                     m_list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(m_logic.ticked[r] ? Qt::Checked : Qt::Unchecked);
  }
  EnablePrevNextButtons(this, m_logic.enabled);
  m_refreshing = false;
}
