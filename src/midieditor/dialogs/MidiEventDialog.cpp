/*
 * Edits one event in a dialog with a labelled editor for each of its parameters. The constructor
 * creates the parameters and builds the editors over them, and OK reads the editors back and
 * applies the accepted values to the event as one undo step. Delete only closes the dialog with
 * its own result and leaves the removal to the caller.
 */
#include "midieditor/dialogs/MidiEventDialog.h"
#include "midieditor/TimeModes.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <vector>

#include "midi/events/MidiParams.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/model/Midi.h"
#include "midieditor/eventlist/MidiEventListBox.h"
#include "midieditor/eventlist/MidiParamEditors.h"
#include "undo/UndoTransaction.h"

namespace {

// Where each column's line stands in the dialog: row and column of the grid, and whether
// it takes the whole width (the long values from column 5 on).
struct Line {
  int row;
  int column;
  const char* labelId;
};
// Indexed by parameter number; entry 0 is a placeholder, since parameter 0 serves as the window
// title. Each label has its editor in the row below, so rows advance by two.
constexpr Line kLines[CMidiEventDialog::kColumns] = {
    {0, 0, ""},      {0, 0, "20883"}, {0, 1, "20962"}, {2, 0, "20881"}, {2, 1, "20886"},
    {4, 0, "20965"}, {6, 0, "20967"}, {8, 0, "20969"}, {10, 0, "20971"}, {12, 0, "20973"}};

}  // namespace

CMidiEventDialog::CMidiEventDialog(CMidiTrackEvent* event, QWidget* parent, bool withDelete)
    : QDialog(parent), m_event(event) {
  setObjectName("20600");
  setWindowTitle(event ? QString::fromStdString(event->FormatParam(0, ValueSetOfTimeMode(1))) : QString("Event"));
  auto* grid = new QGridLayout(this);
  // An event with more parameters than the table has lines shows only the first ones; without an
  // event no line is made.
  const int count = event ? std::min(event->GetParamCount(), kColumns) : 0;
  for (int i = 1; i < count; ++i) {
    m_params[static_cast<size_t>(i)] = event->CreateParam(i);
    CMidiParam* param = m_params[static_cast<size_t>(i)].get();
    if (!param) continue;
    // The dialog shows and edits the notated values (the views' time mode 1).
    param->SetTimeKind(ValueSetOfTimeMode(1));
    // Read again after the time kind is set, so that the editor created next starts from the
    // notated value.
    param->Refresh();
    QWidget* editor = CreateParamEditor(param, this, {});
    if (!editor) continue;
    editor->setObjectName(QString::number(i + 3));
    const Line& line = kLines[i];
    auto* label = new QLabel(QString::fromStdString(event->GetParamName(i)), this);
    label->setObjectName(line.labelId);
    const int span = i >= 5 ? 2 : 1;
    grid->addWidget(label, line.row, line.column, 1, span);
    grid->addWidget(editor, line.row + 1, line.column, 1, span);
    m_editors[static_cast<size_t>(i)] = editor;
    m_labels[static_cast<size_t>(i)] = label;
  }
  auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
  buttons->addButton(QDialogButtonBox::Ok);
  buttons->addButton(QDialogButtonBox::Cancel);
  m_delete = buttons->addButton("Delete", QDialogButtonBox::DestructiveRole);
  m_delete->setObjectName("2016");
  m_delete->setVisible(withDelete);
  grid->addWidget(buttons, 0, 2, 5, 1, Qt::AlignTop);
  grid->setRowStretch(14, 1);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_delete, &QPushButton::clicked, this, [this] { done(kDeleteResult); });
}

CMidiEventDialog::~CMidiEventDialog() { DropEditors(); }

// The editors were created over the parameters, so they are deleted first. Clearing the pointers
// lets the destructor call this again after ApplyChanges.
void CMidiEventDialog::DropEditors() {
  for (QWidget*& editor : m_editors) {
    delete editor;
    editor = nullptr;
  }
  for (auto& param : m_params) param.reset();
}

bool CMidiEventDialog::ApplyChanges() {
  CMidi* song = m_event ? m_event->GetCMidi() : nullptr;
  if (!song) return false;
  CUndoTransaction* transaction = song->GetUndoTransaction();
  if (transaction) transaction->Begin(kStrChangeMidiEvent);
  std::vector<CMidiParam*> params;
  for (size_t i = 0; i < m_params.size(); ++i) {
    if (!m_params[i]) continue;
    // A refused value leaves its parameter as the event has it.
    if (m_editors[i] && !ReadParamEditor(m_editors[i])) continue;
    // A parameter without an editor is also passed on, with the value it was created with.
    params.push_back(m_params[i].get());
  }
  const bool changed = CMidiEventListBox::ApplyEventParams(m_event, params);
  // The editors go before the undo step ends, so after this call the dialog has nothing left to
  // apply and has to close.
  DropEditors();
  if (transaction) transaction->End();
  return changed;
}

// Without an event or its song, OK does nothing and the dialog stays open. Otherwise it closes as
// accepted even when no value changed.
void CMidiEventDialog::accept() {
  if (!m_event || !m_event->GetCMidi()) return;
  ApplyChanges();
  QDialog::accept();
}
