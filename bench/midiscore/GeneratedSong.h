#pragma once
// SMF bytes of a generated song: 16 tracks (the last on the percussion channel) of `bars`
// bars of 4/4 at 480 ticks a quarter, eight eighth notes a bar per track with starts up to
// 10 ticks early or late and pseudo-random keys (the same bytes on every call).
#include <atomic>
#include <cstdint>
#include <vector>

#include "base/PropertiesOwner.h"
#include "score/tree/Score.h"
#include "score/tree/SystemManager.h"

namespace midiscore_bench {

using Bytes = std::vector<uint8_t>;

Bytes GenerateSong(int32_t bars);

// The document a converted score belongs to: its id counter and the settings the grid reads.
class Document : public IScoreDocument {
 public:
  Document() {
    settings.CreatePreferenceSet(false);
    settings.AddInt(CSystemManager::kSettingFirstBarNumber, false, 1);
    settings.CreateInternalSet(false);
  }
  std::atomic<uint32_t>* GetObjectIdCounter() override { return &counter; }
  IPropertiesOwner* GetProperties() override { return &settings; }
  CPaletteState* GetPaletteState() override { return &palette; }
  CMidiInstrumentList* GetInstrumentList() override { return nullptr; }
  IMidiDocument* GetMidiDocument() override { return nullptr; }
  std::atomic<uint32_t> counter{0};
  CPaletteState palette;
  IPropertiesOwner settings;
};

}  // namespace midiscore_bench
