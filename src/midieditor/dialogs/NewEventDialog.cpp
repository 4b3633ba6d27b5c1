/*
 * Works out which event kinds and subtypes can be created on a track, and lets the user pick one
 * of each. ChooseNewEvent narrows the list filter for the track and hands the result to the
 * dialog, which works on its own copy. The kind list is filled from that copy once; the subtype
 * list is refilled whenever the current kind changes. OK writes the picked values back into the
 * copy, where ChooseNewEvent reads them after exec returns.
 */
#include "midieditor/dialogs/NewEventDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "midi/events/MidiChannelEvents.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"

// Starts from the caller's filter and only clears bits, so a kind the filter excludes never comes
// back. A null track keeps the filter unchanged.
CNewEventChoices CNewEventChoices::ForTrack(const CMidiTrack* track, uint16_t filter) {
  CNewEventChoices c;
  c.allowed = filter;
  c.kind = kMidiNoteOn;
  const CMidi* song = track ? track->GetSong() : nullptr;
  if (song && song->GetScore()) {
    // The mask clears 0x0002, 0x0010 and the bits above 0x0100. Note-on stays on offer through bit
    // 0x0001, while both system entries, which depend on 0x0010, drop out.
    c.allowed &= 0x01ED;
    c.scored = true;
  }
  const CMidiPart* part = track ? track->GetPart() : nullptr;
  if (part && part->GetConductorTrack() == track && c.scored) {
    // Only the meta bit can survive here; if the filter had already cleared it, allowed becomes 0
    // and Kinds returns an empty list.
    c.allowed &= 0x0008;
    c.restrictedMeta = true;
  }
  return c;
}

std::vector<CNewEventChoice> CNewEventChoices::Kinds() const {
  struct Kind {
    int32_t status;
    uint16_t bits;
  };
  // An entry is offered when one of its bits is allowed, so note-on appears for either 0x0001 or
  // 0x0002.
  const Kind kinds[] = {{kMidiNoteOn, 0x0003},        {kMidiControlChange, 0x0004}, {kMidiSysEx, 0x0010},
                        {kMidiSysCommon, 0x0010},     {kMidiProgramChange, 0x0020}, {kMidiKeyPressure, 0x0040},
                        {kMidiChannelPressure, 0x0080}, {kMidiPitchBend, 0x0100},   {kMidiMeta, 0x0008}};
  std::vector<CNewEventChoice> out;
  for (const Kind& k : kinds)
    if (allowed & k.bits) out.push_back({CMidiTrackEvent::GetStatusName(k.status), k.status});
  return out;
}

std::vector<CNewEventChoice> CNewEventChoices::Subtypes(int32_t kind) const {
  std::vector<CNewEventChoice> out;
  if (kind == kMidiControlChange) {
    for (int32_t n = 0; n < 128; ++n) {
      std::string name = CMidiControlEvent::GetControllerName(n);
      // Undefined numbers are skipped, so a row's position can differ from its number; the number
      // travels in the choice's value.
      if (name != "@ Undefined") out.push_back({std::move(name), n});
    }
  } else if (kind == kMidiMeta) {
    for (int32_t n = 0; n < 128; ++n) {
      // Meta type 47, the end of track in the MIDI file standard, is not offered on any track.
      if (n == 47) continue;
      if (scored && restrictedMeta && n != 81 && n != 88) continue;
      std::string name = CMidiMetaEvent::GetMetaTypeName(n);
      if (name != "# Undefined") out.push_back({std::move(name), n});
    }
  }
  return out;
}

CNewEventDialog::CNewEventDialog(const CNewEventChoices& choices, QWidget* parent)
    : QDialog(parent), m_choices(choices) {
  setObjectName("20591");
  setWindowTitle("Create New Event");
  auto* grid = new QGridLayout(this);
  auto* kindLabel = new QLabel("Event &Type:", this);
  kindLabel->setObjectName("20878");
  m_kinds = new QListWidget(this);
  m_kinds->setObjectName("20906");
  kindLabel->setBuddy(m_kinds);
  m_subtypeLabel = new QLabel("Event &Subtype:", this);
  m_subtypeLabel->setObjectName("20927");
  m_subtypes = new QListWidget(this);
  m_subtypes->setObjectName("20926");
  m_subtypeLabel->setBuddy(m_subtypes);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical, this);
  grid->addWidget(kindLabel, 0, 0);
  grid->addWidget(m_kinds, 1, 0);
  grid->addWidget(buttons, 1, 1, Qt::AlignTop);
  grid->addWidget(m_subtypeLabel, 2, 0);
  grid->addWidget(m_subtypes, 3, 0);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  int select = 0;
  for (const CNewEventChoice& k : m_choices.Kinds()) {
    auto* item = new QListWidgetItem(QString::fromStdString(k.name), m_kinds);
    item->setData(Qt::UserRole, k.value);
    // When the preselected kind is filtered out, select stays 0. On a scored conductor track
    // note-on is missing, so the meta row becomes current.
    if (k.value == m_choices.kind) select = m_kinds->count() - 1;
  }
  if (m_kinds->count() > 0) m_kinds->setCurrentRow(select);
  FillSubtypes();
  // Connected after the first fill, so selecting the initial row above does not fill the subtypes
  // an extra time.
  connect(m_kinds, &QListWidget::currentRowChanged, this, [this](int) { FillSubtypes(); });
}

void CNewEventDialog::FillSubtypes() {
  m_subtypes->clear();
  const QListWidgetItem* kind = m_kinds->currentItem();
  const std::vector<CNewEventChoice> subtypes =
      kind ? m_choices.Subtypes(kind->data(Qt::UserRole).toInt()) : std::vector<CNewEventChoice>{};
  for (const CNewEventChoice& s : subtypes) {
    auto* item = new QListWidgetItem(QString::fromStdString(s.name), m_subtypes);
    item->setData(Qt::UserRole, s.value);
  }
  const bool on = !subtypes.empty();
  m_subtypes->setEnabled(on);
  m_subtypeLabel->setEnabled(on);
  // With the first row current, OK has a subtype to read even if the user never touches the list.
  if (on) m_subtypes->setCurrentRow(0);
}

// Kinds without subtypes store 0, so a subtype kept from an earlier choice cannot leak through.
void CNewEventDialog::accept() {
  const QListWidgetItem* kind = m_kinds->currentItem();
  m_choices.kind = kind ? kind->data(Qt::UserRole).toInt() : 0;
  m_choices.subtype = 0;
  if (m_choices.kind == kMidiControlChange || m_choices.kind == kMidiMeta)
    if (const QListWidgetItem* sub = m_subtypes->currentItem()) m_choices.subtype = sub->data(Qt::UserRole).toInt();
  QDialog::accept();
}

// On Cancel kind and subtype keep the caller's values. OK without a kind row writes 0 to kind and
// returns false.
bool ChooseNewEvent(QWidget* parent, CMidiTrack* track, uint16_t filter, int32_t& kind, int32_t& subtype) {
  CNewEventDialog dialog(CNewEventChoices::ForTrack(track, filter), parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  kind = dialog.GetChoices().kind;
  subtype = dialog.GetChoices().subtype;
  return kind != 0;
}
