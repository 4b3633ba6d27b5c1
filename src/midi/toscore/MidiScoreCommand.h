#pragma once
// What the score document needs of the conversion command "Convert MIDI to &RUZ..." (32890):
// its update rule, the pending conversion the command leaves for the new document it asks
// for (request bit 0x2), and the new document's side, which fills its score from it.
//
//   command:   dialog OK -> CMidiConversionSource source(song, options);  // prepared
//              CPendingMidiConversion pending(source.Get(), options);   // the current one
//              set request bit 0x2, run File New; the new document's OnNewDocument calls
//              NewFromMidiConversion(its score); the pending conversion ends with the command.
#include <cstdint>

#include "midi/toscore/MidiScoreConverter.h"

class CMidi;
class CScore;
class IScoreSongPartner;

// Enabled when the document has a song and the song is not the MIDI form of the document's
// own score (documentScore may be null).
bool CanConvertMidiToScore(const CMidi* song, const IScoreSongPartner* documentScore);

class CPendingMidiConversion {
 public:
  static constexpr uint32_t kCommandId = 32890;
  static constexpr uint32_t kRequestBit = 0x2;
  // The internal application counter of finished conversions.
  static constexpr uint32_t kSettingConversions = 145;

  // The song must already be prepared (CMidiConversionSource). Becomes the current
  // pending conversion until destroyed.
  CPendingMidiConversion(CMidi& song, const MidiToScoreOptions& options);
  ~CPendingMidiConversion();
  CPendingMidiConversion(const CPendingMidiConversion&) = delete;
  CPendingMidiConversion& operator=(const CPendingMidiConversion&) = delete;

  static CPendingMidiConversion* Current();

  // Builds the empty score from the song under the progress dialog: 1 when made (the
  // application's conversion counter then grows by one), 0 when cancelled.
  int ConvertInto(CScore& score);
  const MidiScoreConversionReport& GetReport() const { return m_converter.GetReport(); }
  CMidiScoreConverter& GetConverter() { return m_converter; }

 private:
  CMidiScoreConverter m_converter;
};

// The new document's part of request bit 0x2: converts the current pending conversion into
// the score; 0 without one or when cancelled (the document then opens nothing).
int NewFromMidiConversion(CScore& score);
