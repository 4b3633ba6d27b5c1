// The metronome settings: what the dialog opens with, the scroll and check rules, and the
// order in which OK writes the settings.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "midieditor/dialogs/MetronomeSettings.h"

using namespace cant::midiedit;

namespace {

class RecordingStore : public IMetronomeStore {
 public:
  int32_t Get(uint32_t id, int32_t fallback) const override {
    auto it = values.find(id);
    return it == values.end() ? fallback : it->second;
  }
  void Set(uint32_t id, int32_t value) override {
    values[id] = value;
    order.push_back(id);
  }
  std::map<uint32_t, int32_t> values;
  std::vector<uint32_t> order;
};

TEST(MetronomeSettings, OkWritesEverySettingInItsOrder) {
  RecordingStore store;
  CMetronomeSettings settings;
  settings.Read(store);
  settings.Write(store);
  EXPECT_EQ(store.order,
            (std::vector<uint32_t>{1431, 1432, 1433, 1440, 1441, 1436, 1437, 1434, 1435, 1439, 1438}));
}

TEST(MetronomeSettings, SynchroStartOpensWithoutLeadInAndTheRulesBetweenThem) {
  RecordingStore store;
  store.values = {{1440, 1}, {1441, 2}};
  CMetronomeSettings settings;
  settings.Read(store);
  EXPECT_TRUE(settings.synchroOn);
  EXPECT_EQ(settings.leadIn, 0);

  settings.StepLeadIn(+1);
  EXPECT_EQ(settings.leadIn, 1);
  EXPECT_FALSE(settings.synchroOn);
  settings.SetSynchroOn(true);
  EXPECT_EQ(settings.leadIn, 0);

  settings.SetStepOn(true);
  EXPECT_FALSE(settings.metronomeOn);
  settings.SetMetronomeOn(true);
  EXPECT_FALSE(settings.stepOn);

  EXPECT_EQ(CMetronomeSettings::Step(127, +1), 127);
  EXPECT_EQ(CMetronomeSettings::Step(0, -1), 0);
  EXPECT_EQ(CMetronomeSettings::Step(64, -1), 63);
  EXPECT_EQ(CMetronomeSettings::Step(200, -1), 199);  // a typed value stays as typed until stepped
}

}  // namespace
