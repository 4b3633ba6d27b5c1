/*
 * Marks events by track, time and voice, and cuts, copies and pastes them through one shared
 * clipboard. The SELECT dialog applies its result itself through MarkSelection, while the PASTE
 * SPECIAL dialog only fills a CPasteChoice that ApplyPasteSpecial carries out. Edits to a single
 * track that has a score staff go through EditStaffTrack, which rebuilds the affected bars in the
 * same undo step. Cutting depends on operation marks being set beforehand.
 */
#include "midieditor/dialogs/SelectPaste.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "base/PropertiesOwner.h"
#include "midi/file/MidiClipboard.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/ModelSeams.h"
#include "midi/events/MidiNote.h"
#include "midi/toscore/ScoreFromMidiEdits.h"
#include "midieditor/dialogs/DialogFields.h"
#include "midieditor/dialogs/TrackSettings.h"
#include "midieditor/dialogs/VelocityDuration.h"
#include "midieditor/eventlist/MidiParamEditors.h"
#include "undo/UndoTransaction.h"

using namespace cant::midiedit;

namespace cant::midiedit {
namespace {

constexpr int kHintMarks = 10;
// Where the voices' colours are kept (voice 1 at 1554).
constexpr UINT kVoiceColourBase = 1553;

QIcon Swatch(const QColor& colour) {
  QPixmap pixmap(12, 12);
  pixmap.fill(colour);
  QPainter painter(&pixmap);
  painter.setPen(Qt::black);
  // An outlined rectangle covers one pixel more than its width and height, so 11 by 11 frames the
  // whole 12 by 12 pixmap.
  painter.drawRect(0, 0, 11, 11);
  return QIcon(pixmap);
}

constexpr UINT kStepPaste = 44093;
constexpr UINT kStepCut = 44183;

// A tick range, its end open.
struct TickRange {
  int64_t from = 0;
  int64_t to = 0;
};

// The ticks a note chain sounds, written or played, whichever reaches further.
TickRange ChainTicks(const CMidiNote& head) {
  // Expects the first note of a chain. Written at 480 for 480 ticks and played at 470 for 500, a
  // chain gives 470 to 970.
  const int64_t written = head.GetAbsoluteTime(), played = head.GetAbsolutePlayedTime();
  return {std::min(written, played),
          std::max(written + head.GetTiedDuration(0), played + head.GetTiedDuration(1))};
}

template <typename Visit>
void ForEachChain(CMidiTrack* track, Visit visit) {
  // Notes with a tie to a previous note are skipped, so a chain is visited once, at its head, and
  // not again in each bar it crosses.
  for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext())
    for (CMidiTrackEvent* e : m->GetEvents())
      if (auto* note = dynamic_cast<CMidiNote*>(e); note && !note->GetTiePrevious()) visit(*note, ChainTicks(*note));
}

// A staff's track follows its notation. The clipboard's edit of its events is no step of
// its own; the step records the staff's bars rebuilt from the edited measures, which builds
// the track again on undo and redo. `range` is where the edit works: the bars rebuilt run
// from the first note sounding into it to the end of the last note starting in it.
bool EditStaffTrack(CMidiTrack* track, UINT stepId, TickRange range, const std::function<bool()>& edit) {
  CMidi* song = track ? track->GetSong() : nullptr;
  CUndoTransaction* undo = song ? song->GetUndoTransaction() : nullptr;
  // Without a staff there are no bars to rebuild, and without a transaction no step to record them
  // in, so the edit runs alone.
  if (!track || !track->GetScoreStaff() || !undo) return edit();
  // Must run before the edit, while the notes reaching into the range still exist. For a range
  // from 960, a chain sounding from 480 to 1200 moves the start to 480.
  ForEachChain(track, [&range](CMidiNote&, TickRange ticks) {
    if (ticks.from < range.from && ticks.to > range.from) range.from = ticks.from;
  });
  undo->Begin(stepId);
  if (!edit()) {
    // (A failed clipboard edit has rolled the step back already.)
    if (undo->IsOpen()) undo->Rollback();
    return false;
  }
  // Repeated after the edit so that notes it has just added count as well. The end grows during
  // the loop, so a chain starting inside the part already added extends it further.
  ForEachChain(track, [&range](CMidiNote&, TickRange ticks) {
    if (ticks.from >= range.from && ticks.from < range.to) range.to = std::max(range.to, ticks.to);
  });
  std::vector<CMidiMeasure*> measures;
  for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext()) {
    const int64_t start = m->GetSystem()->GetStartTicks();
    if (start >= range.to) break;
    // Takes the bars that overlap the range. With bars of 1920 ticks, the range 1920 to 1921 takes
    // only the second: the first ends at 1920, and the third starts past the end and stops the
    // loop, which relies on bars being in time order.
    if (start + m->GetLengthTicks() > range.from) measures.push_back(m);
  }
  // Done before End so that the rebuilt bars belong to the same undo step as the edit.
  RebuildScoreMeasuresFromMidi(measures, undo);
  undo->End();
  song->RepaginateScore();
  return true;
}

QColor VoiceColour(int voice) {
  IPropertiesOwner* settings = cant::GetAppProperties();
  // Without application settings the voice borrows the colour of the channel with the same number;
  // channels count from 0 here.
  if (!settings) return ChannelColor(voice - 1);
  // A colour word: red in the low byte.
  const DWORD word = settings->GetPrefDword(kVoiceColourBase + static_cast<UINT>(voice));
  // Green is the second byte and blue the third: 0x00FF8000 gives red 0, green 128 and blue 255.
  return QColor(static_cast<int>(word & 0xFF), static_cast<int>((word >> 8) & 0xFF), static_cast<int>((word >> 16) & 0xFF));
}

}  // namespace

int32_t ParseTimeText(const std::string& text, const std::function<int32_t(const std::string&)>& parse) {
  // A character other than a digit, colon or space gives -1 without calling parse. Empty text
  // passes this test and is left for parse to judge.
  const bool timeCharacters =
      std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == ':' || c == ' '; });
  return timeCharacters ? parse(text) : -1;
}

// A negative bound means no limit on that side. The end is applied last, so it wins if the two
// bounds ever cross.
int32_t CSelectionTimes::Limit(int32_t time) const {
  if (rangeStart >= 0) time = std::max(time, rangeStart);
  if (rangeEnd >= 0) time = std::min(time, rangeEnd);
  return time;
}

// Snaps first and limits second, so a snap that overshoots the range is still cut back. The end
// just edited wins and drags the other along: with 0 to 960, leaving From at 1440 gives 1440 to
// 1440 if the range reaches that far.
void CSelectionTimes::LeaveFrom(int32_t time) {
  from = Limit(Snap(time, 0));
  if (from > to) to = from;
}

void CSelectionTimes::LeaveTo(int32_t time) {
  to = Limit(Snap(time, 0));
  if (from > to) from = to;
}

// An unset, negative time steps as if it were 0, and a step down stops at 0: 100 less a step of
// 120 gives 0. The sum is made in 64 bits and cut to INT32_MAX, so a step near the top cannot
// wrap. Snap also receives the value before the step.
int32_t CSelectionTimes::Stepped(int32_t value, int direction) const {
  const int64_t v = std::max(value, 0);
  const int64_t next = direction > 0 ? v + step : std::max<int64_t>(0, v - step);
  return Limit(Snap(static_cast<int32_t>(std::min<int64_t>(next, INT32_MAX)), value));
}

void CSelectionTimes::StepFrom(int direction) {
  from = Stepped(from, direction);
  if (from > to) to = from;
}

void CSelectionTimes::StepTo(int direction) {
  to = Stepped(to, direction);
  if (from > to) from = to;
}

// Switching full off does not restore an earlier range; it leaves an empty one at the start.
void CSelectionTimes::SetFull(bool full) {
  from = rangeStart;
  to = full ? rangeEnd : rangeStart;
}

// Replaces the song's selection instead of adding to it, since everything is unmarked first. With
// full set, whole tracks are marked, and the times and the voice mask play no part. Null tracks
// are skipped.
void MarkSelection(CMidi* song, const std::vector<CMidiTrack*>& tracks, bool full, int32_t from, int32_t to,
                   uint32_t voiceMask) {
  if (!song) return;
  song->UnmarkAll(true);
  for (CMidiTrack* track : tracks) {
    if (!track) continue;
    if (full) track->MarkAll(true);
    else track->MarkRange(from, to, voiceMask);
  }
  // The views are told once, after the last track, not for each one.
  if (IMidiDocument* document = song->GetDocument()) document->UpdateMidiViews(nullptr, kHintMarks, nullptr);
}

bool ApplyPasteSpecial(CMidiClipboard& clipboard, CMidiPart* part, const CPasteChoice& choice) {
  if (!part || clipboard.IsEmpty()) return false;
  // Modes 0 and 1 both add to existing events; what sets 0 apart is the last argument of Paste
  // below.
  const int32_t mode = choice.pasteMode == 2   ? CMidiClipboard::kReplaceExisting
                       : choice.pasteMode == 3 ? CMidiClipboard::kMoveToMakeRoom
                                               : CMidiClipboard::kAddToExisting;
  int32_t first = choice.target ? part->GetTrackIndex(part, choice.target) : -1;
  // Without a target in this part, pasting starts at track 0, or at 1 where KeepsConductorApart
  // holds, which leaves track 0 alone.
  if (first < 0) first = KeepsConductorApart(part) ? 1 : 0;
  // A count of 0 becomes 1 and 250 becomes 100.
  const int32_t repetitions = static_cast<int32_t>(std::clamp<uint32_t>(choice.repetitions, 1, 100));
  const auto paste = [&] {
    return clipboard.Paste(part, repetitions, choice.time, first, mode, choice.trackMode == 1, choice.pasteMode == 0);
  };
  // Into one staff's track: the staff follows. (Moving to make room moves the rest of the
  // track along.)
  CMidiTrack* into = choice.trackMode == 1 && choice.pasteMode != 0 ? choice.target : nullptr;
  // Pastes that create tracks or spread over several do not rebuild bars here; only a paste into
  // one existing staff track does.
  if (!into || !into->GetScoreStaff()) return paste();
  const int64_t start = std::max(choice.time, 0);
  // A clipboard of 1920 ticks pasted 3 times at 960 covers 960 to 6720. Moving to make room leaves
  // the end open, so every bar from the start on is rebuilt. The product is formed in 64 bits to
  // keep long repeats from overflowing.
  const int64_t end = mode == CMidiClipboard::kMoveToMakeRoom ? std::numeric_limits<int64_t>::max()
                                                              : start + int64_t{clipboard.GetLength()} * repetitions;
  return EditStaffTrack(into, kStepPaste, {start, end}, paste);
}

namespace {

// Reads the operation marks as it finds them, so they must be set before the call. The range is
// collected before the cut, because the events can no longer be measured once they are gone.
bool CutFromTrackInto(CMidiTrack* track, CMidiClipboard& clipboard) {
  if (!track || !track->GetPart()) return false;
  // Where the chosen events stand.
  TickRange range{std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
  for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext())
    for (CMidiTrackEvent* e : m->GetEvents()) {
      if (!e->IsOperationMarked()) continue;
      auto* note = dynamic_cast<CMidiNote*>(e);
      // One marked note counts with its whole tie chain, which may begin in an earlier bar. Other
      // events get one tick, so the range is not empty and their bar is found.
      const TickRange ticks = note ? ChainTicks(*note->GetFirstTied())
                                   : TickRange{e->GetAbsoluteTime(), int64_t{e->GetAbsoluteTime()} + 1};
      range.from = std::min(range.from, ticks.from);
      range.to = std::max(range.to, ticks.to);
    }
  const auto cut = [track, &clipboard] { return clipboard.CutTrack(track); };
  // With nothing marked there is no range to rebuild, so the clipboard alone decides the result.
  if (range.from > range.to) return cut();
  return EditStaffTrack(track, kStepCut, range, cut);
}

}  // namespace

bool CutFromTrack(CMidiTrack* track) { return CutFromTrackInto(track, GetMidiClipboard()); }

// Cuts into a clipboard that ends with the call, so the shared one keeps what the user copied
// earlier.
bool DeleteFromTrack(CMidiTrack* track) {
  CMidiClipboard scratch;
  return CutFromTrackInto(track, scratch);
}

// One clipboard serves every caller. It is created at the first call and lives until the program
// ends, so the reference stays valid.
CMidiClipboard& GetMidiClipboard() {
  static CMidiClipboard clipboard;
  return clipboard;
}

bool CopyTrackToClipboard(CMidiTrack* track) {
  if (!track || !track->GetPart()) return false;
  // Takes the marks for the operation itself, unlike the cut functions, which need them set
  // already.
  track->TakeMarkForOperationAll(true);
  return GetMidiClipboard().CopyTrack(track);
}

// A plain paste is the special one with fixed answers: all into this track, a negative time raised
// to 0, and the defaults of CPasteChoice for the rest.
bool PasteIntoTrack(CMidiTrack* track, int32_t time) {
  CPasteChoice choice;
  choice.time = std::max(time, 0);
  choice.trackMode = 1;
  choice.target = track;
  return track && ApplyPasteSpecial(GetMidiClipboard(), track->GetPart(), choice);
}

bool PasteSpecialIntoTrack(CMidiTrack* track, int32_t time, QWidget* parent) {
  CMidiPart* part = track ? track->GetPart() : nullptr;
  // Tested before the dialog opens, so the user is not asked for choices that could not be carried
  // out.
  if (!part || GetMidiClipboard().IsEmpty()) return false;
  CMidiPasteDialog dialog(part, parent);
  // These settings have to precede exec, because the dialog copies them into its controls when it
  // is first shown.
  dialog.SetStartTime(std::max(time, 0));
  dialog.SetTargetTrack(track);
  dialog.SetTrackMode(1);
  dialog.EnableTrackChoice(false);
  if (dialog.exec() != QDialog::Accepted) return false;
  CPasteChoice choice = dialog.GetChoice();
  // All into this track, whatever the combo showed.
  choice.target = track;
  choice.trackMode = 1;
  return ApplyPasteSpecial(GetMidiClipboard(), part, choice);
}

}  // namespace cant::midiedit

// ---- SELECT ---------------------------------------------------------------------------------------

CMidiSelectionDialog::CMidiSelectionDialog(CMidi* song, CMidiTrack* current, QWidget* parent, SnapFunction snap,
                                           int32_t snapStep)
    : QDialog(parent), m_song(song), m_current(current) {
  setObjectName("20611");
  setWindowTitle("SELECT");
  // The selectable time runs from 0 to the song's longest part; without a song it is empty.
  m_times.rangeStart = 0;
  m_times.rangeEnd = song ? song->GetMaxPartLength() : 0;
  m_times.snap = std::move(snap);
  // Without a positive snap step the spin buttons move by the song's division, at least 1 so that
  // they always move; without a song the step is 120.
  m_times.step = snapStep > 0 ? snapStep : (song ? std::max(song->GetDivision(), 1) : 120);

  auto* grid = new QGridLayout(this);
  auto* tracksGroup = new QGroupBox("T&racks", this);
  auto* tracksLayout = new QVBoxLayout(tracksGroup);
  m_allTracks = new QCheckBox("A&ll", tracksGroup);
  m_allTracks->setObjectName("21012");
  m_tracks = new QListWidget(tracksGroup);
  m_tracks->setObjectName("21010");
  m_tracks->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tracksLayout->addWidget(m_allTracks);
  tracksLayout->addWidget(m_tracks);
  grid->addWidget(tracksGroup, 0, 0, 2, 1);

  auto* timeGroup = new QGroupBox("T&ime", this);
  auto* timeLayout = new QGridLayout(timeGroup);
  m_full = new QCheckBox("F&ull", timeGroup);
  m_full->setObjectName("21011");
  timeLayout->addWidget(m_full, 0, 0, 1, 3);
  m_fromEdit = new QLineEdit(timeGroup);
  m_fromEdit->setObjectName("21006");
  m_toEdit = new QLineEdit(timeGroup);
  m_toEdit->setObjectName("21007");
  auto* fromLabel = new QLabel("&From:", timeGroup);
  fromLabel->setBuddy(m_fromEdit);
  auto* toLabel = new QLabel("&To:", timeGroup);
  toLabel->setBuddy(m_toEdit);
  timeLayout->addWidget(fromLabel, 1, 0);
  timeLayout->addWidget(m_fromEdit, 1, 1);
  timeLayout->addWidget(MakeSpinButtons(timeGroup, "21008", [this](int d) { StepFrom(d); }), 1, 2);
  timeLayout->addWidget(toLabel, 2, 0);
  timeLayout->addWidget(m_toEdit, 2, 1);
  timeLayout->addWidget(MakeSpinButtons(timeGroup, "21009", [this](int d) { StepTo(d); }), 2, 2);
  grid->addWidget(timeGroup, 0, 1);

  auto* voicesGroup = new QGroupBox("&Voices", this);
  auto* voicesLayout = new QVBoxLayout(voicesGroup);
  m_allVoices = new QCheckBox("A&ll", voicesGroup);
  m_allVoices->setObjectName("21013");
  m_voices = new QListWidget(voicesGroup);
  m_voices->setObjectName("21014");
  m_voices->setSelectionMode(QAbstractItemView::ExtendedSelection);
  voicesLayout->addWidget(m_allVoices);
  voicesLayout->addWidget(m_voices);
  grid->addWidget(voicesGroup, 1, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* all = buttons->addButton("&All", QDialogButtonBox::ActionRole);
  all->setObjectName("20483");
  grid->addWidget(buttons, 2, 0, 1, 2);
  connect(buttons, &QDialogButtonBox::accepted, this, &CMidiSelectionDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(all, &QPushButton::clicked, this, &CMidiSelectionDialog::OnAll);

  // The song's tracks, marked ones selected.
  if (m_song)
    for (CMidiTrack* t = m_song->GetNextTrack(nullptr); t; t = m_song->GetNextTrack(t)) {
      auto* item = new QListWidgetItem(QString::fromStdString(t->GetDisplayName(false)), m_tracks);
      // The row carries its track, so ShowTimes and accept get it back from the item and do not
      // depend on the row number.
      item->setData(Qt::UserRole, TrackItemData(t));
      item->setSelected(t->IsMarked());
      // NoUpdate makes the row current without touching the selection, which has to mirror the
      // marks.
      if (t == m_current) m_tracks->setCurrentItem(item, QItemSelectionModel::NoUpdate);
    }
  // A song with a score has four voices; one without has sixteen channels.
  const bool scored = m_song && m_song->GetScore();
  // Row i stands for voice or channel i + 1 and becomes bit i in GetVoiceMask, so the order of the
  // rows matters.
  for (int v = 1; v <= (scored ? 4 : 16); ++v)
    new QListWidgetItem(Swatch(scored ? VoiceColour(v) : ChannelColor(v - 1)), QString::asprintf(" %2u", v), m_voices);
  m_allVoices->setChecked(true);
  // Called by hand because setChecked does not emit clicked, the signal connected to OnAllVoices
  // below.
  OnAllVoices(true);

  BindCheckedField(m_fromEdit, [this](const std::string& text) { return SongTime(text) >= 0; });
  BindCheckedField(m_toEdit, [this](const std::string& text) { return SongTime(text) >= 0; });
  connect(m_fromEdit, &QLineEdit::editingFinished, this, [this] { LeaveField(true); });
  connect(m_toEdit, &QLineEdit::editingFinished, this, [this] { LeaveField(false); });
  // The clicked signal comes from the user only, so ShowTimes can set this box without starting
  // the handler again.
  connect(m_full, &QCheckBox::clicked, this, [this](bool checked) {
    m_times.SetFull(checked);
    ShowTimes();
  });
  connect(m_allTracks, &QCheckBox::clicked, this, [this](bool checked) {
    {
      // Selecting all rows would run OnTrackSelection through the list's signal; blocked here, it
      // runs once, after the change is complete.
      QSignalBlocker block(m_tracks);
      if (checked) m_tracks->selectAll();
      else m_tracks->clearSelection();
    }
    OnTrackSelection();
  });
  connect(m_tracks, &QListWidget::itemSelectionChanged, this, &CMidiSelectionDialog::OnTrackSelection);
  connect(m_allVoices, &QCheckBox::clicked, this, &CMidiSelectionDialog::OnAllVoices);
  // Deselecting the last voice falls back to all voices, so the dialog does not stay on an empty
  // choice.
  connect(m_voices, &QListWidget::itemSelectionChanged, this, [this] {
    if (!m_voices->selectedItems().isEmpty()) return;
    m_allVoices->setChecked(true);
    OnAllVoices(true);
  });
}

// Gives -1 for text that is not a time and also when there is no song, so callers test for a
// negative result.
int32_t CMidiSelectionDialog::SongTime(const std::string& text) const {
  if (!m_song) return -1;
  return ParseTimeText(text, [this](const std::string& t) { return m_song->ParseTime(t); });
}

void CMidiSelectionDialog::OnAllVoices(bool checked) {
  // Without the blocker, clearing the list would reach the handler for an empty voice selection,
  // which ticks All again and would undo the user's click.
  QSignalBlocker block(m_voices);
  m_voices->clearSelection();
  // Unticking All starts with the first voice selected, so the list that now appears has a choice
  // in it.
  if (!checked && m_voices->count() > 0) m_voices->item(0)->setSelected(true);
  m_voices->setVisible(!checked);
}

// Voices 1 and 3 give binary 101, or 5. All voices, and a list with nothing selected, give a mask
// with every bit set.
uint32_t CMidiSelectionDialog::GetVoiceMask() const {
  if (m_allVoices->isChecked()) return UINT32_MAX;
  uint32_t mask = 0;
  for (int i = 0; i < m_voices->count() && i < 32; ++i)
    if (m_voices->item(i)->isSelected()) mask |= 1u << i;
  return mask ? mask : UINT32_MAX;
}

void CMidiSelectionDialog::LeaveField(bool from) {
  if (!m_song) return;
  const int32_t time = SongTime((from ? m_fromEdit : m_toEdit)->text().toStdString());
  // A bad time leaves both the stored times and the typed text as they are, so the user can
  // correct it.
  if (time < 0) return;
  if (from) m_times.LeaveFrom(time);
  else m_times.LeaveTo(time);
  ShowTimes();
}

void CMidiSelectionDialog::StepFrom(int direction) {
  m_times.StepFrom(direction);
  ShowTimes();
}

void CMidiSelectionDialog::StepTo(int direction) {
  m_times.StepTo(direction);
  ShowTimes();
}

// Writes the times to the fields and makes the track list agree with them: a range with some
// length goes with at least one track, an empty range with none. OnTrackSelection keeps the same
// rule from the other side, starting from the tracks.
void CMidiSelectionDialog::ShowTimes() {
  auto text = [this](int32_t t) { return t < 0 || !m_song ? QString() : QString::fromStdString(m_song->FormatTime(t)); };
  m_fromEdit->setText(text(m_times.from));
  m_toEdit->setText(text(m_times.to));
  m_full->setChecked(m_times.IsFull());
  const bool anySelected = !m_tracks->selectedItems().isEmpty();
  // The selection changes below would otherwise call OnTrackSelection, which calls this method
  // again.
  QSignalBlocker block(m_tracks);
  if (m_times.from < m_times.to && !anySelected) {
    QListWidgetItem* current = nullptr;
    for (int i = 0; i < m_tracks->count(); ++i)
      if (m_current && ItemDataTrack(m_tracks->item(i)->data(Qt::UserRole)) == m_current) current = m_tracks->item(i);
    // A range without tracks takes the current track; if that is not in the list, all tracks are
    // taken.
    if (current) current->setSelected(true);
    else m_tracks->selectAll();
  } else if (m_times.from >= m_times.to && anySelected) {
    m_tracks->clearSelection();
  }
  // The box follows the list, so selecting every row by hand ticks it; an empty list leaves it
  // unticked.
  m_allTracks->setChecked(m_tracks->count() > 0 && m_tracks->selectedItems().size() == m_tracks->count());
}

void CMidiSelectionDialog::OnTrackSelection() {
  const bool anySelected = !m_tracks->selectedItems().isEmpty();
  // Here the times give way to the tracks: choosing a first track opens the full range, and
  // dropping the last one closes the range at its start. In a song of length 0 the full range is
  // still empty, so ShowTimes clears the selection again.
  if (anySelected && m_times.from >= m_times.to) m_times.SetFull(true);
  else if (!anySelected && m_times.from < m_times.to) m_times.to = m_times.from;
  ShowTimes();
}

void CMidiSelectionDialog::OnAll() {
  m_full->setChecked(true);
  m_allTracks->setChecked(true);
  m_tracks->selectAll();
  accept();
}

// Applies the selection to the song before closing. A ticked All box takes every track, selected
// or not, and a ticked Full box sets the times back to the full range.
void CMidiSelectionDialog::accept() {
  if (m_full->isChecked()) m_times.SetFull(true);
  std::vector<CMidiTrack*> tracks;
  for (int i = 0; i < m_tracks->count(); ++i)
    if (m_allTracks->isChecked() || m_tracks->item(i)->isSelected())
      tracks.push_back(ItemDataTrack(m_tracks->item(i)->data(Qt::UserRole)));
  MarkSelection(m_song, tracks, m_full->isChecked(), m_times.from, m_times.to, GetVoiceMask());
  QDialog::accept();
}

// ---- PASTE SPECIAL --------------------------------------------------------------------------------

CMidiPasteDialog::CMidiPasteDialog(CMidiPart* part, QWidget* parent, SnapFunction snap, int32_t snapStep)
    : QDialog(parent), m_part(part), m_snap(std::move(snap)) {
  setObjectName("20610");
  setWindowTitle("PASTE SPECIAL");
  CMidi* song = part ? part->GetSong() : nullptr;
  m_step = snapStep > 0 ? snapStep : (song ? std::max(song->GetDivision(), 1) : 120);
  auto* grid = new QGridLayout(this);
  // The order is the meaning: a button's position becomes pasteMode in accept, and
  // ApplyPasteSpecial tests for 0, 2 and 3. Reordering the rows would change what a paste does.
  const std::pair<const char*, const char*> pasteModes[] = {{"Create New Track and Paste", "21007"},
                                                            {"Add to existing events", "20997"},
                                                            {"Replace existing events", "20998"},
                                                            {"Move to make room", "20999"}};
  auto* pasteColumn = new QVBoxLayout;
  for (auto [text, id] : pasteModes) {
    auto* radio = new QRadioButton(text, this);
    radio->setObjectName(id);
    pasteColumn->addWidget(radio);
    m_pasteModes.push_back(radio);
  }
  grid->addLayout(pasteColumn, 0, 0, 1, 2);

  auto* trackGroup = new QGroupBox(this);
  auto* trackLayout = new QGridLayout(trackGroup);
  // Position 0 pastes from the chosen track onwards and 1 puts everything into it;
  // ApplyPasteSpecial compares trackMode with 1.
  const std::pair<const char*, const char*> trackModes[] = {{"Start fromtrack:", "20994"}, {"All to track:", "20995"}};
  for (auto [text, id] : trackModes) {
    // Radio buttons exclude others under the same parent. With the group box as parent, these two
    // switch independently of the paste modes, which belong to the dialog.
    auto* radio = new QRadioButton(text, trackGroup);
    radio->setObjectName(id);
    trackLayout->addWidget(radio, static_cast<int>(m_trackModes.size()), 0);
    m_trackModes.push_back(radio);
  }
  m_trackCombo = new QComboBox(trackGroup);
  m_trackCombo->setObjectName("20996");
  trackLayout->addWidget(m_trackCombo, 2, 0);
  grid->addWidget(trackGroup, 1, 0, 1, 2);

  auto* repetitionsGroup = new QGroupBox("Repetitions:", this);
  auto* repetitionsLayout = new QHBoxLayout(repetitionsGroup);
  m_repetitionsEdit = new QLineEdit("1", repetitionsGroup);
  m_repetitionsEdit->setObjectName("21001");
  repetitionsLayout->addWidget(m_repetitionsEdit);
  repetitionsLayout->addWidget(MakeSpinButtons(repetitionsGroup, "21002", [this](int d) { StepRepetitions(d); }));
  grid->addWidget(repetitionsGroup, 2, 0);

  auto* timeGroup = new QGroupBox("Start from time:", this);
  auto* timeLayout = new QHBoxLayout(timeGroup);
  m_timeEdit = new QLineEdit(timeGroup);
  m_timeEdit->setObjectName("20993");
  timeLayout->addWidget(m_timeEdit);
  timeLayout->addWidget(MakeSpinButtons(timeGroup, "21000", [this](int d) { StepTime(d); }));
  grid->addWidget(timeGroup, 2, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  grid->addWidget(buttons, 3, 0, 1, 2);
  connect(buttons, &QDialogButtonBox::accepted, this, &CMidiPasteDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  BindCheckedField(m_repetitionsEdit, [](const std::string& text) {
    uint32_t count = 0;
    return ReadRepetitionsText(text, count);
  });
  BindCheckedField(m_timeEdit, [this](const std::string& text) {
    const int32_t time = PartTime(text);
    if (time < 0) return false;
    // The check also stores the time, not yet snapped. Leaving the field snaps it relative to the
    // start time and rewrites the text.
    m_choice.time = time;
    return true;
  });
  connect(m_timeEdit, &QLineEdit::editingFinished, this, [this] {
    const int32_t time = PartTime(m_timeEdit->text().toStdString());
    if (time < 0) return;
    m_choice.time = m_snap ? m_snap(time, m_startTime) : time;
    ShowTime();
  });
}

int32_t CMidiPasteDialog::PartTime(const std::string& text) const {
  if (!m_part) return -1;
  return ParseTimeText(text, [this](const std::string& t) { return m_part->ParseTime(t); });
}

void CMidiPasteDialog::showEvent(QShowEvent* event) {
  // Filled at the first show and not in the constructor, so the target, start time and modes can
  // still be set in between.
  Start();
  QDialog::showEvent(event);
}

void CMidiPasteDialog::Start() {
  // Runs once; a repeated call, such as the one in accept, would otherwise overwrite what the user
  // entered.
  if (m_started) return;
  m_started = true;
  m_choice.time = m_startTime;
  ShowTime();
  m_trackCombo->clear();
  if (m_part)
    for (int32_t i = 0; i < m_part->GetTrackCount(false); ++i) {
      CMidiTrack* t = m_part->GetTrack(static_cast<size_t>(i));
      m_trackCombo->addItem(QString::fromStdString(t->GetDisplayName(false)), TrackItemData(t));
    }
  m_trackCombo->model()->sort(0);
  // Looked up by track after the sort, since sorting moves the rows away from the track order. If
  // the target is not found the index is -1, no entry is chosen, and accept stores a null target.
  m_trackCombo->setCurrentIndex(m_trackCombo->findData(TrackItemData(m_choice.target)));
  // The clamp keeps a mode outside 0 to 3 from indexing past the buttons.
  m_pasteModes[static_cast<size_t>(std::clamp(m_choice.pasteMode, 0, 3))]->setChecked(true);
  m_trackModes[static_cast<size_t>(std::clamp(m_choice.trackMode, 0, 1))]->setChecked(true);
  m_trackCombo->setEnabled(m_trackChoice);
  // With the track fixed, the combo and the first mode are disabled, which leaves only pasting
  // everything to that track.
  m_trackModes[0]->setEnabled(m_trackChoice);
}

void CMidiPasteDialog::ShowTime() {
  m_timeEdit->setText(m_part ? QString::fromStdString(m_part->FormatTime(m_choice.time)) : QString());
}

void CMidiPasteDialog::StepRepetitions(int direction) {
  uint32_t count = 1;
  ReadRepetitionsText(m_repetitionsEdit->text().toStdString(), count);
  // Stays within 1 to 100: a step up from 100 keeps 100, a step down from 1 keeps 1.
  count = direction > 0 ? std::min<uint32_t>(count + 1, 100) : std::max<uint32_t>(count - 1, 1);
  m_repetitionsEdit->setText(QString::number(count));
}

void CMidiPasteDialog::StepTime(int direction) {
  const int64_t t = m_choice.time;
  // Computed in 64 bits and cut to 0 and INT32_MAX: time 100 less a step of 480 gives 0. The snap
  // function, if there is one, then has the last word.
  int32_t next = static_cast<int32_t>(direction > 0 ? std::min<int64_t>(t + m_step, INT32_MAX)
                                                    : std::max<int64_t>(t - m_step, 0));
  m_choice.time = m_snap ? m_snap(next, m_startTime) : next;
  ShowTime();
}

void CMidiPasteDialog::accept() {
  // Fills the controls if the dialog was never shown; otherwise the reads below would find an
  // empty combo and no checked button.
  Start();
  m_choice.target = m_trackCombo->currentIndex() >= 0 ? ItemDataTrack(m_trackCombo->currentData()) : nullptr;
  uint32_t count = 1;
  // A count that cannot be read leaves the earlier number of repetitions in place. The time needs
  // no reading here, as the field's handlers and StepTime already keep it in m_choice.
  if (ReadRepetitionsText(m_repetitionsEdit->text().toStdString(), count)) m_choice.repetitions = count;
  for (size_t i = 0; i < m_pasteModes.size(); ++i)
    if (m_pasteModes[i]->isChecked()) m_choice.pasteMode = static_cast<int32_t>(i);
  for (size_t i = 0; i < m_trackModes.size(); ++i)
    if (m_trackModes[i]->isChecked()) m_choice.trackMode = static_cast<int32_t>(i);
  // Nothing has been pasted yet; the caller fetches the choice and passes it to ApplyPasteSpecial.
  QDialog::accept();
}
