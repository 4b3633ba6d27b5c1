/*
 * Carries the metronome settings between a plain struct and a store addressed by number, and keeps
 * settings that exclude each other consistent. Read limits the keys and the channel to their
 * ranges, the setters and steps change the struct alone, and nothing is kept until Write. AppStore
 * maps the numbers onto the application properties, choosing boolean or integer access by IsFlag.
 */
#include "midieditor/dialogs/MetronomeSettings.h"

#include <algorithm>

#include "base/PropertiesOwner.h"

namespace cant::midiedit {
namespace {

constexpr uint32_t kMetronomeOn = 1431, kPrimaryOn = 1432, kSecondaryOn = 1433, kPrimaryKey = 1434,
                   kSecondaryKey = 1435, kPrimaryVolume = 1436, kSecondaryVolume = 1437, kPort = 1438,
                   kChannel = 1439, kSynchro = 1440, kLeadIn = 1441;

// Get and Set both follow this split, so a new on/off setting must be added here or it will be
// read and written as an integer.
bool IsFlag(uint32_t id) { return id == kMetronomeOn || id == kPrimaryOn || id == kSecondaryOn || id == kSynchro; }

class AppStore : public IMetronomeStore {
 public:
  // The fallback serves only when there is no property set; otherwise the set's own value is
  // returned.
  int32_t Get(uint32_t id, int32_t fallback) const override {
    IPropertiesOwner* p = cant::GetAppProperties();
    if (!p || !p->GetInternalSet()) return fallback;
    return IsFlag(id) ? (p->GetBool(id) ? 1 : 0) : p->GetInt(id);
  }
  void Set(uint32_t id, int32_t value) override {
    IPropertiesOwner* p = cant::GetAppProperties();
    if (!p) return;
    if (IsFlag(id))
      p->SetBool(id, value != 0);
    else
      p->SetInt(id, value);
  }
};

}  // namespace

IMetronomeStore& AppMetronomeStore() {
  static AppStore store;
  return store;
}

void CMetronomeSettings::Read(const IMetronomeStore& store) {
  metronomeOn = store.Get(kMetronomeOn, 1) != 0;
  stepOn = false;
  synchroOn = store.Get(kSynchro, 0) != 0;
  port = store.Get(kPort, 9);
  channel = std::clamp(store.Get(kChannel, 9), 0, 15);
  // With synchro start on, a stored lead-in of 2 is read as 0, and a later Write stores that 0.
  leadIn = synchroOn ? 0 : store.Get(kLeadIn, 2);
  primaryOn = store.Get(kPrimaryOn, 1) != 0;
  primaryKey = std::clamp(store.Get(kPrimaryKey, 42), 0, 127);
  primaryVolume = store.Get(kPrimaryVolume, 120);
  secondaryOn = store.Get(kSecondaryOn, 1) != 0;
  secondaryKey = std::clamp(store.Get(kSecondaryKey, 42), 0, 127);
  secondaryVolume = store.Get(kSecondaryVolume, 90);
}

void CMetronomeSettings::Write(IMetronomeStore& store) const {
  store.Set(kMetronomeOn, metronomeOn);
  store.Set(kPrimaryOn, primaryOn);
  store.Set(kSecondaryOn, secondaryOn);
  store.Set(kSynchro, synchroOn);
  store.Set(kLeadIn, leadIn);
  store.Set(kPrimaryVolume, primaryVolume);
  store.Set(kSecondaryVolume, secondaryVolume);
  store.Set(kPrimaryKey, primaryKey);
  store.Set(kSecondaryKey, secondaryKey);
  store.Set(kChannel, channel);
  store.Set(kPort, port);
}

// Metronome and step exclude each other: turning one on turns the other off, but turning one off
// does not turn the other on.
void CMetronomeSettings::SetMetronomeOn(bool on) {
  metronomeOn = on;
  if (on) stepOn = false;
}

void CMetronomeSettings::SetStepOn(bool on) {
  stepOn = on;
  if (on) metronomeOn = false;
}

void CMetronomeSettings::SetSynchroOn(bool on) {
  synchroOn = on;
  if (on) leadIn = 0;
}

// Only the sign of delta counts, so 100 with a delta of 5 becomes 101. At 127 and at 0 the value
// stays put.
int32_t CMetronomeSettings::Step(int32_t value, int32_t delta) {
  if (delta > 0) return value < 127 ? value + 1 : value;
  if (delta < 0) return value > 0 ? value - 1 : value;
  return value;
}

// Stepping from 0 to 1 ends synchro start; stepping back to 0 does not bring it back.
void CMetronomeSettings::StepLeadIn(int32_t delta) {
  leadIn = Step(leadIn, delta);
  if (leadIn > 0) synchroOn = false;
}

}  // namespace cant::midiedit
