/*
 * Declares a window that holds widgets and a reference to logic owned elsewhere, which must
 * outlive it.
 */
#pragma once
// The "Spacing" dialog (template 312): the window over CSpacingLogic.
#include <QDialog>
#include <array>

#include "tools/setup/SpacingLogic.h"

class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QTreeWidget;

class CENFSpacingDlg : public QDialog {
  Q_OBJECT
 public:
  CENFSpacingDlg(CSpacingLogic& logic, QWidget* parent = nullptr);
  void Refresh();
  QDoubleSpinBox* Field(CSpacingLogic::Field f) const { return m_fields[size_t(f)]; }

 protected:
  void reject() override;

 private:
  CSpacingLogic& m_logic;
  QTreeWidget* m_list = nullptr;
  // Indexed by Field, in the order of the logic's values.
  std::array<QDoubleSpinBox*, CSpacingLogic::kFieldCount> m_fields{};
  std::array<QPushButton*, 6> m_navigation{};
  QComboBox* m_scope = nullptr;
  // Set while Refresh writes to the widgets, so their handlers return early.
  bool m_refreshing = false;
};
