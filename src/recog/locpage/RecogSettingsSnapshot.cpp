// The settings snapshot a recognition job starts from: the only place recognition reads the
// application's settings store (the library that holds it links the store; the stages never).
#include "base/PropertiesOwner.h"
#include "recog/driver/RecogSettings.h"

namespace cant::recog {

RecogSettings SnapshotRecogSettings(const IPropertiesOwner& store) {
  RecogSettings s;
  s.recognitionOption = store.GetInt(513);
  s.symbolOptionA = store.GetBool(515);
  s.symbolOptionB = store.GetBool(517);
  s.hymnalFonts = store.GetBool(520);
  s.pedalSigns = store.GetBool(522);
  s.bowings = store.GetBool(523);
  s.joinSystemsIntoPart = store.GetInt(524);
  s.textDictionary = store.GetInt(526);
  s.refineStaves = store.GetBool(529);
  s.trackStaves = store.GetBool(531);
  s.tripletsOnly = store.GetBool(533);
  s.noChordSymbols = store.GetBool(535);
  s.lyricsOutsideSystems = store.GetBool(516);
  s.chordNamesOnly = store.GetPrefBool(532);
  s.noLyrics = store.GetBool(534);
  return s;
}

}  // namespace cant::recog
