/*
 * Shows the rows of a CMidiEventListBox in a table and turns clicks, filter boxes and buttons into
 * calls on it. The box holds the rows, selection and edit; the table is refreshed from it by
 * Refill, while OnTableSelectionChanged carries the user's selection the other way, with m_syncing
 * keeping the two from triggering each other. The editors are widgets laid over the cells of the
 * edited row and work on the box's parameters. RemoveEditors therefore has to run before the box
 * ends or replaces an edit, and PlaceEditors after a new one has begun.
 */
#include "midieditor/eventlist/MidiEventListView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "midi/events/MidiParams.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiTrack.h"
#include "midieditor/eventlist/MidiParamEditors.h"

namespace {

const QColor kFormBackground(255, 235, 245);
const QColor kRowBackground(220, 255, 255);
const QColor kSelectedRow(120, 155, 155);

// Column widths in pixels of the six visible titles; "Other..." heads columns 5 to 9.
constexpr int kTitleWidths[6] = {96, 60, 60, 60, 60, 42};

// Reads an editor into its parameter unless it is an edit field left untouched.
void ReadTouchedEditor(QWidget* editor) {
  // An untouched field leaves its parameter with the value the edit began with. Editors of other
  // kinds are read regardless.
  if (auto* edit = dynamic_cast<CMidiParamEdit*>(editor); edit && !edit->isModified()) return;
  ReadParamEditor(editor);
}

}  // namespace

// The table is flat: a valid parent is a cell, and cells have no children.
int CMidiEventTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : m_box->GetRowCount();
}

int CMidiEventTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : CMidiEventListBox::kColumnCount;
}

QVariant CMidiEventTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const CMidiTrackEvent* event = m_box->GetRowEvent(index.row());
  if (!event) return {};
  const int column = index.column();
  if (role == Qt::DisplayRole) {
    if (column >= event->GetParamCount()) return {};
    return QString::fromStdString(m_box->GetCellText(index.row(), column));
  }
  if (role == Qt::TextAlignmentRole) {
    // Lyrics read left to right from column 5; numbers stand right in their cells.
    const bool lyric = event->GetStatus() == kMidiMeta && event->GetSubType() == 5 && column >= 5;
    // An event with 6 parameters has columns 0 and 5 on the left and 1 to 4 on the right.
    const bool edge = column == 0 || column == event->GetParamCount() - 1;
    return QVariant::fromValue(Qt::AlignVCenter | (lyric || edge ? Qt::AlignLeft : Qt::AlignRight));
  }
  return {};
}

// The rows are replaced between the two reset calls, so the table does not ask for rows that are
// gone. The reset also empties the table's selection, which the view's Refill then restores from
// the box.
void CMidiEventTableModel::Refill() {
  beginResetModel();
  m_box->RefillList();
  endResetModel();
}

CMidiEventListView::CMidiEventListView(QWidget* parent) : QWidget(parent) {
  setObjectName("20779");
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kFormBackground);
  setPalette(pal);

  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(2, 2, 2, 2);
  top->setSpacing(2);

  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* id, const char* text, bool visible) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(id);
    b->setVisible(visible);
    // In a dialog, Enter pressed in a cell editor would otherwise click an auto-default button.
    b->setAutoDefault(false);
    // Clicking a button leaves the focus in the cell editor, so the click alone does not count as
    // leaving the field.
    b->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(b);
    return b;
  };
  QPushButton* previous = button("32807", "<", true);
  QPushButton* next = button("32808", ">", true);
  QPushButton* newButton = button("20901", "&New", true);
  QPushButton* deleteButton = button("20905", "&Delete", true);
  QPushButton* apply = button("20900", "&Apply", false);
  QPushButton* cancel = button("20904", "&Cancel", false);
  buttons->addStretch(1);
  m_scroll = new QCheckBox("Scroll when playing", this);
  m_scroll->setObjectName("1109");
  buttons->addWidget(m_scroll);
  top->addLayout(buttons);

  auto* filters = new QHBoxLayout;
  const char* filterIds[5] = {"20920", "20921", "20922", "20923", "20924"};
  const char* filterTexts[5] = {"Notes On", "Notes Off", "Control", "Meta", "Sys.Ex."};
  const uint16_t filterBits[5] = {CMidiEventListBox::kFilterNoteOn, CMidiEventListBox::kFilterNoteOff,
                                  CMidiEventListBox::kFilterControlKinds, CMidiEventListBox::kFilterMeta,
                                  CMidiEventListBox::kFilterSysEx};
  for (int i = 0; i < 5; ++i) {
    m_filters[i] = new QCheckBox(filterTexts[i], this);
    m_filters[i]->setObjectName(filterIds[i]);
    filters->addWidget(m_filters[i]);
    // Copied for the lambda, because filterBits ends with the constructor. The Control box
    // switches five kinds at once through kFilterControlKinds.
    const uint16_t bits = filterBits[i];
    connect(m_filters[i], &QCheckBox::toggled, this, [this, bits](bool on) { OnFilterToggled(bits, on); });
  }
  filters->addStretch(1);
  top->addLayout(filters);

  auto* titles = new QHBoxLayout;
  titles->setSpacing(0);
  const char* titleIds[6] = {"20913", "20914", "20915", "20916", "20917", "20918"};
  const char* titleTexts[6] = {"Type", "Voice", "Time", "Duration", "Pitch", "Other..."};
  for (int i = 0; i < 6; ++i) {
    m_titles[i] = new QLabel(titleTexts[i], this);
    m_titles[i]->setObjectName(titleIds[i]);
    m_titles[i]->setFrameShape(QFrame::Box);
    m_titles[i]->setAlignment(Qt::AlignCenter);
    if (i < 5)
      m_titles[i]->setFixedWidth(kTitleWidths[i]);
    else
      m_titles[i]->setMinimumWidth(kTitleWidths[i]);
    titles->addWidget(m_titles[i], i == 5 ? 1 : 0);
  }
  top->addLayout(titles);

  m_model = new CMidiEventTableModel(&m_box, this);
  m_table = new QTableView(this);
  m_table->setObjectName("20891");
  m_table->setModel(m_model);
  m_table->horizontalHeader()->hide();
  m_table->verticalHeader()->hide();
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The table's own cell editing stays off; PlaceEditors puts the editors on the cells instead.
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_table->setWordWrap(false);
  QFont rowFont("Arial");
  rowFont.setPixelSize(12);
  rowFont.setWeight(QFont::Light);
  m_table->setFont(rowFont);
  const int rowHeight = QFontMetrics(rowFont).height() + 2;
  m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_table->verticalHeader()->setDefaultSectionSize(rowHeight);
  for (int i = 0; i < CMidiEventListBox::kColumnCount; ++i) m_table->setColumnWidth(i, i < 5 ? kTitleWidths[i] : 56);
  QPalette tablePal = m_table->palette();
  tablePal.setColor(QPalette::Base, kRowBackground);
  tablePal.setColor(QPalette::Highlight, kSelectedRow);
  tablePal.setColor(QPalette::HighlightedText, Qt::black);
  m_table->setPalette(tablePal);
  top->addWidget(m_table, 1);

  // The filter check boxes start from the box's filter.
  const uint16_t filter = m_box.GetTypeFilter();
  for (int i = 0; i < 5; ++i) {
    // Without the blocker, setting the initial state would run OnFilterToggled and refill the list
    // for each box that changes.
    QSignalBlocker block(m_filters[i]);
    m_filters[i]->setChecked((filter & filterBits[i]) != 0);
  }

  // Serves an edit that ends while its editors still stand. After RemoveEditors GetEditor returns
  // null and nothing is read twice, since the text is in the parameters by then.
  m_box.SetEditorReader([this](int32_t column, CMidiParam*) {
    if (QWidget* editor = GetEditor(column)) ReadTouchedEditor(editor);
  });

  // Has to come after setModel, which gives the table a new selection model.
  connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { OnTableSelectionChanged(); });
  connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex&) {
    if (m_box.GetMode() != 1 || !m_box.GetTrack()) return;
    // The inline edit is applied before the dialog opens, so the dialog starts from the values
    // typed in the row. After the refill the edit reopens by row number, which fails quietly if
    // that row no longer exists.
    RemoveEditors();
    m_box.EndEdit(true);
    const int caret = m_table->currentIndex().row();
    CMidiTrackEvent* event = m_box.GetRowEvent(caret);
    if (!event) return;
    if (openEventDialog) {
      openEventDialog(event);
      Refill();
    }
    m_box.BeginEdit(caret);
    PlaceEditors();
  });
  connect(m_scroll, &QCheckBox::toggled, this, [this](bool on) { m_scrollWhenPlaying = on; });
  connect(previous, &QPushButton::clicked, this, [this] { StepTrack(false); });
  connect(next, &QPushButton::clicked, this, [this] { StepTrack(true); });
  connect(apply, &QPushButton::clicked, this, [this] {
    RemoveEditors();
    m_box.EndEdit(true);
    Refill();
  });
  // RemoveEditors still copies the typed text into the parameters, but EndEdit(false) releases
  // them without applying.
  connect(cancel, &QPushButton::clicked, this, [this] {
    RemoveEditors();
    m_box.EndEdit(false);
  });
  connect(newButton, &QPushButton::clicked, this, [this] { NewEvent(); });
  connect(deleteButton, &QPushButton::clicked, this, [this] {
    if (deleteMarked) deleteMarked();
  });

  // Copy and Select All come with their keys from the window's Edit menu (a second action
  // with the same key here would make both ambiguous); an editor that has the focus copies
  // and selects its own text.
}

// Runs while the box and the table still exist, both of which RemoveEditors uses.
CMidiEventListView::~CMidiEventListView() { RemoveEditors(); }

// The editors go first because RemoveEditors finds their row through the edited event, which the
// box forgets in SetTrack. An open edit is lost, not applied.
void CMidiEventListView::SetTrack(CMidiTrack* track) {
  RemoveEditors();
  m_box.SetTrack(track);
  Refill();
  if (onTrackChanged) onTrackChanged(track);
}

// Leaving mode 1 ends an open edit unapplied, when RefillList sees that the mode has changed.
void CMidiEventListView::SetTimeMode(int32_t mode) {
  m_box.SetMode(mode);
  Refill();
}

// The order matters: editors are removed while the old rows can still be searched, then the rows
// are rebuilt, and the selection is shown under m_syncing so that it is not taken for the user's.
// An edit that survived the rebuild gets new editors from its existing parameters, including text
// not yet applied.
void CMidiEventListView::Refill() {
  m_syncing = true;
  RemoveEditors();
  m_model->Refill();
  FitColumns();
  ShowSelectionOfBox();
  m_syncing = false;
  PlaceEditors();
  if (m_box.GetRowCount() > 0) m_table->scrollTo(m_model->index(m_box.GetTopRow(), 0), QAbstractItemView::PositionAtTop);
}

void CMidiEventListView::FitColumns() {
  // The widths are the least each column takes; a text wider than its column would be cut.
  // The rows measured are capped: a long list is mostly the same kinds of events.
  constexpr int kPadding = 8;
  constexpr int32_t kRowsMeasured = 2000;
  const QFontMetrics cells(m_table->font());
  const int32_t rows = std::min(m_box.GetRowCount(), kRowsMeasured);
  for (int column = 0; column < CMidiEventListBox::kColumnCount; ++column) {
    int width = column < 5 ? kTitleWidths[column] : 56;
    if (column < 5) width = std::max(width, m_titles[static_cast<size_t>(column)]->fontMetrics().horizontalAdvance(
                                                m_titles[static_cast<size_t>(column)]->text()) + kPadding);
    for (int32_t row = 0; row < rows; ++row) {
      const CMidiTrackEvent* event = m_box.GetRowEvent(row);
      if (!event || column >= event->GetParamCount()) continue;
      width = std::max(width, cells.horizontalAdvance(QString::fromStdString(m_box.GetCellText(row, column))) + kPadding);
    }
    // Columns grow but do not shrink here: a 70 pixel text in a 60 pixel column widens it to 78,
    // and later shorter texts leave it there. The title above follows, so that it stays in line
    // with its column.
    if (m_table->columnWidth(column) < width) m_table->setColumnWidth(column, width);
    if (column < 5 && m_titles[static_cast<size_t>(column)]->minimumWidth() < m_table->columnWidth(column))
      m_titles[static_cast<size_t>(column)]->setFixedWidth(m_table->columnWidth(column));
  }
}

void CMidiEventListView::OnFilterToggled(uint16_t bits, bool on) {
  m_box.SetFilterBits(bits, on);
  Refill();
}

// Copies the table's selection and current row into the box, lets the box adjust them, and shows
// the result again, because the box may have added or removed the other end of a note.
void CMidiEventListView::OnTableSelectionChanged() {
  if (m_syncing) return;
  m_syncing = true;
  QItemSelectionModel* selection = m_table->selectionModel();
  m_box.ClearSelection();
  for (const QModelIndex& index : selection->selectedRows()) m_box.SetSelected(index.row(), true);
  const int caret = m_table->currentIndex().isValid() ? m_table->currentIndex().row() : -1;
  m_box.SetCaret(caret);
  m_box.SetAnchor(caret);
  // Has to precede the box's OnSelectionChanged, which may apply the open edit and create
  // parameters for another row.
  RemoveEditors();
  m_box.OnSelectionChanged();
  ShowSelectionOfBox();
  m_syncing = false;
  PlaceEditors();
}

// Replaces the table's selection in a single step. This raises selectionChanged, so callers set
// m_syncing around it.
void CMidiEventListView::ShowSelectionOfBox() {
  QItemSelection selection;
  for (int32_t row : m_box.GetSelectedRows())
    selection.select(m_model->index(row, 0), m_model->index(row, CMidiEventListBox::kColumnCount - 1));
  m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// Does nothing without an open edit or when its event has no row. Columns without a parameter, or
// for which no editor is created, keep showing the plain cell text.
void CMidiEventListView::PlaceEditors() {
  RemoveEditors();
  const CMidiTrackEvent* event = m_box.GetEditedEvent();
  if (!event) return;
  const int row = m_box.FindRow(event, 0);
  if (row < 0) return;
  for (int column = 0; column < CMidiEventListBox::kColumnCount; ++column) {
    CMidiParam* param = m_box.GetParam(column);
    if (!param) continue;
    QWidget* editor = CreateParamEditor(param, nullptr, [this](CMidiParam* p) { OnParamCommitted(p); });
    if (!editor) continue;
    editor->setObjectName(QString::number(20800 + column));
    QPalette p = editor->palette();
    p.setColor(QPalette::Base, Qt::white);
    editor->setPalette(p);
    if (auto* edit = dynamic_cast<QLineEdit*>(editor)) edit->setAlignment(column == 0 ? Qt::AlignLeft : Qt::AlignRight);
    m_table->setIndexWidget(m_model->index(row, column), editor);
    m_editors[static_cast<size_t>(column)] = editor;
  }
  const QPoint mouse = m_table->viewport()->mapFromGlobal(QCursor::pos());
  // Only the horizontal position counts, so the editor in the mouse's column gets the focus even
  // if the pointer is over another row. Outside the columns columnAt gives -1, GetEditor returns
  // null and the focus stays.
  const int under = m_table->columnAt(mouse.x());
  if (QWidget* focus = GetEditor(under)) focus->setFocus();
}

void CMidiEventListView::RemoveEditors() {
  for (size_t column = 0; column < m_editors.size(); ++column) {
    if (!m_editors[column]) continue;
    // Read before the editor goes: the edit may still be applied.
    if (m_box.GetParam(static_cast<int32_t>(column))) ReadTouchedEditor(m_editors[column]);
    const int row = m_box.FindRow(m_box.GetEditedEvent(), 0);
    if (row >= 0) m_table->setIndexWidget(m_model->index(row, static_cast<int>(column)), nullptr);
    // Deletion is deferred because the editor may be the very one whose commit led here through
    // OnParamCommitted. It is hidden at once so that it does not linger over the cell.
    m_editors[column]->hide();
    m_editors[column]->deleteLater();
    m_editors[column] = nullptr;
  }
}

QWidget* CMidiEventListView::GetEditor(int column) const {
  return column >= 0 && column < CMidiEventListBox::kColumnCount ? m_editors[static_cast<size_t>(column)] : nullptr;
}

// With no row selected it returns false and leaves the clipboard as it is.
bool CMidiEventListView::CopyRowsAsText() {
  if (m_box.GetSelectedCount() == 0) return false;
  std::array<std::string, 6> titles;
  for (size_t i = 0; i < titles.size(); ++i) titles[i] = m_titles[i]->text().toStdString();
  QApplication::clipboard()->setText(QString::fromStdString(m_box.CopyAsText(titles)));
  return true;
}

// The typed text reaches the parameters first, as SelectAllRows applies the open edit. No editors
// are placed afterwards.
void CMidiEventListView::SelectAll() {
  RemoveEditors();
  m_box.SelectAllRows();
  m_syncing = true;
  ShowSelectionOfBox();
  m_syncing = false;
}

void CMidiEventListView::OnPlayTime(int32_t ticks) {
  if (m_scrollWhenPlaying) ShowTime(ticks);
}

// Moves the view without touching the selection or an open edit. An empty list has no index to
// scroll to.
void CMidiEventListView::ShowTime(int32_t ticks) {
  if (!m_box.GetTrack()) return;
  m_box.ScrollToTime(ticks);
  if (m_box.GetRowCount() > 0) m_table->scrollTo(m_model->index(m_box.GetTopRow(), 0), QAbstractItemView::PositionAtTop);
}

void CMidiEventListView::OnParamCommitted(CMidiParam* param) {
  if (!param || !m_box.IsEditing()) return;
  const int column = param->GetIndex();
  // Taken before the refill, which resets a caret that no longer fits the list.
  const int caret = m_box.GetCaret();
  if (column == 2 || column == 3) {
    // A new time or length may move the event: the editors open again on the caret row.
    RemoveEditors();
    m_box.EndEdit(true);
    Refill();
    if (m_box.GetRowEvent(caret)) {
      m_box.BeginEdit(caret);
      PlaceEditors();
    }
    return;
  }
  // Any other column applies alone and the row stays in place.
  CMidiTrackEvent* event = m_box.GetEditedEvent();
  // The edit stays open and this one parameter is applied. Text typed in other columns is read
  // into their parameters when the editors are replaced, and waits there until the edit ends.
  if (CMidiEventListBox::ApplyEventParams(event, {param}))
    Refill();
  else
    PlaceEditors();
}

// The choice comes first, so cancelling it leaves an open edit and its editors alone. The editors
// are then read and removed, because InsertNewEvent applies the edit before inserting.
void CMidiEventListView::NewEvent() {
  if (m_box.GetMode() != 1 || !m_box.GetTrack() || !chooseNewEvent) return;
  int32_t kind = 0, subtype = 0;
  if (!chooseNewEvent(m_box.GetTrack(), m_box.GetTypeFilter(), kind, subtype) || kind == 0) return;
  RemoveEditors();
  m_box.InsertNewEvent(kind, subtype);
  Refill();
}

// Stays on the current track when there is no other in that direction. The change goes through
// SetTrack, so an open edit is discarded and onTrackChanged is told.
void CMidiEventListView::StepTrack(bool forward) {
  CMidiTrack* track = m_box.GetTrack();
  CMidi* song = track ? track->GetSong() : nullptr;
  if (!song) return;
  CMidiTrack* other = forward ? song->GetNextTrack(track) : song->GetPreviousTrack(track);
  if (other) SetTrack(other);
}

