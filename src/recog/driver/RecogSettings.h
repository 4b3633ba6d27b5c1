#pragma once
// The settings recognition reads, copied from the application's settings store when a job
// starts, so recognition threads never touch the store. The layer that owns the store
// fills it (setting ids in the comments).

class IPropertiesOwner;  // the application's settings store (layer 1)

namespace cant::recog {

struct RecogSettings {
  bool symbolOptionA = true;       // 515
  bool symbolOptionB = true;       // 517
  int joinSystemsIntoPart = 0;     // 524: 0 joins each page's systems into the last part
  int textDictionary = 0;          // 526: 0 "en.dic", 1 "ger.dic"
  bool refineStaves = false;       // 529: extra stave pass before the symbol stage
  bool trackStaves = false;        // 531: staff detection by tracking instead of projection
};

// Takes the snapshot from the application's settings store. Defined by the layer that owns
// the store (recognition never links it); the recognition job calls it when it starts.
RecogSettings SnapshotRecogSettings(const IPropertiesOwner& store);

}  // namespace cant::recog
