/*
 * Declares two dialogs that differ in who holds the data. The settings dialog works on a model
 * passed in by reference, while the custom names dialog holds its own model and hands it out
 * through Model(). In both, accept() is overridden, so OK runs the dialog's own code.
 */
#pragma once
// "INSTRUMENT SETTINGS" and "Custom Instrument Names" over their models. Every control's
// object name is its id.
#include <QDialog>
#include <QString>

#include "tools/instruments/InstrumentSettingsModel.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QScrollBar;
class QTabBar;

class CInstrumentSettingsDialog : public QDialog {
 public:
  explicit CInstrumentSettingsDialog(instruments::CInstrumentSettingsModel& model, QWidget* parent = nullptr);
  QWidget* Control(int id) const;
  void accept() override;

 private:
  void ShowRecord();
  void UpdateBank();
  void CheckBankText();

  // A reference, not a copy: the model must outlive the dialog.
  instruments::CInstrumentSettingsModel& m_model;
  QComboBox* m_ports = nullptr;
  QLineEdit* m_bank = nullptr;
  QString m_lastBankText;
  QScrollBar* m_scroll = nullptr;
  QCheckBox* m_all = nullptr;
  QComboBox* m_instrumentSet = nullptr;
  QComboBox* m_drumSet = nullptr;
  QButtonGroup* m_channels[16] = {};
};

class CCustomNamesDialog : public QDialog {
 public:
  explicit CCustomNamesDialog(QWidget* parent = nullptr);
  // The returned reference is valid only while the dialog exists.
  instruments::CCustomNamesModel& Model() { return m_model; }
  QWidget* Control(int id) const;
  void accept() override;

 private:
  void Fill();

  instruments::CCustomNamesModel m_model;
  QTabBar* m_tabs = nullptr;
  QListWidget* m_list = nullptr;
  QComboBox* m_sets = nullptr;
  bool m_filling = false;
};

// Installs the dialog as the MIDI device manager's instrument settings.
void InstallInstrumentSettingsDialog();
