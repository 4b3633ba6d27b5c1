#pragma once
// The Instrument Settings dialog without widgets: per MIDI output port and channel-map bank,
// the name sets programs and drum keys are shown in and the drum channels; and the Custom
// Instrument Names dialog's two pages of names.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace instruments {

struct ChannelMapRecord {
  int32_t instrumentNameSet = 0;
  int32_t drumNameSet = 6;
  uint16_t drumChannels = 0x0200;  // bit k: channel k + 1 plays drums
  bool operator==(const ChannelMapRecord&) const = default;
};

struct OutputPort {
  int32_t number = 0;  // shown as "A" for 0, "B" for 1, ...
  std::vector<ChannelMapRecord> banks{ChannelMapRecord{}};
};

class CInstrumentSettingsModel {
 public:
  static constexpr int32_t kAll = -1;
  static constexpr int32_t kMaxBank = 16383;

  explicit CInstrumentSettingsModel(std::vector<OutputPort> ports);

  // "All devices" first when there is more than one port, then one letter per port.
  std::vector<std::string> PortLines() const;
  void ChoosePortLine(int32_t line);
  int32_t Port() const { return m_port; }
  int32_t Bank() const { return m_bank; }
  bool AllBanksEnabled() const { return m_port != kAll; }
  std::string BankText() const { return m_bank < 0 ? std::string() : std::to_string(m_bank); }

  void SetAllBanks(bool all);
  void BankUp();
  void BankDown();
  // A text typed into the bank field: false (the change to be undone, with a beep) when it
  // is empty or holds anything but digits; else the bank (at most 16383).
  bool TypeBank(const std::string& text);

  // The values shown: those of the shown port's record at the bank (or bank 0).
  ChannelMapRecord Shown() const;

  // OK: the values go into the chosen port (every port when all are chosen): into every
  // existing record for all banks, else into the bank's record, the list grown to reach it.
  void Ok(const ChannelMapRecord& values);
  const std::vector<OutputPort>& Ports() const { return m_ports; }

 private:
  const OutputPort* ShownPort() const;

  std::vector<OutputPort> m_ports;
  int32_t m_port = kAll;
  int32_t m_bank = kAll;
};

// The two pages of "Custom Instrument Names": 128 instrument and 128 drum names.
class CCustomNamesModel {
 public:
  enum Page { kInstruments, kDrums };
  CCustomNamesModel();

  Page CurrentPage() const { return m_page; }
  void SetPage(Page page) { m_page = page; }
  // "%d\t%s" with the number + 1 and the name.
  std::vector<std::string> Lines() const;
  std::vector<std::string> SetLabels() const;
  const std::string& Name(int32_t number) const { return Names()[static_cast<size_t>(number)]; }
  void SetName(int32_t number, std::string name);
  void Clear(int32_t number) { SetName(number, std::string()); }
  void ClearAll();
  // "&Take names from:" the set of the combo's line.
  void TakeNamesFrom(int32_t line);
  // OK: both pages become the custom names.
  void Ok() const;

 private:
  std::array<std::string, 128>& Names() { return m_page == kInstruments ? m_instruments : m_drums; }
  const std::array<std::string, 128>& Names() const { return m_page == kInstruments ? m_instruments : m_drums; }

  std::array<std::string, 128> m_instruments;
  std::array<std::string, 128> m_drums;
  Page m_page = kInstruments;
};

}  // namespace instruments
