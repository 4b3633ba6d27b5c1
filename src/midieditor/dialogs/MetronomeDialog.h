#pragma once
// "METRONOME SETTINGS": the window over CMetronomeSettings.
#include <QDialog>

#include "midieditor/dialogs/MetronomeSettings.h"

class CWinApp;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CMidiMetronomeDialog : public QDialog {
 public:
  // `ports`: the enabled output ports (port number each); the settings are read from the store.
  CMidiMetronomeDialog(const std::vector<int32_t>& ports, cant::midiedit::IMetronomeStore& store,
                       QWidget* parent = nullptr);
  const cant::midiedit::CMetronomeSettings& GetSettings() const { return m_settings; }
  void accept() override;

 private:
  void FillPitches();
  QLineEdit* NumberEdit(const char* id, int32_t* value, bool leadIn);

  cant::midiedit::IMetronomeStore& m_store;
  cant::midiedit::CMetronomeSettings m_settings;
  QCheckBox* m_on = nullptr;
  QCheckBox* m_synchro = nullptr;
  QComboBox* m_port = nullptr;
  QComboBox* m_channel = nullptr;
  QComboBox* m_primaryKey = nullptr;
  QComboBox* m_secondaryKey = nullptr;
  QLineEdit* m_leadIn = nullptr;
};

namespace cant::midiedit {

// The metronome and start options of the main window: Metronome, External timer and Synchro
// start toggle their settings (each shows its check), Metronome Settings runs the dialog.
void InstallMetronomeCommands(CWinApp* app);
// The ports the metronome can click on: the enabled outputs (the built-in synthesiser
// when none is).
std::vector<int32_t> MetronomePorts();

}  // namespace cant::midiedit
