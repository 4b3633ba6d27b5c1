/*
 * Puts Qt widgets on the two drum track models and leaves the decisions to them. In the first
 * dialog a button changes the model, then the range list and the fields are filled again from it;
 * m_ready is down while code writes to the widgets, so that their signals are not taken for user
 * input. The second dialog makes a short-lived model for the chosen track whenever it checks the
 * measures or generates a style, and closes with success only when the style file was saved.
 * Widgets carry their numeric id as object name, which is how Control finds them.
 */
#include "tools/drums/ui/DrumTrackDialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/StringTable.h"

using drums::CDrumTrackCreateModel;
using drums::CSelectAutoDrumModel;

namespace {

QString Text(uint32_t id) { return QString::fromStdString(cant::LoadString(id)); }

// Returns the widget in its own type so that creation and naming fit in one expression. The id has
// to be unique within a dialog, since Control searches by this name.
template <typename T>
T* Named(T* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

QPushButton* Button(const char* text, int id, QWidget* parent) {
  auto* button = Named(new QPushButton(QString::fromUtf8(text), parent), id);
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a spin box
  // could then press one of these, for example "Delete all".
  button->setAutoDefault(false);
  return button;
}

}  // namespace

CSelectAutoDrumDialog::CSelectAutoDrumDialog(CSelectAutoDrumModel& model, QWidget* parent)
    : QDialog(parent), m_model(model) {
  setWindowTitle(QStringLiteral("Automatic Drum Track"));
  auto* layout = new QGridLayout(this);

  m_styles = Named(new QTreeWidget(this), 1173);
  m_styles->setRootIsDecorated(false);
  m_styles->setColumnCount(4);
  m_styles->setHeaderLabels({Text(61498), Text(61497), Text(61496), Text(61495)});
  const int widths[] = {130, 100, 50, 58};
  for (int c = 0; c < 4; ++c) {
    // Widths are scaled by one and a half in whole numbers: 130 becomes 195 and 58 becomes 87.
    m_styles->setColumnWidth(c, widths[c] * 3 / 2);
    if (c > 0) m_styles->headerItem()->setTextAlignment(c, Qt::AlignCenter);
  }
  // Items are added in the model's order, so an item's index in the tree is also the style row
  // that Insert and Modify expect.
  for (const std::vector<std::string>& row : m_model.StyleRows()) {
    auto* item = new QTreeWidgetItem(m_styles);
    for (int c = 0; c < 4; ++c) {
      item->setText(c, QString::fromStdString(row[static_cast<size_t>(c)]));
      if (c > 0) item->setTextAlignment(c, Qt::AlignCenter);
    }
  }
  m_styles->header()->setSectionsClickable(true);
  m_styles->setMinimumSize(520, 260);
  layout->addWidget(m_styles, 0, 0, 1, 3);

  m_ranges = Named(new QListWidget(this), 2019);
  m_ranges->setMinimumWidth(200);
  layout->addWidget(m_ranges, 1, 0, 6, 1);

  auto* insertRow = new QHBoxLayout;
  insertRow->addWidget(new QLabel(QStringLiteral("from measure no."), this));
  m_from = Named(new QSpinBox(this), 2022);
  m_from->setRange(1, CSelectAutoDrumModel::kMaxFromMeasure);
  insertRow->addWidget(m_from);
  auto* insert = Button("Insert", 2012, this);
  auto* silence = Button("Insert Silents", 2015, this);
  insertRow->addWidget(insert);
  insertRow->addWidget(silence);
  layout->addLayout(insertRow, 1, 1, 1, 2);

  auto* del = Button("X", 3, this);
  auto* all = Button("Delete all", 1306, this);
  auto* prev = Button("Swap with prev.", 2016, this);
  auto* next = Button("Swap with next", 2017, this);
  layout->addWidget(del, 2, 1);
  layout->addWidget(all, 2, 2);
  layout->addWidget(prev, 3, 1);
  layout->addWidget(next, 3, 2);

  auto* fields = new QHBoxLayout;
  m_beginLabel = new QLabel(QStringLiteral("Begin:"), this);
  fields->addWidget(m_beginLabel);
  m_begin = Named(new QSpinBox(this), 2027);
  m_begin->setRange(1, CSelectAutoDrumModel::kMaxFromMeasure);
  fields->addWidget(m_begin);
  m_endLabel = new QLabel(QStringLiteral("End:"), this);
  fields->addWidget(m_endLabel);
  m_end = Named(new QSpinBox(this), 2028);
  m_end->setRange(1, CSelectAutoDrumModel::kMaxFromMeasure);
  fields->addWidget(m_end);
  layout->addLayout(fields, 4, 1, 1, 2);

  auto* partLabel = Named(new QLabel(QStringLiteral("Add automatic drum track to part"), this), 2077);
  auto* parts = Named(new QComboBox(this), 2076);
  for (const std::string& line : m_model.PartLines()) parts->addItem(QString::fromStdString(line));
  parts->setCurrentIndex(m_model.ChosenPart());
  layout->addWidget(partLabel, 5, 1, 1, 2);
  layout->addWidget(parts, 6, 1, 1, 2);
  // With fewer than two parts there is nothing to choose, so label and box are hidden and the
  // model keeps the part it started with.
  partLabel->setVisible(m_model.PartComboShown());
  parts->setVisible(m_model.PartComboShown());

  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* modify = Button("Modify", 2125, this);
  auto* fresh = Button("New Pattern", 2126, this);
  // Buttons with the action role make the box emit neither accepted nor rejected; the handlers
  // below close the dialog with their own result codes.
  box->addButton(modify, QDialogButtonBox::ActionRole);
  box->addButton(fresh, QDialogButtonBox::ActionRole);
  layout->addWidget(box, 7, 0, 1, 3);

  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The model is sorted first, then the texts are written into the existing items. Sorting the
  // tree itself instead would break the match between tree index and model row.
  connect(m_styles->header(), &QHeaderView::sectionClicked, this, [this](int column) {
    m_model.SortStyles(column);
    const auto rows = m_model.StyleRows();
    for (int r = 0; r < m_styles->topLevelItemCount() && r < static_cast<int>(rows.size()); ++r)
      for (int c = 0; c < 4; ++c)
        m_styles->topLevelItem(r)->setText(c, QString::fromStdString(rows[static_cast<size_t>(r)][static_cast<size_t>(c)]));
  });
  // Clearing the list reports row -1, and refilling it reports rows the user did not pick; both
  // are ignored. A real choice changes no range text, so only the controls are updated.
  connect(m_ranges, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!m_ready || row < 0) return;
    m_model.SelectLine(row);
    UpdateControls();
  });
  // Without a selected style the row passed is -1, which the model takes as none. The list is
  // refilled in any case, so it shows what the model made of the request.
  connect(insert, &QPushButton::clicked, this, [this] {
    m_model.Insert(SelectedStyle(), m_from->value());
    FillRanges();
  });
  connect(silence, &QPushButton::clicked, this, [this] {
    m_model.InsertSilence(m_from->value());
    FillRanges();
  });
  connect(del, &QPushButton::clicked, this, [this] {
    m_model.DeleteCurrent();
    FillRanges();
  });
  connect(all, &QPushButton::clicked, this, [this] {
    m_model.DeleteAll();
    FillRanges();
  });
  connect(prev, &QPushButton::clicked, this, [this] {
    m_model.SwapWithPrev();
    FillRanges();
  });
  connect(next, &QPushButton::clicked, this, [this] {
    m_model.SwapWithNext();
    FillRanges();
  });
  // editingFinished comes on Enter or loss of focus, so the model gets 12 and not first 1 while
  // the user types. A field that is not on show does not belong to the selected range, and its
  // value is dropped.
  connect(m_begin, &QSpinBox::editingFinished, this, [this] {
    if (!m_ready || !m_begin->isVisible()) return;
    m_model.EditBegin(m_begin->value());
    FillRanges();
  });
  connect(m_end, &QSpinBox::editingFinished, this, [this] {
    if (!m_ready || !m_end->isVisible()) return;
    m_model.EditEnd(m_end->value());
    FillRanges();
  });
  // activated is emitted for choices by the user only, so setting the index from code does not
  // reach the model.
  connect(parts, QOverload<int>::of(&QComboBox::activated), this, [this](int index) { m_model.ChoosePart(index); });
  // The dialog closes only if a style was selected and copied into m_modified; the result code
  // tells the caller that this pattern is to be used.
  connect(modify, &QPushButton::clicked, this, [this] {
    if (m_model.Modify(SelectedStyle(), m_modified)) done(CSelectAutoDrumModel::kResultModify);
  });
  connect(fresh, &QPushButton::clicked, this, [this] { done(CSelectAutoDrumModel::kResultNewPattern); });
  FillRanges();
  // Raised only after the first fill, so that no signal from building the dialog changes the
  // model's selected line.
  m_ready = true;
}

// Null when no child has that id. UpdateControls uses the result unchecked, so the swap buttons
// must keep ids 2016 and 2017.
QWidget* CSelectAutoDrumDialog::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

// A tree can have a current item that is not selected, so both are tested; -1 stands for no style.
int CSelectAutoDrumDialog::SelectedStyle() const {
  QTreeWidgetItem* item = m_styles->currentItem();
  return item && item->isSelected() ? m_styles->indexOfTopLevelItem(item) : -1;
}

void CSelectAutoDrumDialog::FillRanges() {
  // The old state is saved instead of simply setting true at the end, because the constructor
  // calls this while the flag must stay down.
  const bool ready = m_ready;
  m_ready = false;
  m_ranges->clear();
  for (const std::string& line : m_model.RangeLines()) {
    // The tab of a range line stands at 40 dialog units: spaces keep the columns here.
    std::string shown = line;
    const size_t tab = shown.find('\t');
    // The second column starts at character 12: a tab at position 5 becomes 7 spaces. Text that
    // already reaches that far gets a single space, so the columns never run together.
    if (tab != std::string::npos) shown.replace(tab, 1, std::string(tab < 12 ? 12 - tab : 1, ' '));
    m_ranges->addItem(QString::fromStdString(shown));
  }
  // The row is set after all lines are in and with the flag still down, so the model's own
  // selection is not sent back to it through SelectLine.
  m_ranges->setCurrentRow(m_model.SelectedLine());
  m_ready = ready;
  UpdateControls();
}

// Shows the model's state for the selected line in the fields and swap buttons. It runs after
// every refill and also alone when another line is picked, so it guards its own writes with
// m_ready.
void CSelectAutoDrumDialog::UpdateControls() {
  const CSelectAutoDrumModel::Controls c = m_model.GetControls();
  m_begin->setVisible(c.beginShown);
  m_beginLabel->setVisible(c.beginShown);
  m_end->setVisible(c.endShown);
  m_endLabel->setVisible(c.endShown);
  const bool ready = m_ready;
  m_ready = false;
  // The fields take any measure number; the model fits the ranges around what is typed.
  if (c.beginShown) m_begin->setValue(c.begin);
  if (c.endShown) m_end->setValue(c.end);
  m_ready = ready;
  Control(2016)->setEnabled(c.swapPrevEnabled);
  Control(2017)->setEnabled(c.swapNextEnabled);
}

CDrumTrackCreateDialog::CDrumTrackCreateDialog(Source source, QWidget* parent)
    : QDialog(parent), m_source(std::move(source)) {
  setWindowTitle(QStringLiteral("Generate Automatic Drumtrack Pattern"));
  auto* layout = new QGridLayout(this);
  m_name = Named(new QLineEdit(this), 1172);
  m_kind = Named(new QComboBox(this), 1171);
  // The kind number travels as item data, and accept reads it from there, so the saved kind does
  // not depend on the text shown.
  for (int k = 0; k < drums::kStyleKindCount; ++k) m_kind->addItem(QString::fromStdString(drums::GetDrumStyleKindName(k)), k);
  m_track = Named(new QComboBox(this), 20996);
  for (const std::string& name : m_source.trackNames) m_track->addItem(QString::fromStdString(name));
  // This extra row comes after the named tracks and is the one chosen at the start; its index
  // equals the number of track names.
  m_track->addItem(Text(61478));
  m_track->setCurrentIndex(m_track->count() - 1);
  m_beginning = Named(new QSpinBox(this), 1167);
  m_length = Named(new QSpinBox(this), 1169);
  m_beginning->setValue(1);
  m_length->setValue(1);
  const char* labels[] = {"Name:", "Style:", "Track:", "Begining measure:", "Length (in measures):"};
  QWidget* fields[] = {m_name, m_kind, m_track, m_beginning, m_length};
  for (int i = 0; i < 5; ++i) {
    layout->addWidget(new QLabel(QString::fromUtf8(labels[i]), this), i, 0);
    layout->addWidget(fields[i], i, 1);
  }
  auto* box = new QDialogButtonBox(this);
  box->addButton(QStringLiteral("Generate >>>"), QDialogButtonBox::AcceptRole);
  box->addButton(QDialogButtonBox::Cancel);
  layout->addWidget(box, 5, 0, 1, 2);
  // accept is virtual, so this connection reaches the override below, which generates the style
  // before it lets the dialog close.
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_beginning, &QSpinBox::editingFinished, this, [this] { Validate(); });
  connect(m_length, &QSpinBox::editingFinished, this, [this] { Validate(); });
  // Another track can bring another list of systems, so the measure limits have to be worked out
  // again.
  connect(m_track, QOverload<int>::of(&QComboBox::activated), this, [this](int) { Validate(); });
  // Spin boxes start with Qt's range of 0 to 99; this first call replaces it with the measures
  // there are.
  Validate();
}

QWidget* CDrumTrackCreateDialog::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

// Turns the track row into an index for systems and notes, and any row without an entry of its own
// falls back to the last. With four entries row 3 is used as it is; with three it becomes 2.
// Without entries the result is -1, so callers test for that first.
int CDrumTrackCreateDialog::Choice() const {
  const int choice = m_track->currentIndex();
  return choice >= 0 && choice < static_cast<int>(m_source.systems.size()) ? choice
                                                                           : static_cast<int>(m_source.systems.size()) - 1;
}

void CDrumTrackCreateDialog::Validate() {
  if (m_source.systems.empty()) return;
  const CDrumTrackCreateModel model(m_source.systems[static_cast<size_t>(Choice())]);
  // Both values are read before any range is set, because setRange can itself change the value of
  // a spin box.
  int32_t beginning = m_beginning->value(), length = m_length->value();
  model.Validate(beginning, length);
  const int32_t n = std::max(model.MeasureCount(), 1);
  m_beginning->setRange(1, n);
  m_beginning->setValue(beginning);
  // The length may reach just to the last measure: with 8 measures and a beginning at 6 the upper
  // limit is 3, for measures 6, 7 and 8.
  m_length->setRange(1, std::max(n - beginning + 1, 1));
  m_length->setValue(length);
}

// Overrides the dialog's closing step: the base accept is called for kSaved alone, and every other
// outcome returns with the dialog open and the entries kept. Without systems the button does
// nothing.
void CDrumTrackCreateDialog::accept() {
  if (m_source.systems.empty()) return;
  const int choice = Choice();
  const CDrumTrackCreateModel model(m_source.systems[static_cast<size_t>(choice)]);
  std::string failed;
  // Systems and notes are read with the same index, so the source must hold a list of notes for
  // each list of systems.
  const auto outcome = model.Generate(
      m_name->text().toStdString(), static_cast<uint8_t>(m_kind->currentData().toInt()),
      m_source.notes[static_cast<size_t>(choice)], m_beginning->value(), m_length->value(),
      [this] {
        // Any answer other than Yes keeps the existing style.
        return QMessageBox::question(this, windowTitle(), Text(CDrumTrackCreateModel::kMsgOverwrite),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
      },
      &failed);
  switch (outcome) {
    case CDrumTrackCreateModel::Outcome::kSaved: QDialog::accept(); return;
    case CDrumTrackCreateModel::Outcome::kNeedName:
      QMessageBox::critical(this, windowTitle(), Text(CDrumTrackCreateModel::kMsgNeedName));
      return;
    case CDrumTrackCreateModel::Outcome::kBadName:
      QMessageBox::critical(this, windowTitle(),
                            QStringLiteral("A style name cannot hold \"/\", \"\\\", control characters or begin with a dot."));
      return;
    case CDrumTrackCreateModel::Outcome::kNoDrums:
      QMessageBox::critical(this, windowTitle(), Text(CDrumTrackCreateModel::kMsgNoDrums));
      return;
    case CDrumTrackCreateModel::Outcome::kSaveFailed:
      QMessageBox::critical(this, windowTitle(), QStringLiteral("Cannot save the style file:\n%1").arg(QString::fromStdString(failed)));
      return;
    // The user has just declined to overwrite, so no further message is shown and another name can
    // be typed.
    case CDrumTrackCreateModel::Outcome::kKeptExisting: return;
  }
}
