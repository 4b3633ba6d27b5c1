/*
 * Runs the MIDI device choice and the two jukebox windows: a modal play list and a floating
 * player. The device dialog edits a copy of the caller's choice and hands it back on OK. The play
 * list dialog edits the shared jukebox's list directly; accepting it makes OnJukeboxCommand create
 * the floating window, whose show event starts playing. Rejecting the floating window stops the
 * jukebox and queues the command that opens the play list again. One global pointer keeps the
 * floating window single.
 */
#include "midieditor/dialogs/DeviceDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/framework/CommandIds.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/framework/WinApp.h"
#include "base/StringTable.h"
#include "midieditor/dialogs/DialogFields.h"
#include "platform/Profile.h"
#include "playback/MidiPlayback.h"
#include "playback/record/Jukebox.h"

namespace cant::midiedit {
namespace {

constexpr const char* kDevicesSection = "Midi Devs";
constexpr UINT kStrResume = 57355;
constexpr UINT kStrPause = 24615;
constexpr const char* kNone = "----";
// Does not own the window, which deletes itself on close; reject and the destructor clear the
// pointer so that Get never returns a closed window.
CJukeboxFloating* g_floating = nullptr;

// No more devices of one kind have a bit of the 32-bit masks.
constexpr size_t kMaxListedDevices = 32;


// The handler lives in a function-local static, so it is constructed on first use and a caller may
// set it at any time, even during static initialisation.
std::function<void()>& DevicesChanged() {
  static std::function<void()> handler;
  return handler;
}

}  // namespace

void SetDevicesChangedHandler(std::function<void()> handler) { DevicesChanged() = std::move(handler); }

// Each name is followed by a newline, the last one included: A and B give four characters, and no
// names give an empty text.
std::string JoinDeviceNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  return text;
}

// The hook returns true only after OK, so a cancelled dialog leaves the manager's choice as it
// was.
void InstallMidiDeviceDialog() {
  CMidiDeviceManager::SetDeviceDialogHook([](CMidiDeviceManager::DeviceChoice& choice) {
    CMidiDeviceDialog dialog(choice, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted) return false;
    // The manager applies the choice when this returns; the documents follow after it.
    if (DevicesChanged()) QTimer::singleShot(0, qApp, [] {
        // Tested a second time because the handler may have been cleared between queuing this call
        // and running it.
        if (DevicesChanged()) DevicesChanged()();
      });
    return true;
  });
}

bool RunJukeboxDialog(QWidget* parent) {
  CJukeboxDialog dialog(parent);
  return dialog.exec() == QDialog::Accepted;
}

// A floating window that already exists is brought to the front and the play list stays shut.
// Otherwise the play list runs first, and only its acceptance creates the floating window.
void OnJukeboxCommand(QWidget* parent) {
  if (CJukeboxFloating* shown = CJukeboxFloating::Get(false)) {
    shown->raise();
    shown->activateWindow();
    return;
  }
  if (!RunJukeboxDialog(parent)) return;
  if (CJukeboxFloating* floating = CJukeboxFloating::Get(true, parent)) floating->show();
}

}  // namespace cant::midiedit

using namespace cant::midiedit;

// ---- Midi devices -----------------------------------------------------------------------------------

CMidiDeviceDialog::CMidiDeviceDialog(DeviceChoice& choice, QWidget* parent)
    : QDialog(parent), m_choice(choice), m_work(choice) {
  setObjectName("20602");
  setWindowTitle("Midi devices");
  // Re-reads the devices and also takes the masks from the manager, so a refresh replaces
  // selections not yet confirmed with OK by those in force. Without a manager the masks in the
  // passed choice stay. As a replaceable function it can be swapped for another device source.
  enumerate = [](DeviceChoice& c) {
    c.inputs = EnumerateMidiInputs();
    c.outputs = EnumerateMidiOutputs();
    if (const CMidiDeviceManager* manager = CMidiDeviceManager::Get()) {
      c.outputMask = manager->GetOutputMask();
      c.inputMask = manager->GetInputMask();
    }
  };
  auto* grid = new QGridLayout(this);
  m_inputList = new QListWidget(this);
  m_inputList->setObjectName("20977");
  m_inputList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_outputList = new QListWidget(this);
  m_outputList->setObjectName("20978");
  m_outputList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  auto* inputLabel = new QLabel("&Input:", this);
  inputLabel->setBuddy(m_inputList);
  auto* outputLabel = new QLabel("&Output:", this);
  outputLabel->setBuddy(m_outputList);
  grid->addWidget(inputLabel, 0, 0);
  grid->addWidget(m_inputList, 1, 0);
  grid->addWidget(outputLabel, 0, 1);
  grid->addWidget(m_outputList, 1, 1);
  m_modWheel = new QCheckBox("Use Mod Wheel Controller for Velocity", this);
  m_modWheel->setObjectName("2124");
  m_modWheel->setChecked(m_work.modWheelVelocity);
  grid->addWidget(m_modWheel, 2, 0, 1, 2);
  auto* refresh = MakeButton(this, "Refresh Midi Devices", "20981");
  auto* ok = MakeButton(this, "OK", "1");
  ok->setDefault(true);
  auto* cancel = MakeButton(this, "Cancel", "2");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(refresh);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, 3, 0, 1, 2);
  connect(refresh, &QPushButton::clicked, this, &CMidiDeviceDialog::OnRefresh);
  connect(ok, &QPushButton::clicked, this, &CMidiDeviceDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_outputList, &QListWidget::itemSelectionChanged, this, &CMidiDeviceDialog::OnOutputSelection);
  FillLists();
}

// Rows are added in the order of the m_work vectors and the lists are not sorted, so row i is
// entry i; accept relies on this to get from a row back to its device.
void CMidiDeviceDialog::FillLists() {
  // Clearing and selecting would otherwise emit itemSelectionChanged, and OnOutputSelection would
  // act on a half-filled list.
  QSignalBlocker blockInputs(m_inputList);
  QSignalBlocker blockOutputs(m_outputList);
  m_inputList->clear();
  m_outputList->clear();
  for (size_t i = 0; i < m_work.inputs.size() && i < kMaxListedDevices; ++i) {
    const CMidiInputEntry& entry = m_work.inputs[i];
    auto* item = new QListWidgetItem(QString::fromStdString(entry.name), m_inputList);
    item->setData(Qt::UserRole, entry.deviceId);
    item->setSelected(IsDeviceInMask(entry.deviceId, m_work.inputMask));
  }
  for (size_t i = 0; i < m_work.outputs.size() && i < kMaxListedDevices; ++i) {
    const CMidiDeviceEntry& entry = m_work.outputs[i];
    auto* item = new QListWidgetItem(QString::fromStdString(entry.GetName()), m_outputList);
    item->setData(Qt::UserRole, entry.GetDeviceId());
    item->setSelected(entry.IsInMask(m_work.outputMask));
  }
}

void CMidiDeviceDialog::OnOutputSelection() {
  // With no rows item(0) is null, and the code below uses it unchecked.
  if (m_outputList->count() == 0) return;
  // The corrections below change the selection themselves; blocking the signal keeps this slot
  // from calling itself.
  QSignalBlocker block(m_outputList);
  const QList<QListWidgetItem*> selected = m_outputList->selectedItems();
  QListWidgetItem* mapper = m_outputList->item(0);
  // The MIDI Mapper plays alone, and some output always plays.
  if (selected.isEmpty()) mapper->setSelected(true);
  else if (selected.size() > 1 && mapper->isSelected())
    for (int i = 1; i < m_outputList->count(); ++i) m_outputList->item(i)->setSelected(false);
}

// Goes through the whole refill even when enumerate is unset; the lists then go back to the masks
// last stored in m_work.
void CMidiDeviceDialog::OnRefresh() {
  if (enumerate) enumerate(m_work);
  FillLists();
}

// Rebuilds both masks from the selected rows, stores the chosen names in the profile and copies
// the work to the caller's choice before the dialog closes, so the result is ready when exec
// returns. No selected input is allowed and gives an input mask of 0.
void CMidiDeviceDialog::accept() {
  m_work.inputMask = 0;
  m_work.outputMask = 0;
  std::vector<std::string> inputNames, outputNames;
  for (int i = 0; i < m_inputList->count(); ++i) {
    if (!m_inputList->item(i)->isSelected()) continue;
    m_work.inputMask |= PortMaskOfDevice(m_inputList->item(i)->data(Qt::UserRole).toInt());
    inputNames.push_back(m_work.inputs[static_cast<size_t>(i)].name);
  }
  // FillLists selects with signals blocked, so a mask that matches no listed device can leave
  // nothing selected without OnOutputSelection stepping in. The first output is taken here
  // instead.
  if (m_outputList->count() > 0 && m_outputList->selectedItems().isEmpty()) m_outputList->item(0)->setSelected(true);
  for (int i = 0; i < m_outputList->count(); ++i) {
    if (!m_outputList->item(i)->isSelected()) continue;
    m_work.outputMask |= m_work.outputs[static_cast<size_t>(i)].GetPortMask();
    outputNames.push_back(m_work.outputs[static_cast<size_t>(i)].GetName());
  }
  cant::WriteProfileString(kDevicesSection, "InpDevNames", JoinDeviceNames(inputNames));
  cant::WriteProfileString(kDevicesSection, "OutDevNames", JoinDeviceNames(outputNames));
  m_work.modWheelVelocity = m_modWheel->isChecked();
  m_choice = m_work;
  QDialog::accept();
}

// ---- Jukebox --------------------------------------------------------------------------------------------

CJukeboxDialog::CJukeboxDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("364");
  setWindowTitle("Jukebox");
  // Held in a replaceable function; OnPlaybackRun treats an unset one as not playing.
  isPlaybackPlaying = [] {
    const CMidiPlayback* playback = CMidiPlayback::Get(false);
    return playback && playback->IsPlaying();
  };
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Playlist", this), 0, 0);
  m_list = new QListWidget(this);
  m_list->setObjectName("2039");
  grid->addWidget(m_list, 1, 0, 6, 1);
  m_play = MakeButton(this, "Play this list", "1");
  m_play->setDefault(true);
  auto* close = MakeButton(this, "Close Jukebox", "2");
  auto* add = MakeButton(this, "Add a file", "2012");
  auto* remove = MakeButton(this, "Remove", "3");
  auto* up = MakeButton(this, "Move up", "2017");
  auto* down = MakeButton(this, "Move down", "2018");
  int row = 1;
  // The six buttons fill rows 1 to 6 of the second column, beside the list that spans the same
  // rows; the pause controls therefore start at row 7.
  for (QPushButton* b : {m_play, close, add, remove, up, down}) grid->addWidget(b, row++, 1);
  grid->addWidget(new QLabel("Pause between files", this), 7, 0, 1, 2);
  m_pause = new QSlider(Qt::Horizontal, this);
  m_pause->setObjectName("2174");
  m_pause->setRange(0, 5);
  m_pause->setTickPosition(QSlider::TicksBelow);
  auto* pauseRow = new QHBoxLayout;
  pauseRow->addWidget(new QLabel("0", this));
  pauseRow->addWidget(m_pause);
  pauseRow->addWidget(new QLabel("5", this));
  pauseRow->addWidget(new QLabel("seconds", this));
  grid->addLayout(pauseRow, 8, 0, 1, 2);

  const CJukebox* jukebox = GetJukebox(true);
  // The clamp keeps a stored value within the slider's range: 9 seconds would show as 5. Without a
  // jukebox the slider starts at 2.
  m_pause->setValue(std::clamp(jukebox ? jukebox->GetPauseSeconds() : 2, 0, 5));
  RefreshList(-1);
  connect(m_play, &QPushButton::clicked, this, &CJukeboxDialog::accept);
  connect(close, &QPushButton::clicked, this, &CJukeboxDialog::reject);
  connect(add, &QPushButton::clicked, this, &CJukeboxDialog::OnAddFile);
  connect(remove, &QPushButton::clicked, this, &CJukeboxDialog::Remove);
  connect(up, &QPushButton::clicked, this, &CJukeboxDialog::MoveUp);
  connect(down, &QPushButton::clicked, this, &CJukeboxDialog::MoveDown);
  if (CMidiPlayback* playback = CMidiPlayback::Get(false)) {
    // The listener captures this, so it has to be unregistered before the dialog is destroyed;
    // m_registered remembers that this is still to be done.
    playback->RegisterRunListener(this, [this](bool, bool) { OnPlaybackRun(); });
    m_registered = true;
  }
  // Sets the Play button for the state at opening, since the listener reports later changes.
  OnPlaybackRun();
}

CJukeboxDialog::~CJukeboxDialog() { Unregister(); }

// Runs from accept, reject and the destructor. The flag is cleared on the first call, so the later
// ones do nothing.
void CJukeboxDialog::Unregister() {
  if (!m_registered) return;
  m_registered = false;
  if (CMidiPlayback* playback = CMidiPlayback::Get(false)) playback->UnregisterRunListener(this);
}

void CJukeboxDialog::OnPlaybackRun() { m_play->setEnabled(!(isPlaybackPlaying && isPlaybackPlaying())); }

// Rebuilds the rows from the jukebox's list, in its order, so that a row number is also an index
// into the play list. A select of -1 sets no current row.
void CJukeboxDialog::RefreshList(int select) {
  m_list->clear();
  CJukebox* jukebox = GetJukebox(false);
  if (!jukebox) return;
  for (int32_t i = 0; i < static_cast<int32_t>(jukebox->PlayList().size()); ++i)
    m_list->addItem(QString::fromStdString(jukebox->GetEntryTitle(i)));
  if (select != -1) m_list->setCurrentRow(select);
}

void CJukeboxDialog::MoveUp() {
  CJukebox* jukebox = GetJukebox(false);
  const int s = m_list->currentRow();
  // No current row gives -1 and the top row gives 0, so s < 1 rejects both. From row 2, entries 1
  // and 2 change places and row 1 is selected, which lets repeated clicks carry the same entry
  // upwards.
  if (!jukebox || s < 1 || s >= static_cast<int>(jukebox->PlayList().size())) return;
  std::swap(jukebox->PlayList()[static_cast<size_t>(s - 1)], jukebox->PlayList()[static_cast<size_t>(s)]);
  RefreshList(s - 1);
}

void CJukeboxDialog::MoveDown() {
  CJukebox* jukebox = GetJukebox(false);
  const int s = m_list->currentRow();
  // The last entry cannot move: with three entries, row 2 gives 3 >= 3 and returns.
  if (!jukebox || s < 0 || s + 1 >= static_cast<int>(jukebox->PlayList().size())) return;
  std::swap(jukebox->PlayList()[static_cast<size_t>(s)], jukebox->PlayList()[static_cast<size_t>(s + 1)]);
  RefreshList(s + 1);
}

void CJukeboxDialog::Remove() {
  CJukebox* jukebox = GetJukebox(false);
  const int s = m_list->currentRow();
  if (!jukebox || s < 0 || s >= static_cast<int>(jukebox->PlayList().size())) return;
  std::vector<std::string>& list = jukebox->PlayList();
  // The first entry of that path goes (a file listed twice keeps its later place).
  const std::string path = list[static_cast<size_t>(s)];
  // The path was copied above because erasing shifts the list's elements. The find cannot miss, as
  // the path came from this same list.
  list.erase(std::find(list.begin(), list.end(), path));
  RefreshList(-1);
}

void CJukeboxDialog::AddFiles(const QStringList& paths) {
  CJukebox* jukebox = GetJukebox(false);
  if (!jukebox) return;
  for (const QString& path : paths) jukebox->PlayList().push_back(path.toStdString());
  // The current row is read before RefreshList clears the widget, so the selection survives the
  // addition.
  RefreshList(m_list->currentRow());
}

void CJukeboxDialog::OnAddFile() {
  const QStringList paths = QFileDialog::getOpenFileNames(
      this, QString(), QString(),
      "Cantorelle Files (*.ruz);;MIDI Files (*.rmi *.mid);;NIFFs (*.nif);;Music XML (*.xml);;All files (*.*)");
  if (!paths.isEmpty()) AddFiles(paths);
}

// Stores the pause and stops listening before the dialog closes; OnJukeboxCommand then opens the
// floating window, which starts playing with this pause already set.
void CJukeboxDialog::accept() {
  if (CJukebox* jukebox = GetJukebox(true)) jukebox->SetPauseSeconds(std::clamp(m_pause->value(), 0, 5));
  Unregister();
  QDialog::accept();
}

void CJukeboxDialog::reject() {
  Unregister();
  QDialog::reject();
}

// ---- The floating jukebox -----------------------------------------------------------------------

void CJukeboxButton::keyPressEvent(QKeyEvent* event) {
  // Space would normally click the focused button. Sending it to the window makes it toggle the
  // pause even when Stop has the focus. A button without a parent is its own window, and the
  // second test keeps it from sending the event to itself endlessly.
  if (event->key() == Qt::Key_Space && window() != this) {
    QApplication::sendEvent(window(), event);
    return;
  }
  QPushButton::keyPressEvent(event);
}

// The parent matters only when a window is created; an existing one is returned with the parent it
// has.
CJukeboxFloating* CJukeboxFloating::Get(bool create, QWidget* parent) {
  if (!g_floating && create) g_floating = new CJukeboxFloating(parent);
  return g_floating;
}

CJukeboxFloating::CJukeboxFloating(QWidget* parent) : QDialog(parent) {
  setObjectName("365");
  setWindowTitle(QString());
  setModal(false);
  // The window is made with new and shown without exec, so closing it has to free it.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Now playing", this), 0, 0);
  m_now = new QLineEdit(kNone, this);
  m_now->setObjectName("2142");
  m_now->setReadOnly(true);
  grid->addWidget(m_now, 1, 0, 1, 2);
  grid->addWidget(new QLabel("Next up", this), 2, 0);
  m_next = new QLineEdit(kNone, this);
  m_next->setObjectName("2141");
  m_next->setReadOnly(true);
  grid->addWidget(m_next, 3, 0, 1, 2);
  m_loading = new QLabel("Loading. Please wait...", this);
  m_loading->setObjectName("2143");
  m_loading->hide();
  grid->addWidget(m_loading, 4, 0, 1, 2);
  m_pause = new CJukeboxButton(QString::fromStdString(cant::LoadString(kStrPause)), this);
  m_pause->setObjectName("4");
  m_stop = new CJukeboxButton("Stop", this);
  m_stop->setObjectName("2");
  grid->addWidget(m_pause, 5, 0);
  grid->addWidget(m_stop, 5, 1);
  // Asks for the play list through the main window's command routing rather than calling the
  // dialog directly. Without an application or main window nothing happens.
  reopenList = [] {
    CWinApp* app = CWinApp::Get();
    if (CMDIFrameWnd* main = app ? app->GetMainWnd() : nullptr) main->RouteCommand(ID_JUKEBOX);
  };
  connect(m_pause, &QPushButton::clicked, this, [this] { TogglePause(); });
  // Stop is the same as closing: reject ends the playing and queues the play list.
  connect(m_stop, &QPushButton::clicked, this, [this] { reject(); });
}

// Covers destruction that did not pass through reject, such as the parent being deleted. The
// comparison matters because deletion may come after reject, when g_floating can already point to
// a newer window.
CJukeboxFloating::~CJukeboxFloating() {
  if (CJukebox* jukebox = GetJukebox(false)) jukebox->RemoveListenerAndStop(this);
  if (g_floating == this) g_floating = nullptr;
}

void CJukeboxFloating::UpdateTexts() {
  CJukebox* jukebox = GetJukebox(false);
  // An index outside the list gives the dashes. On the last of three entries current is 2, so the
  // next index 3 is not listed; without a jukebox both fields show dashes.
  const auto title = [jukebox](int32_t index) {
    const bool listed = jukebox && index >= 0 && index < static_cast<int32_t>(jukebox->PlayList().size());
    return QString::fromStdString(listed ? jukebox->GetEntryTitle(index) : std::string(kNone));
  };
  const int32_t current = jukebox ? jukebox->GetCurrentIndex() : -1;
  m_now->setText(title(current));
  m_next->setText(title(current + 1));
}

void CJukeboxFloating::OnJukeboxNotify(uint32_t message) {
  if (message == kJukeboxChanged) UpdateTexts();
  else if (message == kJukeboxLoadStarted) m_loading->show();
  else if (message == kJukeboxLoadFinished) m_loading->hide();
}

void CJukeboxFloating::TogglePause() {
  CJukebox* jukebox = GetJukebox(false);
  if (!jukebox) return;
  const bool pausing = jukebox->TogglePause();
  // The button names what the next press will do: once paused it reads the resume text, and after
  // resuming the pause text.
  m_pause->setText(QString::fromStdString(cant::LoadString(pausing ? kStrResume : kStrPause)));
}

// The jukebox is stopped and the pointer cleared before the queued call runs, so OnJukeboxCommand
// would not find this window and merely raise it. The timer hangs on qApp and holds a copy of
// reopenList, so it still fires after this window is deleted.
void CJukeboxFloating::reject() {
  if (CJukebox* jukebox = GetJukebox(false)) jukebox->RemoveListenerAndStop(this);
  // The window is going (deleted later): "Jukebox..." no longer finds it.
  if (g_floating == this) g_floating = nullptr;
  // The play list opens again once this window is gone.
  if (reopenList) QTimer::singleShot(0, qApp, reopenList);
  QDialog::reject();
}

void CJukeboxFloating::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CJukebox* jukebox = GetJukebox(false);
  // A window can be shown more than once, for example after being minimised; the test keeps a
  // running list from being started again.
  if (jukebox && !jukebox->IsPlaying()) jukebox->AddListenerAndPlay(this);
}

void CJukeboxFloating::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    TogglePause();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CJukeboxFloating::mousePressEvent(QMouseEvent* event) {
  // Pressing the left button on the background starts a drag, unless some widget already holds the
  // mouse grab. The grab keeps move events coming when the pointer leaves the window.
  if (event->button() == Qt::LeftButton && !QWidget::mouseGrabber()) {
    m_dragging = true;
    m_dragFrom = event->globalPosition().toPoint();
    grabMouse();
  }
  QDialog::mousePressEvent(event);
}

void CJukeboxFloating::mouseMoveEvent(QMouseEvent* event) {
  if (m_dragging) {
    const QPoint at = event->globalPosition().toPoint();
    // Works in screen coordinates, since positions relative to the window would shift as it moves.
    // Each step adds the distance since the last event: from (100, 100) to (110, 105) the window
    // moves by 10 and 5, and the new point becomes the start of the next step.
    move(pos() + (at - m_dragFrom));
    m_dragFrom = at;
  }
  QDialog::mouseMoveEvent(event);
}

void CJukeboxFloating::mouseReleaseEvent(QMouseEvent* event) {
  // Gives back the grab taken in mousePressEvent; without a drag there is none of this window's to
  // release.
  if (m_dragging) {
    m_dragging = false;
    releaseMouse();
  }
  QDialog::mouseReleaseEvent(event);
}
