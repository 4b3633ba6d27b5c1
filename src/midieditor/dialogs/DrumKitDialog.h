#pragma once
// "Virtual Drum Kit Definition": which computer key (with Shift and Ctrl) plays which
// percussion instrument. While the dialog is open the keys play the kit as it is edited.
#include <QDialog>
#include <QListWidget>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CVDrumKitKeyMap;
class CWinApp;
class QComboBox;
class QLabel;
class QPushButton;

namespace cant::midiedit {

// The key's name as the keyboard shows it, with " + Shift" and " + Ctrl" for the modifiers.
std::string KeyCodeName(uint16_t keyCode);
// The General MIDI percussion name of a note (" - n+1 - " outside the named ones).
std::string PercussionName(int32_t note);
// OK's check of the assignments in list order: empty when no key and no instrument is
// used twice, else the message naming the duplicated keys (or, when none, instruments).
std::string CheckDrumKit(const std::vector<std::pair<uint16_t, uint8_t>>& assignments);
// The main frame's "Virtual Drum Kit definition..." on the program's drum map, and "&Event
// List" on the active document.
void InstallMidiDialogCommands(CWinApp* app);

}  // namespace cant::midiedit

// One line per assignment, highest note first: the instrument, a tab and the key.
class CVDKListBox : public QListWidget {
 public:
  explicit CVDKListBox(QWidget* parent = nullptr);
  // Inserts after every line of an equal or higher note; returns the line.
  int InsertSorted(uint16_t keyCode, int32_t note);
  // Replaces the key (0xFFFF keeps it) or the note (255 keeps it) of a line; returns the
  // line's new index, -1 for an index outside the list.
  int UpdateItem(int index, uint16_t keyCode, int32_t note);
  bool GetItem(int index, uint16_t& keyCode, int32_t& note) const;
  std::vector<std::pair<uint16_t, uint8_t>> GetAssignments() const;
  void Fill(const std::vector<std::pair<uint16_t, uint8_t>>& assignments);
};

class CMidiVDrumKitDialog : public QDialog {
 public:
  explicit CMidiVDrumKitDialog(CVDrumKitKeyMap* map, QWidget* parent = nullptr);
  ~CMidiVDrumKitDialog() override;
  CVDKListBox* GetList() const { return m_list; }
  QComboBox* GetInstrumentList() const { return m_instruments; }
  QLabel* GetPrompt() const { return m_prompt; }
  bool IsCapturing() const { return m_capturing; }
  bool IsChoosing() const { return m_choosing; }
  void OnAdd();
  void OnDelete();
  void OnDefault();
  void StartKeyCapture();
  void StartInstrumentChoice();
  // 0xFFFF: no key (Esc).
  void EndKeyCapture(uint16_t keyCode);
  // 255: no instrument.
  void EndInstrumentChoice(int32_t note);
  void accept() override;
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateControls();
  void ReadMap();
  void OnDoubleClick(QListWidgetItem* item);

  CVDrumKitKeyMap* m_map;
  CVDKListBox* m_list = nullptr;
  QComboBox* m_instruments = nullptr;
  QLabel* m_prompt = nullptr;
  QLabel* m_keyHeader = nullptr;
  QPushButton* m_ok = nullptr;
  std::vector<QPushButton*> m_buttons;  // Delete, Add, Change Instrument, Change Key, Default
  bool m_adding = false;
  bool m_choosing = false;
  bool m_capturing = false;
};
