/*
 * Keeps the working state of two dialogs apart from the data they change. In
 * CInstrumentSettingsModel a port and bank are chosen, Shown gives the record to display and Ok
 * writes the values into the model's own port list, which the caller reads through Ports.
 * CCustomNamesModel copies the process-wide names when built, edits the copy on the current page,
 * and writes both pages back in Ok.
 */
#include "tools/instruments/InstrumentSettingsModel.h"

#include <algorithm>

#include "base/StringTable.h"
#include "tools/instruments/InstrumentNames.h"
#include "tools/instruments/MidiPortCombo.h"

namespace instruments {

CInstrumentSettingsModel::CInstrumentSettingsModel(std::vector<OutputPort> ports) : m_ports(std::move(ports)) {
  // Each port gets at least one record, so bank 0 exists for Shown and for Ok over all banks.
  for (OutputPort& port : m_ports)
    if (port.banks.empty()) port.banks.emplace_back();
  ChoosePortLine(0);
}

std::vector<std::string> CInstrumentSettingsModel::PortLines() const {
  std::vector<MidiPortEntry> ports;
  for (const OutputPort& port : m_ports) ports.push_back({port.number, {}});
  std::vector<std::string> lines;
  for (MidiPortLine& line : MidiPortComboLines(ports, ~uint64_t{0}, kPortLetter, true)) lines.push_back(std::move(line.text));
  return lines;
}

void CInstrumentSettingsModel::ChoosePortLine(int32_t line) {
  const int32_t offset = m_ports.size() > 1 ? 1 : 0;
  const int32_t index = line - offset;
  m_port = index >= 0 && index < static_cast<int32_t>(m_ports.size()) ? m_ports[static_cast<size_t>(index)].number : kAll;
  m_bank = kAll;
}

void CInstrumentSettingsModel::SetAllBanks(bool all) { m_bank = all ? kAll : 0; }

// From all banks (-1) a step up lands on bank 0, and so does a step down.
void CInstrumentSettingsModel::BankUp() { m_bank = std::min(m_bank + 1, kMaxBank); }

void CInstrumentSettingsModel::BankDown() { m_bank = std::max(m_bank - 1, 0); }

bool CInstrumentSettingsModel::TypeBank(const std::string& text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  long value = 0;
  // Capping at 16384 after each digit keeps long input from overflowing. "99999" reaches 16384
  // here and becomes 16383 below.
  for (const char c : text) value = std::min<long>(value * 10 + (c - '0'), kMaxBank + 1);
  m_bank = static_cast<int32_t>(std::min<long>(value, kMaxBank));
  return true;
}

// With all ports chosen the first one stands for them; null means that no port matches.
const OutputPort* CInstrumentSettingsModel::ShownPort() const {
  for (const OutputPort& port : m_ports)
    if (m_port == kAll || port.number == m_port) return &port;
  return nullptr;
}

ChannelMapRecord CInstrumentSettingsModel::Shown() const {
  const OutputPort* port = ShownPort();
  const size_t bank = static_cast<size_t>(std::max(m_bank, 0));
  // A bank beyond the list shows a default record without growing the list; only Ok does that.
  if (!port || bank >= port->banks.size()) return {};
  return port->banks[bank];
}

void CInstrumentSettingsModel::Ok(const ChannelMapRecord& values) {
  for (OutputPort& port : m_ports) {
    if (m_port != kAll && port.number != m_port) continue;
    if (m_bank == kAll) {
      for (ChannelMapRecord& record : port.banks) record = values;
      continue;
    }
    // Going from one record to bank 3 makes four records, with banks 1 and 2 holding defaults.
    if (port.banks.size() < static_cast<size_t>(m_bank) + 1) port.banks.resize(static_cast<size_t>(m_bank) + 1);
    port.banks[static_cast<size_t>(m_bank)] = values;
  }
}

CCustomNamesModel::CCustomNamesModel() {
  for (int32_t n = 0; n < 128; ++n) {
    m_instruments[static_cast<size_t>(n)] = GetInstrumentName(n, kCustomInstrumentSet);
    m_drums[static_cast<size_t>(n)] = GetInstrumentNameEx(n, kCustomDrumSet);
  }
}

std::vector<std::string> CCustomNamesModel::Lines() const {
  std::vector<std::string> lines;
  for (int32_t n = 0; n < 128; ++n) lines.push_back(std::to_string(n + 1) + "\t" + Name(n));
  return lines;
}

std::vector<std::string> CCustomNamesModel::SetLabels() const {
  std::vector<std::string> labels;
  const int32_t first = m_page == kInstruments ? 0 : kFirstDrumSet;
  // Each page offers six sets, 0 to 5 or 6 to 11. TakeNamesFrom relies on this order to turn a
  // line back into a set.
  for (int32_t set = first; set < first + 6; ++set) labels.push_back(GetNameSetLabel(set));
  return labels;
}

void CCustomNamesModel::SetName(int32_t number, std::string name) {
  if (number >= 0 && number < 128) Names()[static_cast<size_t>(number)] = std::move(name);
}

void CCustomNamesModel::ClearAll() {
  for (std::string& name : Names()) name.clear();
}

void CCustomNamesModel::TakeNamesFrom(int32_t line) {
  if (line < 0 || line >= 6) return;
  for (int32_t n = 0; n < 128; ++n) {
    Names()[static_cast<size_t>(n)] =
        m_page == kInstruments ? GetInstrumentName(n, line) : GetInstrumentNameEx(n, line + kFirstDrumSet);
  }
}

void CCustomNamesModel::Ok() const {
  for (int32_t n = 0; n < 128; ++n) {
    SetCustomInstrumentName(n, m_instruments[static_cast<size_t>(n)]);
    SetCustomDrumName(n, m_drums[static_cast<size_t>(n)]);
  }
}

}  // namespace instruments
