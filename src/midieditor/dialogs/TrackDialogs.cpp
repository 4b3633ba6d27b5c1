/*
 * Builds the modal dialogs for a track's properties, for choosing a recording track and for song
 * settings, and turns their fields into model changes or result values. The track dialogs edit the
 * song at once through undoable helpers given a transaction. The settings dialogs change only
 * their own copy of the values, which accept completes from the controls. In the record dialog two
 * lists run in step until two-hands notation separates them. Signals are blocked wherever code
 * sets a control whose handler would write state back.
 */
#include "midieditor/dialogs/TrackDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "base/StringTable.h"
#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midi/model/ModelSeams.h"
#include "view/Cantorelle4Doc.h"

using namespace cant::midiedit;

namespace cant::midiedit {
namespace {

// Null for a null item. QListWidget::item returns null for row -1, so the row handlers below can
// pass on a lost selection without a test of their own.
CMidiTrack* ItemTrack(const QListWidgetItem* item) { return item ? ItemDataTrack(item->data(Qt::UserRole)) : nullptr; }



}  // namespace

// Fills `choice` only on OK; without a song or on Cancel it returns false and leaves the caller's
// values as they were. With one hand the second track is null and the split pitch 0.
bool RunRecordTrackDialog(CCantorelle4Doc& doc, bool twoHandsOffered, view::IMidiViewServices::TrackChoice& choice,
                          QWidget* parent) {
  CMidi* song = doc.GetMidi();
  if (!song) return false;
  CMidiNewTrackDialog dialog(song, twoHandsOffered, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  choice.track = dialog.GetRecordTrack();
  choice.rightHand = dialog.GetTwoHands() ? dialog.GetLeftHandTrack() : nullptr;
  choice.splitPitch = dialog.GetTwoHands() ? dialog.GetSplitPitch() : 0;
  return true;
}

}  // namespace cant::midiedit

// ---- Track Properties --------------------------------------------------------------------------

CMidiTrackDialog::CMidiTrackDialog(CMidiTrack* track, QWidget* parent, CUndoTransaction* transaction)
    : QDialog(parent), m_track(track), m_transaction(transaction) {
  setObjectName("20594");
  setWindowTitle("Track Properties");
  // A transaction passed by the caller wins; otherwise the song's own is used. It stays null when
  // there is no track or the track has no song.
  if (!m_transaction && track && track->GetSong()) m_transaction = track->GetSong()->GetUndoTransaction();
  auto* grid = new QGridLayout(this);
  auto* nameLabel = new QLabel("N&ame:", this);
  m_name = new QLineEdit(this);
  m_name->setObjectName("20928");
  nameLabel->setBuddy(m_name);
  grid->addWidget(nameLabel, 0, 0);
  grid->addWidget(m_name, 1, 0, 1, 2);

  m_transposeLabel = new QLabel("&Transpose:", this);
  m_transposeLabel->setObjectName("20934");
  m_transpose = new QLineEdit("0", this);
  m_transpose->setObjectName("20935");
  m_transposeLabel->setBuddy(m_transpose);
  m_spin = MakeSpinButtons(this, "20942", [this](int delta) { StepTranspose(delta); });
  grid->addWidget(m_transposeLabel, 2, 0);
  auto* transposeRow = new QHBoxLayout;
  transposeRow->addWidget(m_transpose);
  transposeRow->addWidget(m_spin);
  grid->addLayout(transposeRow, 3, 0);
  auto* muted = new QCheckBox("&Muted", this);
  muted->setObjectName("20940");
  muted->hide();
  auto* tempo = new QCheckBox("T&empo", this);
  tempo->setObjectName("20941");
  tempo->hide();

  auto* ok = MakeButton(this, "OK", "1");
  ok->setDefault(true);
  auto* cancel = MakeButton(this, "Cancel", "2");
  m_newTrack = MakeButton(this, "&New Track", "20484");
  m_duplicate = MakeButton(this, "D&uplicate Track", "20488");
  m_delete = MakeButton(this, "&Delete Track", "20485");
  m_pianoRoll = MakeButton(this, "Piano &Roll", "20486");
  m_eventList = MakeButton(this, "Event &List", "20487");
  grid->addWidget(m_pianoRoll, 4, 0);
  grid->addWidget(m_eventList, 5, 0);
  auto* column = new QVBoxLayout;
  for (QPushButton* b : {ok, cancel, m_newTrack, m_duplicate, m_delete}) column->addWidget(b);
  column->addStretch();
  grid->addLayout(column, 0, 2, 6, 1);
  connect(ok, &QPushButton::clicked, this, &CMidiTrackDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_newTrack, &QPushButton::clicked, this, &CMidiTrackDialog::OnNewTrack);
  connect(m_duplicate, &QPushButton::clicked, this, &CMidiTrackDialog::OnDuplicateTrack);
  connect(m_delete, &QPushButton::clicked, this, &CMidiTrackDialog::OnDeleteTrack);
  connect(m_pianoRoll, &QPushButton::clicked, this, [this] { OnOpenView(0); });
  connect(m_eventList, &QPushButton::clicked, this, [this] { OnOpenView(1); });

  // Every text passes as a name, while the transpose field takes only what
  // IsTransposeTextAcceptable admits, the same test StepTranspose applies to its result.
  BindCheckedField(m_name, [](const std::string&) { return true; });
  BindCheckedField(m_transpose, IsTransposeTextAcceptable);
  if (m_track) m_name->setText(QString::fromStdString(m_track->GetName()));
  Enable();
}

// Sets the buttons from the state of m_track. A track counts as conductor only when it is both its
// part's conductor track and marked as one itself. Without a track everything set here except the
// event list button is off. The button handlers repeat only some of these conditions, so loosening
// one here can let a click through to the model helpers.
void CMidiTrackDialog::Enable() {
  CMidiPart* part = m_track ? m_track->GetPart() : nullptr;
  const bool conductor = part && part->GetConductorTrack() == m_track && m_track->IsConductor();
  const bool editable = IsTrackEditable(m_track);
  const bool scored = part && part->GetScorePart();
  // Staff-linked tracks leave with their staff, through the score.
  const bool deletable = part && part->CanDeleteTrack(m_track);
  m_pianoRoll->setEnabled(m_track && !conductor);
  m_delete->setEnabled(m_track && !conductor && editable && deletable);
  // A part that belongs to a score offers no duplicating, though its tracks may still be deleted
  // where CanDeleteTrack agrees.
  m_duplicate->setEnabled(m_track && !conductor && editable && !scored);
  m_newTrack->setEnabled(m_track && KeepsConductorApart(part));
  for (QWidget* w : {static_cast<QWidget*>(m_transpose), static_cast<QWidget*>(m_transposeLabel), m_spin})
    w->setEnabled(m_track && !conductor && editable);
  m_eventList->setEnabled(true);
}

// Steps by way of the text, so typed and stepped values meet the same limit: a field reading 5
// with delta 1 is tested as "6". A refused step leaves the field unchanged.
void CMidiTrackDialog::StepTranspose(int delta) {
  const QString text = QString::number(ReadTransposeText(m_transpose->text().toStdString()) + delta);
  if (!IsTransposeTextAcceptable(text.toStdString())) {
    RefuseInput();
    return;
  }
  m_transpose->setText(text);
}

// Writes name and transposition to whatever m_track is by now. The button handlers end here too,
// so the value they leave in m_track decides which track gets the fields; null means nothing is
// written.
void CMidiTrackDialog::accept() {
  if (m_track)
    ApplyTrackProperties(m_transaction, m_track, m_name->text().toStdString(),
                         ReadTransposeText(m_transpose->text().toStdString()));
  QDialog::accept();
}

// Adds a track at the end of the part and makes it m_track, so that the closing accept applies the
// fields to the new track and the one first shown keeps its name and notes. If no track is
// created, m_track is unchanged and the fields go to the old one. The dialog closes in either
// case.
void CMidiTrackDialog::OnNewTrack() {
  CMidiPart* part = m_track ? m_track->GetPart() : nullptr;
  if (part && KeepsConductorApart(part))
    if (CMidiTrack* track = CreateTrackUndoable(m_transaction, part, part->GetTrackCount(false),
                                                m_name->text().toStdString()))
      m_track = track;
  accept();
}

// The copy takes the name in the field, but m_track stays the source, so accept then applies name
// and transposition to the source as well. The copy is made first and therefore from the source
// before this transposition.
void CMidiTrackDialog::OnDuplicateTrack() {
  CMidiPart* part = m_track ? m_track->GetPart() : nullptr;
  const bool conductor = part && part->GetConductorTrack() == m_track && m_track->IsConductor();
  if (part && !conductor && IsTrackEditable(m_track))
    DuplicateTrackUndoable(m_transaction, m_track, m_name->text().toStdString());
  accept();
}

void CMidiTrackDialog::OnDeleteTrack() {
  if (m_track && IsTrackEditable(m_track)) {
    // Fetched before the deletion, because the views must be updated afterwards, when the track
    // can no longer be asked for its song.
    CMidi* song = m_track->GetSong();
    if (DeleteTrackUndoable(m_transaction, m_track)) {
      // Keeps accept from writing properties to the deleted track. When the deletion is refused,
      // m_track remains and accept applies the fields as usual.
      m_track = nullptr;
      UpdateSongViews(song);
    }
  }
  accept();
}

// Kind 0 is the piano roll and 1 the event list. The callback runs before accept, so the view is
// asked for before the name and transposition are applied. Without a track or a callback the
// dialog just closes.
void CMidiTrackDialog::OnOpenView(int kind) {
  if (m_track && openView) openView(kind, m_track);
  accept();
}

// ---- Choose track to record ------------------------------------------------------------------------

CMidiNewTrackDialog::CMidiNewTrackDialog(CMidi* song, bool twoHandsOffered, QWidget* parent)
    : QDialog(parent), m_song(song), m_offered(twoHandsOffered) {
  setObjectName("347");
  setWindowTitle("Choose track to record");
  auto* grid = new QGridLayout(this);
  auto* trackLabel = new QLabel("T&rack:", this);
  trackLabel->setObjectName("2086");
  auto* leftLabel = new QLabel("&Left-hand track:", this);
  leftLabel->setObjectName("2087");
  auto* rightLabel = new QLabel("&Right-hand track:", this);
  rightLabel->setObjectName("2088");
  m_first = new QListWidget(this);
  m_first->setObjectName("2089");
  m_second = new QListWidget(this);
  m_second->setObjectName("20891");
  trackLabel->setBuddy(m_first);
  leftLabel->setBuddy(m_first);
  rightLabel->setBuddy(m_second);
  m_twoHandsBox = new QCheckBox("&Two hands notation", this);
  m_twoHandsBox->setObjectName("1158");
  auto* splitLabel = new QLabel("&Split pitch:", this);
  splitLabel->setObjectName("2090");
  m_splitCombo = new QComboBox(this);
  m_splitCombo->setObjectName("2036");
  splitLabel->setBuddy(m_splitCombo);
  auto* newLabel = new QLabel("&New track:", this);
  m_newName = new QLineEdit(QString::fromStdString(cant::LoadString(kStrNewTrackName)), this);
  m_newName->setObjectName("1185");
  newLabel->setBuddy(m_newName);
  auto* add = new QPushButton("Add Track", this);
  add->setObjectName("3");
  // With auto-default off, Enter goes to the OK button even while this one has the focus.
  add->setAutoDefault(false);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("2");
  cancel->setAutoDefault(false);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1");
  ok->setDefault(true);

  grid->addWidget(trackLabel, 0, 0);
  // Shares its cell with the plain track label; the branch on m_offered below hides one of the
  // two.
  grid->addWidget(leftLabel, 0, 0);
  grid->addWidget(rightLabel, 0, 2);
  auto* middle = new QVBoxLayout;
  middle->addWidget(m_twoHandsBox);
  middle->addWidget(splitLabel);
  middle->addWidget(m_splitCombo);
  middle->addStretch();
  grid->addLayout(middle, 1, 1);
  auto* newRow = new QHBoxLayout;
  newRow->addWidget(newLabel);
  newRow->addWidget(m_newName);
  newRow->addWidget(add);
  grid->addLayout(newRow, 2, 0, 1, 3);
  grid->addWidget(cancel, 3, 0, Qt::AlignLeft);
  grid->addWidget(ok, 3, 2, Qt::AlignRight);

  if (m_offered) {
    trackLabel->hide();
    grid->addWidget(m_first, 1, 0);
    grid->addWidget(m_second, 1, 2);
    // Listed from the highest pitch down, so the index is not the pitch: 60 stands at index 67.
    // The pitch travels as item data, and both the preselection and the handler go through it.
    for (int note = 127; note >= 0; --note)
      m_splitCombo->addItem(QString::fromStdString(CMidiNote::FormatNoteName(note)), note);
    m_splitCombo->setCurrentIndex(m_splitCombo->findData(m_split));
  } else {
    // One tall list over the place of both.
    for (QWidget* w : {static_cast<QWidget*>(leftLabel), static_cast<QWidget*>(rightLabel), static_cast<QWidget*>(splitLabel),
                       static_cast<QWidget*>(m_splitCombo), static_cast<QWidget*>(m_twoHandsBox),
                       static_cast<QWidget*>(m_second)})
      w->hide();
    grid->addWidget(m_first, 1, 0, 1, 3);
  }
  // Filled before the handlers are connected; the enabling after it follows m_twoHands, so the
  // second list starts out locked when one hand is recorded.
  Fill();
  m_splitCombo->setEnabled(m_twoHands);
  m_second->setEnabled(m_twoHands);

  // With one hand the second list copies the row of the first. The same row means the same track,
  // because Fill adds the same items to both in the same order. The block leaves m_leftHand to be
  // set here alone.
  connect(m_first, &QListWidget::currentRowChanged, this, [this](int row) {
    m_record = ItemTrack(m_first->item(row));
    if (!m_twoHands) {
      m_leftHand = m_record;
      QSignalBlocker block(m_second);
      m_second->setCurrentRow(row);
    }
  });
  // Despite its name, m_leftHand holds the choice of the list labelled "Right-hand track"; the
  // first list, labelled for the left hand, sets m_record.
  connect(m_second, &QListWidget::currentRowChanged, this,
          [this](int row) { m_leftHand = ItemTrack(m_second->item(row)); });
  // `activated` comes only from the user's choice, so selecting an index in code does not change
  // m_split.
  connect(m_splitCombo, &QComboBox::activated, this, [this](int index) {
    m_split = index >= 0 ? m_splitCombo->itemData(index).toInt() : 0;
  });
  connect(m_twoHandsBox, &QCheckBox::toggled, this, &CMidiNewTrackDialog::SetTwoHands);
  connect(add, &QPushButton::clicked, this, &CMidiNewTrackDialog::OnAddTrack);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Rebuilds both lists from the song and selects m_record and m_leftHand in them. Tracks already
// chosen are kept, which lets OnAddTrack set its new track first and then call this.
void CMidiNewTrackDialog::Fill() {
  if (!m_song) return;
  // Leaves out a conductor track that its part keeps apart, the conductor track of every part
  // after the first, and tracks that cannot be edited. In the first part a conductor track that is
  // not kept apart can still be listed.
  auto listed = [this](CMidiTrack* t) {
    CMidiPart* part = t->GetPart();
    const bool conductor = part && part->GetConductorTrack() == t;
    if (conductor && t->IsConductor() && KeepsConductorApart(part)) return false;
    if (conductor && m_song->IndexOfPart(part) > 0) return false;
    return IsTrackEditable(t);
  };
  // Without an earlier choice, recording defaults to the first track in song order that is not a
  // conductor kept apart, and the second choice follows it.
  if (!m_record)
    for (CMidiTrack* t = m_song->GetNextTrack(nullptr); t; t = m_song->GetNextTrack(t))
      if (!(t->IsConductor() && KeepsConductorApart(t->GetPart()))) {
        m_record = t;
        break;
      }
  if (!m_leftHand) m_leftHand = m_record;
  // Clearing a list changes its current row to -1. Unblocked, the handlers would then set m_record
  // and m_leftHand to null before the loop below could select them again.
  QSignalBlocker blockFirst(m_first);
  QSignalBlocker blockSecond(m_second);
  m_first->clear();
  m_second->clear();
  for (CMidiTrack* t = m_song->GetNextTrack(nullptr); t; t = m_song->GetNextTrack(t)) {
    if (!listed(t)) continue;
    const QString text = QString::fromStdString(t->GetDisplayName(false));
    for (QListWidget* list : {m_first, m_second}) {
      auto* item = new QListWidgetItem(text, list);
      item->setData(Qt::UserRole, TrackItemData(t));
      if (t == (list == m_first ? m_record : m_leftHand)) list->setCurrentItem(item);
    }
  }
}

// Runs from the check box and can be called directly; the blocked setChecked brings the box in
// line without a second call. Switching off drops a separate second choice and puts the second
// list back on the row of the first.
void CMidiNewTrackDialog::SetTwoHands(bool on) {
  m_twoHands = on;
  {
    QSignalBlocker block(m_twoHandsBox);
    m_twoHandsBox->setChecked(on);
  }
  m_splitCombo->setEnabled(on);
  m_second->setEnabled(on);
  if (!on) {
    m_leftHand = m_record;
    QSignalBlocker block(m_second);
    m_second->setCurrentRow(m_first->currentRow());
  }
}

// Creates the track at once, not on OK, and selects it for recording. With two hands the second
// choice stays as it was; with one hand it follows the new track.
void CMidiNewTrackDialog::OnAddTrack() {
  if (!m_song) return;
  CMidiTrack* reference = m_record;
  // With no track chosen, the loop runs to the end and leaves the last track of the song as the
  // reference.
  if (!reference)
    for (CMidiTrack* t = m_song->GetNextTrack(nullptr); t; t = m_song->GetNextTrack(t)) reference = t;
  CMidiPart* part = reference ? reference->GetPart() : nullptr;
  if (!part) return;
  // Inserted directly behind the reference: after a track at index 2 the new one gets index 3.
  CMidiTrack* track = CreateTrackUndoable(m_song->GetUndoTransaction(), part, part->GetTrackIndex(part, reference) + 1,
                                          m_newName->text().toStdString());
  if (!track) return;
  m_record = track;
  if (!m_twoHands) m_leftHand = track;
  Fill();
  part->RepaginateScorePart();
  UpdateSongViews(m_song);
}

// ---- System and File Settings --------------------------------------------------------------------

CMidiSongSettingsDialog::CMidiSongSettingsDialog(const CSongSettings& values, bool fileSettings, QWidget* parent)
    : QDialog(parent), m_values(values) {
  setObjectName(fileSettings ? "20595" : "313");
  setWindowTitle(fileSettings ? "File Settings" : "System Settings");
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Tempo:", this), 0, 0);
  m_tempoEdit = new QLineEdit(this);
  m_tempoEdit->setObjectName("20959");
  grid->addWidget(m_tempoEdit, 0, 1);
  m_tempoBar = new QScrollBar(Qt::Horizontal, this);
  m_tempoBar->setObjectName("21013");
  // Only the starting range; ShowTempo widens it for a tempo outside.
  m_tempoBar->setRange(20, 300);
  m_tempoBar->setSingleStep(1);
  m_tempoBar->setPageStep(10);
  grid->addWidget(m_tempoBar, 0, 2, 1, 3);

  grid->addWidget(new QLabel("Time Sign.:", this), 1, 0);
  m_numerator = new QComboBox(this);
  m_numerator->setObjectName("20949");
  // Item order is part of the encoding: accept reads the numerator as index + 1, so 4 stands at
  // index 3.
  for (unsigned n = 1; n <= 32; ++n) m_numerator->addItem(QString::number(n));
  m_denominator = new QComboBox(this);
  m_denominator->setObjectName("20950");
  // Powers of two from 1 to 64, the index being the exponent; accept turns index 3 back into 8.
  for (int i = 0; i <= 6; ++i) m_denominator->addItem(QString::number(1 << i));
  grid->addWidget(m_numerator, 1, 1);
  grid->addWidget(new QLabel(" :", this), 1, 2);
  grid->addWidget(m_denominator, 1, 3);

  grid->addWidget(new QLabel("Key Sign:", this), 2, 0);
  m_key = new QComboBox(this);
  m_key->setObjectName("20951");
  // Ordered from -7 (flats) to 7 (sharps), with index 7 as key 0. An item added or moved would
  // shift every key that accept reads.
  m_key->addItems({"7 flats", "6 flats", "5 flats", "4 flats", "3 flats", "2 flats", "1 flat",
                   fileSettings ? "key of C" : "No Key Signature", "1 sharp", "2 sharps", "3 sharps", "4 sharps",
                   "5 sharps", "6 sharps", "7 sharps"});
  grid->addWidget(m_key, 2, 1, 1, 3);
  m_major = new QRadioButton("Major", this);
  m_major->setObjectName("20952");
  m_minor = new QRadioButton("Minor", this);
  m_minor->setObjectName("20953");
  grid->addWidget(m_major, 3, 1);
  grid->addWidget(m_minor, 3, 2, 1, 2);

  int row = 4;
  // Only the file settings create these two combos. For system settings m_timeBase and
  // m_instruments stay null, which the later code tests before using them.
  if (fileSettings) {
    grid->addWidget(new QLabel("Time Base:", this), row, 0);
    m_timeBase = new QComboBox(this);
    m_timeBase->setObjectName("20948");
    m_timeBase->setEditable(true);
    m_timeBase->setInsertPolicy(QComboBox::NoInsert);
    m_timeBase->addItems({"48", "72", "96", "120", "144", "168", "192", "216", "240", "360", "384", "480"});
    grid->addWidget(m_timeBase, row, 1);
    grid->addWidget(new QLabel("ticks / quater note", this), row++, 2, 1, 3);
    auto* instrumentsLabel = new QLabel("&Instruments identification system:", this);
    grid->addWidget(instrumentsLabel, row++, 0, 1, 5);
    m_instruments = new QComboBox(this);
    m_instruments->setObjectName("20981");
    // The index itself is the stored instrument system, so the order must stay.
    m_instruments->addItems({"General Midi", "MT - 32", "Numeric", ""});
    instrumentsLabel->setBuddy(m_instruments);
    grid->addWidget(m_instruments, row++, 0, 1, 5);
  }
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("2");
  cancel->setAutoDefault(false);
  grid->addWidget(ok, row, 3);
  grid->addWidget(cancel, row, 4);
  connect(ok, &QPushButton::clicked, this, &CMidiSongSettingsDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // The values preselect their items (none when they have none).
  m_numerator->setCurrentIndex(m_numerator->findText(QString::number(m_values.numerator)));
  m_denominator->setCurrentIndex(DenominatorIndex(m_values.denominator));
  // Key -3 selects index 4, "3 flats". A key beyond seven signs is shown as the nearest end, and
  // OK stores that end.
  m_key->setCurrentIndex(std::clamp(m_values.key, -7, 7) + 7);
  (m_values.minor ? m_minor : m_major)->setChecked(true);
  if (m_timeBase) {
    m_timeBase->setEditText(QString::number(m_values.division));
    // A loose test for text still being typed: up to five digits, and also an empty field. Whether
    // the number is usable is decided by ReadTimeBase on OK.
    BindCheckedField(m_timeBase->lineEdit(), [](const std::string& text) {
      return text.size() <= 5 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    });
  }
  if (m_instruments) m_instruments->setCurrentIndex(std::clamp(m_values.instrumentSystem, 0, 3));

  BindCheckedField(m_tempoEdit, IsTempoTextAcceptable);
  ShowTempo(m_values.tempo);
  // A readable tempo is shown again in plain form and moves the bar. An unreadable one gives way
  // to the last good tempo, selected so that typing replaces it.
  connect(m_tempoEdit, &QLineEdit::editingFinished, this, [this] {
    int32_t bpm = 0;
    if (ReadTempoText(m_tempoEdit->text().toStdString(), bpm)) {
      ShowTempo(bpm);
      return;
    }
    RefuseInput();
    ShowTempo(m_values.tempo);
    m_tempoEdit->selectAll();
  });
  connect(m_tempoBar, &QScrollBar::valueChanged, this, [this](int value) { ShowTempo(value); });
}

// The one place that stores a tempo, keeping m_values, bar and field equal. Values below 1 become
// 1. The bar's range grows when needed and never shrinks: 400 raises the maximum from 300 to 400,
// where the bar would otherwise stop at 300. The block prevents setValue from calling back into
// this method.
void CMidiSongSettingsDialog::ShowTempo(int32_t bpm) {
  bpm = std::max(bpm, 1);
  m_values.tempo = bpm;
  QSignalBlocker block(m_tempoBar);
  if (bpm < m_tempoBar->minimum()) m_tempoBar->setMinimum(bpm);
  if (bpm > m_tempoBar->maximum()) m_tempoBar->setMaximum(bpm);
  m_tempoBar->setValue(bpm);
  m_tempoEdit->setText(QString::number(bpm));
}

// False keeps the dialog open: the stored division is untouched, and the field is selected and
// focused for another try. True without the field, so system settings pass straight through.
bool CMidiSongSettingsDialog::ReadTimeBase() {
  if (!m_timeBase) return true;
  int32_t division = 0;
  if (!ReadTimeBaseText(m_timeBase->currentText().toStdString(), division)) {
    RefuseInput();
    m_timeBase->lineEdit()->selectAll();
    m_timeBase->setFocus();
    return false;
  }
  m_values.division = division;
  return true;
}

void CMidiSongSettingsDialog::accept() {
  // A tempo typed and not yet left counts as left.
  int32_t bpm = 0;
  // An unreadable text does not hold up the OK; the last good tempo in m_values stands.
  if (ReadTempoText(m_tempoEdit->text().toStdString(), bpm)) ShowTempo(bpm);
  // Must come before the other fields are taken over, since a refused time base returns to the
  // open dialog.
  if (!ReadTimeBase()) return;
  // A combo with nothing selected has index -1 and leaves its value as loaded. Otherwise the index
  // is turned back into the value: key index 9, for example, becomes 2, two sharps.
  if (m_numerator->currentIndex() >= 0) m_values.numerator = m_numerator->currentIndex() + 1;
  if (m_denominator->currentIndex() >= 0) m_values.denominator = 1 << m_denominator->currentIndex();
  if (m_key->currentIndex() >= 0) m_values.key = m_key->currentIndex() - 7;
  m_values.minor = m_minor->isChecked();
  if (m_instruments) m_values.instrumentSystem = m_instruments->currentIndex();
  QDialog::accept();
}

CMidiSystemDialog::CMidiSystemDialog(CMidiSystem* system, QWidget* parent)
    : CMidiSongSettingsDialog(LoadSystemSettings(system), false, parent) {}

// The instrument system comes from the caller and replaces the one loaded with the part's
// settings. The lambda does this within the initializer because the base constructor already fills
// its controls from the values.
CMidiFileDialog::CMidiFileDialog(CMidiPart* part, int32_t instrumentSystem, QWidget* parent)
    : CMidiSongSettingsDialog(
          [&] {
            CSongSettings s = LoadFileSettings(part);
            s.instrumentSystem = instrumentSystem;
            return s;
          }(),
          true, parent) {
  // A part without a system has no signatures to show, so the three combos start empty. Whatever
  // the user leaves empty keeps its loaded value in accept; the major or minor choice is stored
  // regardless.
  if (!part || !part->GetFirstSystem()) {
    GetNumeratorCombo()->setCurrentIndex(-1);
    GetDenominatorCombo()->setCurrentIndex(-1);
    GetKeyCombo()->setCurrentIndex(-1);
  }
}
