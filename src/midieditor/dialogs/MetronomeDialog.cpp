/*
 * Edits a private copy of the metronome settings, and installs the application commands that
 * switch them. Widgets write into m_settings while the dialog is open, some through pointers to
 * its fields, and only accept passes the copy on to the store, so Cancel discards everything.
 * Three toggle commands bypass the dialog and flip a flag in the application properties directly.
 * After a toggle or an accepted dialog, a playback that is recording is told to send its metronome
 * settings again.
 */
#include "midieditor/dialogs/MetronomeDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include "app/framework/WinApp.h"
#include "base/PropertiesOwner.h"
#include "midi/events/MidiNote.h"
#include "midieditor/dialogs/AppCommands.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayback.h"

using cant::midiedit::CMetronomeSettings;

CMidiMetronomeDialog::CMidiMetronomeDialog(const std::vector<int32_t>& ports, cant::midiedit::IMetronomeStore& store,
                                           QWidget* parent)
    : QDialog(parent), m_store(store) {
  setObjectName("20618");
  setWindowTitle("METRONOME SETTINGS");
  // Has to come before the widgets are built, as their first values are taken from m_settings.
  m_settings.Read(store);
  auto* grid = new QGridLayout(this);

  m_on = new QCheckBox("Metronome On", this);
  m_on->setObjectName("21032");
  m_on->setChecked(m_settings.metronomeOn);
  m_synchro = new QCheckBox("Synchro On", this);
  m_synchro->setObjectName("21035");
  m_synchro->setChecked(m_settings.synchroOn);
  grid->addWidget(m_on, 0, 0);
  grid->addWidget(m_synchro, 1, 0);

  grid->addWidget(new QLabel("MIDI Port", this), 0, 1);
  m_port = new QComboBox(this);
  m_port->setObjectName("21034");
  // The label is a letter counted from A, so port 0 shows as A and port 9 as J. The number itself
  // travels as item data, because gaps between enabled ports make the list position differ from
  // it.
  for (int32_t port : ports) m_port->addItem(QString(QChar('A' + port)), port);
  // A stored port that is no longer enabled gives way to the first enabled one.
  const int portAt = m_port->findData(m_settings.port);
  m_port->setCurrentIndex(portAt >= 0 ? portAt : 0);
  // The fallback port enters the settings at once, so OK stores it even if the user never touches
  // the box. With an empty list there is no current item and the stored port is kept.
  if (m_port->currentIndex() >= 0) m_settings.port = m_port->currentData().toInt();
  grid->addWidget(m_port, 1, 1);

  grid->addWidget(new QLabel("MIDI Channel", this), 0, 2);
  m_channel = new QComboBox(this);
  m_channel->setObjectName("20905");
  for (int c = 1; c <= 16; ++c) m_channel->addItem(QString::number(c));
  // The stored channel counts from 0 and equals the list index, so channel 9 appears as "10".
  m_channel->setCurrentIndex(m_settings.channel);
  grid->addWidget(m_channel, 1, 2);

  grid->addWidget(new QLabel("Lead-in meas.:", this), 2, 0);
  m_leadIn = NumberEdit("21036", &m_settings.leadIn, true);
  grid->addWidget(m_leadIn, 2, 1);

  // Builds one beat's group. The pointers refer to fields of m_settings, which lives as long as
  // the dialog, so the handlers may keep them. The pitch box is only created here and handed back
  // through `key`; FillPitches fills it once both groups exist.
  auto beat = [&](const char* title, int row, bool* on, const char* onId, QComboBox** key, const char* keyId,
                  int32_t* volume, const char* volumeId) {
    auto* group = new QGroupBox(title, this);
    auto* g = new QGridLayout(group);
    auto* box = new QCheckBox("On", group);
    box->setObjectName(onId);
    box->setChecked(*on);
    connect(box, &QCheckBox::toggled, this, [on](bool v) { *on = v; });
    g->addWidget(box, 0, 0);
    g->addWidget(new QLabel("Pitch", group), 0, 1);
    *key = new QComboBox(group);
    (*key)->setObjectName(keyId);
    g->addWidget(*key, 0, 2);
    g->addWidget(new QLabel("Volume:", group), 0, 3);
    g->addWidget(NumberEdit(volumeId, volume, false), 0, 4);
    grid->addWidget(group, row, 0, 1, 3);
  };
  beat("Primary Beat", 3, &m_settings.primaryOn, "21038", &m_primaryKey, "21039", &m_settings.primaryVolume, "21040");
  beat("Secondary Beat", 4, &m_settings.secondaryOn, "21042", &m_secondaryKey, "21043", &m_settings.secondaryVolume,
       "21044");
  FillPitches();

  // These connections follow the first setChecked and setCurrentIndex calls, so filling in the
  // stored values triggers none of the handlers.
  connect(m_on, &QCheckBox::toggled, this, [this](bool on) { m_settings.SetMetronomeOn(on); });
  // Turning synchro start on sets the lead-in to 0, so its field is rewritten: a lead-in of 2 then
  // shows as 0. Turning it off keeps the lead-in as it is.
  connect(m_synchro, &QCheckBox::toggled, this, [this](bool on) {
    m_settings.SetSynchroOn(on);
    m_leadIn->setText(QString::number(m_settings.leadIn));
  });
  connect(m_port, &QComboBox::activated, this, [this](int) { m_settings.port = m_port->currentData().toInt(); });
  connect(m_channel, &QComboBox::activated, this, [this](int index) { m_settings.channel = index; });
  connect(m_primaryKey, &QComboBox::activated, this,
          [this](int) { m_settings.primaryKey = m_primaryKey->currentData().toInt(); });
  connect(m_secondaryKey, &QComboBox::activated, this,
          [this](int) { m_settings.secondaryKey = m_secondaryKey->currentData().toInt(); });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  grid->addWidget(buttons, 5, 0, 1, 3);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Makes a number field bound to `value`. Typing is only checked; the number reaches the settings
// when editing finishes.
QLineEdit* CMidiMetronomeDialog::NumberEdit(const char* id, int32_t* value, bool leadIn) {
  auto* edit = new QLineEdit(QString::number(*value), this);
  edit->setObjectName(id);
  // Holds the last accepted text. Both handlers share it and outlive this call, hence the shared
  // pointer.
  auto last = std::make_shared<QString>(edit->text());
  // Digits only: anything else is undone with a beep. A value above 127 stays as typed.
  connect(edit, &QLineEdit::textEdited, this, [edit, last](const QString& text) {
    // Empty text counts as refused, so deleting the last digit brings the former text back.
    bool digits = !text.isEmpty();
    for (QChar c : text) digits = digits && c.isDigit();
    // Nine digits are at most 999999999, which still fits an int32_t, so toInt below cannot
    // overflow.
    if (!digits || text.size() > 9) {
      QApplication::beep();
      // setText does not emit textEdited, so restoring the text does not call this handler again.
      edit->setText(*last);
      edit->selectAll();
      return;
    }
    *last = text;
  });
  connect(edit, &QLineEdit::editingFinished, this, [this, edit, value, leadIn, last] {
    // Stored before the synchro box is cleared below, because that box's handler rewrites the
    // lead-in field from m_settings and would otherwise bring back the old number.
    if (!edit->text().isEmpty()) *value = edit->text().toInt();
    if (leadIn && *value > 0 && m_settings.synchroOn) {
      m_settings.synchroOn = false;
      m_synchro->setChecked(false);
    }
    *last = edit->text();
  });
  return edit;
}

// Notes are listed from 127 down to 0, so a note sits at index 127 minus its number: key 42 is at
// index 85. This relies on Read having limited both keys to 0 to 127.
void CMidiMetronomeDialog::FillPitches() {
  for (auto [box, key] : {std::pair{m_primaryKey, m_settings.primaryKey}, std::pair{m_secondaryKey, m_settings.secondaryKey}}) {
    box->clear();
    for (int note = 127; note >= 0; --note) box->addItem(QString::fromStdString(CMidiNote::FormatNoteName(note)), note);
    box->setCurrentIndex(127 - key);
  }
}

// The boxes are read once more so that what they show is what gets stored; the port is skipped
// when its list is empty. Writing comes before the base call, so the store is up to date by the
// time exec returns and the recorder is told.
void CMidiMetronomeDialog::accept() {
  if (m_port->currentIndex() >= 0) m_settings.port = m_port->currentData().toInt();
  m_settings.primaryKey = m_primaryKey->currentData().toInt();
  m_settings.secondaryKey = m_secondaryKey->currentData().toInt();
  m_settings.Write(m_store);
  QDialog::accept();
}

namespace cant::midiedit {
namespace {

constexpr UINT kCmdExternalTimer = 22450;
constexpr UINT kCmdSynchroStart = 22451;
constexpr UINT kCmdMetronome = 22453;
constexpr UINT kCmdMetronomeSettings = 22474;
constexpr uint32_t kSetExternalTimer = 1430;
constexpr uint32_t kSetMetronomeOn = 1431;
constexpr uint32_t kSetSynchroStart = 1440;

// Also false when there are no properties or no internal set, which leaves the menu check off.
bool Setting(uint32_t id) {
  IPropertiesOwner* p = cant::GetAppProperties();
  return p && p->GetInternalSet() && p->GetBool(id);
}

// A recording run hears a changed metronome at once; a plain run never clicks, so it is
// left alone.
void TellRunningRecorder() {
  CMidiPlayback* playback = CMidiPlayback::Get(false);
  if (playback && playback->IsRecording()) playback->SendMetronomeSettings();
}

}  // namespace

std::vector<int32_t> MetronomePorts() {
  const CMidiDeviceManager* devices = CMidiDeviceManager::Get();
  // A missing device manager or an empty mask counts as mask 1, so the list always has at least
  // port 0. A mask of 5 gives ports 0 and 2.
  const uint32_t mask = devices && devices->GetOutputMask() ? devices->GetOutputMask() : 1;
  std::vector<int32_t> ports;
  for (int32_t port = 0; port < 32; ++port)
    if ((mask >> port) & 1) ports.push_back(port);
  return ports;
}

void InstallMetronomeCommands(CWinApp* app) {
  for (const auto& [command, setting] : {std::pair{kCmdMetronome, kSetMetronomeOn},
                                         std::pair{kCmdExternalTimer, kSetExternalTimer},
                                         std::pair{kCmdSynchroStart, kSetSynchroStart}}) {
    // Copied into a plain constant because C++17 lambdas cannot capture a structured binding.
    const uint32_t id = setting;
    MapAppCommand(
        app, command,
        [id](UINT) {
          IPropertiesOwner* p = cant::GetAppProperties();
          if (!p || !p->GetInternalSet()) return;
          // Flips the value as it stands when the command runs, so a change made meanwhile through
          // the dialog is respected.
          p->SetBool(id, !p->GetBool(id));
          TellRunningRecorder();
        },
        [id](CCmdUI& ui) {
          IPropertiesOwner* p = cant::GetAppProperties();
          ui.Enable(p && p->GetInternalSet());
          ui.SetCheck(Setting(id) ? 1 : 0);
        });
  }
  MapAppCommand(
      app, kCmdMetronomeSettings,
      [](UINT) {
        CMidiMetronomeDialog dialog(MetronomePorts(), AppMetronomeStore(), QApplication::activeWindow());
        if (dialog.exec() == QDialog::Accepted) TellRunningRecorder();
      },
      [](CCmdUI& ui) { ui.Enable(true); });
}

}  // namespace cant::midiedit
