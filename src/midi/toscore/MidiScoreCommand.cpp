/*
 * Hands a MIDI conversion from the command that sets it up to the new document that runs it,
 * through one global pointer tied to the conversion object's lifetime.
 */
#include "midi/toscore/MidiScoreCommand.h"

#include <algorithm>
#include <atomic>

#include "base/PropertiesOwner.h"
#include "midi/model/Midi.h"

namespace {
std::atomic<CPendingMidiConversion*> g_pending{nullptr};

MidiScoreConversionContext ContextOf(const MidiToScoreOptions& options) {
  MidiScoreConversionContext context;
  // Out-of-range options are clamped, not refused: a maxVoice of 7 becomes 3, and -1 becomes 0.
  context.maxVoice = std::clamp(options.maxVoice, 0, 3);
  context.columnsPerLine = std::max(options.columnsPerLine, 0);
  context.divideByBeats = options.divideByBeats;
  return context;
}
}  // namespace

bool CanConvertMidiToScore(const CMidi* song, const IScoreSongPartner* documentScore) {
  if (!song) return false;
  // The null test comes first, so a null documentScore never matches a song whose own score is
  // null.
  return !documentScore || song->GetScore() != documentScore;
}

CPendingMidiConversion::CPendingMidiConversion(CMidi& song, const MidiToScoreOptions& options)
    : m_converter(&song, ContextOf(options)) {
  g_pending.store(this);
}

CPendingMidiConversion::~CPendingMidiConversion() {
  CPendingMidiConversion* self = this;
  // Clears the pointer only while it still holds this object; if a later conversion has replaced
  // it, that one stays current.
  g_pending.compare_exchange_strong(self, nullptr);
}

CPendingMidiConversion* CPendingMidiConversion::Current() { return g_pending.load(); }

int CPendingMidiConversion::ConvertInto(CScore& score) {
  const int result = m_converter.Run(score);
  if (result == 1)
    if (IPropertiesOwner* settings = cant::GetAppProperties())
      settings->SetInt(kSettingConversions, settings->GetInt(kSettingConversions) + 1);
  return result;
}

int NewFromMidiConversion(CScore& score) {
  CPendingMidiConversion* pending = CPendingMidiConversion::Current();
  return pending ? pending->ConvertInto(score) : 0;
}
