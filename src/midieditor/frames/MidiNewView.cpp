/*
 * Lets the user pick a kind of MIDI view and the track or part it is to show, for the caller to
 * read afterwards. Every list entry carries a CMidiTrack pointer, a part being stood for by its
 * track 0, so both kinds of list share one selection path. A change of kind runs OnKindChange,
 * which saves the present choice, finds a starting track and refills the list; the fill leaves
 * m_item on the current row. Later clicks in the list reach m_item through ReadSelection, which
 * accept() calls.
 */
#include "midieditor/frames/MidiNewView.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "midi/model/Midi.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "view/Cantorelle4Doc.h"

namespace cant::midieditor {

namespace {

// Row numbers in the Type box, so they must follow the order of the addItems call in the
// constructor.
constexpr int kPianoRoll = 0;
constexpr int kOverview = 2;
constexpr int kKaraoke = 3;

// Whether the song keeps a conductor track in slot 0 of its first part.
bool SongHasConductor(const CMidi* song) {
  const CMidiPart* part = song && song->GetPartCount() > 0 ? song->GetPart(0) : nullptr;
  return part && part->GetTrackCount() > 0 && part->GetTrack(0)->IsConductor();
}

}  // namespace

CMidiNewView::CMidiNewView(CCantorelle4Doc& doc, int presetKind, QWidget* parent) : QDialog(parent), m_doc(doc) {
  setWindowTitle("MIDI Views");
  m_kinds = new QComboBox(this);
  m_kinds->setObjectName(QString::number(kIdKind));
  m_kinds->addItems({"Piano roll", "Event list", "Over view", "Karaoke view"});
  m_list = new QListWidget(this);
  m_list->setObjectName(QString::number(kIdList));
  auto* form = new QFormLayout();
  form->addRow("&Type:", m_kinds);
  form->addRow("T&rack:", m_list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  {
    const QSignalBlocker block(m_kinds);
    // A preset outside the four rows, such as -1 or 4, falls back to the piano roll.
    m_kinds->setCurrentIndex(presetKind >= 0 && presetKind < m_kinds->count() ? presetKind : 0);
  }
  connect(m_kinds, &QComboBox::currentIndexChanged, this, [this](int) { OnKindChange(); });
  // The preset ran no handler, so the first filling of the list is asked for here.
  OnKindChange();
}

void CMidiNewView::ReadSelection() {
  m_kind = std::max(0, m_kinds->currentIndex());
  // With no current row m_item keeps its old value, which is why OnKindChange clears it first.
  if (QListWidgetItem* item = m_list->currentItem())
    m_item = static_cast<CMidiTrack*>(item->data(Qt::UserRole).value<void*>());
}

void CMidiNewView::OnKindChange() {
  // The track the user chose stays chosen under the new kind when the kind lists it (for the
  // overview: its part); the kind's own starting track stands in when nothing was chosen yet
  // or the kind does not list the choice.
  m_item = nullptr;
  // Must run before the refill: clearing the list destroys the entries that hold the choice.
  ReadSelection();
  m_chosen = m_item;
  CMidi* song = m_doc.GetMidi();
  m_item = nullptr;
  if (song) {
    if (m_kind == kPianoRoll) {
      for (CMidiTrack* t = song->GetNextTrack(nullptr); t; t = song->GetNextTrack(t))
        if (!t->IsConductor()) {
          m_item = t;
          break;
        }
    } else {
      m_item = song->GetNextTrack(nullptr);
    }
  }
  if (m_kind == kOverview) FillParts();
  else FillTracks();
}

void CMidiNewView::FillTracks() {
  m_list->setUpdatesEnabled(false);
  m_list->clear();
  CMidi* song = m_doc.GetMidi();
  const bool conductorFlag = SongHasConductor(song);
  QListWidgetItem* chosen = nullptr;
  for (int p = 0; song && p < song->GetPartCount(); ++p) {
    CMidiPart* part = song->GetPart(p);
    for (int i = 0; i < part->GetTrackCount(); ++i) {
      CMidiTrack* track = part->GetTrack(static_cast<size_t>(i));
      // Conductor tracks are listed from the first part alone, and the piano roll leaves them out
      // there too when slot 0 holds one.
      if (track->IsConductor() && (p != 0 || (m_kind == kPianoRoll && conductorFlag))) continue;
      auto* item = new QListWidgetItem(QString::fromStdString(track->GetDisplayName(false)), m_list);
      item->setData(Qt::UserRole, QVariant::fromValue<void*>(track));
      if (track == m_chosen) chosen = item;
      if (track == m_item) m_list->setCurrentItem(item);
    }
  }
  // Applied after the loop so that the user's earlier choice wins over the starting track.
  if (chosen) m_list->setCurrentItem(chosen);
  m_list->setUpdatesEnabled(true);
  if (!m_list->currentItem() && m_list->count() > 0) m_list->setCurrentRow(0);
  m_item = m_list->currentItem() ? static_cast<CMidiTrack*>(m_list->currentItem()->data(Qt::UserRole).value<void*>())
                                 : nullptr;
  // The karaoke view takes no track choice, yet a row stays current and GetChosenItem still
  // returns its track.
  m_list->setEnabled(m_kind != kKaraoke);
}

void CMidiNewView::FillParts() {
  m_list->setUpdatesEnabled(false);
  m_list->clear();
  CMidi* song = m_doc.GetMidi();
  QListWidgetItem* chosen = nullptr;
  for (int p = 0; song && p < song->GetPartCount(); ++p) {
    CMidiPart* part = song->GetPart(p);
    // A part without tracks has no track 0 to stand for it, so it gets no entry.
    if (part->GetTrackCount() < 1) continue;
    CMidiTrack* first = part->GetTrack(0);
    auto* item = new QListWidgetItem(QString::fromStdString(part->GetDisplayName(false)), m_list);
    item->setData(Qt::UserRole, QVariant::fromValue<void*>(first));
    // Compared by part, so a choice of the part's third track still finds its entry.
    if (m_chosen && m_chosen->GetPart() == part) chosen = item;
    if (first == m_item) m_list->setCurrentItem(item);
  }
  if (chosen) m_list->setCurrentItem(chosen);
  m_list->setUpdatesEnabled(true);
  if (!m_list->currentItem() && m_list->count() > 0) m_list->setCurrentRow(0);
  m_item = m_list->currentItem() ? static_cast<CMidiTrack*>(m_list->currentItem()->data(Qt::UserRole).value<void*>())
                                 : nullptr;
  m_list->setEnabled(true);
}

void CMidiNewView::accept() {
  ReadSelection();
  QDialog::accept();
}

}  // namespace cant::midieditor
