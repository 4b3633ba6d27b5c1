/*
 * Drives the models behind the instrument settings and custom names dialogs, and the lines of the
 * MIDI port combo, without widgets. The settings model holds a chosen port and bank, and Ok writes
 * one record to that bank or to all existing ones. The names model edits its own copy of the two
 * custom lists and hands it over in Ok. The custom names are global, so the last test resets them
 * at both ends.
 */
#include <gtest/gtest.h>

#include "tools/instruments/InstrumentNames.h"
#include "tools/instruments/InstrumentSettingsModel.h"
#include "tools/instruments/MidiPortCombo.h"

using namespace instruments;

namespace {

// The record that fills banks created on the way to a higher one. Its 0x200 has only bit 9 set,
// for channel 10.
const ChannelMapRecord kDefault{0, 6, 0x200};

TEST(InstrumentSettingsModel, PortLinesAndBankControls) {
  CInstrumentSettingsModel one({OutputPort{0, {}}});
  EXPECT_EQ(one.PortLines(), (std::vector<std::string>{"A"}));
  EXPECT_EQ(one.Port(), 0);
  EXPECT_EQ(one.Bank(), CInstrumentSettingsModel::kAll);
  // The first step up from "All" lands on bank 0, and stepping down from 0 stays there instead of
  // returning to "All".
  one.BankUp();  // from "All"
  EXPECT_EQ(one.Bank(), 0);
  one.BankDown();
  EXPECT_EQ(one.Bank(), 0);

  CInstrumentSettingsModel two({OutputPort{0, {}}, OutputPort{1, {}}});
  EXPECT_EQ(two.PortLines(), (std::vector<std::string>{"All devices", "A", "B"}));
  EXPECT_EQ(two.Port(), CInstrumentSettingsModel::kAll);
  // With several ports the model starts on "All devices", where the choice of all banks is not
  // available. Picking one port makes it available.
  EXPECT_FALSE(two.AllBanksEnabled());
  two.ChoosePortLine(2);
  EXPECT_EQ(two.Port(), 1);
  EXPECT_TRUE(two.AllBanksEnabled());
}

TEST(MidiPortCombo, LinesByKindWithAllDevicesOnlyForSeveralEnabledPorts) {
  using namespace instruments;
  const std::vector<MidiPortEntry> ports = {{0, "Synth"}, {1, "Organ"}, {2, "Sampler"}};
  // Bit n of the mask enables port n: 0b101 keeps ports 0 and 2 under their own letters or
  // numbers, without renumbering. The data value is the port, or -1 for "All devices". An empty
  // mask gives no lines at all.
  struct Case {
    uint64_t mask;
    int kind;
    bool addAll;
    std::vector<std::string> texts;
    std::vector<int32_t> data;
  } cases[] = {
      {0b111, kPortLetter, true, {"All devices", "A", "B", "C"}, {-1, 0, 1, 2}},
      {0b101, kPortNumber, true, {"All devices", "0", "2"}, {-1, 0, 2}},
      {0b010, kPortName, true, {"Organ"}, {1}},  // one enabled port: no "All devices"
      {0b011, kPortName, false, {"Synth", "Organ"}, {0, 1}},
      {0, kPortLetter, true, {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> texts;
    std::vector<int32_t> data;
    for (const MidiPortLine& line : MidiPortComboLines(ports, c.mask, c.kind, c.addAll)) {
      texts.push_back(line.text);
      data.push_back(line.data);
    }
    EXPECT_EQ(texts, c.texts) << c.mask << " " << c.kind;
    EXPECT_EQ(data, c.data) << c.mask << " " << c.kind;
  }
}

TEST(InstrumentSettingsModel, TypedBanks) {
  CInstrumentSettingsModel model({OutputPort{0, {}}});
  // The cases run in order on one model, so a refused text is expected to leave the 12 typed
  // first. A number too large for 32 bits is still accepted and is held to 16383, the highest
  // 14-bit value.
  struct Case {
    const char* text;
    bool accepted;
    int bank;
  } cases[] = {{"12", true, 12}, {"12a", false, 12}, {"", false, 12}, {"-3", false, 12}, {"99999999999", true, 16383}};
  for (const Case& c : cases) {
    EXPECT_EQ(model.TypeBank(c.text), c.accepted) << c.text;
    EXPECT_EQ(model.Bank(), c.bank) << c.text;
  }
  // Already at the top bank, so stepping up changes nothing.
  model.BankUp();
  EXPECT_EQ(model.Bank(), 16383);
}

TEST(InstrumentSettingsModel, OkGrowsToTheBankOrSetsEveryRecord) {
  const ChannelMapRecord values{3, 8, 0x0201};
  CInstrumentSettingsModel model({OutputPort{0, {}}});
  ASSERT_TRUE(model.TypeBank("20"));
  model.Ok(values);
  const std::vector<ChannelMapRecord>& banks = model.Ports()[0].banks;
  // Bank 20 needs 21 records. The new ones at 0 to 19 get the default, and only index 20 takes the
  // values.
  ASSERT_EQ(banks.size(), 21u);
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(banks[i], kDefault) << i;
  EXPECT_EQ(banks[20], values);
  EXPECT_EQ(model.Shown(), values);

  CInstrumentSettingsModel all({OutputPort{0, {kDefault, kDefault, kDefault}}});
  // With all banks chosen, Ok overwrites the three records that exist and adds none.
  all.SetAllBanks(true);
  all.Ok(values);
  ASSERT_EQ(all.Ports()[0].banks.size(), 3u);
  for (const ChannelMapRecord& r : all.Ports()[0].banks) EXPECT_EQ(r, values);
}

TEST(CustomNamesModel, PagesTakeNamesAndCancelChangesNothing) {
  ResetCustomInstrumentNames();
  CCustomNamesModel model;
  EXPECT_EQ(model.Lines()[0], "1\tGrand Piano");
  model.SetPage(CCustomNamesModel::kDrums);
  // Clearing first proves that the names below come from TakeNamesFrom. Its argument is a position
  // in SetLabels, not a set number: 1 means the set that the lookups call 7.
  model.ClearAll();
  model.TakeNamesFrom(1);  // "General Midi Drums"
  EXPECT_EQ(model.Lines()[35], "36\tAcou Bass Drum");
  EXPECT_EQ(model.Lines()[81], "82\tOpen Triangle");
  // Key 34 lies below the named range, so its numeric text is taken over as a custom name.
  EXPECT_EQ(model.Lines()[34], "35\t - 35 - ");
  EXPECT_EQ(model.SetLabels()[1], "General Midi Drums");
  model.SetPage(CCustomNamesModel::kInstruments);
  model.ClearAll();
  // Without OK the custom names stay.
  EXPECT_EQ(GetCustomInstrumentName(0), "Grand Piano");
  model.SetName(0, "Mine");
  // Ok writes the whole page, so the names cleared above become empty along with the one that was
  // set.
  model.Ok();
  EXPECT_EQ(GetCustomInstrumentName(0), "Mine");
  EXPECT_EQ(GetCustomInstrumentName(1), "");
  ResetCustomInstrumentNames();
}

}  // namespace
