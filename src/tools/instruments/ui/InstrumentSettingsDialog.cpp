/*
 * Shows a port's and bank's name sets and drum channels for editing, and a second dialog edits the
 * custom instrument names. In the settings dialog, port and bank actions go to the model first,
 * then ShowRecord and UpdateBank redraw the controls from it; the name set combos and channel
 * buttons are read back when OK is pressed. The names dialog passes its actions to its own model
 * and rebuilds the list with Fill. The hook at the end turns the device manager's outputs into
 * model ports, runs the settings dialog and copies the banks back if it was accepted.
 */
#include "tools/instruments/ui/InstrumentSettingsDialog.h"

#include "tools/instruments/ui/MidiPortComboBox.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QVBoxLayout>

#include "base/FileHelpers.h"
#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "playback/MidiDeviceManager.h"
#include "tools/instruments/InstrumentNames.h"

using instruments::CCustomNamesModel;
using instruments::CInstrumentSettingsModel;
using instruments::ChannelMapRecord;

namespace {

constexpr uint32_t kMsgCannotSave = 24720;
constexpr uint32_t kMsgCannotLoad = 24721;
constexpr uint32_t kFilterCif = 24724;
constexpr uint32_t kFilterAll = 24725;

QString Text(uint32_t id) { return QString::fromStdString(cant::LoadString(id)); }

// The object name is the decimal control id, which is how the Control methods find a widget again;
// a changed id here must be changed there too.
template <typename T>
T* Named(T* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

// Holds six consecutive sets, so a line is the set number minus firstSet. The instrument combo
// covers sets 0 to 5 and the drum combo 6 to 11.
QComboBox* SetCombo(int firstSet, int id, QWidget* parent) {
  auto* combo = Named(new QComboBox(parent), id);
  for (int set = firstSet; set < firstSet + 6; ++set) combo->addItem(QString::fromStdString(instruments::GetNameSetLabel(set)));
  return combo;
}

QString FileFilter() { return Text(kFilterCif) + ";;" + Text(kFilterAll); }

// Starts the file dialogs at the remembered custom name file, or in the program folder when there
// are no settings or no path is stored.
QString LastCifPath() {
  IPropertiesOwner* settings = cant::GetAppProperties();
  const std::string path = settings ? settings->GetString(instruments::kSetCustomNameFile) : std::string();
  return QString::fromStdString(path.empty() ? GetProgramFolder() : path);
}

}  // namespace

CInstrumentSettingsDialog::CInstrumentSettingsDialog(CInstrumentSettingsModel& model, QWidget* parent)
    : QDialog(parent), m_model(model) {
  setWindowTitle(QStringLiteral("INSTRUMENT SETTINGS"));
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("MIDI Port:"), this), 0, 0);
  m_ports = Named(new QComboBox(this), 21026);
  std::vector<instruments::MidiPortEntry> ports;
  // The names stay empty because the combo shows letters; the all-ones mask enables every port
  // numbered 0 to 63.
  for (const instruments::OutputPort& port : m_model.Ports()) ports.push_back({port.number, {}});
  FillMidiPortCombo(ports, ~uint64_t{0}, m_ports, instruments::kPortLetter, true);
  layout->addWidget(m_ports, 0, 1);
  auto* bankRow = new QHBoxLayout;
  bankRow->addWidget(Named(new QLabel(QStringLiteral("Bank:"), this), 21030));
  m_bank = Named(new QLineEdit(this), 21027);
  bankRow->addWidget(m_bank);
  m_scroll = Named(new QScrollBar(Qt::Vertical, this), 21028);
  // The value of this scroll bar is never read. It serves as a pair of arrows, and the range just
  // has to leave room for a step.
  m_scroll->setRange(-1, 1);
  m_scroll->setFixedHeight(m_bank->sizeHint().height());
  bankRow->addWidget(m_scroll);
  m_all = Named(new QCheckBox(QStringLiteral("All"), this), 21029);
  bankRow->addWidget(m_all);
  layout->addLayout(bankRow, 0, 2);
  layout->addWidget(new QLabel(QStringLiteral("Instrument:"), this), 1, 0);
  m_instrumentSet = SetCombo(0, 21022, this);
  layout->addWidget(m_instrumentSet, 1, 1);
  layout->addWidget(new QLabel(QStringLiteral("Drum Kit:"), this), 2, 0);
  m_drumSet = SetCombo(6, 21023, this);
  layout->addWidget(m_drumSet, 2, 1);

  auto* channels = new QGridLayout;
  for (int k = 0; k < 16; ++k) {
    m_channels[k] = new QButtonGroup(this);
    // Each channel takes two consecutive ids: channel 10 (k = 9) has 21076 for instrument and
    // 21077 for drums.
    auto* instrument = Named(new QRadioButton(this), 21058 + 2 * k);
    auto* drum = Named(new QRadioButton(this), 21059 + 2 * k);
    // The ids within the group are the values of the channel's bit in drumChannels, 0 for
    // instrument and 1 for drums; ShowRecord and accept depend on that.
    m_channels[k]->addButton(instrument, 0);
    m_channels[k]->addButton(drum, 1);
    // Channels 9 to 16 go into a second block three grid columns to the right, so k = 9 lands in
    // row 1, column 3.
    const int column = (k / 8) * 3;
    channels->addWidget(new QLabel(QString::number(k + 1), this), k % 8, column);
    channels->addWidget(instrument, k % 8, column + 1);
    channels->addWidget(drum, k % 8, column + 2);
  }
  auto* channelBox = new QGroupBox(QStringLiteral("Channels: instrument / drums"), this);
  channelBox->setLayout(channels);
  layout->addWidget(channelBox, 3, 0, 1, 3);

  auto* custom = new QGroupBox(QStringLiteral("Custom Instrument Names"), this);
  auto* customRow = new QHBoxLayout(custom);
  auto* save = Named(new QPushButton(QStringLiteral("&Save"), custom), 1024);
  auto* load = Named(new QPushButton(QStringLiteral("&Load"), custom), 1025);
  auto* edit = Named(new QPushButton(QStringLiteral("&Edit"), custom), 1026);
  // Otherwise Enter in the bank field could press one of these buttons, as QDialog makes push
  // buttons auto-default.
  for (QPushButton* b : {save, load, edit}) {
    b->setAutoDefault(false);
    customRow->addWidget(b);
  }
  layout->addWidget(custom, 4, 0, 1, 3);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(box, 5, 0, 1, 3);

  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The signals activated and clicked come from the user alone, so the redraw that follows does
  // not call these handlers again.
  connect(m_ports, QOverload<int>::of(&QComboBox::activated), this, [this](int line) {
    m_model.ChoosePortLine(line);
    ShowRecord();
    UpdateBank();
  });
  connect(m_all, &QCheckBox::clicked, this, [this](bool checked) {
    m_model.SetAllBanks(checked);
    ShowRecord();
    UpdateBank();
  });
  // Handles the arrow steps; other scroll actions leave the bank alone and merely redraw.
  connect(m_scroll, &QScrollBar::actionTriggered, this, [this](int action) {
    if (action == QAbstractSlider::SliderSingleStepSub) m_model.BankUp();
    if (action == QAbstractSlider::SliderSingleStepAdd) m_model.BankDown();
    ShowRecord();
    UpdateBank();
  });
  // textEdited is not sent for setText, so CheckBankText and UpdateBank can write the field
  // without coming back here.
  connect(m_bank, &QLineEdit::textEdited, this, [this](const QString&) { CheckBankText(); });
  // Sent on Enter or when the field loses the focus. Whether or not the model takes the number,
  // UpdateBank then puts the model's own text back in the field.
  connect(m_bank, &QLineEdit::editingFinished, this, [this] {
    if (m_model.TypeBank(m_bank->text().toStdString())) ShowRecord();
    UpdateBank();
  });
  connect(save, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getSaveFileName(this, QString(), LastCifPath(), FileFilter());
    // An empty path means the file dialog was cancelled.
    if (path.isEmpty()) return;
    if (!instruments::ExportCustomInstrumentNames(instruments::kCustomInstrumentSet, instruments::kCustomDrumSet,
                                                  path.toStdString()))
      QMessageBox::warning(this, windowTitle(), Text(kMsgCannotSave).replace(QStringLiteral("%1"), path));
  });
  connect(load, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getOpenFileName(this, QString(), LastCifPath(), FileFilter());
    if (path.isEmpty()) return;
    if (!instruments::ImportCustomInstrumentNames(path.toStdString()))
      QMessageBox::warning(this, windowTitle(), Text(kMsgCannotLoad).replace(QStringLiteral("%1"), path));
    m_instrumentSet->setCurrentIndex(5);
    m_drumSet->setCurrentIndex(5);
  });
  connect(edit, &QPushButton::clicked, this, [this] {
    CCustomNamesDialog names(this);
    names.exec();
  });
  ShowRecord();
  UpdateBank();
}

QWidget* CInstrumentSettingsDialog::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

void CInstrumentSettingsDialog::ShowRecord() {
  const ChannelMapRecord record = m_model.Shown();
  m_instrumentSet->setCurrentIndex(record.instrumentNameSet);
  m_drumSet->setCurrentIndex(record.drumNameSet - 6);
  for (int k = 0; k < 16; ++k) m_channels[k]->button((record.drumChannels >> k) & 1)->setChecked(true);
}

// Call it after each change of port or bank. It also renews m_lastBankText, the text CheckBankText
// goes back to when typing is refused.
void CInstrumentSettingsDialog::UpdateBank() {
  m_all->setEnabled(m_model.AllBanksEnabled());
  Control(21030)->setEnabled(m_model.AllBanksEnabled());
  const bool all = m_model.Bank() == CInstrumentSettingsModel::kAll;
  m_all->setChecked(all);
  m_bank->setEnabled(!all);
  m_scroll->setEnabled(!all || m_model.AllBanksEnabled());
  m_bank->setText(QString::fromStdString(m_model.BankText()));
  m_lastBankText = m_bank->text();
}

// An empty field counts as wrong too, so deleting the last digit brings the number back.
void CInstrumentSettingsDialog::CheckBankText() {
  const QString text = m_bank->text();
  const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
  if (digits) {
    m_lastBankText = text;
    return;
  }
  // The change is taken back: the field shows the last number it held.
  m_bank->setText(m_lastBankText);
  QApplication::beep();
  // With the restored number selected, the next digit typed replaces it instead of being added to
  // it.
  m_bank->selectAll();
}

void CInstrumentSettingsDialog::accept() {
  ChannelMapRecord values;
  values.instrumentNameSet = m_instrumentSet->currentIndex();
  values.drumNameSet = m_drumSet->currentIndex() + 6;
  values.drumChannels = 0;
  for (int k = 0; k < 16; ++k)
    if (m_channels[k]->checkedId() != 0) values.drumChannels = static_cast<uint16_t>(values.drumChannels | (1u << k));
  m_model.Ok(values);
  QDialog::accept();
}

CCustomNamesDialog::CCustomNamesDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Custom Instrument Names"));
  auto* layout = new QVBoxLayout(this);
  m_tabs = Named(new QTabBar(this), 1093);
  m_tabs->addTab(QStringLiteral("Instruments"));
  m_tabs->addTab(QStringLiteral("Drums"));
  layout->addWidget(m_tabs);
  m_list = Named(new QListWidget(this), 200);
  m_list->setMinimumSize(320, 360);
  layout->addWidget(m_list);
  auto* row = new QHBoxLayout;
  auto* take = Named(new QPushButton(QStringLiteral("&Take names from:"), this), 1027);
  m_sets = Named(new QComboBox(this), 1136);
  auto* edit = Named(new QPushButton(QStringLiteral("&Edit"), this), 1024);
  auto* clear = Named(new QPushButton(QStringLiteral("&Clear"), this), 1025);
  auto* clearAll = Named(new QPushButton(QStringLiteral("Clear &All"), this), 1026);
  row->addWidget(take);
  row->addWidget(m_sets);
  for (QPushButton* b : {edit, clear, clearAll}) row->addWidget(b);
  for (QPushButton* b : {take, edit, clear, clearAll}) b->setAutoDefault(false);
  layout->addLayout(row);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(box);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Connected after the tabs were added, since the first addTab already changes the current tab;
  // the first filling is the Fill call at the end of the constructor.
  connect(m_tabs, &QTabBar::currentChanged, this, [this](int page) {
    m_model.SetPage(page == 0 ? CCustomNamesModel::kInstruments : CCustomNamesModel::kDrums);
    Fill();
  });
  connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    // Fill changes items as well, and those changes must not be stored as names typed by the user.
    if (m_filling) return;
    QString text = item->text();
    // Only the part after the first tab is the name: "12\tViolin" stores "Violin". If the user has
    // removed the tab, the whole text is taken.
    const int tab = text.indexOf('\t');
    m_model.SetName(m_list->row(item), (tab >= 0 ? text.mid(tab + 1) : text).toStdString());
  });
  connect(edit, &QPushButton::clicked, this, [this] {
    if (QListWidgetItem* item = m_list->currentItem()) m_list->editItem(item);
  });
  connect(clear, &QPushButton::clicked, this, [this] {
    // The row is -1 when nothing is selected.
    if (m_list->currentRow() < 0) return;
    m_model.Clear(m_list->currentRow());
    Fill();
  });
  connect(clearAll, &QPushButton::clicked, this, [this] {
    m_model.ClearAll();
    Fill();
  });
  connect(take, &QPushButton::clicked, this, [this] {
    m_model.TakeNamesFrom(m_sets->currentIndex());
    Fill();
  });
  Fill();
}

QWidget* CCustomNamesDialog::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

// Rebuilds the list and the set combo from the model while keeping the selected row, the scroll
// position and the chosen set. These are read before the clear calls, which would lose them.
void CCustomNamesDialog::Fill() {
  // Setting the flags of an item already in the list sends itemChanged, so the guard has to cover
  // the whole rebuild.
  m_filling = true;
  const int selected = std::max(m_list->currentRow(), 0);
  const int top = m_list->verticalScrollBar() ? m_list->verticalScrollBar()->value() : 0;
  m_list->clear();
  for (const std::string& line : m_model.Lines()) {
    auto* item = new QListWidgetItem(QString::fromStdString(line), m_list);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
  m_list->setCurrentRow(selected);
  // Comes after setCurrentRow, which may scroll the list to show the selected row.
  m_list->verticalScrollBar()->setValue(top);
  const int set = std::max(m_sets->currentIndex(), 0);
  m_sets->clear();
  for (const std::string& label : m_model.SetLabels()) m_sets->addItem(QString::fromStdString(label));
  m_sets->setCurrentIndex(set);
  m_filling = false;
}

// The names are handed over only here, so Cancel drops the edits held by the model.
void CCustomNamesDialog::accept() {
  m_model.Ok();
  QDialog::accept();
}

// Registers the function that edits the MIDI outputs' banks. It returns true when the outputs were
// changed through OK; on false they are untouched.
void InstallInstrumentSettingsDialog() {
  CMidiDeviceManager::SetInstrumentSettingsHook([](std::vector<CMidiDeviceEntry>& outputs) {
    std::vector<instruments::OutputPort> ports;
    for (const CMidiDeviceEntry& entry : outputs) {
      instruments::OutputPort port;
      // The number is the position in outputs, so the first output is port 0, shown as "A", and
      // the copy back can match ports by index.
      port.number = static_cast<int32_t>(ports.size());
      // Drops whatever banks a new OutputPort starts with, so that the port holds exactly those of
      // its entry.
      port.banks.clear();
      for (const CMidiBankRecord& bank : entry.m_banks)
        port.banks.push_back({bank.instrumentNameSet, bank.drumNameSet, bank.percussionMask});
      ports.push_back(std::move(port));
    }
    CInstrumentSettingsModel model(std::move(ports));
    CInstrumentSettingsDialog dialog(model, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted) return false;
    // The banks are replaced as a whole, so their number may differ from before; the double bound
    // keeps the index inside both lists.
    for (size_t i = 0; i < outputs.size() && i < model.Ports().size(); ++i) {
      outputs[i].m_banks.clear();
      for (const ChannelMapRecord& r : model.Ports()[i].banks)
        outputs[i].m_banks.push_back({r.instrumentNameSet, r.drumNameSet, r.drumChannels});
    }
    return true;
  });
}
