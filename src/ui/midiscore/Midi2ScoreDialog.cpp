/*
 * Builds the dialog for the MIDI conversion options over a logic object that the caller owns, and
 * runs the command that uses the result. A user's action goes from a control's signal into the
 * logic, whose rules may change other values, and Show then copies the logic's state back to the
 * controls. m_showing is set during that copy so that the signals it raises don't run the rules
 * again. After OK the options are read from the logic, not from the widgets.
 */
#include "ui/midiscore/Midi2ScoreDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <utility>

#include "midi/toscore/MidiScoreCommand.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Hands the widget back with its own type, so creation, naming and assignment fit in one
// expression.
template <class W>
W* Named(W* widget, int32_t id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

// The entries must keep the vector's order, because the logic stores the index of the chosen entry
// and not its text.
QComboBox* MakeCombo(int32_t id, const std::vector<std::string>& entries, QWidget* parent) {
  auto* combo = Named(new QComboBox(parent), id);
  for (const std::string& e : entries) combo->addItem(Q(e));
  return combo;
}

}  // namespace

CMidi2ScoreDialog::CMidi2ScoreDialog(CMidi2ScoreDialogLogic& logic, QWidget* parent) : QDialog(parent), m_logic(logic) {
  using L = CMidi2ScoreDialogLogic;
  setWindowTitle("MIDI To RUZ");
  auto* grid = new QGridLayout;
  m_none = Named(new QCheckBox("&None", this), L::kNone);
  m_noteOnLabel = Named(new QLabel("NoteOn", this), L::kNoteOnLabel);
  // Created without text; Show fills it, since the wording depends on the chosen length source.
  m_lengthLabel = Named(new QLabel(this), L::kLengthLabel);
  m_noteOn = MakeCombo(L::kNoteOnList, L::QuantumEntries(), this);
  m_duration = MakeCombo(L::kDurationList, L::QuantumEntries(), this);
  grid->addWidget(m_none, 0, 0, 1, 2);
  grid->addWidget(m_noteOnLabel, 1, 0);
  grid->addWidget(m_noteOn, 1, 1);
  grid->addWidget(m_lengthLabel, 2, 0);
  grid->addWidget(m_duration, 2, 1);
  m_source[0] = Named(new QRadioButton("NoteOn / Note&Off", this), L::kNoteOff);
  m_source[1] = Named(new QRadioButton("NoteOn / Note&Duration", this), L::kNoteDuration);
  // Radio buttons with the same parent exclude each other by default, so without separate groups
  // the two sources and the three fixes would form a single choice. The button ids 0 and 1 are the
  // values OnLengthSource takes.
  auto* sources = new QButtonGroup(this);
  for (int i = 0; i < 2; ++i) {
    sources->addButton(m_source[i], i);
    grid->addWidget(m_source[i], 3 + i, 0, 1, 2);
  }
  m_fix[0] = Named(new QRadioButton("S&horten", this), L::kShorten);
  m_fix[1] = Named(new QRadioButton("&Lengthen", this), L::kLengthen);
  m_fix[2] = Named(new QRadioButton("&Justify", this), L::kJustify);
  auto* fixes = new QButtonGroup(this);
  auto* fixRow = new QHBoxLayout;
  // The ids 0 to 2 reach the logic unchanged as lengthFix, so the order shorten, lengthen, justify
  // matters.
  for (int i = 0; i < 3; ++i) {
    fixes->addButton(m_fix[i], i);
    fixRow->addWidget(m_fix[i]);
  }
  grid->addLayout(fixRow, 5, 0, 1, 2);
  m_tuplets = Named(new QCheckBox("Interpret &Tuplets", this), L::kTuplets);
  m_smooth = Named(new QCheckBox("Smooth &Voices", this), L::kSmoothVoices);
  m_byChannel = Named(new QCheckBox("By MIDI &Channel", this), L::kByChannel);
  m_divide = Named(new QCheckBox("Divide by &Beats", this), L::kDivideByBeats);
  grid->addWidget(m_tuplets, 6, 0, 1, 2);
  grid->addWidget(m_smooth, 7, 0, 1, 2);
  grid->addWidget(m_byChannel, 8, 0, 1, 2);
  grid->addWidget(m_divide, 9, 0, 1, 2);
  m_voices = MakeCombo(L::kVoicesList, L::VoiceEntries(), this);
  m_measures = MakeCombo(L::kMeasuresList, L::MeasureEntries(), this);
  // Left empty here because its entries depend on the page count and exist only after Open.
  m_systems = Named(new QComboBox(this), L::kSystemsList);
  // Each list says what it chooses; the label's mnemonic moves to the list.
  const std::pair<const char*, QComboBox*> labelled[] = {
      {"Vo&ices", m_voices}, {"Bar&s per line", m_measures}, {"Lines per &page", m_systems}};
  int row = 10;
  for (const auto& [text, list] : labelled) {
    auto* label = new QLabel(text, this);
    label->setBuddy(list);
    grid->addWidget(label, row, 0);
    grid->addWidget(list, row, 1);
    ++row;
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(grid);
  outer->addWidget(buttons);

  // Open must come before the list is filled, and the list before Show can select an index in it.
  // Connect comes after Show, so the first fill reaches no handler. Open keeps the smoothVoices,
  // divideByBeats and noQuantization that the caller set.
  m_logic.Open();
  m_systems->clear();
  for (const std::string& e : m_logic.systemsEntries) m_systems->addItem(Q(e));
  Show();
  Connect();
  // idClicked comes only from a click, not from setChecked, so these two handlers need no
  // m_showing test.
  connect(sources, &QButtonGroup::idClicked, this, [this](int id) {
    m_logic.OnLengthSource(id);
    Show();
  });
  connect(fixes, &QButtonGroup::idClicked, this, [this](int id) {
    m_logic.OnLengthFix(id);
    Show();
  });
}

// Handlers whose value affects other controls run a rule and then Show; the others just store the
// value.
void CMidi2ScoreDialog::Connect() {
  connect(m_none, &QCheckBox::toggled, this, [this](bool on) {
    if (m_showing) return;
    m_logic.OnNoQuantization(on);
    Show();
  });
  // The rule can move both lists and the None box. Choosing entry 0, "1/128", switches
  // quantization off, and the Show that follows ticks None and greys both lists.
  connect(m_noteOn, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (m_showing) return;
    m_logic.OnNoteOnChanged(index);
    Show();
  });
  connect(m_duration, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (m_showing) return;
    m_logic.OnDurationChanged(index);
    Show();
  });
  connect(m_voices, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!m_showing) m_logic.maxVoices = index;
  });
  // Entry 0 is "Auto", so the index is also the number of measures: "3" is stored as 3. In the
  // voices list above, which has no "Auto", "3" is stored as 2.
  connect(m_measures, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!m_showing) m_logic.measuresPerSystem = index;
  });
  connect(m_systems, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!m_showing) m_logic.systemsPerPage = index;
  });
  // These three need no m_showing test: Show sets the boxes from the same fields, so a signal
  // raised by it writes back the value already there.
  connect(m_smooth, &QCheckBox::toggled, this, [this](bool on) { m_logic.smoothVoices = on; });
  connect(m_byChannel, &QCheckBox::toggled, this, [this](bool on) { m_logic.byChannel = on; });
  connect(m_divide, &QCheckBox::toggled, this, [this](bool on) { m_logic.divideByBeats = on; });
}

// Rewrites every control, since one rule can change several values. Without the flag, setting the
// first list would run its rule and enter Show again before the second list is set.
void CMidi2ScoreDialog::Show() {
  m_showing = true;
  m_none->setChecked(m_logic.noQuantization);
  m_noteOn->setCurrentIndex(m_logic.noteOn);
  m_duration->setCurrentIndex(m_logic.duration);
  m_voices->setCurrentIndex(m_logic.maxVoices);
  m_measures->setCurrentIndex(m_logic.measuresPerSystem);
  m_systems->setCurrentIndex(m_logic.systemsPerPage);
  // One button of each group must be selected whatever the value: a source other than 1 shows the
  // first, and a fix outside 0 to 2 shows the third.
  m_source[m_logic.lengthSource == 1 ? 1 : 0]->setChecked(true);
  m_fix[m_logic.lengthFix >= 0 && m_logic.lengthFix <= 2 ? m_logic.lengthFix : 2]->setChecked(true);
  m_tuplets->setChecked(m_logic.tuplets);
  // Display only: the logic derives this value from the chosen grid entries.
  m_tuplets->setEnabled(false);
  m_smooth->setChecked(m_logic.smoothVoices);
  m_divide->setChecked(m_logic.divideByBeats);
  m_byChannel->setChecked(m_logic.byChannel);
  m_byChannel->setEnabled(m_logic.byChannelEnabled);
  const bool quantize = m_logic.quantizationEnabled;
  for (QWidget* w : {static_cast<QWidget*>(m_noteOn), static_cast<QWidget*>(m_duration),
                     static_cast<QWidget*>(m_noteOnLabel), static_cast<QWidget*>(m_lengthLabel),
                     static_cast<QWidget*>(m_source[0]), static_cast<QWidget*>(m_source[1])})
    w->setEnabled(quantize);
  // lengthFixEnabled is true only for the second length source, so with "Note&Off" chosen the
  // fixes stay grey even while quantizing.
  for (QRadioButton* b : m_fix) b->setEnabled(quantize && m_logic.lengthFixEnabled);
  m_lengthLabel->setText(Q(m_logic.lengthLabel));
  m_showing = false;
}

QWidget* CMidi2ScoreDialog::Control(int32_t id) const { return findChild<QWidget*>(QString::number(id)); }

// The logic is declared before the dialog, which refers to it, and so is destroyed after it. On
// Cancel the options are left untouched.
bool AskMidiToScoreOptions(QWidget* parent, const CMidi& song, MidiToScoreOptions& options, int32_t pageCount) {
  CMidi2ScoreDialogLogic logic(song, pageCount);
  CMidi2ScoreDialog dialog(logic, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  options = logic.GetOptions();
  return true;
}

bool RunConvertMidiToScoreCommand(QWidget* parent, CMidi& song, const std::function<bool()>& openNewDocument,
                                  int32_t pageCount) {
  MidiToScoreOptions options;
  if (!AskMidiToScoreOptions(parent, song, options, pageCount)) return false;
  // Both objects live until this function returns, so the conversion stays pending for the whole
  // of openNewDocument. The pending object is built from the source and, being declared later, is
  // destroyed first.
  CMidiConversionSource source(song, options);
  CPendingMidiConversion pending(source.Get(), options);
  return openNewDocument ? openNewDocument() : false;
}
