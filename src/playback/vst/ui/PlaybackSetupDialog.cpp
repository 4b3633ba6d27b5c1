/*
 * Keeps a working copy of the plug-in paths, with a selection and a modified mark, and lays a
 * dialog of a list and buttons over it. The button handlers change the copy through the logic
 * object and then call UpdateButtons, which refills the list and works out afresh what is enabled.
 * No edit to the chain reaches the settings or the player until Apply, which OK also calls when
 * the copy is modified. The open dialog is held in a file-wide pointer, so that closing a
 * plug-in's window can refresh its buttons.
 */
#include "playback/vst/ui/PlaybackSetupDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "playback/vst/NativeSoundsPlayer.h"

namespace cant::vst {

namespace {
// A show and a hide caption for each of the two toggle buttons; Buttons picks one of the pair by
// whether the selected plug-in's window is visible.
constexpr uint32_t kStrShowEditor = 50043;
constexpr uint32_t kStrHideEditor = 50044;
constexpr uint32_t kStrShowParameters = 50045;
constexpr uint32_t kStrHideParameters = 50046;

// The dialog built last, or null once that one is destroyed. The window-closed hook goes through
// this pointer instead of capturing a dialog that may be gone.
CNativePlaybackSetupDialog* g_open = nullptr;
std::function<std::string(QWidget*)> g_asker;
}  // namespace

// ---- Logic -----------------------------------------------------------------------------------

void CNativePlaybackSetupLogic::Load() {
  // Without usable settings the chain text is simply empty; this is not treated as an error.
  const IPropertiesOwner* settings = cant::GetAppProperties();
  const std::string text =
      settings && settings->GetInternalSet() ? settings->GetString(kPluginChainSetting) : std::string();
  m_paths = SplitPluginChain(text);
  m_modified = false;
  m_selection = -1;
}

// The list row doubles as the player's plug-in index, which can only match while the list is the
// one that was applied. Hence the editor and parameter buttons are off while the chain is
// modified.
SetupButtons CNativePlaybackSetupLogic::Buttons(CNativeSoundsPlayer* player) const {
  SetupButtons b;
  const int sel = m_selection;
  b.change = sel != -1;
  b.remove = sel >= 0;
  b.apply = m_modified && player;
  b.showEditor = player && !m_modified && sel != -1 && player->CanShowEditor(static_cast<size_t>(sel));
  b.showParameters = player && !m_modified && sel != -1;
  // Row 0 stays in place, so row 1 may not move up into it and row 0 may not move down. With three
  // entries, row 1 can only move down and row 2 only up.
  b.moveUp = sel >= 2;
  b.moveDown = sel >= 1 && sel + 1 < Count();
  // The captions follow the windows' real state even while the chain is modified and the buttons
  // are disabled.
  const bool editorShown = player && sel != -1 && player->IsEditorVisible(static_cast<size_t>(sel));
  const bool parametersShown = player && sel != -1 && player->AreParametersVisible(static_cast<size_t>(sel));
  b.editorText = cant::LoadString(editorShown ? kStrHideEditor : kStrShowEditor);
  b.parametersText = cant::LoadString(parametersShown ? kStrHideParameters : kStrShowParameters);
  return b;
}

// The selection does not move to the new entry, and a path already in the list is accepted again.
void CNativePlaybackSetupLogic::Add(const std::string& path) {
  m_paths.push_back(path);
  m_modified = true;
}

void CNativePlaybackSetupLogic::Change(const std::string& path) {
  if (m_selection < 0 || m_selection >= Count()) return;
  m_paths[static_cast<size_t>(m_selection)] = path;
  m_modified = true;
}

void CNativePlaybackSetupLogic::MoveUp() {
  // The first entry, the instrument, never changes place by moving.
  if (m_selection < 2) return;
  // The selection travels with the entry, so repeated calls carry it on: from row 3 it goes to row
  // 2, then to row 1, and stops there.
  std::swap(m_paths[static_cast<size_t>(m_selection)], m_paths[static_cast<size_t>(m_selection - 1)]);
  --m_selection;
  m_modified = true;
}

void CNativePlaybackSetupLogic::MoveDown() {
  // The first test keeps the instrument at row 0, the second makes sure there is a row below to
  // swap with.
  if (m_selection < 1 || m_selection + 1 >= Count()) return;
  std::swap(m_paths[static_cast<size_t>(m_selection)], m_paths[static_cast<size_t>(m_selection + 1)]);
  ++m_selection;
  m_modified = true;
}

// Row 0 can be removed too; the next entry then becomes the first and takes the instrument's role.
void CNativePlaybackSetupLogic::Remove() {
  if (m_selection < 0 || m_selection >= Count()) return;
  m_paths.erase(m_paths.begin() + m_selection);
  m_selection = -1;
  m_modified = true;
}

void CNativePlaybackSetupLogic::DefaultPlugins() {
  std::string text = GetDefaultPluginPaths();
  // A path counts only with its line feed, so the last one gets it here if it is missing. An empty
  // text stays empty and does not turn into a blank entry.
  if (!text.empty() && text.back() != '\n') text += '\n';
  m_paths = SplitPluginChain(text);
  m_selection = -1;
  m_modified = true;
}

void CNativePlaybackSetupLogic::Apply(CNativeSoundsPlayer* player) {
  std::vector<std::string> kept;
  std::string chain;
  // The stored text ends every path with a line feed, as Load expects: the entries A, empty, B are
  // stored as two lines and the list shrinks to two.
  for (const std::string& p : m_paths)
    if (!p.empty()) {
      kept.push_back(p);
      chain += p + "\n";
    }
  m_paths = kept;
  // The player is handed no chain below, so the setting has to be written before it is restarted.
  if (IPropertiesOwner* settings = cant::GetAppProperties(); settings && settings->GetInternalSet())
    settings->SetString(kPluginChainSetting, chain);
  // The timer is stopped before the player and started again only after a successful Start, so it
  // is not left running on a stopped player. Without a player the chain is only stored.
  if (player) {
    // The results are not reported: a chain that does not start leaves the player stopped
    // until its output is opened again.
    player->StopTimer();
    player->Stop();
    if (player->Start()) player->StartTimer();
  }
  // Dropping empty entries may have left the selection past the end of the list.
  if (m_selection >= Count()) m_selection = -1;
  m_modified = false;
}

// The state is asked of the player and not remembered here, so a window closed by the user is
// shown again by the next click. ToggleParameters works the same way.
void CNativePlaybackSetupLogic::ToggleEditor(CNativeSoundsPlayer* player) const {
  if (!player || m_selection < 0) return;
  const auto index = static_cast<size_t>(m_selection);
  if (player->IsEditorVisible(index)) player->HideEditor(index);
  else player->ShowEditor(index);
}

void CNativePlaybackSetupLogic::ToggleParameters(CNativeSoundsPlayer* player) const {
  if (!player || m_selection < 0) return;
  const auto index = static_cast<size_t>(m_selection);
  if (player->AreParametersVisible(index)) player->HideParameters(index);
  else player->ShowParameters(index);
}

// ---- Dialog ----------------------------------------------------------------------------------

void CNativePlaybackSetupDialog::SetFileAsker(std::function<std::string(QWidget*)> asker) { g_asker = std::move(asker); }

CNativePlaybackSetupDialog* CNativePlaybackSetupDialog::GetOpen() { return g_open; }

CNativePlaybackSetupDialog::CNativePlaybackSetupDialog(QWidget* parent) : QDialog(parent) {
  g_open = this;
  setObjectName(QStringLiteral("20719"));
  setWindowTitle(QStringLiteral("VST Playback Setup"));
  m_list = new QListWidget(this);
  m_list->setObjectName(QStringLiteral("2101"));
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_list->setMinimumWidth(380);
  const auto button = [this](const char* text, const char* id) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(QString::fromUtf8(id));
    // Push buttons in a QDialog are auto-default unless told otherwise, and one with the focus
    // would then take the Enter key from the button box.
    b->setAutoDefault(false);
    return b;
  };
  QPushButton* add = button("Add", "2012");
  m_change = button("Change", "2016");
  m_moveUp = button("Move Up", "2017");
  m_moveDown = button("Move Down", "2018");
  m_remove = button("Remove", "3");
  m_apply = button("Apply", "20900");
  m_editor = button("Show Editor", "2019");
  m_parameters = button("Show Parameters", "2024");
  QPushButton* defaults = button("Default Plugins", "2182");
  m_modWheel = new QCheckBox(QStringLiteral("Use Mod Wheel Controller for Velocity"), this);
  m_modWheel->setObjectName(QStringLiteral("2124"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* side = new QVBoxLayout();
  for (QPushButton* b : {add, m_change, m_moveUp, m_moveDown, m_remove, m_apply, m_editor, m_parameters, defaults})
    side->addWidget(b);
  side->addStretch(1);
  auto* top = new QHBoxLayout();
  top->addWidget(m_list, 1);
  top->addLayout(side);
  auto* all = new QVBoxLayout(this);
  all->addLayout(top, 1);
  all->addWidget(m_modWheel);
  all->addWidget(buttons);

  // A row of -1, for no current item, arrives here too and clears the selection. UpdateButtons
  // refills the very list that sent the signal, which works because Refill blocks its signals.
  connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
    m_logic.Select(row);
    UpdateButtons();
  });
  // A cancelled file dialog gives an empty path, which leaves the chain and its modified mark
  // untouched.
  connect(add, &QPushButton::clicked, this, [this] {
    const std::string path = AskFile();
    if (path.empty()) return;
    m_logic.Add(path);
    UpdateButtons();
  });
  connect(m_change, &QPushButton::clicked, this, [this] {
    const std::string path = AskFile();
    if (path.empty()) return;
    m_logic.Change(path);
    UpdateButtons();
  });
  connect(m_moveUp, &QPushButton::clicked, this, [this] {
    m_logic.MoveUp();
    UpdateButtons();
  });
  connect(m_moveDown, &QPushButton::clicked, this, [this] {
    m_logic.MoveDown();
    UpdateButtons();
  });
  connect(m_remove, &QPushButton::clicked, this, [this] {
    m_logic.Remove();
    UpdateButtons();
  });
  connect(m_apply, &QPushButton::clicked, this, [this] {
    m_logic.Apply(GetNativeSoundsPlayer());
    UpdateButtons();
  });
  connect(m_editor, &QPushButton::clicked, this, [this] {
    m_logic.ToggleEditor(GetNativeSoundsPlayer());
    UpdateButtons();
  });
  connect(m_parameters, &QPushButton::clicked, this, [this] {
    m_logic.ToggleParameters(GetNativeSoundsPlayer());
    UpdateButtons();
  });
  connect(defaults, &QPushButton::clicked, this, [this] {
    m_logic.DefaultPlugins();
    UpdateButtons();
  });

  // This comes after all the widgets exist, since UpdateButtons touches the list and the buttons,
  // and Load comes first so that they show the stored chain.
  m_logic.Load();
  UpdateButtons();
  // A closed editor or parameter window changes what the buttons say.
  SetVstWindowClosedHook([] {
    if (g_open) g_open->UpdateButtons();
  });
}

CNativePlaybackSetupDialog::~CNativePlaybackSetupDialog() {
  // Only the dialog the pointer names clears it and the hook, so a newer dialog keeps both when an
  // older one is destroyed.
  if (g_open == this) {
    g_open = nullptr;
    SetVstWindowClosedHook(nullptr);
  }
}

// The check box takes no part in Apply or in the modified mark; the code that runs the dialog sets
// it beforehand and reads it afterwards.
bool CNativePlaybackSetupDialog::GetUseModWheel() const { return m_modWheel->isChecked(); }
void CNativePlaybackSetupDialog::SetUseModWheel(bool on) { m_modWheel->setChecked(on); }

void CNativePlaybackSetupDialog::Refill() {
  // Clearing and refilling would otherwise raise currentRowChanged, which would overwrite the
  // logic's selection and call UpdateButtons again from inside itself.
  const QSignalBlocker quiet(m_list);
  m_list->clear();
  // The list scrolls sideways to its widest path.
  for (const std::string& p : m_logic.GetPaths()) m_list->addItem(QString::fromStdString(p));
  m_list->setCurrentRow(m_logic.GetSelection());
}

// The list is rebuilt here as well, so a handler needs just this one call after changing the
// logic.
void CNativePlaybackSetupDialog::UpdateButtons() {
  Refill();
  const SetupButtons b = m_logic.Buttons(GetNativeSoundsPlayer());
  m_change->setEnabled(b.change);
  m_remove->setEnabled(b.remove);
  m_apply->setEnabled(b.apply);
  m_editor->setEnabled(b.showEditor);
  m_parameters->setEnabled(b.showParameters);
  m_moveUp->setEnabled(b.moveUp);
  m_moveDown->setEnabled(b.moveDown);
  m_editor->setText(QString::fromStdString(b.editorText));
  m_parameters->setText(QString::fromStdString(b.parametersText));
}

std::string CNativePlaybackSetupDialog::AskFile() {
  if (g_asker) return g_asker(this);
  return QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("VST plugins (*.so);;All Files (*)"),
                                      nullptr, QFileDialog::DontUseNativeDialog)
      .toStdString();
}

// Cancel does not come through here: edits not yet applied vanish with the dialog, while those
// already applied stay.
void CNativePlaybackSetupDialog::accept() {
  if (m_logic.IsModified()) m_logic.Apply(GetNativeSoundsPlayer());
  QDialog::accept();
}

}  // namespace cant::vst
