/*
 * Builds the two-tab transposition dialog, paints its small staff, and keeps the controls in step
 * with the type and limits pages handed in by the caller. The pages hold the state: a handler
 * changes a page and then calls Show, which copies both pages back into the controls while
 * m_showing mutes the handlers. Controls are found by numeric id in one map per tab, so an id and
 * its widget class have to agree with the casts used on them. Some values, such as the amounts and
 * the stem option, are read from their controls only in accept.
 */
#include "tools/ui/TransposeDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGlyphRun>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "base/StringTable.h"
#include "render/MusicFont.h"

using namespace transpose;

namespace {

// The music-font glyphs the small staff uses, by the characters the layout names them:
// o treble, p bass, q C clef, r sharp, t flat, '.' the octave mark.
char32_t GlyphOf(char c) {
  // The values are SMuFL code points, so the music font has to follow that layout. An unlisted
  // character falls through to the octave mark.
  switch (c) {
    case 'o': return 0xE050;
    case 'p': return 0xE062;
    case 'q': return 0xE05C;
    case 'r': return 0xE262;
    case 't': return 0xE260;
    default: return 0xE07D;  // clef8
  }
}

// Indexed by clef number, 0 to 9, like kKeyX below and clefLine in paintEvent; a new clef needs an
// entry in all three and a case in ClefFamily.
constexpr char kClefChars[] = "oopqqqoopp";
// Left offset of the first accidental for each clef, before the further 8 pixels that paintEvent
// adds.
constexpr int kKeyX[10] = {32, 32, 38, 36, 36, 36, 32, 32, 38, 38};
// Staff steps above the bottom line of the sharps and the flats, by clef family.
constexpr int kSharpSteps[5][7] = {{8, 5, 9, 6, 3, 7, 4}, {6, 3, 7, 4, 1, 5, 2}, {5, 2, 6, 3, 7, 4, 8},
                                   {7, 4, 8, 5, 9, 6, 3}, {2, 6, 3, 7, 4, 8, 5}};
// Rows follow ClefFamily and columns the order in which the flats are added. A step is half a line
// gap, so the -1 ending the second row sits 5 pixels below the bottom line.
constexpr int kFlatSteps[5][7] = {{4, 7, 3, 6, 2, 5, 1}, {2, 5, 1, 4, 0, 3, -1}, {8, 4, 7, 3, 6, 2, 5},
                                  {3, 6, 2, 5, 1, 4, 0}, {5, 8, 4, 7, 3, 6, 2}};

// Picks the row of the step tables. The octave clefs share a row with their plain form: 8 and 9 go
// with bass clef 2, while 6 and 7 fall to the treble default. Each C clef has its own row, because
// its accidentals sit on different lines.
int ClefFamily(int clef) {
  switch (clef) {
    case 2: case 8: case 9: return 1;
    case 3: return 2;
    case 4: return 3;
    case 5: return 4;
    default: return 0;
  }
}

// Draws one glyph with its origin, not its top left corner, at x, y. If the font is not valid or
// lacks the glyph, nothing is drawn and the rest of the staff still appears.
void DrawGlyph(QPainter& painter, char c, double x, double y, const QColor& colour) {
  cant::render::CMusicFont& font = cant::render::CMusicFont::Shared();
  if (!font.IsValid()) return;
  // The size 40 matches the staff height in paintEvent, four gaps of 10 pixels, so the two have to
  // change together.
  const QRawFont& raw = font.RawFont(40);
  const quint32 index = font.GlyphIndex(GlyphOf(c));
  if (index == 0) return;
  QGlyphRun run;
  run.setRawFont(raw);
  run.setGlyphIndexes({index});
  run.setPositions({QPointF(0, 0)});
  painter.setPen(colour);
  painter.drawGlyphRun(QPointF(x, y), run);
}

// A label whose mnemonic moves the focus to the control.
QLabel* Buddy(const QString& text, QWidget* control) {
  // The label is made without a parent; it gets one when the caller adds it to a layout.
  auto* label = new QLabel(text);
  label->setBuddy(control);
  return label;
}

QCheckBox* Check(const QString& text, int id) {
  auto* box = new QCheckBox(text);
  // The name only identifies the widget. The caller must also enter it in the control map of its
  // tab, or Show and accept cannot find it.
  box->setObjectName(QString::number(id));
  return box;
}

QRadioButton* Radio(const QString& text, int id) {
  auto* radio = new QRadioButton(text);
  radio->setObjectName(QString::number(id));
  return radio;
}

}  // namespace

// ---- CThumbKey -------------------------------------------------------------------------------

CThumbKey::CThumbKey(const CTransposeTypePage& page, QWidget* parent) : QWidget(parent), m_page(page) {
  setObjectName("1088");
  // The width leaves room for the longest signature: with offset 38 the first sharp starts at 46
  // and the seventh at 46 + 6 * 12 = 118.
  setMinimumSize(150, 90);
}

void CThumbKey::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRect r = rect();
  const int kind = m_page.GetKind();
  // Kind 2 is the change of pitch, which has neither clef nor key to show, so the area is blanked
  // in the button colour.
  if (kind == 2) {
    painter.fillRect(r, palette().color(QPalette::Button));
    return;
  }
  painter.fillRect(r.adjusted(2, 0, -2, 0), palette().color(QPalette::Base));
  const QColor normal = palette().color(QPalette::Text);
  const QColor grey = palette().color(QPalette::Disabled, QPalette::Text);
  // Centres the five lines: for a height of 90 the centre is 44, so the lines run from 24 to 64.
  const int centre = r.center().y();
  const int top = centre - 20;  // the top line
  painter.setPen(normal);
  for (int line = 0; line < 5; ++line) painter.drawLine(r.left() + 2, top + 10 * line, r.right() - 2, top + 10 * line);

  // Keeps the index inside the ten-entry clef tables.
  const int clef = std::clamp(m_page.GetClef(), 0, 9);
  const int key = m_page.GetKey();
  // The sign being changed is drawn in the normal colour and the other one in grey: the clef
  // stands out for kind 0, the key for kind 1.
  const QColor clefColour = kind == 0 ? normal : grey;
  const QColor keyColour = kind == 0 ? grey : normal;
  // Glyph origins sit on the staff line they name: G on the second line, F on the fourth,
  // C on the line of the clef.
  const int bottom = top + 40;
  // Pixels below the top line: 30 is the second line from the bottom, 20 the middle one and 10 the
  // fourth.
  const int clefLine[10] = {30, 30, 10, 30, 20, 10, 30, 30, 10, 10};
  DrawGlyph(painter, kClefChars[clef], r.left() + 6, top + clefLine[clef], clefColour);
  if (clef >= 6) {
    // The octave mark above (8va) or below (8vb) the clef.
    const bool above = clef == 6 || clef == 8;
    const double x = r.left() + 6 + (clef <= 7 ? 8 : 6);
    // Below the staff the mark hangs lower for clef 7 than for clef 9, 24 pixels against 14, as
    // the treble glyph reaches below the bottom line.
    const double y = above ? top - 6 : bottom + (clef == 7 ? 24 : 14);
    DrawGlyph(painter, '.', x, y, clefColour);
  }
  const int family = ClefFamily(clef);
  // The sign of the key selects sharps or flats and its size the number, capped at the seven
  // columns of the tables. With key -2 and clef 2 the flats take steps 2 and 5, which puts them 10
  // and 25 pixels above the bottom line.
  const int count = std::min(std::abs(key), 7);
  double x = r.left() + kKeyX[clef] + 8;
  for (int i = 0; i < count; ++i) {
    const int step = key > 0 ? kSharpSteps[family][i] : kFlatSteps[family][i];
    const double y = bottom - 5 * step;
    DrawGlyph(painter, key > 0 ? 'r' : 't', x, y, keyColour);
    x += key > 0 ? 12 : 10;
  }
}

// ---- CTransposeDialog ------------------------------------------------------------------------

CTransposeDialog::CTransposeDialog(CTransposeTypePage& type, CTransposeRangePage& limits, QWidget* parent)
    : QDialog(parent), m_type(type), m_limits(limits) {
  setWindowTitle(QString::fromStdString(cant::LoadString(24609)));
  m_tabs = new QTabWidget(this);
  auto* typePage = new QWidget;
  auto* limitsPage = new QWidget;
  BuildTypePage(typePage);
  BuildLimitsPage(limitsPage);
  m_tabs->addTab(typePage, "Type");
  m_tabs->addTab(limitsPage, "Limits");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_tabs);
  layout->addWidget(buttons);
  // Both pages settle their starting state before Show copies it. Show touches controls of both
  // tabs, so it also has to come after both Build calls.
  m_type.InitDialog();
  m_limits.InitDialog();
  Show();
}

QWidget* CTransposeDialog::Control(int id, bool limitsPage) const {
  // The tabs reuse ids, for example 1056 and 1152, so the id alone does not name a control and the
  // flag chooses the map. An unknown id gives null.
  const auto& controls = limitsPage ? m_limitsControls : m_typeControls;
  const auto it = controls.find(id);
  return it == controls.end() ? nullptr : it->second;
}

void CTransposeDialog::BuildTypePage(QWidget* page) {
  auto* grid = new QGridLayout(page);
  auto* kindBox = new QGroupBox("Type");
  auto* kindLayout = new QVBoxLayout(kindBox);
  // The ids run in the order of the kinds, so id - 1056 is the kind: 1058 gives 2. Show relies on
  // the same offset in reverse.
  for (auto [id, text] : {std::pair{1056, "&Clef"}, {1057, "&Key"}, {1058, "Change &Pitch"}}) {
    QRadioButton* radio = Radio(text, id);
    kindLayout->addWidget(radio);
    m_typeControls[id] = radio;
    connect(radio, &QRadioButton::toggled, this, [this, id = id](bool on) {
      // A change of choice toggles two buttons, one off and one on; only the one switched on acts.
      // The m_showing test stops Show from calling itself through setChecked.
      if (!on || m_showing) return;
      m_type.ChangeKind(id - 1056);
      Show();
    });
  }
  grid->addWidget(kindBox, 0, 0);

  auto* moveBox = new QGroupBox;
  auto* moveLayout = new QVBoxLayout(moveBox);
  QCheckBox* move = Check("&Move notes", 1040);
  moveLayout->addWidget(move);
  m_typeControls[1040] = move;
  connect(move, &QCheckBox::toggled, this, [this](bool on) {
    if (m_showing) return;
    m_type.SetMoveNotes(on);
    m_type.GetDirection();
    Show();
  });
  // The directions are 1 for up, -1 for down and 2 for closest. 0 stands for notes that do not
  // move, which Show displays as an unticked "Move notes" box.
  for (auto [id, text, direction] : {std::tuple{1059, "&Up", 1}, {1060, "&Down", -1}, {1061, "&Closest", 2}}) {
    QRadioButton* radio = Radio(text, id);
    moveLayout->addWidget(radio);
    m_typeControls[id] = radio;
    connect(radio, &QRadioButton::toggled, this, [this, direction = direction](bool on) {
      if (!on || m_showing) return;
      m_type.SetDirectionRadio(direction);
      Show();
    });
  }
  grid->addWidget(moveBox, 1, 0);

  auto* keyBox = new QGroupBox;
  auto* keyLayout = new QGridLayout(keyBox);
  m_thumb = new CThumbKey(m_type);
  m_scroll = new QScrollBar(Qt::Vertical);
  m_scroll->setObjectName("1168");
  m_scroll->setPageStep(1);
  // Qt emits this signal after the slider position has changed but before the value follows. The
  // action is passed on to the page, and Show is queued so that it sets the bar once Qt has
  // finished its own move.
  connect(m_scroll, &QScrollBar::actionTriggered, this, [this](int action) {
    if (m_showing) return;
    int mapped = -1;
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub: mapped = CTransposeTypePage::kLineUp; break;
      case QAbstractSlider::SliderSingleStepAdd: mapped = CTransposeTypePage::kLineDown; break;
      case QAbstractSlider::SliderPageStepSub: mapped = CTransposeTypePage::kPageUp; break;
      case QAbstractSlider::SliderPageStepAdd: mapped = CTransposeTypePage::kPageDown; break;
      case QAbstractSlider::SliderMove: mapped = CTransposeTypePage::kThumbTrack; break;
      default: return;
    }
    m_type.Scroll(mapped, m_scroll->sliderPosition());
    // The bar moves by the page's rule, not by its own.
    QMetaObject::invokeMethod(this, [this] { Show(); }, Qt::QueuedConnection);
  });
  auto* major = new QLabel;
  major->setObjectName("1089");
  auto* minor = new QLabel;
  minor->setObjectName("1090");
  m_typeControls[1088] = m_thumb;
  m_typeControls[1168] = m_scroll;
  m_typeControls[1089] = major;
  m_typeControls[1090] = minor;
  keyLayout->addWidget(m_thumb, 0, 0, 2, 1);
  keyLayout->addWidget(m_scroll, 0, 1, 2, 1);
  keyLayout->addWidget(major, 2, 0);
  keyLayout->addWidget(minor, 3, 0);
  grid->addWidget(keyBox, 0, 1, 2, 1);

  auto* amounts = new QGridLayout;
  auto* semitones = new QSpinBox;
  semitones->setObjectName("1152");
  semitones->setRange(-99, 99);  // typed values are clamped on OK
  amounts->addWidget(Buddy("No. of 1/2 &Steps\n(from -12 to 12)", semitones), 0, 0);
  amounts->addWidget(semitones, 0, 1);
  QCheckBox* enharmonic = Check("&Enharmonically", 1041);
  amounts->addWidget(enharmonic, 1, 1);
  auto* octaves = new QSpinBox;
  octaves->setObjectName("1153");
  octaves->setRange(-9, 9);
  amounts->addWidget(Buddy("No. of &Octaves\n(from -2 to 2)", octaves), 2, 0);
  amounts->addWidget(octaves, 2, 1);
  m_typeControls[1152] = semitones;
  m_typeControls[1041] = enharmonic;
  m_typeControls[1153] = octaves;
  grid->addLayout(amounts, 2, 0);

  auto* options = new QVBoxLayout;
  QCheckBox* stems = Check("&Adjust Stems", 1042);
  QCheckBox* symbols = Check("&Transpose Symbols", 1043);
  QCheckBox* ask = Check("Ask for &New Chord Symbol", 1044);
  QCheckBox* rests = Check("Move &rests", 1045);
  for (QCheckBox* box : {stems, symbols, ask, rests}) options->addWidget(box);
  m_typeControls[1042] = stems;
  m_typeControls[1043] = symbols;
  m_typeControls[1044] = ask;
  m_typeControls[1045] = rests;
  // Stored at once, so that the UpdateControls call inside Show sees the new flag when it decides
  // which controls are enabled.
  connect(symbols, &QCheckBox::toggled, this, [this](bool on) {
    if (m_showing) return;
    m_type.transposeSymbols = on;
    Show();
  });
  auto* strategy = new QComboBox;
  strategy->setObjectName("1136");
  // The item index is stored directly as the strategy, so the order of these texts is part of the
  // setting's meaning.
  strategy->addItems({"Keep Line-Space", "Link Accidentals to Key"});
  m_typeControls[1136] = strategy;
  options->addWidget(Buddy("&Strategy", strategy));
  options->addWidget(strategy);
  grid->addLayout(options, 2, 1);
}

// Mirrors the Type tab with its own map. The range is id - 1056, and the bar fields go on row 2 to
// stand beside the "Measure" button.
void CTransposeDialog::BuildLimitsPage(QWidget* page) {
  auto* grid = new QGridLayout(page);
  auto* rangeBox = new QGroupBox("Range");
  auto* rangeLayout = new QGridLayout(rangeBox);
  int row = 0;
  for (auto [id, text] : {std::pair{1056, "&Entire Score"}, {1057, "&Selected Area"}, {1058, "&Measure"}}) {
    QRadioButton* radio = Radio(text, id);
    rangeLayout->addWidget(radio, row++, 0);
    m_limitsControls[id] = radio;
    connect(radio, &QRadioButton::toggled, this, [this, id = id](bool on) {
      if (!on || m_showing) return;
      // Saves the bar numbers and combo choices already entered on this tab, since Show writes the
      // page's values back over them. The range is not among the values read, so it is set
      // separately.
      ReadLimits();
      m_limits.range = id - 1056;
      Show();
    });
  }
  auto* from = new QSpinBox;
  from->setObjectName("1152");
  auto* through = new QSpinBox;
  through->setObjectName("1153");
  rangeLayout->addWidget(Buddy("&from", from), 2, 1);
  rangeLayout->addWidget(from, 2, 2);
  rangeLayout->addWidget(Buddy("&through", through), 2, 3);
  rangeLayout->addWidget(through, 2, 4);
  m_limitsControls[1152] = from;
  m_limitsControls[1153] = through;
  grid->addWidget(rangeBox, 0, 0, 1, 2);

  auto* part = new QComboBox;
  part->setObjectName("1136");
  for (const std::string& choice : m_limits.PartChoices()) part->addItem(QString::fromStdString(choice));
  auto* voice = new QComboBox;
  voice->setObjectName("1137");
  for (const std::string& choice : CTransposeRangePage::VoiceChoices()) voice->addItem(QString::fromStdString(choice));
  m_limitsControls[1136] = part;
  m_limitsControls[1137] = voice;
  grid->addWidget(Buddy("&Part", part), 1, 0);
  grid->addWidget(part, 1, 1);
  grid->addWidget(Buddy("Part &Voice", voice), 2, 0);
  grid->addWidget(voice, 2, 1);
  // Connected after the items are added: the first item moves the index from -1 to 0, and the
  // handler would then read the still unset spin boxes into the page.
  connect(part, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (m_showing) return;
    ReadLimits();
    m_limits.partChoice = index;
    Show();
  });
}

void CTransposeDialog::ReadLimits() {
  m_limits.fromBar = static_cast<QSpinBox*>(m_limitsControls[1152])->value();
  m_limits.throughBar = static_cast<QSpinBox*>(m_limitsControls[1153])->value();
  m_limits.partChoice = static_cast<QComboBox*>(m_limitsControls[1136])->currentIndex();
  m_limits.voiceChoice = static_cast<QComboBox*>(m_limitsControls[1137])->currentIndex();
}

// Copies both pages into the controls. setChecked, setValue and setCurrentIndex emit signals as a
// user's action does, so m_showing stays set from the first line to the last; an early return in
// between would leave the handlers mute.
void CTransposeDialog::Show() {
  m_showing = true;
  const auto typeEnabling = m_type.UpdateControls();
  static_cast<QRadioButton*>(m_typeControls[1056 + m_type.GetKind()])->setChecked(true);
  const int direction = m_type.GetDirection();
  static_cast<QCheckBox*>(m_typeControls[1040])->setChecked(direction != 0);
  // With direction 0 no radio is touched, so the one last chosen stays marked.
  if (direction != 0) {
    const int id = direction == 1 ? 1059 : (direction == -1 ? 1060 : 1061);
    static_cast<QRadioButton*>(m_typeControls[id])->setChecked(true);
  }
  m_typeControls[1040]->setEnabled(typeEnabling.moveNotes);
  for (int id : {1059, 1060, 1061}) m_typeControls[id]->setEnabled(typeEnabling.directionRadios);
  for (int id : {1089, 1090, 1168}) m_typeControls[id]->setEnabled(typeEnabling.keyControls);
  m_typeControls[1153]->setEnabled(typeEnabling.octaves);
  m_typeControls[1152]->setEnabled(typeEnabling.semitones);
  m_typeControls[1041]->setEnabled(typeEnabling.semitones);
  m_typeControls[1044]->setEnabled(typeEnabling.askForChord);
  static_cast<QSpinBox*>(m_typeControls[1152])->setValue(m_type.semitones);
  static_cast<QSpinBox*>(m_typeControls[1153])->setValue(m_type.octaves);
  static_cast<QCheckBox*>(m_typeControls[1041])->setChecked(m_type.enharmonic);
  static_cast<QCheckBox*>(m_typeControls[1042])->setChecked(m_type.adjustStems);
  static_cast<QCheckBox*>(m_typeControls[1043])->setChecked(m_type.transposeSymbols);
  static_cast<QCheckBox*>(m_typeControls[1044])->setChecked(m_type.askForChord);
  static_cast<QCheckBox*>(m_typeControls[1045])->setChecked(m_type.moveRests);
  static_cast<QComboBox*>(m_typeControls[1136])->setCurrentIndex(m_type.strategy);
  // The range has to be set before the value, or the bar would cut it: clef 9 under the key range
  // of -7 to 7 would become 7. In any other mode the previous range stays.
  if (m_type.ScrollMode() == CTransposeTypePage::kScrollClef) m_scroll->setRange(1, 9);
  else if (m_type.ScrollMode() == CTransposeTypePage::kScrollKey) m_scroll->setRange(-7, 7);
  m_scroll->setValue(m_type.ScrollPosition());
  static_cast<QLabel*>(m_typeControls[1089])->setText(QString::fromStdString(m_type.MajorLabel()));
  static_cast<QLabel*>(m_typeControls[1090])->setText(QString::fromStdString(m_type.MinorLabel()));
  // The staff picture has no value to set, so it is asked to repaint from the page.
  m_thumb->update();

  const auto limitsEnabling = m_limits.UpdateControls();
  static_cast<QRadioButton*>(m_limitsControls[1056 + m_limits.range])->setChecked(true);
  m_limitsControls[1057]->setEnabled(limitsEnabling.selectedArea);
  for (int id : {1152, 1153}) {
    auto* spin = static_cast<QSpinBox*>(m_limitsControls[id]);
    // Also set before the values: a spin box starts with a range of 0 to 99 and would cut bar 120
    // to 99.
    spin->setRange(m_limits.firstBar, m_limits.lastBar);
    spin->setEnabled(limitsEnabling.fromThrough);
  }
  static_cast<QSpinBox*>(m_limitsControls[1152])->setValue(m_limits.fromBar);
  static_cast<QSpinBox*>(m_limitsControls[1153])->setValue(m_limits.throughBar);
  m_limitsControls[1136]->setEnabled(limitsEnabling.partCombo);
  static_cast<QComboBox*>(m_limitsControls[1136])->setCurrentIndex(m_limits.partChoice);
  m_limitsControls[1137]->setEnabled(limitsEnabling.voiceCombo);
  static_cast<QComboBox*>(m_limitsControls[1137])->setCurrentIndex(m_limits.voiceChoice);
  m_showing = false;
}

void CTransposeDialog::accept() {
  ReadLimits();
  // Bars are checked only when the range is "Measure". A failed check returns before the type
  // fields are read, and the dialog stays open.
  if (m_limits.range == CTransposeRangePage::kMeasure && !m_limits.Validate()) return;
  // The spin boxes accept more than their labels state, -99 to 99 against -12 to 12 for the half
  // steps, so both amounts pass through a clamp. Kind, direction, key and clef are not read here
  // because their handlers have already passed them to the page.
  m_type.semitones = ClampSemitones(static_cast<QSpinBox*>(m_typeControls[1152])->value());
  m_type.octaves = ClampOctaves(static_cast<QSpinBox*>(m_typeControls[1153])->value());
  m_type.enharmonic = static_cast<QCheckBox*>(m_typeControls[1041])->isChecked();
  m_type.adjustStems = static_cast<QCheckBox*>(m_typeControls[1042])->isChecked();
  m_type.transposeSymbols = static_cast<QCheckBox*>(m_typeControls[1043])->isChecked();
  m_type.askForChord = static_cast<QCheckBox*>(m_typeControls[1044])->isChecked();
  m_type.moveRests = static_cast<QCheckBox*>(m_typeControls[1045])->isChecked();
  m_type.strategy = static_cast<QComboBox*>(m_typeControls[1136])->currentIndex();
  // Closes the dialog with the Accepted result, on which the caller goes on to read the pages.
  QDialog::accept();
}
