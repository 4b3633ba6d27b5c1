#pragma once
// "Midi devices" (the input devices and output ports playback uses) and "Jukebox" (the play
// list the jukebox plays).
#include <QDialog>
#include <QPushButton>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>

#include "playback/MidiDeviceManager.h"
#include "playback/record/Jukebox.h"

class QCheckBox;
class QLabel;
class QLineEdit;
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
// The main window's "Jukebox..." command: the floating jukebox to the top when it is shown,
// else the play list, whose "Play this list" shows the floating jukebox, which plays it.
void OnJukeboxCommand(QWidget* parent);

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

// A push button of the floating jukebox: the space bar goes to the window (pause or resume),
// whichever button has the focus.
class CJukeboxButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// The floating jukebox: what plays and what comes next, Pause and Stop. Shown, it plays the
// list from the top; Stop ends playing and opens the play list again. One at a time; it
// deletes itself when closed and can be dragged by any point.
class CJukeboxFloating : public QDialog, public IJukeboxListener {
 public:
  // The window: the one there is, none when there is none and `create` is false, else a new
  // one.
  static CJukeboxFloating* Get(bool create, QWidget* parent = nullptr);
  ~CJukeboxFloating() override;
  QLineEdit* GetNowPlaying() const { return m_now; }
  QLineEdit* GetNextUp() const { return m_next; }
  QPushButton* GetPauseButton() const { return m_pause; }
  QPushButton* GetStopButton() const { return m_stop; }
  QLabel* GetLoadingText() const { return m_loading; }
  // What plays and what comes next from the jukebox ("----" for none).
  void UpdateTexts();
  void OnJukeboxNotify(uint32_t message) override;
  // Pause or resume; the button says what it does next.
  void TogglePause();
  // Stops playing, asks for the play list again and closes.
  void reject() override;
  // What Stop runs to reopen the play list (unset: the main window's "Jukebox...").
  std::function<void()> reopenList;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  explicit CJukeboxFloating(QWidget* parent);

  QLineEdit* m_now = nullptr;
  QLineEdit* m_next = nullptr;
  QPushButton* m_pause = nullptr;
  QPushButton* m_stop = nullptr;
  QLabel* m_loading = nullptr;
  QPoint m_dragFrom;
  bool m_dragging = false;
};
