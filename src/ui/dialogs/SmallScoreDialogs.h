#pragma once
// Small dialogs the notation view opens: "Add empty pages", "Repeats", "System Report " and
// "Bracketing Options". Each holds its values; the caller applies them.
#include <QDialog>
#include <array>
#include <string>

#include "ui/dialogs/BracketLogic.h"

class QCheckBox;
class QFont;
class QListWidget;
class QPushButton;
class QSpinBox;

// The width a dialog needs for the window manager to write its title whole, in bold, beside
// the window's own buttons; the dialogs here are at least that wide.
int TitleRoom(const QString& title, const QFont& bold);

class CAddEmptyPagesDlg : public QDialog {
  Q_OBJECT
 public:
  CAddEmptyPagesDlg(int systems, int barsPerSystem, QWidget* parent = nullptr);
  int Systems() const;
  int BarsPerSystem() const;

 private:
  QSpinBox* m_systems = nullptr;
  QSpinBox* m_bars = nullptr;
};

class CAltEndRepDlg : public QDialog {
  Q_OBJECT
 public:
  CAltEndRepDlg(uint32_t mask, QWidget* parent = nullptr);
  // The mask with bits 0 to 7 from the boxes; the bits above stay.
  uint32_t Mask() const;
  static uint32_t ApplyBoxes(uint32_t mask, const std::array<bool, 8>& boxes);

 private:
  uint32_t m_mask;
  std::array<QCheckBox*, 8> m_boxes{};
};

class CSummaryAfterRecogDlg : public QDialog {
  Q_OBJECT
 public:
  // Systems found, pages, largest system's parts, systems of that size, its page, smallest
  // system's parts, systems of that size, its page.
  using Counts = std::array<int32_t, 8>;
  static constexpr int kOpenImageEditor = 3;
  static constexpr int kOpenSuperSystem = 4;
  CSummaryAfterRecogDlg(const Counts& counts, QWidget* parent = nullptr);
  static std::string ReportText(const Counts& counts);
  bool DoNotShowAgain() const;

 private:
  QCheckBox* m_noMore = nullptr;
};

class CBracketDlg : public QDialog {
  Q_OBJECT
 public:
  CBracketDlg(CBracketLogic& logic, QWidget* parent = nullptr);
  void Refresh();
  // OK as the button does it (a bad group asks Retry or Cancel).
  void OnOK();

 private:
  CBracketLogic& m_logic;
  QListWidget* m_list = nullptr;
  bool m_refreshing = false;
};
