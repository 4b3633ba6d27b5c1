#pragma once
// The settings recognition reads, copied from the application's settings store when a job
// starts, so recognition threads never touch the store. The layer that owns the store
// fills it (setting ids in the comments).

class IPropertiesOwner;  // the application's settings store (layer 1)

namespace cant::recog {

struct RecogSettings {
  int recognitionOption = 6;       // 513: strings of a chord diagram (the page localiser reads it minus 1)
  bool symbolOptionA = true;       // 515
  bool symbolOptionB = true;       // 517
  bool hymnalFonts = false;        // 520: flags by the hymnal-font finder
  bool pedalSigns = true;          // 522
  bool bowings = false;            // 523
  int joinSystemsIntoPart = 0;     // 524: 0 joins each page's systems into the last part
  int textDictionary = 0;          // 526: 0 "en.dic", 1 "ger.dic"
  bool refineStaves = false;       // 529: extra stave pass before the symbol stage
  bool trackStaves = false;        // 531: staff detection by tracking instead of projection
  bool tripletsOnly = true;        // 533
  bool noChordSymbols = false;     // 535: chord diagrams off
  // Text recognition's emitting of lines.
  bool lyricsOutsideSystems = false;  // 516
  bool chordNamesOnly = false;        // 532 (a preference)
  bool noLyrics = false;              // 534
};

// Takes the snapshot from the application's settings store (internal settings, read by id).
// Defined in src/recog/locpage/RecogSettingsSnapshot.cpp (library cant_recog_settings, which
// links the store; the stages never do). The job's caller takes it when the job starts.
RecogSettings SnapshotRecogSettings(const IPropertiesOwner& store);

}  // namespace cant::recog
