/*
 * Shows and edits guitar chords in Qt dialogs: a fret diagram, a group of name fields, a sheet for
 * adding or changing a chord, and a main dialog that browses a library. Input goes from a widget
 * to the model or chord behind it, and a Refresh then writes the resulting state back to the
 * widgets. In the main dialog and the name fields m_showing is set during that write, so that the
 * signals it raises are not taken for user input. The sheet works on a copy of the chord, which
 * the main dialog then hands to its model. The install function at the end makes the dialogs
 * reachable through hooks.
 */
#include "tools/ui/GuitarChordDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/framework/MessageBox.h"
#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "render/GuitarChordDrawer.h"
#include "render/QtDrawSurface.h"
#include "tools/ChordMatching.h"

using namespace chords;

namespace {

// The order matters: a letter's index plus 1 is the note number stored in the chord, so C is 1 and
// B is 7.
const char* const kLetters[] = {"C", "D", "E", "F", "G", "A", "B"};
constexpr const char* kNoEntry =
    "There is no entry for this label in the current Guitar Chord Library. Press [Add] button to create one.";

// The id becomes the object name, by which the edit sheet's Refresh finds its tool buttons again.
QPushButton* Button(const QString& text, int id) {
  auto* button = new QPushButton(text);
  button->setObjectName(QString::number(id));
  return button;
}

QString Text(uint32_t id) { return QString::fromStdString(cant::LoadString(id)); }

// The "Ready" notice: a small window that closes itself after the time given.
int RunReadyNotice(int milliseconds) {
  QDialog notice;
  notice.setWindowTitle("Ready");
  auto* layout = new QVBoxLayout(&notice);
  layout->addWidget(new QLabel("Ready"));
  // Tied to the notice, so the timer does not fire into a window that the user has already closed.
  QTimer::singleShot(milliseconds, &notice, &QDialog::accept);
  // 1 when the time ran out, 2 when the user closed the notice before that.
  return notice.exec() == QDialog::Accepted ? 1 : 2;
}

// Runs the main dialog on a model filled with the caller's chord, appearance and library records.
// On Cancel it returns -1 and leaves chord and appearance as they were; on OK it writes both back
// and returns the model's index, with a negative index turned into 0.
int32_t RunChordDialog(CGuitarChunkData& chord, int32_t& appearance, CGuchLibrary& library) {
  CGuchMainModel model;
  model.Library().RemoveAll();
  for (const CGuitarChunkData& record : library.Records()) model.Library().AddChord(record);
  model.SetChordRecord(chord);
  model.Chord().SetAppearanceOverride(appearance);
  CGuchMainDlg dialog(model);
  const bool ok = dialog.exec() == QDialog::Accepted;
  if (!ok) return -1;
  chord = model.Chord().GetData();
  appearance = model.Chord().GetAppearanceOverride();
  return std::max(model.Index(), 0);
}

}  // namespace

// ---- CGuchCtrl -------------------------------------------------------------------------------

CGuchCtrl::CGuchCtrl(QWidget* parent) : QWidget(parent) {
  setObjectName("1088");
  setMinimumSize(200, 180);
  setMouseTracking(true);
}

// The pointer is kept, not a copy, so the chord must outlive its use here, and later changes to it
// show at the next repaint. Null makes the control paint the no-entry text.
void CGuchCtrl::SetChord(const CGuitarChordChunk* chord) {
  m_chord = chord;
  update();
}

// Without a frets model the mouse handlers return at once and the control just displays, as in the
// main dialog.
void CGuchCtrl::SetFrets(CGuchFretsModel* frets, std::function<void()> changed) {
  m_frets = frets;
  m_changed = std::move(changed);
}

// Besides drawing, this hands m_stringXs and m_rowYs to the drawer, and the mouse handlers test
// clicks against them. What can be clicked is therefore what was last painted.
void CGuchCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect r = rect().adjusted(1, 1, -1, -1);
  painter.fillRect(r, palette().color(QPalette::Base));
  if (!m_chord || m_chord->GetData().grid == 0) {
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(r.adjusted(8, 8, -8, -8), Qt::TextWordWrap | Qt::AlignCenter, m_noEntry);
    // With no strings on screen a press must not hit the positions of an earlier diagram;
    // mousePressEvent returns when the list is empty.
    m_stringXs.clear();
    m_rowYs.clear();
    return;
  }
  painter.setRenderHint(QPainter::Antialiasing);
  const CGuitarChunkData& data = m_chord->GetData();
  cant::render::GuitarChordShape shape;
  shape.grid = data.grid;
  shape.baseFret = data.baseFret;
  shape.strings = data.strings;
  cant::render::TextFontSpec font;
  font.family = "Liberation Sans";
  font.pixelSize = 22;
  font.cellHeight = 22;
  font.weight = 700;
  cant::render::CGuitarChordChunkDrawer drawer(shape, m_chord->GetChordNameDefault(), font, 0, 0);
  cant::render::CQtDrawSurface surface(&painter, true);
  // Seven tenths of the chord's own scale, as the score draws a symbol at full size.
  const double size = 0.7 * m_chord->GetScale();
  double zoom = 200;
  const int left = 9 + 12;
  // The low four bits of baseFret are the fret number; above 1 it needs a label beside the frame.
  if (const int base = data.baseFret & 0x0F; base > 1) {
    // The base-fret label stands right of the frame, in a font twice the string spacing
    // high: a frame too large for the control to hold it too is drawn smaller.
    const int strings = (data.grid >> 4) ? (data.grid >> 4) : 6;
    const QString label = QString::number(base) + "fr.";
    // Right edge of the label at zoom z. With 6 strings and a spacing of 10 it starts at 21 + 55 =
    // 76, and the width of the text in a 21-pixel font is added.
    const auto rightOfLabel = [&](double z) {
      const int g = cant::render::GuitarChordMetrics::Compute(0, size, z).stringSpacing;
      QFont labelFont(QString::fromStdString(font.family));
      labelFont.setPixelSize(std::max(1, static_cast<int>(g * 212.8 / 100.0)));
      labelFont.setWeight(static_cast<QFont::Weight>(font.weight));
      return left + static_cast<int>((strings - 0.5) * g) + QFontMetrics(labelFont).horizontalAdvance(label);
    };
    // Spacing and font size are whole pixels, so the width does not shrink exactly with the zoom
    // and one step may not be enough. With room for 100 and 125 used, 200 becomes 200 * 100 / 125
    // - 1 = 159. The extra 1 keeps the zoom falling, and 8 tries or a zoom of 20 end the search.
    for (int tries = 0; tries < 8 && zoom > 20 && rightOfLabel(zoom) > r.right() - 2; ++tries)
      zoom = std::max(20.0, zoom * (r.right() - 2 - left) / std::max(1, rightOfLabel(zoom) - left) - 1);
  }
  // A frame with a label starts at the left edge, as the fitting above assumed; one without is
  // centred.
  if ((data.baseFret & 0x0F) > 1)
    drawer.DrawFromLeft(&surface, nullptr, left, r.center().y() + 10, size, zoom, &m_stringXs, &m_rowYs, 0, 0, 0);
  else
    drawer.DrawCentred(&surface, nullptr, r.center().x(), r.center().y() + 10, size, zoom, &m_stringXs, &m_rowYs, 0,
                       0, 0);
}

// Needs a frets model, a chord and an earlier paint. The left button sends string and row to the
// current tool, the right button the string alone.
void CGuchCtrl::mousePressEvent(QMouseEvent* event) {
  if (!m_frets || !m_chord || m_stringXs.empty()) return;
  const auto [string, row] = CGuchFretsModel::HitTest(event->pos().x(), event->pos().y(), m_stringXs, m_rowYs);
  if (event->button() == Qt::LeftButton) m_frets->LeftDown(string, row);
  else if (event->button() == Qt::RightButton) m_frets->RightClick(string);
  update();
  if (m_changed) m_changed();
}

// Matters only while a barre is being drawn. The diagram repaints on each move, but m_changed
// waits for the release, so the owner refreshes once per barre.
void CGuchCtrl::mouseMoveEvent(QMouseEvent* event) {
  if (!m_frets || !m_frets->DrawingBarre() || !rect().contains(event->pos())) return;
  const auto [string, row] = CGuchFretsModel::HitTest(event->pos().x(), event->pos().y(), m_stringXs, m_rowYs);
  (void)row;
  m_frets->Move(string);
  update();
}

void CGuchCtrl::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_frets || event->button() != Qt::LeftButton || !m_frets->DrawingBarre()) return;
  m_frets->LeftUp();
  update();
  if (m_changed) m_changed();
}

// ---- Name controls ---------------------------------------------------------------------------

CChordNameControls::CChordNameControls(CGuitarChordChunk& chord, Apply apply, QWidget* parent)
    : QWidget(parent), m_chord(chord), m_apply(std::move(apply)) {
  auto* grid = new QGridLayout(this);
  // The items are added before the signal is connected, so filling the list does not call Read. An
  // editable combo reports its text, which covers both typing and picking; a fixed one reports its
  // index.
  auto addCombo = [&](int id, const QString& label, int row, QStringList items, bool editable) {
    auto* combo = new QComboBox;
    combo->setObjectName(QString::number(id));
    combo->setEditable(editable);
    combo->addItems(items);
    auto* caption = new QLabel(label);
    caption->setBuddy(combo);
    grid->addWidget(caption, row, 0);
    grid->addWidget(combo, row, 1);
    m_controls[id] = combo;
    if (editable) connect(combo, &QComboBox::editTextChanged, this, [this] { Read(); });
    else connect(combo, &QComboBox::currentIndexChanged, this, [this] { Read(); });
    return combo;
  };
  QStringList letters;
  for (const char* letter : kLetters) letters << letter;
  addCombo(1136, "&Root", 0, letters, false);
  // "none" takes index 0, so here the index is the note number itself.
  addCombo(1137, "&Bass", 1, QStringList{"none"} + letters, false);
  addCombo(1138, "&Tonality", 2, {"", "maj", "min", "dim", "aug"}, true);
  addCombo(1139, "&Extension", 3, {"", "6", "7", "9", "11", "13"}, true);
  QStringList added;
  for (const std::string& item : AugmentationChoices()) added << QString::fromStdString(item);
  addCombo(1140, "&Augmentation", 4, added, true);
  int column = 2;
  for (auto [id, text, row] : {std::tuple{1040, "#", 0}, {1041, "b", 0}, {1042, "#", 1}, {1043, "b", 1}}) {
    auto* box = new QCheckBox(text);
    box->setObjectName(QString::number(id));
    // Even ids go to column 2 and odd ids to column 3, which puts sharp and flat side by side.
    grid->addWidget(box, row, column + (id % 2));
    m_controls[id] = box;
    connect(box, &QCheckBox::toggled, this, [this, id = id](bool on) {
      if (m_showing) return;
      // The sharp and the flat of one note exclude each other.
      const int other = id % 2 == 0 ? id + 1 : id - 1;
      // If the other box was checked, clearing it sends its own signal and Read runs there first,
      // then again below with the same state.
      if (on) static_cast<QCheckBox*>(m_controls[other])->setChecked(false);
      Read();
    });
  }
  m_preview = new QLineEdit;
  m_preview->setObjectName("1152");
  m_preview->setReadOnly(true);
  grid->addWidget(new QLabel("Label Preview:"), 5, 0);
  grid->addWidget(m_preview, 5, 1);
  // Comes last, as it fills all the fields and the preview made above.
  Show();
}

QWidget* CChordNameControls::Control(int id) const {
  const auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second;
}

// Fills the fields from the chord, the reverse of Read. While m_showing is set the handlers return
// early; without it the first field changed would make Read store the old contents of the others
// in the chord.
void CChordNameControls::Show() {
  m_showing = true;
  const CGuitarChunkData& data = m_chord.GetData();
  auto combo = [this](int id) { return static_cast<QComboBox*>(m_controls[id]); };
  auto check = [this](int id) { return static_cast<QCheckBox*>(m_controls[id]); };
  // The low six bits hold the note, 0x40 the sharp and 0x80 the flat: 0x41 shows as C with the
  // sharp checked. A root outside 1 to 7 selects no letter.
  const int root = data.root & 0x3F;
  combo(1136)->setCurrentIndex(root >= 1 && root <= 7 ? root - 1 : -1);
  check(1040)->setChecked(data.root & 0x40);
  check(1041)->setChecked(data.root & 0x80);
  const int bass = data.bass & 0x3F;
  combo(1137)->setCurrentIndex(bass <= 7 ? bass : 0);
  check(1042)->setChecked(data.bass & 0x40);
  check(1043)->setChecked(data.bass & 0x80);
  // strnlen stops at the end of the array, so a text that fills the field without a closing zero
  // is still read within bounds.
  const auto text = [](const auto& field) { return QString::fromUtf8(field.data(), int(strnlen(field.data(), field.size()))); };
  combo(1138)->setEditText(QString::fromStdString(NormalizeChordQuality(text(data.quality).toStdString(), m_longForms)));
  combo(1139)->setEditText(text(data.extension));
  QComboBox* added = combo(1140);
  const QString addedText = text(data.added);
  // This field is set by index, so a text that is not in the list is added first. It stays in the
  // list afterwards.
  if (added->findText(addedText, Qt::MatchExactly) < 0) added->addItem(addedText);
  added->setCurrentIndex(added->findText(addedText, Qt::MatchExactly));
  m_preview->setText(QString::fromStdString(m_chord.GetChordNameDefault()));
  m_showing = false;
}

// Switches the wording of the tonality list and field. Read does not run meanwhile, so the chord
// keeps the quality it has stored.
void CChordNameControls::SetLongForms(bool on) {
  m_longForms = on;
  m_showing = true;
  auto* tonality = static_cast<QComboBox*>(m_controls[1138]);
  // Taken before the loop, since renaming the current item can also change the text in the edit
  // field.
  const QString current = tonality->currentText();
  for (int i = 0; i < tonality->count(); ++i)
    tonality->setItemText(i, QString::fromStdString(NormalizeChordQuality(tonality->itemText(i).toStdString(), on)));
  tonality->setEditText(QString::fromStdString(NormalizeChordQuality(current.toStdString(), on)));
  m_showing = false;
  Show();
}

// Gathers the fields into chord parts and hands them to m_apply, which does the storing. A call
// during Show is ignored.
void CChordNameControls::Read() {
  if (m_showing) return;
  auto combo = [this](int id) { return static_cast<QComboBox*>(m_controls[id]); };
  auto check = [this](int id) { return static_cast<QCheckBox*>(m_controls[id]); };
  const int rootIndex = combo(1136)->currentIndex();
  uint8_t root = rootIndex < 0 ? 0 : uint8_t(rootIndex + 1);
  // An accidental counts only with a letter: D with a sharp gives 0x02 | 0x40 = 0x42, while no
  // letter gives 0 even if a box is checked.
  if (root && check(1040)->isChecked()) root |= 0x40;
  if (root && check(1041)->isChecked()) root |= 0x80;
  uint8_t bass = uint8_t(std::max(combo(1137)->currentIndex(), 0));
  if (bass && check(1042)->isChecked()) bass |= 0x40;
  if (bass && check(1043)->isChecked()) bass |= 0x80;
  const std::string quality = combo(1138)->currentText().toStdString();
  const std::string extension = combo(1139)->currentText().toStdString();
  const std::string added = combo(1140)->currentText().toStdString();
  if (m_apply) m_apply(root, bass, quality, extension, added);
  // The preview takes the chord's own name, not the fields, so it has to follow m_apply.
  m_preview->setText(QString::fromStdString(m_chord.GetChordNameDefault()));
}

// ---- CGuchEditSheet --------------------------------------------------------------------------

CGuchEditSheet::CGuchEditSheet(CGuitarChordChunk& chord, CGuchLibrary* library, QWidget* parent)
    : QDialog(parent), m_chord(chord), m_library(library), m_frets(chord) {
  // The library decides the kind of sheet: with one it adds chords and has a Label tab, without
  // one it changes the frets of a single chord. Both tabs and the frets model work on the same
  // chord, which the caller owns.
  setWindowTitle(Text(library ? 102 : 103));
  auto* tabs = new QTabWidget;
  if (library) {
    auto* label = new CChordNameControls(
        m_chord, [this](uint8_t root, uint8_t bass, const std::string& q, const std::string& e, const std::string& a) {
          m_chord.SetNameParts(root, bass, q.c_str(), e.c_str(), a.c_str());
          Refresh();
        });
    tabs->addTab(label, "Label");
  }
  auto* frets = new QWidget;
  auto* layout = new QGridLayout(frets);
  m_diagram = new CGuchCtrl;
  m_diagram->SetChord(&m_chord);
  m_diagram->SetFrets(&m_frets, [this] { Refresh(); });
  layout->addWidget(m_diagram, 0, 0, 6, 1);
  struct Tool {
    int id;
    const char* text;
    uint32_t tip;
  };
  const Tool tools[] = {{1024, "String", 80}, {1025, "Mute", 81}, {1026, "Barre", 82},
                        {1027, "Clear", 83},  {1028, "Copy", 84}, {1029, "Paste", 85}};
  auto* toolRow = new QHBoxLayout;
  for (const Tool& tool : tools) {
    QPushButton* button = Button(tool.text, tool.id);
    button->setToolTip(Text(tool.tip));
    // Ids up to 1026 are drawing tools and stay pressed; the rest act once per click.
    button->setCheckable(tool.id <= 1026);
    toolRow->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, id = tool.id, toolRow] {
      switch (id) {
        case 1027: m_frets.ClearAll(); break;
        case 1028: m_frets.Copy(); break;
        case 1029: m_frets.Paste(); break;
        default: m_frets.SelectTool(id); break;
      }
      // A click has already toggled a checkable button, so Refresh sets the pressed state again
      // from the tool the model holds.
      Refresh();
    });
    if (tool.id == 1029) m_paste = button;
  }
  layout->addLayout(toolRow, 6, 0, 1, 2);
  // What the sheet grows by goes to the diagram: it reaches the page's bottom-right corner.
  layout->setColumnStretch(0, 1);
  layout->setRowStretch(5, 1);
  m_grid = new QComboBox;
  m_grid->setObjectName("1136");
  for (const auto& item : CGuchFretsModel::GridItems()) m_grid->addItem(QString::fromStdString(item.first));
  m_position = new QComboBox;
  m_position->setObjectName("1137");
  for (const auto& item : CGuchFretsModel::PositionItems()) m_position->addItem(QString::fromStdString(item.first));
  layout->addWidget(new QLabel("Strings × Frets:"), 0, 1);
  layout->addWidget(m_grid, 1, 1);
  layout->addWidget(new QLabel("Position Selector:"), 2, 1);
  layout->addWidget(m_position, 3, 1);
  // activated comes from the user's choice and not from setCurrentIndex, so Refresh can set both
  // combos without calling back here.
  connect(m_grid, &QComboBox::activated, this, [this](int item) {
    m_frets.SelectGridItem(item);
    Refresh();
  });
  connect(m_position, &QComboBox::activated, this, [this](int item) {
    m_frets.SelectPositionItem(item);
    Refresh();
  });
  tabs->addTab(frets, "Frets");

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  if (library) {
    ok->setText(Text(24726));
    buttons->button(QDialogButtonBox::Cancel)->setText(Text(24727));
  }
  m_okButton = ok;
  connect(buttons, &QDialogButtonBox::accepted, this, &CGuchEditSheet::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // A sizing frame no smaller than the sheet opens: the tabs keep their margins and OK and
  // Cancel their place at the bottom-right corner.
  auto* main = new QVBoxLayout(this);
  main->addWidget(tabs, 1);
  main->addWidget(buttons, 0);
  setSizeGripEnabled(true);
  // Needs the combos, the Paste and OK buttons and the diagram to exist, so it follows all of
  // them. The size is then fixed as the minimum from the finished contents.
  Refresh();
  adjustSize();
  setMinimumSize(size());
}

void CGuchEditSheet::Refresh() {
  m_grid->setCurrentIndex(m_frets.GridItem());
  m_position->setCurrentIndex(m_frets.PositionItem());
  for (int id : {1024, 1025, 1026})
    if (auto* button = findChild<QPushButton*>(QString::number(id))) button->setChecked(m_frets.GetTool() == id);
  m_paste->setEnabled(CGuchFretsModel::CanPaste());
  // The add model is built anew each time, so OK follows the chord's present name and frets.
  if (m_library) m_okButton->setEnabled(CGuchAddModel(m_chord, *m_library).OkEnabled());
  m_diagram->update();
}

// For a change, OK closes the sheet. For an add it puts the chord in the library, asking yes or no
// where the model wants an answer, and leaves the sheet open for the next chord; the user leaves
// through the other button.
void CGuchEditSheet::accept() {
  if (!m_library) {
    QDialog::accept();
    return;
  }
  CGuchAddModel add(m_chord, *m_library);
  add.Add([this](const std::string& text) {
    return cant::fw::ShowMessageBox(text, cant::fw::MB_YESNO | cant::fw::MB_ICONQUESTION, {}, this) == cant::fw::IDYES;
  });
  Refresh();
}

// ---- CGuchMainDlg ----------------------------------------------------------------------------

CGuchMainDlg::CGuchMainDlg(CGuchMainModel& model, QWidget* parent, int initialCommand)
    : QDialog(parent), m_model(model), m_initialCommand(initialCommand) {
  setWindowTitle("Guitar Chord");
  // The model is set up before any control is made, as the name fields read its chord in their
  // constructor.
  m_model.InitDialog();
  m_names = new CChordNameControls(
      m_model.Chord(), [this](uint8_t root, uint8_t bass, const std::string& q, const std::string& e, const std::string& a) {
        if (m_showing) return;
        m_model.ChangeName(root, bass, q, e, a);
        // Queued because this runs inside Read of the name fields, and Refresh would rewrite those
        // same fields before Read had finished.
        QMetaObject::invokeMethod(this, [this] { Refresh(); }, Qt::QueuedConnection);
      });
  auto* layout = new QGridLayout(this);
  layout->addWidget(m_names, 0, 0, 1, 2);
  auto* longForm = new QCheckBox("&Long Tonality Form");
  longForm->setObjectName("1044");
  m_controls[1044] = longForm;
  layout->addWidget(longForm, 1, 0);
  // A chord without a properties owner starts with the short forms, and a later toggle then
  // changes the display but stores nothing.
  const bool longNames = m_model.Chord().GetProperties() &&
                         m_model.Chord().GetProperties()->GetPrefInt(CGuitarChordChunk::kSettingLongNames) != 0;
  // Set before the signal is connected, so opening the dialog does not write the setting; the name
  // fields must then be told directly.
  longForm->setChecked(longNames);
  m_names->SetLongForms(longNames);
  connect(longForm, &QCheckBox::toggled, this, [this](bool on) {
    if (IPropertiesOwner* settings = m_model.Chord().GetProperties())
      settings->SetPrefInt(CGuitarChordChunk::kSettingLongNames, on ? 1 : 0);
    m_names->SetLongForms(on);
  });

  m_diagram = new CGuchCtrl;
  m_diagram->SetNoEntryText(kNoEntry);
  layout->addWidget(m_diagram, 2, 0, 4, 1);
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setObjectName("1168");
  slider->setPageStep(10);
  m_controls[1168] = slider;
  layout->addWidget(slider, 6, 0);
  connect(slider, &QSlider::valueChanged, this, [this](int value) {
    if (m_showing) return;
    // Each change of value goes to the model with false, and releasing the slider sends the final
    // value with true.
    m_model.Slide(value, false);
    Refresh();
  });
  connect(slider, &QSlider::sliderReleased, this, [this, slider] {
    m_model.Slide(slider->value(), true);
    Refresh();
  });

  auto* side = new QVBoxLayout;
  struct Item {
    int id;
    const char* text;
    uint32_t tip;
  };
  for (const Item& item : {Item{1029, "&Add...", 86}, Item{1024, "C&hange...", 87}, Item{1025, "&Delete", 88},
                           Item{1027, "&Reorder", 89}, Item{1026, "&File...", 90}}) {
    QPushButton* button = Button(item.text, item.id);
    button->setToolTip(Text(item.tip));
    m_controls[item.id] = button;
    side->addWidget(button);
  }
  auto* primary = new QCheckBox("&Primary");
  primary->setObjectName("1045");
  m_controls[1045] = primary;
  side->addWidget(primary);
  auto* indexLabel = new QLabel;
  indexLabel->setObjectName("1089");
  auto* index = new QSpinBox;
  index->setObjectName("1153");
  index->setToolTip(Text(91));
  indexLabel->setBuddy(index);
  auto* variants = new QLabel;
  variants->setObjectName("1090");
  m_controls[1089] = indexLabel;
  m_controls[1153] = index;
  m_controls[1090] = variants;
  side->addWidget(indexLabel);
  side->addWidget(index);
  side->addWidget(variants);
  auto* scale = new QSpinBox;
  scale->setObjectName("1154");
  scale->setRange(10, 500);
  scale->setToolTip(Text(92));
  m_controls[1154] = scale;
  side->addWidget(new QLabel("Scale (in %)"));
  side->addWidget(scale);
  auto* display = new QComboBox;
  display->setObjectName("1141");
  display->addItems({Text(55016), Text(55002), Text(55003), Text(55004)});
  m_controls[1141] = display;
  auto* displayLabel = new QLabel("&Display");
  displayLabel->setBuddy(display);
  side->addWidget(displayLabel);
  side->addWidget(display);
  layout->addLayout(side, 2, 1, 5, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons, 7, 0, 1, 2);

  // Clicks take the same route as posted commands, so a button and a start command behave alike.
  for (int id : {1029, 1024, 1025, 1027, 1026})
    connect(static_cast<QPushButton*>(m_controls[id]), &QPushButton::clicked, this, [this, id] { RunCommand(id); });
  connect(primary, &QCheckBox::toggled, this, [this](bool on) {
    if (m_showing) return;
    m_model.SetPrimary(on);
    Refresh();
  });
  connect(index, &QSpinBox::valueChanged, this, [this, index](int value) {
    if (m_showing) return;
    // The model may settle on another index than the one typed. The box is then corrected with
    // m_showing set, so that the correction does not come back as new input.
    const int shown = m_model.TypeIndex(value);
    if (shown != value) {
      m_showing = true;
      index->setValue(shown);
      m_showing = false;
    }
    Refresh();
  });
  connect(scale, &QSpinBox::valueChanged, this, [this](int value) {
    if (m_showing) return;
    m_model.TypeScale(value);
    m_diagram->update();
  });
  // The index in the list is the appearance value itself, so the order of the four entries must
  // stay.
  connect(display, &QComboBox::currentIndexChanged, this, [this](int mode) {
    if (m_showing) return;
    m_model.Chord().SetAppearanceOverride(mode);
  });
  // First fill of the controls, which also gives the diagram its chord. It looks widgets up in
  // m_controls, so each of them must be registered by now.
  Refresh();
  if (m_initialCommand != -1) PostCommand(m_initialCommand);
}

// The command waits for the event loop, so one posted by the constructor runs once the dialog is
// executing, and one posted from a handler runs after that handler has returned.
void CGuchMainDlg::PostCommand(int id) {
  QMetaObject::invokeMethod(this, [this, id] { RunCommand(id); }, Qt::QueuedConnection);
}

void CGuchMainDlg::RunCommand(int id) {
  switch (id) {
    case kIdOk:
      accept();
      break;
    case kIdCancel:
      reject();
      break;
    case 1029:
      OnAdd();
      break;
    case 1024:
      OnChange();
      break;
    case 1025:
      m_model.Delete();
      Refresh();
      break;
    case 1027:
      m_model.Reorder();
      Refresh();
      break;
    case 1026:
      OnFile();
      break;
    default:
      break;
  }
}

// The dialog's own controls come first, then the name fields; an id found in neither gives null.
QWidget* CGuchMainDlg::Control(int id) const {
  const auto it = m_controls.find(id);
  if (it != m_controls.end()) return it->second;
  return m_names->Control(id);
}

// Writes the model's state into all the controls. Setting ranges and values raises the same
// signals as the user does, and m_showing makes the handlers drop them.
void CGuchMainDlg::Refresh() {
  m_showing = true;
  const auto c = m_model.GetControls();
  auto* slider = static_cast<QSlider*>(m_controls[1168]);
  slider->setEnabled(c.sliderEnabled);
  // The range goes first, because setValue is limited to the range in force and the old one could
  // cut the new position. The same holds for the index box below.
  slider->setRange(c.sliderMin, c.sliderMax);
  slider->setValue(c.sliderPos);
  auto* index = static_cast<QSpinBox*>(m_controls[1153]);
  index->setEnabled(c.spinEnabled);
  index->setRange(c.spinMin, c.spinMax);
  index->setValue(c.spinPos);
  static_cast<QLabel*>(m_controls[1089])->setText(QString::fromStdString(c.indexLabel));
  static_cast<QLabel*>(m_controls[1090])->setText(QString::fromStdString(c.variantsLabel));
  auto* primary = static_cast<QCheckBox*>(m_controls[1045]);
  primary->setChecked(c.primaryChecked);
  primary->setEnabled(c.primaryEnabled);
  m_controls[1024]->setEnabled(c.changeEnabled);
  m_controls[1025]->setEnabled(c.deleteEnabled);
  m_controls[1027]->setEnabled(c.reorderEnabled);
  // An override outside the list is shown as its nearest entry, for example -1 as the first; the
  // chord itself is not changed.
  static_cast<QComboBox*>(m_controls[1141])->setCurrentIndex(std::clamp(m_model.Chord().GetAppearanceOverride(), 0, 3));
  static_cast<QSpinBox*>(m_controls[1154])->setValue(m_model.Scale());
  // Null makes the diagram show the no-entry text.
  m_diagram->SetChord(c.hasDiagram ? &m_model.Chord() : nullptr);
  m_names->Show();
  m_showing = false;
}

// The sheet edits a copy and adds to the library by itself, so its exec result is not needed:
// AfterAdd runs however the sheet was left.
void CGuchMainDlg::OnAdd() {
  CGuitarChordChunk copy;
  CGuitarChunkData data = m_model.Chord().GetData();
  // The new chord needs a root, so one without a note starts as C; this also drops a stray sharp
  // or flat.
  if ((data.root & 0x3F) == 0) data.root = 1;
  copy.SetData(data);
  // A grid of 0 would paint as the no-entry text and give the mouse nothing to hit.
  if (m_model.Chord().GetData().grid == 0) copy.ResetGrid();
  CGuchEditSheet sheet(copy, &m_model.Library(), this);
  sheet.exec();
  m_model.AfterAdd(copy.GetData());
  Refresh();
}

// Needs a current entry. The copy reaches the model on OK only, so Cancel leaves the entry alone.
void CGuchMainDlg::OnChange() {
  if (m_model.Index() < 0) return;
  CGuitarChordChunk copy;
  copy.SetData(m_model.Chord().GetData());
  CGuchEditSheet sheet(copy, nullptr, this);
  const bool ok = sheet.exec() == QDialog::Accepted;
  if (ok) m_model.Change(copy.GetData());
  Refresh();
  // Opened to change one chord: the dialog closes the way the sheet did.
  if (m_initialCommand == 1024) PostCommand(ok ? kIdOk : kIdCancel);
}

void CGuchMainDlg::OnFile() {
  QDialog advanced(this);
  advanced.setWindowTitle("Advanced Library Management");
  // 0 means nothing was done; each action sets its own number from 1 to 4, and AfterFile gets it
  // in either case.
  int result = 0;
  auto* layout = new QVBoxLayout(&advanced);
  const QString filter = "Guitar Chord Library (*.gcl)";
  QPushButton* exportButton = Button("&Export Library...", 1024);
  QPushButton* importButton = Button("&Import Library...", 1025);
  QPushButton* resetButton = Button("&Reset to Default", 1026);
  QPushButton* clearButton = Button("&Clear All Chords", 1027);
  QPushButton* close = Button("Close", 1);
  for (QPushButton* b : {exportButton, importButton, resetButton, clearButton, close}) layout->addWidget(b);
  CGuchLibrary& library = m_model.Library();
  // The lambdas may hold the local variables by reference because exec below does not return until
  // the dialog has closed.
  connect(exportButton, &QPushButton::clicked, &advanced, [&] {
    QString path = QFileDialog::getSaveFileName(&advanced, {}, {}, filter);
    // Leaving the file picker without a name keeps this dialog open for another choice.
    if (path.isEmpty()) return;
    // "jazz" becomes "jazz.GCL", while "jazz.gcl" stays as typed.
    if (!path.endsWith(".GCL", Qt::CaseInsensitive)) path += ".GCL";
    library.Save(path.toStdString());
    result = 1;
    advanced.accept();
  });
  connect(importButton, &QPushButton::clicked, &advanced, [&] {
    const QString path = QFileDialog::getOpenFileName(&advanced, {}, {}, filter);
    if (path.isEmpty()) return;
    library.Load(path.toStdString());
    result = 2;
    advanced.accept();
  });
  connect(resetButton, &QPushButton::clicked, &advanced, [&] {
    library.LoadProgramDefault();
    result = 3;
    advanced.accept();
  });
  connect(clearButton, &QPushButton::clicked, &advanced, [&] {
    library.RemoveAll();
    result = 4;
    advanced.accept();
  });
  connect(close, &QPushButton::clicked, &advanced, &QDialog::accept);
  advanced.exec();
  m_model.AfterFile(result);
  Refresh();
}

// Both ways out close the model before the dialog ends, so RunChordDialog reads the chord after
// Close has run.
void CGuchMainDlg::accept() {
  m_model.Close();
  QDialog::accept();
}

void CGuchMainDlg::reject() {
  m_model.Close();
  QDialog::reject();
}

// Connects the hooks of the chord code to the windows here. Messages from the library get an
// exclamation icon when a file is not a library, and a plain OK box otherwise.
void InstallGuitarChordDialogs() {
  SetReadyNoticeHook(RunReadyNotice);
  SetGuitarChordDialogRunner(RunChordDialog);
  InstallChordLibraryLookups();
  CGuchLibrary::SetNotifier([](uint32_t id, const std::string& text) {
    const UINT flags = id == CGuchLibrary::kMsgNotALibrary ? cant::fw::MB_ICONEXCLAMATION : cant::fw::MB_OK;
    cant::fw::ShowMessageBox(text, flags);
  });
}
