#pragma once
// The metronome and start settings ("METRONOME SETTINGS") without the dialog's window: read
// from the settings store when the dialog opens, written back on OK in a fixed order.
#include <cstdint>
#include <functional>

namespace cant::midiedit {

// Where the settings live: the application's settings by default.
class IMetronomeStore {
 public:
  virtual ~IMetronomeStore() = default;
  virtual int32_t Get(uint32_t id, int32_t fallback) const = 0;
  virtual void Set(uint32_t id, int32_t value) = 0;
};
IMetronomeStore& AppMetronomeStore();

struct CMetronomeSettings {
  bool metronomeOn = true;      // 1431
  bool stepOn = false;          // not stored
  bool synchroOn = false;       // 1440
  int32_t port = 9;             // 1438
  int32_t channel = 9;          // 1439
  int32_t leadIn = 2;           // 1441
  bool primaryOn = true;        // 1432
  int32_t primaryKey = 42;      // 1434
  int32_t primaryVolume = 120;  // 1436
  bool secondaryOn = true;      // 1433
  int32_t secondaryKey = 42;    // 1435
  int32_t secondaryVolume = 90; // 1437

  // The stored values; the lead-in as a playing start sees it (0 with synchro start on).
  void Read(const IMetronomeStore& store);
  // 1431, 1432, 1433, 1440, 1441, 1436, 1437, 1434, 1435, 1439, 1438.
  void Write(IMetronomeStore& store) const;

  void SetMetronomeOn(bool on);
  void SetStepOn(bool on);
  // Synchro start plays at once: no lead-in.
  void SetSynchroOn(bool on);
  // A scroll bar step of a value (lead-in or volume): +1 up to 127, -1 down to 0. A lead-in
  // above 0 ends synchro start.
  static int32_t Step(int32_t value, int32_t delta);
  void StepLeadIn(int32_t delta);
};

}  // namespace cant::midiedit
