#pragma once
// The least document a score needs outside the program's windows (the clipboard's private
// copy, command-line tools, tests): an id counter, the settings the grid reads and a palette
// state; no instrument list and no MIDI form.
#include <atomic>
#include <cstdint>

#include "base/PropertiesOwner.h"
#include "score/tree/Score.h"
#include "score/tree/ScoreRecords.h"

class CDetachedScoreDocument : public IScoreDocument {
 public:
  CDetachedScoreDocument();
  std::atomic<uint32_t>* GetObjectIdCounter() override { return &counter; }
  IPropertiesOwner* GetProperties() override { return &m_settings; }
  CPaletteState* GetPaletteState() override { return &palette; }
  CMidiInstrumentList* GetInstrumentList() override { return nullptr; }
  IMidiDocument* GetMidiDocument() override { return nullptr; }
  CScore* GetDocumentScore() override { return score; }
  IPropertiesOwner& Settings() { return m_settings; }

  std::atomic<uint32_t> counter{0};
  CPaletteState palette;
  CScore* score = nullptr;  // the score held, when one is set

 private:
  IPropertiesOwner m_settings;
};
