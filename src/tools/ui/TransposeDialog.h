#pragma once
// The "Transpose" sheet: the Type page (kind, amount, options and a small staff showing the
// chosen key or clef) and the Limits page (bars, staff, voice), bound to the page states.
// Every control's object name is its id.
#include <QDialog>
#include <QWidget>

#include <map>

#include "tools/TransposeSheet.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QScrollBar;
class QSpinBox;
class QTabWidget;

// The small staff of the Type page: the clef and key signature the page shows.
class CThumbKey : public QWidget {
 public:
  explicit CThumbKey(const transpose::CTransposeTypePage& page, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {150, 90}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const transpose::CTransposeTypePage& m_page;
};

class CTransposeDialog : public QDialog {
 public:
  CTransposeDialog(transpose::CTransposeTypePage& type, transpose::CTransposeRangePage& limits,
                   QWidget* parent = nullptr);
  QWidget* Control(int id, bool limitsPage) const;
  QTabWidget* Tabs() const { return m_tabs; }

  void accept() override;

 private:
  void BuildTypePage(QWidget* page);
  void BuildLimitsPage(QWidget* page);
  // Shows the states' values and enabling.
  void Show();
  void ReadLimits();

  transpose::CTransposeTypePage& m_type;
  transpose::CTransposeRangePage& m_limits;
  QTabWidget* m_tabs = nullptr;
  CThumbKey* m_thumb = nullptr;
  QScrollBar* m_scroll = nullptr;
  std::map<int, QWidget*> m_typeControls;
  std::map<int, QWidget*> m_limitsControls;
  bool m_showing = false;
};
