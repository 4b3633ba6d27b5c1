/*
 * Shows the staves of a system as a checkable list with cells that can be edited in place, and
 * leaves decisions to the logic object. Input goes to the logic, then Refresh redraws the widgets
 * from its state, with a flag that mutes the signals this raises. At most one cell editor is open
 * at a time, and while it is, the list is not rebuilt, because that would destroy the editor with
 * its item. Handlers that need a fresh list therefore commit or drop the editor first.
 */
#include "tools/setup/SystemManagerDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/StringTable.h"
#include "tools/setup/PrevNextButtons.h"

namespace {

// The voice boxes take 1048 to 1051 and the options 1052 to 1054. Refresh finds them by these
// numbers, so the ranges must not overlap.
constexpr int kFirstVoiceCheck = 1048;
constexpr int kFirstOption = 1052;

// The number becomes the object name, by which Refresh looks the button up to enable or disable
// it. The dialog owns the button.
QPushButton* Button(QWidget* dialog, const char* text, int id) {
  auto* b = new QPushButton(text, dialog);
  b->setObjectName(QString::number(id));
  return b;
}

}  // namespace

CRuzSystemDlg::CRuzSystemDlg(CSystemManagerLogic& logic, QWidget* parent) : QDialog(parent), m_logic(logic) {
  setObjectName("Dialog141");
  setWindowTitle(QString::fromStdString(cant::LoadString(141)));
  m_list = new QTreeWidget(this);
  m_list->setObjectName("1120");
  m_list->setRootIsDecorated(false);
  m_list->setHeaderLabels({"", "Part Name", "Abbr.", "Voice 1", "Voice 2", "Voice 3", "Voice 4"});
  m_list->setMinimumWidth(620);
  m_list->header()->setSectionResizeMode(QHeaderView::Interactive);
  m_list->setColumnWidth(0, 28);
  m_list->setColumnWidth(1, 150);
  m_list->setColumnWidth(2, 80);

  auto* voices = new QHBoxLayout;
  voices->addWidget(new QLabel("Show voices:", this));
  for (int v = 0; v < 4; ++v) {
    auto* box = new QCheckBox(QString("Voice %1").arg(v + 1), this);
    box->setObjectName(QString::number(kFirstVoiceCheck + v));
    voices->addWidget(box);
    // Refresh also sets these boxes, and without the guard that would come back as a user's click.
    connect(box, &QCheckBox::toggled, this, [this, v](bool on) {
      if (m_refreshing) return;
      m_logic.OnVoiceCheck(v, on);
      Refresh();
    });
  }
  voices->addStretch(1);

  m_controlling = new QComboBox(this);
  m_controlling->setObjectName("1136");
  m_controlling->addItems({"Active", "Super"});
  m_applyTo = new QComboBox(this);
  m_applyTo->setObjectName("1138");
  m_applyTo->addItems({"System", "System +", "Score \\ Part", "Super System", "All"});
  auto* combos = new QGridLayout;
  auto* controllingLabel = new QLabel("Controlling &System", this);
  controllingLabel->setBuddy(m_controlling);
  auto* applyToLabel = new QLabel("A&pply To", this);
  applyToLabel->setBuddy(m_applyTo);
  combos->addWidget(controllingLabel, 0, 0);
  combos->addWidget(m_controlling, 0, 1);
  combos->addWidget(applyToLabel, 1, 0);
  combos->addWidget(m_applyTo, 1, 1);
  auto* options = new QHBoxLayout;
  // The order fixes the index passed to SetOption and must match the option arrays in Refresh.
  static const char* kOptions[3] = {"Visibility", "Part names", "Voices"};
  for (int o = 0; o < 3; ++o) {
    auto* box = new QCheckBox(kOptions[o], this);
    box->setObjectName(QString::number(kFirstOption + o));
    options->addWidget(box);
    connect(box, &QCheckBox::toggled, this, [this, o](bool on) {
      if (m_refreshing) return;
      m_logic.SetOption(o, on);
      Refresh();
    });
  }

  auto* right = new QVBoxLayout;
  QPushButton* ok = Button(this, "OK", 1);
  QPushButton* cancel = Button(this, "Cancel", 2);
  QPushButton* apply = Button(this, "App&ly", 1028);
  QPushButton* applyNew = Button(this, "Apply to &New", 1027);
  QPushButton* above = Button(this, "Insert &Above", 1024);
  QPushButton* below = Button(this, "Insert &Below", 1025);
  QPushButton* remove = Button(this, "&Remove", 1026);
  QPushButton* addPart = Button(this, "Add Part", 2188);
  for (QPushButton* b : {ok, cancel, apply, applyNew}) right->addWidget(b);
  right->addSpacing(12);
  for (QPushButton* b : {addPart, above, below, remove}) right->addWidget(b);
  right->addStretch(1);

  auto* left = new QVBoxLayout;
  left->addWidget(m_list, 1);
  left->addLayout(voices);
  left->addLayout(combos);
  left->addLayout(options);
  auto* top = new QHBoxLayout;
  top->addLayout(left, 1);
  top->addLayout(right);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(MakePrevNextButtons(this, [this](int id) {
    // Text not yet committed is discarded before stepping. The editor also has to go so that
    // Refresh can rebuild the list for the new system.
    DropEditor();
    m_logic.OnNavigate(id);
    Refresh();
  }));

  // A handler installed by the caller is kept; the message box is only the default.
  if (!m_logic.message)
    m_logic.message = [this](const std::string& text) {
      QMessageBox::critical(this, windowTitle(), QString::fromStdString(text));
    };
  // Lets the logic have an open cell written back when it needs the current text.
  m_logic.commitEditor = [this] { CommitEditor(); };

  connect(m_controlling, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (m_refreshing) return;
    // The editable columns may change with the controlling system, so an open editor is dropped
    // without saving.
    DropEditor();
    m_logic.SetControlling(i);
    Refresh();
  });
  connect(m_applyTo, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (m_refreshing) return;
    DropEditor();
    m_logic.SetApplyTo(i);
    Refresh();
  });
  connect(m_list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    // Column 0 carries the tick. Changes in other columns, and the ticks set by Refresh, are not
    // user decisions about a row.
    if (m_refreshing || column != 0) return;
    m_logic.OnRowCheck(m_list->indexOfTopLevelItem(item), item->checkState(0) == Qt::Checked);
    Refresh();
  });
  connect(m_list, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
    if (m_refreshing) return;
    ClickCell(m_list->indexOfTopLevelItem(item), column);
  });
  connect(ok, &QPushButton::clicked, this, [this] {
    // With an editor open, OK only finishes the cell; a further press is needed to close the
    // dialog.
    if (m_editor) {
      CommitEditor();
      Refresh();
      return;
    }
    // Zero means the logic refused and the dialog stays open; other values become the dialog's
    // result.
    if (const int result = m_logic.OnOK()) Finish(result);
    else Refresh();
  });
  connect(cancel, &QPushButton::clicked, this, &CRuzSystemDlg::reject);
  connect(apply, &QPushButton::clicked, this, [this] {
    m_logic.Apply();
    Refresh();
  });
  connect(applyNew, &QPushButton::clicked, this, [this] { Finish(m_logic.OnApplyToNew()); });
  connect(above, &QPushButton::clicked, this, [this] {
    m_logic.OnInsert(true);
    Refresh();
  });
  connect(below, &QPushButton::clicked, this, [this] {
    m_logic.OnInsert(false);
    Refresh();
  });
  connect(remove, &QPushButton::clicked, this, [this] {
    m_logic.OnRemove();
    Refresh();
  });
  connect(addPart, &QPushButton::clicked, this, [this] {
    m_logic.OnAddPart();
    Refresh();
  });

  m_logic.UpdateNavigation(true);
  // Init prepares the logic's state, from which the first Refresh then builds the rows.
  m_logic.Init();
  Refresh();
  resize(860, 460);
}

// The editor is removed without saving before the dialog closes with the given result.
void CRuzSystemDlg::Finish(int result) {
  DropEditor();
  done(result);
}

// Escape comes here as well as the Cancel button, so either needs a second use to close the dialog
// while a cell is being edited.
void CRuzSystemDlg::reject() {
  // Cancel with an editor open closes the editor only.
  if (m_editor) {
    DropEditor();
    // DropEditor removes the widget only; the logic keeps its own record of the open cell and has
    // to be told.
    m_logic.CloseEditor();
    Refresh();
    return;
  }
  QDialog::reject();
}

// The previous cell is saved before the selection moves, as the logic's edit state still refers to
// it. Column 0 holds the tick and opens no editor.
void CRuzSystemDlg::ClickCell(int row, int column) {
  if (m_editor) CommitEditor();
  m_logic.SelectRow(row);
  if (column >= 1) OpenEditor(row, column);
  Refresh();
}

// The logic decides whether the cell can be edited and with which control. It must be asked first,
// because editRow and editVoice are read afterwards to find the entry.
void CRuzSystemDlg::OpenEditor(int row, int column) {
  const int id = m_logic.OpenCell(row, column);
  if (id == CSystemManagerLogic::kNoEditor) return;
  QTreeWidgetItem* item = m_list->topLevelItem(row);
  if (!item) return;
  const CStaffEntry& entry = m_logic.partEntries[size_t(m_logic.editRow)];
  if (id == CSystemManagerLogic::kNameCombo) {
    auto* combo = new QComboBox(m_list);
    combo->setEditable(true);
    for (const std::string& name : m_logic.FillNameCombo()) combo->addItem(QString::fromStdString(name));
    combo->setEditText(QString::fromStdString(entry.name));
    combo->lineEdit()->setMaxLength(127);
    // This signal comes from a user's choice, not from filling the combo in code, so building the
    // editor does not commit it.
    connect(combo, &QComboBox::activated, this, [this] {
      CommitEditor();
      Refresh();
    });
    m_editor = combo;
  } else if (id == CSystemManagerLogic::kAbbreviationEdit) {
    auto* edit = new QLineEdit(QString::fromStdString(entry.abbreviation), m_list);
    edit->setMaxLength(15);
    connect(edit, &QLineEdit::returnPressed, this, [this] {
      CommitEditor();
      Refresh();
    });
    m_editor = edit;
  } else {
    auto* combo = new QComboBox(m_list);
    // All 128 programs are listed in order, so the combo index is the program number itself. One
    // without a name shows its number counted from 1: program 0 appears as "1".
    for (int p = 0; p < 128; ++p)
      combo->addItem(size_t(p) < m_logic.programNames.size() ? QString::fromStdString(m_logic.programNames[size_t(p)])
                                                              : QString::number(p + 1));
    combo->setCurrentIndex(entry.voicePrograms[size_t(m_logic.editVoice)]);
    connect(combo, &QComboBox::activated, this, [this] {
      CommitEditor();
      Refresh();
    });
    m_editor = combo;
  }
  m_editor->setObjectName(QString::number(id));
  // Item and column are remembered because DropEditor needs them to take the widget out of its
  // cell.
  m_editorItem = item;
  m_editorColumn = column;
  // The list takes ownership of the editor here.
  m_list->setItemWidget(item, column, m_editor);
  m_editor->setFocus();
}

// The logic's editor number tells which class the widget has, so the casts depend on it matching
// what OpenEditor created. Does nothing if no editor is open.
void CRuzSystemDlg::CommitEditor() {
  QWidget* editor = m_editor;
  if (!editor) return;
  const int id = m_logic.openEditor;
  if (id == CSystemManagerLogic::kNameCombo) m_logic.CommitName(static_cast<QComboBox*>(editor)->currentText().toStdString());
  else if (id == CSystemManagerLogic::kAbbreviationEdit)
    m_logic.CommitAbbreviation(static_cast<QLineEdit*>(editor)->text().toStdString());
  else if (id == CSystemManagerLogic::kVoiceCombo) m_logic.CommitVoice(static_cast<QComboBox*>(editor)->currentIndex());
  // The widget goes after its value has been read.
  DropEditor();
}

// Closes the editor without saving, and may be called when none is open. The pointer is cleared
// first, so a signal raised during removal finds no editor to commit a second time.
void CRuzSystemDlg::DropEditor() {
  if (!m_editor) return;
  QWidget* editor = m_editor;
  m_editor = nullptr;
  if (m_editorItem) m_list->removeItemWidget(m_editorItem, m_editorColumn);
  else editor->deleteLater();
  m_editorItem = nullptr;
  m_editorColumn = -1;
}

// Copies the logic's state into the widgets. Call it after each change to the logic; it does not
// alter the logic itself.
void CRuzSystemDlg::Refresh() {
  m_refreshing = true;
  // Clearing the list deletes its items, including the one that holds the editor, so the rows wait
  // until it is closed. The controls below are updated regardless.
  if (!m_editor) {
    m_list->clear();
    for (int r = 0; r < m_logic.rowCount; ++r) {
      const QStringList cells = QString::fromStdString(m_logic.FormatRow(r)).split('\t');
      auto* item = new QTreeWidgetItem(m_list, cells);
      const uint8_t flags = m_logic.rowFlags[size_t(r)];
      // Rows of other parts are left disabled, and their ticks, like those of locked rows, cannot
      // be changed by the user.
      Qt::ItemFlags f = Qt::ItemIsSelectable;
      if (m_logic.IsCurrentPartRow(r)) f |= Qt::ItemIsEnabled;
      if (!(flags & (CSystemManagerLogic::kOtherPart | CSystemManagerLogic::kLocked))) f |= Qt::ItemIsUserCheckable;
      item->setFlags(f);
      item->setCheckState(0, (flags & CSystemManagerLogic::kTicked) ? Qt::Checked : Qt::Unchecked);
      if (!m_logic.IsCurrentPartRow(r)) continue;
      // Columns the controlling system does not let the user edit are drawn grey.
      for (int c = 1; c <= 6; ++c) {
        // Columns 1 and 2 are name and abbreviation, 3 to 6 the four voices; each group has its
        // own permission.
        const bool editable = c <= 2 ? m_logic.options.partNames : m_logic.options.voices;
        if (!editable) item->setForeground(c, palette().brush(QPalette::Disabled, QPalette::Text));
      }
    }
    // An index outside the list yields no item, so a missing selection needs no separate test.
    if (QTreeWidgetItem* selected = m_list->topLevelItem(m_logic.selectedRow)) m_list->setCurrentItem(selected);
    if (QTreeWidgetItem* first = m_list->topLevelItem(m_logic.firstRow)) m_list->scrollToItem(first);
  }
  m_controlling->setCurrentIndex(m_logic.controlling);
  m_applyTo->setCurrentIndex(m_logic.applyTo);
  for (int v = 0; v < 4; ++v)
    if (auto* box = findChild<QCheckBox*>(QString::number(kFirstVoiceCheck + v))) {
      box->setChecked(m_logic.voiceChecks[size_t(v)].checked);
      box->setEnabled(m_logic.voiceChecks[size_t(v)].enabled);
    }
  // Ticked and enabled are separate: an option can stay ticked while the user may not change it.
  const bool optionOn[3] = {m_logic.applyVisibility, m_logic.applyPartNames, m_logic.applyVoices};
  const bool optionEnabled[3] = {m_logic.buttons.visibilityOption, m_logic.buttons.partNamesOption,
                                 m_logic.buttons.voicesOption};
  for (int o = 0; o < 3; ++o)
    if (auto* box = findChild<QCheckBox*>(QString::number(kFirstOption + o))) {
      box->setChecked(optionOn[o]);
      box->setEnabled(optionEnabled[o]);
    }
  const auto& b = m_logic.buttons;
  // Pairs of button number and state. Adding a part is barred while the super system is
  // controlling.
  const std::pair<int, bool> enabled[] = {{1, b.ok},           {1028, b.apply},        {1027, b.applyNew},
                                          {1024, b.insertAbove}, {1025, b.insertBelow}, {1026, b.remove},
                                          {2188, m_logic.controlling != CSystemManagerLogic::kSuper}};
  for (const auto& [id, on] : enabled)
    if (auto* button = findChild<QPushButton*>(QString::number(id))) button->setEnabled(on);
  EnablePrevNextButtons(this, m_logic.enabled);
  // Cleared last, since the combos and boxes set above emit the same signals as user input.
  m_refreshing = false;
}
