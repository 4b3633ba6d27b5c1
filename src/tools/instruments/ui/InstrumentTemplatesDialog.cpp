/*
 * Shows an instrument template table as a grid and edits one cell at a time in place. The model
 * holds the data and decides which editor a cell gets; the grid items are copies that FillLine and
 * FillList rewrite after a change. A click goes through ClickCell, which commits the open editor,
 * selects the row and puts a new editor in the cell. CommitEditor hands the editor's value to the
 * model, and EndEditor takes the widget away. A non-null m_editor means a cell is being edited,
 * and OK and Cancel then act on that cell instead of closing the dialog.
 */
#include "tools/instruments/ui/InstrumentTemplatesDialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "midi/model/ModelSeams.h"

using instruments::CInstrumentTemplatesModel;

namespace {

constexpr int kListId = 1120;
constexpr int kTextEditorId = 1153;
constexpr int kNameSetId = 1138;
constexpr int kDrumSetId = 1143;
constexpr int kAddId = 1025;
constexpr int kDefaultId = 1026;
constexpr int kResetId = 1027;
constexpr int kSettingsId = 1035;
constexpr int kForFutureId = 1168;
// Column 0 of the table is the colour strip; the model's columns follow.
constexpr int kStripColumn = 0;

// Red is in the low byte: 0x00FF8000 gives red 0, green 128, blue 255. ToColorRef packs the same
// order back and leaves the top byte zero.
QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
uint32_t ToColorRef(const QColor& c) {
  return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 | static_cast<uint32_t>(c.blue()) << 16;
}

// A null parent is allowed for a cell editor, which the table takes over in setCellWidget.
QComboBox* Combo(const std::vector<std::string>& lines, int id, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString::number(id));
  for (const std::string& line : lines) combo->addItem(QString::fromStdString(line));
  return combo;
}

}  // namespace

bool ChooseVoiceColor(uint32_t& color, QWidget* parent) {
  const auto& table = instruments::CustomColors();
  // Done before the dialog opens, so this call is made even if the user then cancels. The mask
  // keeps the 24 colour bits.
  instruments::RememberCustomColor(color & 0xFFFFFF);
  for (int i = 0; i < 16; ++i) {
    // Qt's custom colours are shared by its colour dialogs, so they are set before getColor opens
    // one. A negative entry is shown as white.
    QColorDialog::setCustomColor(i, table[static_cast<size_t>(i)] < 0 ? QColor(Qt::white)
                                                                       : FromColorRef(static_cast<uint32_t>(table[static_cast<size_t>(i)])));
  }
  const QColor chosen = QColorDialog::getColor(FromColorRef(color & 0xFFFFFF), parent);
  // Qt returns an invalid colour on Cancel; the caller's colour is then left as it was.
  if (!chosen.isValid()) return false;
  color = ToColorRef(chosen);
  instruments::RememberCustomColor(color);
  return true;
}

CInstrumentTemplatesDialog::CInstrumentTemplatesDialog(const CInstrumentTemplateTable& table, QWidget* parent)
    : QDialog(parent), m_model(table) {
  setWindowTitle(QStringLiteral("Instrument Templates"));
  auto* layout = new QVBoxLayout(this);

  auto* sets = new QHBoxLayout;
  sets->addWidget(new QLabel(QStringLiteral("Instrument:"), this));
  m_nameSet = Combo(CInstrumentTemplatesModel::NameSetLines(), kNameSetId, this);
  m_nameSet->setCurrentIndex(m_model.NameSetLine());
  sets->addWidget(m_nameSet);
  auto* drumLabel = new QLabel(QStringLiteral("&Drum Set"), this);
  drumLabel->setObjectName(QStringLiteral("1089"));
  drumLabel->setStyleSheet(QStringLiteral("color: red"));
  sets->addWidget(drumLabel);
  m_drumSet = Combo(CInstrumentTemplatesModel::DrumSetLines(), kDrumSetId, this);
  m_drumSet->setCurrentIndex(m_model.DrumSetLine());
  drumLabel->setBuddy(m_drumSet);
  sets->addWidget(m_drumSet);
  sets->addStretch();
  layout->addLayout(sets);

  m_list = new QTableWidget(0, 5, this);
  m_list->setObjectName(QString::number(kListId));
  m_list->setHorizontalHeaderLabels({QString(), QStringLiteral("Name"), QStringLiteral("Abbr"),
                                     QStringLiteral("Instrument"), QStringLiteral("Transpose")});
  m_list->verticalHeader()->hide();
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setColumnWidth(kStripColumn, 24);
  m_list->setColumnWidth(1, 170);
  m_list->setColumnWidth(2, 80);
  m_list->setColumnWidth(3, 156);
  m_list->horizontalHeader()->setStretchLastSection(true);
  m_list->setMinimumSize(560, 360);
  layout->addWidget(m_list);

  auto* buttons = new QHBoxLayout;
  m_add = new QPushButton(QStringLiteral("&Add"), this);
  m_add->setObjectName(QString::number(kAddId));
  auto* byDefault = new QPushButton(QStringLiteral("&Default"), this);
  byDefault->setObjectName(QString::number(kDefaultId));
  auto* reset = new QPushButton(QStringLiteral("&Reset Default"), this);
  reset->setObjectName(QString::number(kResetId));
  auto* settings = new QPushButton(QStringLiteral("&Instrument Settings"), this);
  settings->setObjectName(QString::number(kSettingsId));
  IMidiDeviceManager* devices = GetMidiDeviceManagerService();
  // Decided once, while the dialog is built: without a device manager, or with one that has no
  // instrument dialog, the button stays disabled.
  settings->setEnabled(devices && devices->HasInstrumentDialog());
  for (QPushButton* b : {m_add, byDefault, reset, settings}) {
    // Push buttons in a dialog are auto-default unless told otherwise, so Enter could press one of
    // these.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);
  m_forFuture = new QCheckBox(QStringLiteral("Apply these settings in for all future files"), this);
  m_forFuture->setObjectName(QString::number(kForFutureId));
  layout->addWidget(m_forFuture);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(box);

  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_list, &QTableWidget::cellClicked, this, [this](int row, int column) { ClickCell(row, column); });
  connect(m_list, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
    if (column != kStripColumn) return;
    // A local copy is edited, and it reaches the model only when the colour dialog is accepted.
    uint32_t color = m_model.GetLine(row).color;
    if (ChooseVoiceColor(color, this)) {
      m_model.SetLineColor(row, color);
      FillLine(row);
    }
  });
  // Qt emits activated for the user's choices only, not for setCurrentIndex. The open edit is
  // committed first, so that its value goes in before the set changes and the list is redrawn.
  connect(m_nameSet, QOverload<int>::of(&QComboBox::activated), this, [this](int line) {
    CommitEditor();
    m_model.ChooseNameSet(line);
    FillList();
  });
  connect(m_drumSet, QOverload<int>::of(&QComboBox::activated), this, [this](int line) {
    CommitEditor();
    m_model.ChooseDrumSet(line);
    FillList();
  });
  connect(m_add, &QPushButton::clicked, this, [this] {
    if (!m_model.Add()) return;
    FillList();
    // The row is taken from the model's selection after Add. Its name cell is then opened through
    // the same path as a click; the 1 steps over the colour strip.
    const int row = m_model.Selected();
    m_model.EndEdit();
    ClickCell(row, 1 + CInstrumentTemplatesModel::kColumnName);
  });
  connect(byDefault, &QPushButton::clicked, this, [this] {
    // EndEditor, not CommitEditor: the value being typed is dropped, since the model's lines are
    // about to be replaced. Reset does the same.
    EndEditor();
    m_model.Default();
    FillList();
  });
  connect(settings, &QPushButton::clicked, this, [this] {
    CommitEditor();
    // The service is looked up again here, as it is not kept from the constructor. The list is
    // refilled when the call returns.
    if (IMidiDeviceManager* manager = GetMidiDeviceManagerService()) manager->ShowDeviceDialog();
    FillList();
  });
  connect(reset, &QPushButton::clicked, this, [this] {
    EndEditor();
    m_model.ResetDefault();
    FillList();
  });
  FillList();
}

// Finds by object name and gives null when there is none. A cell editor can be found only while
// its cell is being edited.
QWidget* CInstrumentTemplatesDialog::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

// The row must already exist in the table. setItem deletes the item it replaces, so a row can be
// refilled any number of times.
void CInstrumentTemplatesDialog::FillLine(int row) {
  const CInstrumentTemplatesModel::Line line = m_model.GetLine(row);
  auto* strip = new QTableWidgetItem;
  strip->setBackground(FromColorRef(line.color));
  m_list->setItem(row, kStripColumn, strip);
  m_list->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(line.name)));
  m_list->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(line.abbreviation)));
  auto* instrument = new QTableWidgetItem(QString::fromStdString(line.instrument));
  if (line.red) instrument->setForeground(QColor(Qt::red));
  m_list->setItem(row, 3, instrument);
  m_list->setItem(row, 4, new QTableWidgetItem(QString::fromStdString(line.transpose)));
}

void CInstrumentTemplatesDialog::FillList() {
  m_list->setUpdatesEnabled(false);
  // The rows must exist before FillLine sets their items. Painting is held back until the whole
  // list is filled.
  m_list->setRowCount(m_model.LineCount());
  for (int row = 0; row < m_model.LineCount(); ++row) FillLine(row);
  m_list->setUpdatesEnabled(true);
  m_list->selectRow(m_model.Selected());
  UpdateButtons();
}

void CInstrumentTemplatesDialog::UpdateButtons() { m_add->setEnabled(m_model.AddEnabled()); }

// An earlier edit is committed first, because m_editor can hold one widget only. A click on the
// strip selects the row and opens nothing.
void CInstrumentTemplatesDialog::ClickCell(int row, int column) {
  CommitEditor();
  m_model.Select(row);
  if (column == kStripColumn) return;
  // Model columns do not count the strip: table column 3, the instrument, is model column 2.
  const auto editor = m_model.StartEdit(row, column - 1);
  if (editor == CInstrumentTemplatesModel::kNoEditor) return;
  if (editor == CInstrumentTemplatesModel::kTextEditor) {
    auto* edit = new QLineEdit(QString::fromStdString(m_model.EditText()));
    edit->setObjectName(QString::number(kTextEditorId));
    edit->setMaxLength(m_model.EditLimit());
    edit->selectAll();
    connect(edit, &QLineEdit::returnPressed, this, [this] { CommitEditor(); });
    m_editor = edit;
  } else {
    // Anything that is not the text, program or drum editor gets the transpose lines.
    const std::vector<std::string> lines = editor == CInstrumentTemplatesModel::kProgramCombo ? m_model.ProgramLines()
                                           : editor == CInstrumentTemplatesModel::kDrumCombo  ? m_model.DrumLines()
                                                                                              : CInstrumentTemplatesModel::TransposeLines();
    // The editor kind doubles as the combo's object name, so Control() can find it by that number.
    QComboBox* combo = Combo(lines, editor, nullptr);
    combo->setCurrentIndex(m_model.EditComboLine());
    connect(combo, QOverload<int>::of(&QComboBox::activated), this, [this](int) { CommitEditor(); });
    m_editor = combo;
  }
  // The table takes ownership of the editor here; m_editor is only a pointer to it.
  m_list->setCellWidget(row, column, m_editor);
  m_editor->setFocus();
  UpdateButtons();
}

// Reads the value from whichever widget is open: a line edit fills text, a combo fills line, and
// the other stays at its initial value. Does nothing when no cell is being edited.
void CInstrumentTemplatesDialog::CommitEditor() {
  if (!m_editor) return;
  // Read before EndEditor, which ends the model's edit; the row is needed afterwards to redraw the
  // line.
  const int row = m_model.EditRow();
  std::string text;
  int line = 0;
  if (auto* edit = qobject_cast<QLineEdit*>(m_editor)) text = edit->text().toStdString();
  if (auto* combo = qobject_cast<QComboBox*>(m_editor)) line = combo->currentIndex();
  m_model.Commit(text, line);
  EndEditor();
  if (row >= 0) FillLine(row);
}

void CInstrumentTemplatesDialog::EndEditor() {
  if (!m_editor) return;
  // When the model no longer has an edit row, the selected row is used instead.
  const int row = m_model.EditRow() >= 0 ? m_model.EditRow() : m_model.Selected();
  m_model.EndEdit();
  // The editor's column is not kept, so the whole row is cleared. The table deletes the widget,
  // hence the null pointer that follows.
  for (int c = 0; c < m_list->columnCount(); ++c) m_list->removeCellWidget(row, c);
  m_editor = nullptr;
  m_list->selectRow(row);
  UpdateButtons();
}

// With a cell open, OK only commits it and the dialog stays; the next OK closes it. A false result
// from the model's Ok also keeps it open.
void CInstrumentTemplatesDialog::accept() {
  if (m_editor) {
    CommitEditor();
    return;
  }
  if (m_model.Ok(m_forFuture->isChecked())) QDialog::accept();
}

// Escape and Cancel both arrive here. The first one drops an open edit, and the next closes the
// dialog.
void CInstrumentTemplatesDialog::reject() {
  if (m_editor) {
    EndEditor();
    return;
  }
  QDialog::reject();
}
