/*
 * Edits a list of key and note pairs and pushes each change into the drum map, so that the keys
 * pressed in the dialog go to the kit as it stands. The list is the working copy; the map is
 * filled from it, and the settings are written on OK. Changing a line is a small state machine:
 * m_capturing waits for a key, m_choosing for an instrument, and m_adding chains the two for a new
 * line. An event filter on the application routes key presses either to the capture or to the map.
 */
#include "midieditor/dialogs/DrumKitDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "app/framework/CommandIds.h"
#include "app/framework/MessageBox.h"
#include "base/StringTable.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/framework/WinApp.h"
#include "midieditor/dialogs/AppCommands.h"
#include "midieditor/dialogs/DeviceDialogs.h"
#include "midieditor/dialogs/MetronomeDialog.h"
#include "playback/record/DrumKitKeyMap.h"
#include "tools/instruments/InstrumentNames.h"
#include "view/Cantorelle4Doc.h"
#include "view/commands/MidiDocuments.h"

namespace cant::midiedit {
namespace {

constexpr uint32_t kStrShift = 298;
constexpr uint32_t kStrCtrl = 299;
constexpr uint32_t kStrDuplicateKeys = 300;
constexpr uint32_t kStrDuplicateInstruments = 301;
// Stands for "no key" or "keep the key". CheckDrumKit also strikes out notes with it, which works
// because it holds them in 16 bits and a real note is at most 255.
constexpr uint16_t kNoKey = 0xFFFF;
constexpr int32_t kNoNote = 255;
// The Key column starts here (pixels from the line's left edge).
constexpr int kKeyColumn = 160;

// Qt keys whose virtual key is shared with a shifted symbol: the unshifted one names it.
constexpr int kUnshiftedSymbols[] = {Qt::Key_Comma,     Qt::Key_Period,    Qt::Key_Minus,       Qt::Key_Equal,
                                     Qt::Key_Semicolon, Qt::Key_Slash,     Qt::Key_QuoteLeft,   Qt::Key_BracketLeft,
                                     Qt::Key_Backslash, Qt::Key_BracketRight, Qt::Key_Apostrophe};

// Inverts VirtualKeyOfQtKey by trying candidates, after the ranges that can be computed directly.
// The result is 0 when nothing matches.
int QtKeyOfVirtualKey(uint16_t vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || vk == kVirtualKeySpace) return vk;
  // Function keys run in step in both numberings: 0x74 gives Key_F1 + 4, which is F5.
  if (vk >= 0x70 && vk <= 0x87) return Qt::Key_F1 + (vk - 0x70);
  for (int key : kUnshiftedSymbols)
    if (VirtualKeyOfQtKey(key) == vk) return key;
  for (int key = Qt::Key_Escape; key <= Qt::Key_Direction_R; ++key)
    if (VirtualKeyOfQtKey(key) == vk) return key;
  return 0;
}

// Replaces the first occurrence; a text without the placeholder comes back unchanged.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
  const size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

// The line's two parts: the instrument, and the key from the Key column on.
class CTabbedLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem plain = option;
    initStyleOption(&plain, index);
    const QString text = plain.text;
    // The style draws the background and selection with the text removed; both parts are then
    // drawn by hand so that the keys line up whatever the length of the instrument name.
    plain.text.clear();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter, plain.widget);
    const QStringList parts = text.split('\t');
    painter->save();
    painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                               : QPalette::Text));
    QRect r = option.rect.adjusted(4, 0, -4, 0);
    painter->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, parts.value(0));
    r.setLeft(option.rect.left() + kKeyColumn);
    // value(1) yields an empty string for a line without a tab, where indexing would be out of
    // range.
    painter->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, parts.value(1));
    painter->restore();
  }
};

// The instrument list, telling when its list closes.
class CInstrumentCombo : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> onHidden;
  // The callback runs after the base class has closed the list, for a pick as well as for a
  // cancel, so the receiver has to tell the two apart.
  void hidePopup() override {
    QComboBox::hidePopup();
    if (onHidden) onHidden();
  }
};

QString LineText(uint16_t keyCode, int32_t note) {
  return QString::fromStdString(PercussionName(note) + "\t" + KeyCodeName(keyCode));
}

// The key code fills the low 16 bits and the note the 8 above them: note 38 with key 0x41 gives
// 0x260041. GetItem and InsertSorted unpack the same layout.
uint32_t LineData(uint16_t keyCode, int32_t note) { return static_cast<uint32_t>(note & 0xFF) << 16 | keyCode; }


}  // namespace

std::string KeyCodeName(uint16_t keyCode) {
  // The modifier bits are masked off for the lookup and added back as words below. An unknown key
  // leaves just the modifier parts, or an empty name.
  const int key = QtKeyOfVirtualKey(keyCode & kDrumKeyVirtualMask);
  std::string name = key ? QKeySequence(key).toString(QKeySequence::NativeText).left(64).toStdString() : std::string();
  if (keyCode & kDrumKeyShift) name += " + " + cant::LoadString(kStrShift);
  if (keyCode & kDrumKeyCtrl) name += " + " + cant::LoadString(kStrCtrl);
  return name;
}

std::string PercussionName(int32_t note) { return instruments::GetInstrumentNameEx(note, instruments::kGeneralMidiDrumSet); }

std::string CheckDrumKit(const std::vector<std::pair<uint16_t, uint8_t>>& assignments) {
  // These are working copies, because the search strikes out the repeats it has found.
  std::vector<uint16_t> keys, notes;
  for (const auto& [key, note] : assignments) {
    keys.push_back(key);
    notes.push_back(note);
  }
  std::string duplicateKeys, duplicateNotes;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == kNoKey && notes[i] == kNoKey) continue;
    bool keyNamed = false, noteNamed = false;
    // Each repeat is overwritten with kNoKey so that it is not reported again. With keys A, B, A,
    // A the first pass names A once and strikes out the third and fourth entries, which later
    // passes then skip.
    for (size_t j = i + 1; j < keys.size(); ++j) {
      if (keys[i] != kNoKey && keys[j] == keys[i]) {
        if (!keyNamed) duplicateKeys += "   " + KeyCodeName(keys[i]);
        keyNamed = true;
        keys[j] = kNoKey;
      }
      if (notes[i] != kNoKey && notes[j] == notes[i]) {
        if (!noteNamed) duplicateNotes += "\n   " + PercussionName(notes[i]);
        noteNamed = true;
        notes[j] = kNoKey;
      }
    }
  }
  // Duplicate keys take precedence; duplicate instruments are reported once the keys are unique.
  if (!duplicateKeys.empty()) return Replace(cant::LoadString(kStrDuplicateKeys), "%s", duplicateKeys);
  if (!duplicateNotes.empty()) return Replace(cant::LoadString(kStrDuplicateInstruments), "%s", duplicateNotes);
  return {};
}

void InstallMidiDialogCommands(CWinApp* app) {
  InstallMetronomeCommands(app);
  MapAppCommand(
      app, ID_VIRTUAL_DRUM_KIT_DEF,
      [](UINT) {
        // Without the program's map (no keyboard drums yet) the dialog edits the settings
        // through a map of its own.
        std::unique_ptr<CVDrumKitKeyMap> own;
        CVDrumKitKeyMap* kit = GetDrumKitKeyMap();
        // The fallback map is owned by a variable declared before the dialog, so it is destroyed
        // after it. The dialog's destructor still calls the map.
        if (!kit) kit = (own = std::make_unique<CVDrumKitKeyMap>()).get();
        CMidiVDrumKitDialog dialog(kit, QApplication::activeWindow());
        dialog.exec();
      },
      [](CCmdUI& ui) { ui.Enable(true); });
  MapAppCommand(
      app, ID_JUKEBOX,
      [app](UINT) { OnJukeboxCommand(app ? app->GetMainWnd() : QApplication::activeWindow()); },
      [](CCmdUI& ui) { ui.Enable(true); });
  // "&Event List" of a score window: the MIDI view dialog preset to the event list.
  MapAppCommand(
      app, ID_MIDI_EVENT_LIST,
      [](UINT) {
        if (CCantorelle4Doc* doc = ActiveDocument()) view::OnMidiViewCommand(*doc, view::kEventListView);
      },
      [](CCmdUI& ui) {
        CCantorelle4Doc* doc = ActiveDocument();
        ui.Enable(doc && view::GetMidiViewServices() && doc->CanUseTransport());
      });
}

}  // namespace cant::midiedit

using namespace cant::midiedit;

// ---- The list -------------------------------------------------------------------------------------

CVDKListBox::CVDKListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new CTabbedLineDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
}

// Keeps the list in descending order of notes. Inserting 38 into 42, 38, 38, 36 passes three lines
// and returns 3.
int CVDKListBox::InsertSorted(uint16_t keyCode, int32_t note) {
  int at = 0;
  while (at < count() && static_cast<int32_t>((item(at)->data(Qt::UserRole).toUInt() >> 16) & 0xFF) >= note) ++at;
  auto* line = new QListWidgetItem(LineText(keyCode, note));
  line->setData(Qt::UserRole, LineData(keyCode, note));
  insertItem(at, line);
  return at;
}

int CVDKListBox::UpdateItem(int index, uint16_t keyCode, int32_t note) {
  uint16_t oldKey = 0;
  int32_t oldNote = 0;
  if (!GetItem(index, oldKey, oldNote)) return -1;
  const uint16_t newKey = keyCode == kNoKey ? oldKey : keyCode;
  const int32_t newNote = note == kNoNote ? oldNote : note;
  // takeItem hands over ownership, so the old line must be deleted here. The replacement is a new
  // item, which is why callers select the returned index again.
  delete takeItem(index);
  // A changed note has to be sorted in anew, while a changed key alone keeps its place among lines
  // of the same note.
  if (newNote != oldNote) return InsertSorted(newKey, newNote);
  auto* line = new QListWidgetItem(LineText(newKey, newNote));
  line->setData(Qt::UserRole, LineData(newKey, newNote));
  insertItem(index, line);
  return index;
}

bool CVDKListBox::GetItem(int index, uint16_t& keyCode, int32_t& note) const {
  // On failure the output arguments are left as they were.
  if (index < 0 || index >= count()) return false;
  const uint32_t data = item(index)->data(Qt::UserRole).toUInt();
  keyCode = static_cast<uint16_t>(data & 0xFFFF);
  note = static_cast<int32_t>((data >> 16) & 0xFF);
  return true;
}

std::vector<std::pair<uint16_t, uint8_t>> CVDKListBox::GetAssignments() const {
  std::vector<std::pair<uint16_t, uint8_t>> out;
  for (int i = 0; i < count(); ++i) {
    uint16_t key = 0;
    int32_t note = 0;
    GetItem(i, key, note);
    out.emplace_back(key, static_cast<uint8_t>(note));
  }
  return out;
}

// The entries may come in any order; those with the same note keep their incoming order.
void CVDKListBox::Fill(const std::vector<std::pair<uint16_t, uint8_t>>& assignments) {
  clear();
  for (const auto& [key, note] : assignments) InsertSorted(key, note);
}

// ---- The dialog -----------------------------------------------------------------------------------

CMidiVDrumKitDialog::CMidiVDrumKitDialog(CVDrumKitKeyMap* map, QWidget* parent) : QDialog(parent), m_map(map) {
  setObjectName("223");
  setWindowTitle("Virtual Drum Kit Definition");
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Instrument", this), 0, 0);
  m_keyHeader = new QLabel("Key", this);
  m_keyHeader->setObjectName("1089");
  grid->addWidget(m_keyHeader, 0, 1);
  m_list = new CVDKListBox(this);
  m_list->setObjectName("1120");
  m_list->setMinimumSize(300, 260);
  // The list spans seven rows to stand beside the seven buttons, which start in the same row.
  grid->addWidget(m_list, 1, 0, 7, 2);
  // The prompt and the instrument list lie over the list (which is disabled meanwhile) as
  // children of the dialog.
  m_prompt = new QLabel("Press the key which will assigned to the instrument. You can use SHIFT or CTRL as modifiers.",
                        this);
  m_prompt->setObjectName("1088");
  m_prompt->setWordWrap(true);
  m_prompt->setAutoFillBackground(true);
  m_prompt->setFrameShape(QFrame::Box);
  auto* combo = new CInstrumentCombo(this);
  m_instruments = combo;
  m_instruments->setObjectName("1136");
  // The items are added in note order, so an item's index is its note number. The choice handlers
  // rely on this in both directions.
  for (int32_t note = 0; note < 128; ++note) m_instruments->addItem(QString::fromStdString(PercussionName(note)));
  m_instruments->setMaxVisibleItems(12);

  m_ok = new QPushButton("OK", this);
  m_ok->setObjectName("1");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("2");
  auto* changeKey = new QPushButton("Change &Key", this);
  changeKey->setObjectName("1025");
  auto* changeInstrument = new QPushButton("Change &Instrument", this);
  changeInstrument->setObjectName("1026");
  auto* add = new QPushButton("&Add", this);
  add->setObjectName("1027");
  auto* remove = new QPushButton("&Delete", this);
  remove->setObjectName("1028");
  auto* defaults = new QPushButton("De&fault", this);
  defaults->setObjectName("1024");
  // UpdateControls picks buttons by position here, so the order must stay in step with its indices
  // 0, 2 and 3.
  m_buttons = {remove, add, changeInstrument, changeKey, defaults};
  int row = 1;
  for (QPushButton* b : {m_ok, cancel, changeKey, changeInstrument, add, remove, defaults}) {
    b->setAutoDefault(false);
    grid->addWidget(b, row++, 2);
  }
  connect(m_ok, &QPushButton::clicked, this, &CMidiVDrumKitDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &CMidiVDrumKitDialog::reject);
  connect(changeKey, &QPushButton::clicked, this, &CMidiVDrumKitDialog::StartKeyCapture);
  connect(changeInstrument, &QPushButton::clicked, this, &CMidiVDrumKitDialog::StartInstrumentChoice);
  connect(add, &QPushButton::clicked, this, &CMidiVDrumKitDialog::OnAdd);
  connect(remove, &QPushButton::clicked, this, &CMidiVDrumKitDialog::OnDelete);
  connect(defaults, &QPushButton::clicked, this, &CMidiVDrumKitDialog::OnDefault);
  connect(m_list, &QListWidget::itemSelectionChanged, this, &CMidiVDrumKitDialog::UpdateControls);
  connect(m_list, &QListWidget::itemDoubleClicked, this, &CMidiVDrumKitDialog::OnDoubleClick);
  connect(m_instruments, &QComboBox::activated, this, [this](int index) {
    if (m_choosing) EndInstrumentChoice(index >= 0 && index < 128 ? index : kNoNote);
  });
  // A list closed without a pick (Esc, a click outside) ends the choice unchanged.
  combo->onHidden = [this] {
    // The list also closes on a pick. Waiting for the event loop lets the pick's own handler
    // finish first; it clears m_choosing, and this call then does nothing.
    QTimer::singleShot(0, this, [this] {
      if (m_choosing) EndInstrumentChoice(kNoNote);
    });
  };

  if (m_map) {
    m_list->Fill(m_map->GetEntries());
    m_map->Enable(false);
  }
  // Filtering at the application catches a key before the focused child acts on it, whichever
  // child that is.
  qApp->installEventFilter(this);
  UpdateControls();
}

CMidiVDrumKitDialog::~CMidiVDrumKitDialog() {
  // The filter goes first, so no further key reaches the map once it is disabled. The map must
  // outlive the dialog.
  qApp->removeEventFilter(this);
  if (m_map) m_map->Disable();
}

void CMidiVDrumKitDialog::UpdateControls() {
  const bool busy = m_capturing || m_choosing;
  m_ok->setEnabled(!busy);
  m_list->setEnabled(!busy);
  // A current row may exist without being selected, so both are checked before the line's buttons
  // are enabled.
  const bool selected = m_list->currentRow() >= 0 && !m_list->selectedItems().isEmpty();
  for (QPushButton* b : m_buttons) b->setEnabled(!busy);
  // Delete, Change Instrument and Change Key need a selected line; Add and Default work without
  // one.
  if (!busy)
    for (size_t i : {size_t{0}, size_t{2}, size_t{3}}) m_buttons[i]->setEnabled(selected);
  m_prompt->setEnabled(m_capturing);
  m_prompt->setVisible(m_capturing);
  m_instruments->setEnabled(m_choosing);
  m_instruments->setVisible(m_choosing);
  // The dialog itself takes the focus, so a caller that wants it elsewhere must set it after this
  // call.
  setFocus();
}

// Despite the name, data flows from the list into the map. The whole set is replaced, and nothing
// is saved to the settings here.
void CMidiVDrumKitDialog::ReadMap() {
  if (m_map) m_map->SetEntries(m_list->GetAssignments());
}

void CMidiVDrumKitDialog::StartInstrumentChoice() {
  uint16_t key = 0;
  int32_t note = 0;
  if (!m_list->GetItem(m_list->currentRow(), key, note)) return;
  m_instruments->setCurrentIndex(note);
  const QRect line = m_list->visualItemRect(m_list->currentItem());
  const QPoint origin = m_list->viewport()->mapTo(this, QPoint(0, 0));
  m_instruments->resize(std::max(200, m_list->viewport()->width() / 2), m_instruments->sizeHint().height());
  // The line's rectangle is relative to the viewport, the combo's position to the dialog, hence
  // the origin. With the viewport at (11, 30) and a line top of 40, the combo goes to (13, 68).
  m_instruments->move(origin.x() + 2, origin.y() + std::max(0, line.top() - 2));
  m_instruments->raise();
  m_choosing = true;
  UpdateControls();
  // This must follow UpdateControls, which shows and enables the combo but gives the focus to the
  // dialog.
  m_instruments->setFocus();
  if (isVisible()) m_instruments->showPopup();
}

void CMidiVDrumKitDialog::StartKeyCapture() {
  if (m_list->currentRow() < 0) return;
  const QRect line = m_list->visualItemRect(m_list->currentItem());
  m_prompt->resize(m_list->viewport()->width() - 4, m_prompt->heightForWidth(m_list->viewport()->width() - 4));
  // The prompt goes below the line if there is room, else above it. In a viewport 260 high with a
  // prompt of 40, a line ending at 200 puts it at 201; a line from 220 to 239 puts it at 180.
  const bool fitsBelow = line.bottom() + m_prompt->height() < m_list->viewport()->height();
  const QPoint origin = m_list->viewport()->mapTo(this, QPoint(0, 0));
  m_prompt->move(origin.x() + 2,
                 origin.y() + (fitsBelow ? line.bottom() + 1 : std::max(0, line.top() - m_prompt->height())));
  m_prompt->raise();
  m_capturing = true;
  UpdateControls();
  activateWindow();
}

void CMidiVDrumKitDialog::EndKeyCapture(uint16_t keyCode) {
  int index = m_list->currentRow();
  if (index >= 0 && keyCode != kNoKey) {
    // The note stays, so the line keeps its index; only its key changes.
    index = m_list->UpdateItem(index, keyCode, kNoNote);
    ReadMap();
  }
  m_capturing = false;
  m_list->setCurrentRow(index);
  // For a new line the instrument choice follows even after Esc, in which case the line keeps its
  // provisional key. m_adding stays set until that choice ends.
  if (m_adding) StartInstrumentChoice();
  else UpdateControls();
}

void CMidiVDrumKitDialog::EndInstrumentChoice(int32_t note) {
  int index = m_list->currentRow();
  if (index >= 0 && note != kNoNote) {
    index = m_list->UpdateItem(index, kNoKey, note);
    ReadMap();
  }
  // Both flags are cleared before the popup is hidden, so the deferred call from onHidden finds no
  // choice to end.
  m_choosing = false;
  m_adding = false;
  if (m_instruments->view()->isVisible()) m_instruments->hidePopup();
  UpdateControls();
  // A new note may have moved the line: changing 36 to 50 lifts it above a 42. Selecting the
  // returned index keeps the user on the same assignment.
  m_list->setCurrentRow(index);
}

void CMidiVDrumKitDialog::OnAdd() {
  // The new line starts as key A with note 0, the lowest, so it lands at the bottom of the list
  // until an instrument is picked.
  m_list->setCurrentRow(m_list->InsertSorted(0x41, 0));
  StartKeyCapture();
  // Setting the flag after the capture has started is early enough, since the capture ends in a
  // later event.
  m_adding = true;
  ReadMap();
}

void CMidiVDrumKitDialog::OnDelete() {
  const int index = m_list->currentRow();
  if (index < 0) return;
  delete m_list->takeItem(index);
  // The selection moves to the line that took the deleted one's place, or to the new last line:
  // deleting row 4 of 5 selects row 3. An emptied list gives -1, no row.
  m_list->setCurrentRow(std::min(index, m_list->count() - 1));
  UpdateControls();
  ReadMap();
}

void CMidiVDrumKitDialog::OnDefault() {
  if (!m_map) return;
  m_map->ResetToDefaults();
  // The map already holds the defaults here, so the list is read from it and needs no writing
  // back.
  m_list->Fill(m_map->GetEntries());
  UpdateControls();
}

void CMidiVDrumKitDialog::OnDoubleClick(QListWidgetItem* item) {
  if (!item) return;
  // The signal carries the item but no position, so the click's column is found from the cursor.
  // Both x values are brought into viewport coordinates before they are compared.
  const QPoint cursor = m_list->viewport()->mapFromGlobal(QCursor::pos());
  const int keyColumn = m_list->viewport()->mapFrom(this, m_keyHeader->pos()).x();
  if (cursor.x() < keyColumn) StartInstrumentChoice();
  else StartKeyCapture();
}

bool CMidiVDrumKitDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  // The application-wide filter also sees objects that are not widgets and other windows, such as
  // the message box from accept; their events pass through.
  auto* widget = qobject_cast<QWidget*>(watched);
  // Only keys of this dialog; the open instrument list keeps its own.
  if (!widget || widget->window() != this || m_choosing) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const bool shift = key->modifiers() & Qt::ShiftModifier;
  const bool ctrl = key->modifiers() & Qt::ControlModifier;
  DrumKeyMessage message;
  message.virtualKey = VirtualKeyOfQtKey(key->key());
  message.shift = shift;
  message.ctrl = ctrl;
  message.autoRepeat = key->isAutoRepeat();
  // Shift or Ctrl alone does not end a capture, so it can be held down before the key it modifies.
  const bool modifierAlone = key->key() == Qt::Key_Shift || key->key() == Qt::Key_Control;
  if (event->type() == QEvent::KeyRelease) {
    // Releases go to the map outside a capture, but they are swallowed in either case so that no
    // button reacts to them.
    if (!m_capturing && key->key() != Qt::Key_Escape && m_map) {
      message.kind = DrumKeyMessage::Kind::KeyUp;
      m_map->OnKeyUp(message);
    }
    return true;
  }
  // Alt combinations stay with the dialog's mnemonics unless a key is being taken.
  if (!m_capturing && (key->modifiers() & Qt::AltModifier)) return false;
  message.kind = DrumKeyMessage::Kind::KeyDown;
  if (m_capturing && !modifierAlone) {
    if (key->key() == Qt::Key_Escape) EndKeyCapture(kNoKey);
    else if (key->key() != Qt::Key_Space && message.virtualKey != 0)
      EndKeyCapture(MakeDrumKeyCode(message.virtualKey, shift, ctrl));
    return true;
  }
  // Esc outside a capture closes the dialog and is not passed to the map as a drum key.
  if (key->key() == Qt::Key_Escape) {
    reject();
    return true;
  }
  if (m_map && message.virtualKey != 0) m_map->OnKeyDown(message);
  // Consuming the press keeps Space, Enter and the arrows from working the buttons or the list
  // while they serve as drum keys.
  return true;
}

void CMidiVDrumKitDialog::accept() {
  // The check comes before anything is saved; on a duplicate the dialog stays open with the list
  // as it is.
  const std::string problem = CheckDrumKit(m_list->GetAssignments());
  if (!problem.empty()) {
    cant::fw::ShowMessageBox(problem, cant::fw::MB_OK | cant::fw::MB_ICONSTOP, {}, this);
    return;
  }
  // The map must take over the list before it writes the settings.
  ReadMap();
  if (m_map) m_map->SaveToSettings();
  QDialog::accept();
}

void CMidiVDrumKitDialog::reject() {
  // Cancel and Esc first end the step in progress. During Add, Cancel in the key step leads to the
  // instrument choice, the next one ends that, and a third closes the dialog.
  if (m_capturing) EndKeyCapture(kNoKey);
  else if (m_choosing) EndInstrumentChoice(kNoNote);
  else QDialog::reject();
}
