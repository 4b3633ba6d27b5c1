#pragma once
// The staff properties dialog (template 314) and the custom tablature dialog (template 366)
// on screen, their controls named by id. The staff dialog opens the percussion map and custom
// tablature dialogs from its buttons.
#include <QDialog>

#include "tools/properties/StaffPropDlg.h"
#include "tools/properties/TabTemplates.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QSpinBox;
class IPropertiesOwner;

class CCustTabDialog : public QDialog {
 public:
  CCustTabDialog(CCustTabDlg& logic, QWidget* parent = nullptr);
  QWidget* Control(int32_t id) const;

 private:
  void Show();

  CCustTabDlg& m_logic;
  bool m_showing = false;
  QComboBox* m_notes[CCustomTabRecord::kMaxStrings] = {};
  QLabel* m_labels[CCustomTabRecord::kMaxStrings] = {};
  QSpinBox* m_count = nullptr;
  QLabel* m_matching = nullptr;
};

class CStaffPropDialog : public QDialog {
 public:
  // The dialog's result: OK, Cancel, or "Open Line/Staff Spacing".
  static constexpr int kOpenSpacing = CStaffPropDlg::kOpenSpacing;
  CStaffPropDialog(CStaffPropDlg& logic, IPropertiesOwner* preferences, QWidget* parent = nullptr);
  QWidget* Control(int32_t id) const;

 private:
  void Show();
  void Read();

  CStaffPropDlg& m_logic;
  IPropertiesOwner* m_preferences;
  bool m_showing = false;
  QCheckBox* m_visibility = nullptr;
  QRadioButton* m_hide = nullptr;
  QRadioButton* m_show = nullptr;
  QCheckBox* m_applyType = nullptr;
  QComboBox* m_type = nullptr;
  QCheckBox* m_fingerings = nullptr;
  QCheckBox* m_spacing = nullptr;
  QCheckBox* m_setMeasures = nullptr;
  QSpinBox* m_measures = nullptr;
  QComboBox* m_scope = nullptr;
  QWidget* m_percussion = nullptr;
  QWidget* m_customTab = nullptr;
};
