// The metronome settings: what the dialog opens with, the scroll and check rules, and the
// order in which OK writes the settings.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "midieditor/dialogs/MetronomeDialog.h"
#include "midieditor/dialogs/MetronomeSettings.h"

using namespace cant::midiedit;

namespace {

// The tests run the settings against an in-memory store that logs the id of each write, so values
// and their order can both be checked. Settings are read from the store, changed through setters
// that keep conflicting options apart, and written back. The dialog test drives the same round
// trip through its widgets, ending with accept.
class RecordingStore : public IMetronomeStore {
 public:
  int32_t Get(uint32_t id, int32_t fallback) const override {
    auto it = values.find(id);
    return it == values.end() ? fallback : it->second;
  }
  void Set(uint32_t id, int32_t value) override {
    values[id] = value;
    // A second write of an id replaces its value but adds another entry here, so repeated writes
    // stay visible.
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
  // Comparing the whole list catches a missing, repeated or swapped write; the order is not
  // ascending, as 1439 comes before 1438.
  EXPECT_EQ(store.order,
            (std::vector<uint32_t>{1431, 1432, 1433, 1440, 1441, 1436, 1437, 1434, 1435, 1439, 1438}));
}

TEST(MetronomeSettings, SynchroStartOpensWithoutLeadInAndTheRulesBetweenThem) {
  RecordingStore store;
  // The store asks for both a synchro start and a lead-in of 2; reading keeps the first and drops
  // the lead-in to 0.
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

  // A step beyond either end has no effect: 127 + 1 stays 127 and 0 - 1 stays 0.
  EXPECT_EQ(CMetronomeSettings::Step(127, +1), 127);
  EXPECT_EQ(CMetronomeSettings::Step(0, -1), 0);
  EXPECT_EQ(CMetronomeSettings::Step(64, -1), 63);
  EXPECT_EQ(CMetronomeSettings::Step(200, -1), 199);  // a typed value stays as typed until stepped
}

TEST(MetronomeSettings, TheDialogShowsTheStoreAndWritesItOnOk) {
  RecordingStore store;
  store.values = {{1440, 1}, {1441, 2}, {1438, 7}, {1439, 9}, {1434, 60}};
  CMidiMetronomeDialog dialog({0, 1}, store);
  EXPECT_EQ(dialog.findChild<QLineEdit*>("21036")->text(), "0");
  // Port 7 is not enabled: the first enabled one is shown and written.
  EXPECT_EQ(dialog.findChild<QComboBox*>("21034")->currentText(), "A");
  // The box counts from one and the store from zero, so the stored 9 shows as 10.
  EXPECT_EQ(dialog.findChild<QComboBox*>("20905")->currentText(), "10");
  EXPECT_EQ(dialog.findChild<QComboBox*>("21039")->currentData().toInt(), 60);
  EXPECT_EQ(dialog.findChild<QComboBox*>("21039")->count(), 128);

  auto* volume = dialog.findChild<QLineEdit*>("21040");
  volume->setText("12x");
  // In Qt, setText does not emit textEdited, so the signal is emitted by hand to reach the
  // dialog's handler.
  Q_EMIT volume->textEdited("12x");
  EXPECT_EQ(volume->text(), "120");
  volume->setText("200");
  Q_EMIT volume->textEdited("200");
  Q_EMIT volume->editingFinished();

  dialog.accept();
  EXPECT_EQ(store.order.size(), 11u);
  EXPECT_EQ(store.values[1438], 0);
  EXPECT_EQ(store.values[1436], 200);
  // The stored lead-in of 2 is overwritten, because the dialog opened with synchro start on.
  EXPECT_EQ(store.values[1441], 0);
}

}  // namespace
