#pragma once
// The chain of VST plug-ins the instrument player plays through (setting 1824): the first
// entry the instrument, the others effects fed by it. Edits the chain, applies it to a
// running player, and opens each plug-in's editor and parameter windows.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QListWidget;
class QPushButton;

namespace cant::vst {

class CNativeSoundsPlayer;

// What the dialog's buttons show.
struct SetupButtons {
  bool change = false;
  bool remove = false;
  bool apply = false;
  bool showEditor = false;
  bool showParameters = false;
  bool moveUp = false;
  bool moveDown = false;
  std::string editorText;
  std::string parametersText;
};

// The dialog's working copy of the chain and its rules, without a window.
class CNativePlaybackSetupLogic {
 public:
  // Reads the chain stored in setting 1824 (a path without its line feed does not count).
  void Load();
  const std::vector<std::string>& GetPaths() const { return m_paths; }
  bool IsModified() const { return m_modified; }
  int GetSelection() const { return m_selection; }
  void Select(int index) { m_selection = index >= 0 && index < Count() ? index : -1; }
  int Count() const { return static_cast<int>(m_paths.size()); }

  SetupButtons Buttons(CNativeSoundsPlayer* player) const;
  void Add(const std::string& path);
  void Change(const std::string& path);
  void MoveUp();
  void MoveDown();
  void Remove();
  // The plug-in found on this machine in place of the list.
  void DefaultPlugins();
  // Stores the chain (empty entries left out) and restarts the player on it.
  void Apply(CNativeSoundsPlayer* player);
  // Show Editor / Show Parameters: the selected plug-in's window hidden when shown, else
  // shown.
  void ToggleEditor(CNativeSoundsPlayer* player) const;
  void ToggleParameters(CNativeSoundsPlayer* player) const;

 private:
  std::vector<std::string> m_paths;
  bool m_modified = false;
  int m_selection = -1;
};

class CNativePlaybackSetupDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CNativePlaybackSetupDialog(QWidget* parent = nullptr);
  ~CNativePlaybackSetupDialog() override;
  // The open dialog, if any.
  static CNativePlaybackSetupDialog* GetOpen();

  bool GetUseModWheel() const;
  void SetUseModWheel(bool on);
  CNativePlaybackSetupLogic& Logic() { return m_logic; }
  // Refreshes the list, the buttons' states and texts.
  void UpdateButtons();
  // The file dialog of Add and Change; tests answer it.
  static void SetFileAsker(std::function<std::string(QWidget* parent)> asker);

  void accept() override;

 private:
  void Refill();
  std::string AskFile();

  CNativePlaybackSetupLogic m_logic;
  QListWidget* m_list;
  QCheckBox* m_modWheel;
  QPushButton* m_change;
  QPushButton* m_moveUp;
  QPushButton* m_moveDown;
  QPushButton* m_remove;
  QPushButton* m_apply;
  QPushButton* m_editor;
  QPushButton* m_parameters;
};

}  // namespace cant::vst
