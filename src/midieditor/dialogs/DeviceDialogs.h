#pragma once
// "Midi devices" (the input devices and output ports playback uses) and "Jukebox" (the play
// list the jukebox plays).
#include <QDialog>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>

#include "playback/MidiDeviceManager.h"

class QCheckBox;
class QListWidget;
class QPushButton;
class QSlider;

namespace cant::midiedit {

// The names of the chosen entries, each ended by "\n", as the profile keeps them.
std::string JoinDeviceNames(const std::vector<std::string>& names);
// The device manager's device dialog: this dialog on the manager's copy.
void InstallMidiDeviceDialog();
// Runs after the device manager has applied a choice confirmed with OK (the documents then
// refresh their playback).
void SetDevicesChangedHandler(std::function<void()> handler);
// "Jukebox": true when the list is to be played ("Play this list").
bool RunJukeboxDialog(QWidget* parent);

}  // namespace cant::midiedit

class CMidiDeviceDialog : public QDialog {
 public:
  using DeviceChoice = CMidiDeviceManager::DeviceChoice;
  // Edits the choice in place on OK (lists, masks and the mod-wheel box).
  explicit CMidiDeviceDialog(DeviceChoice& choice, QWidget* parent = nullptr);
  // "Refresh Midi Devices": the lists enumerated afresh with the manager's masks (replaced
  // by tests).
  std::function<void(DeviceChoice&)> enumerate;
  QListWidget* GetInputList() const { return m_inputList; }
  QListWidget* GetOutputList() const { return m_outputList; }
  QCheckBox* GetModWheelBox() const { return m_modWheel; }
  void FillLists();
  void OnRefresh();
  void accept() override;

 private:
  void OnOutputSelection();

  DeviceChoice& m_choice;
  DeviceChoice m_work;
  QListWidget* m_inputList = nullptr;
  QListWidget* m_outputList = nullptr;
  QCheckBox* m_modWheel = nullptr;
};

class CJukeboxDialog : public QDialog {
 public:
  explicit CJukeboxDialog(QWidget* parent = nullptr);
  ~CJukeboxDialog() override;
  QListWidget* GetList() const { return m_list; }
  QPushButton* GetPlayButton() const { return m_play; }
  QSlider* GetPauseBar() const { return m_pause; }
  void RefreshList(int select);
  void MoveUp();
  void MoveDown();
  void Remove();
  // Appends the files in the given order, keeping the selection.
  void AddFiles(const QStringList& paths);
  // The playback window started or stopped a run: "Play this list" only while it is idle.
  void OnPlaybackRun();
  // Whether the playback window plays now (replaced by tests).
  std::function<bool()> isPlaybackPlaying;
  void accept() override;
  void reject() override;

 private:
  void OnAddFile();
  void Unregister();

  QListWidget* m_list = nullptr;
  QPushButton* m_play = nullptr;
  QSlider* m_pause = nullptr;
  bool m_registered = false;
};
