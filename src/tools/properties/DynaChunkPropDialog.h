#pragma once
// The start and end value dialog (template 270) on screen: the controls of CDynaChunkPropDlg,
// each named by its id.
#include <QDialog>

#include "tools/properties/DynaChunkPropDlg.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

class CDynaChunkPropDialog : public QDialog {
 public:
  CDynaChunkPropDialog(CDynaChunkPropDlg& logic, QWidget* parent = nullptr);

  // The control with the id, or null.
  QWidget* Control(int32_t id) const;

 private:
  // Writes the logic's values and control states into the controls.
  void Show();
  void Read();

  CDynaChunkPropDlg& m_logic;
  bool m_showing = false;
  QSlider* m_slider[2] = {};
  QLineEdit* m_edit[2] = {};
  QLabel* m_label[2] = {};
  QCheckBox* m_all = nullptr;
  QCheckBox* m_future = nullptr;
  QCheckBox* m_none = nullptr;
  QPushButton* m_reset = nullptr;
  QPushButton* m_back = nullptr;
  QLineEdit* m_name = nullptr;
  QLabel* m_nameLabel = nullptr;
};

// Runs the dialog modally; true on OK (the logic then holds the result, Ok() applied).
bool RunStartEndDialog(CDynaChunkPropDlg& logic, QWidget* parent);
