/*
 * Scales the velocities and durations of a track's marked notes by percentages, and runs the
 * dialog that asks for them. Percentages become factors in ApplyVelocityDuration, which wraps the
 * whole change in one undo step; the notes are gathered first and then scaled one by one. In the
 * dialog, an edit field and a slider share one number through a pointer to a dialog member, and
 * Bind keeps the three in agreement.
 */
#include "midieditor/dialogs/VelocityDuration.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <algorithm>
#include <cmath>

#include "midi/events/MidiNote.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiTrack.h"
#include "undo/UndoTransaction.h"

namespace cant::midiedit {
namespace {

constexpr uint32_t kStrChangeVelocitiesDurations = 44200;
// No percentage or count the user means is longer than this.
constexpr size_t kMaxDigits = 9;

bool HasNonZeroDigit(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '1' && c <= '9'; });
}

bool AllDigits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

int32_t ScaledVelocity(int32_t velocity, double factor) {
  // Adding 0.5 and cutting rounds halves up: 45 at 50 percent is 22.5 and gives 23. 100 at 150
  // percent is held at 127, and 1 at 40 percent falls to 0.
  const double v = std::trunc(velocity * factor + 0.5);
  return static_cast<int32_t>(std::clamp(v, 0.0, 127.0));
}

int32_t ScaledDuration(int32_t ticks, double factor) {
  const double d = std::trunc(ticks * factor + 0.5);
  // A note keeps at least one tick. The clamp is done in double, because converting a double
  // beyond the int32_t range is undefined.
  return static_cast<int32_t>(std::clamp(d, 1.0, double(INT32_MAX)));
}

bool ScaleNote(CUndoTransaction* transaction, CMidiNote* note, double velocityFactor, double durationFactor) {
  if (!note) return false;
  // A factor of exactly 1.0 leaves that property alone, and 100 / 100.0 is exactly 1.0, so an
  // untouched percentage records no change.
  if (velocityFactor != 1.0) note->ChangeVelocity(transaction, ScaledVelocity(note->GetPlayedVelocity(), velocityFactor));
  if (durationFactor != 1.0) note->ChangeDuration(transaction, ScaledDuration(note->GetTiedDuration(0), durationFactor));
  return true;
}

bool ScaleTrackMarkedNotes(CUndoTransaction* transaction, CMidiTrack* track, double velocityFactor,
                           double durationFactor) {
  if (!track) return false;
  // Gathered first: a longer note may move its end event into a later measure.
  std::vector<CMidiNote*> notes;
  // Notes tied to a previous one are left out, because ScaleNote works with the tied duration of
  // the note that starts the chain.
  for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = track->GetNextMeasure(m))
    for (CMidiTrackEvent* e : m->GetEvents())
      if (auto* n = dynamic_cast<CMidiNote*>(e); n && n->IsMarked() && !n->GetTiePrevious()) notes.push_back(n);
  for (CMidiNote* n : notes) ScaleNote(transaction, n, velocityFactor, durationFactor);
  return true;
}

bool ApplyVelocityDuration(CMidiTrack* track, uint32_t velocityPercent, uint32_t durationPercent) {
  // With both at 100 percent there is nothing to do, and no undo step is opened.
  if (!track || (velocityPercent == 100 && durationPercent == 100)) return false;
  CMidi* song = track->GetSong();
  CUndoTransaction* transaction = song ? song->GetUndoTransaction() : nullptr;
  if (transaction) transaction->Begin(kStrChangeVelocitiesDurations);
  const bool done = ScaleTrackMarkedNotes(transaction, track, velocityPercent / 100.0, durationPercent / 100.0);
  if (transaction) transaction->End();
  return done;
}

bool IsPercentTextAcceptable(const std::string& text) {
  // An empty field passes so that the user can clear it before typing a new number.
  if (text.empty()) return true;
  return text.size() <= kMaxDigits && AllDigits(text) && HasNonZeroDigit(text);
}

bool ReadPercentText(const std::string& text, uint32_t& percent) {
  size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  if (n == 0 || n > kMaxDigits) return false;
  // Reads "150%" as 150 and raises "0" to 1. With nine digits at most, the number also fits the
  // int that the slider takes.
  percent = std::max<uint32_t>(1, static_cast<uint32_t>(std::stoul(text.substr(0, n))));
  return true;
}

bool ReadRepetitionsText(const std::string& text, uint32_t& repetitions) {
  // Unlike a percentage, the whole text must be digits: "3x" fails instead of reading as 3. "250"
  // is accepted and lowered to 100.
  if (text.empty() || text.size() > kMaxDigits || !AllDigits(text) || !HasNonZeroDigit(text)) return false;
  repetitions = std::clamp<uint32_t>(static_cast<uint32_t>(std::stoul(text)), 1, 100);
  return true;
}

}  // namespace cant::midiedit

CMidiVelocityDurationDialog::CMidiVelocityDurationDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("20613");
  setWindowTitle("Velocity and Duration");
  auto* grid = new QGridLayout(this);
  auto row = [&](int r, const char* title, const char* editId, const char* barId, uint32_t* value, QLineEdit** edit) {
    grid->addWidget(new QLabel(title, this), r, 0);
    *edit = new QLineEdit(this);
    (*edit)->setObjectName(editId);
    grid->addWidget(*edit, r, 1);
    grid->addWidget(new QLabel("%", this), r, 2);
    auto* bar = new QSlider(Qt::Horizontal, this);
    bar->setObjectName(barId);
    // Set before Bind, which compares the value with the slider's maximum.
    bar->setRange(0, 200);
    grid->addWidget(bar, r, 3);
    Bind(*edit, bar, value);
  };
  row(0, "&Velocity", "21017", "21018", &m_velocity, &m_velocityEdit);
  row(1, "&Duration", "20903", "21020", &m_duration, &m_durationEdit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  grid->addWidget(buttons, 2, 0, 1, 4);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The value must live as long as the connections made here; it is a member of the dialog, which is
// also their context object.
void CMidiVelocityDurationDialog::Bind(QLineEdit* edit, QSlider* bar, uint32_t* value) {
  auto show = [edit, bar, value] {
    // The slider reaches down to 0, but the smallest percentage is 1, so dragging it to the end
    // shows 1.
    if (*value == 0) *value = 1;
    // A typed 350 widens the slider to 350 instead of being cut to 200.
    if (static_cast<int>(*value) > bar->maximum()) bar->setMaximum(static_cast<int>(*value));
    // Without the block, setValue would emit valueChanged and call back into this function.
    QSignalBlocker block(bar);
    bar->setValue(static_cast<int>(*value));
    edit->setText(QString::number(*value));
  };
  show();
  connect(bar, &QSlider::valueChanged, this, [value, show](int v) {
    *value = static_cast<uint32_t>(v);
    show();
  });
  // Typing: a text that is no percentage is undone with a beep.
  auto previous = std::make_shared<QString>(edit->text());
  // textEdited reports only the user's typing, so putting the old text back with setText does not
  // trigger it again.
  connect(edit, &QLineEdit::textEdited, this, [edit, previous](const QString& text) {
    if (!cant::midiedit::IsPercentTextAcceptable(text.toStdString())) {
      QApplication::beep();
      edit->setText(*previous);
      return;
    }
    *previous = text;
  });
  connect(edit, &QLineEdit::editingFinished, this, [edit, value, show, previous] {
    uint32_t percent = 0;
    // An emptied field cannot be read, so the value stays and show() writes it back. The slider
    // follows typed numbers only from here, not at each keystroke.
    if (cant::midiedit::ReadPercentText(edit->text().toStdString(), percent)) *value = percent;
    show();
    *previous = edit->text();
  });
}
