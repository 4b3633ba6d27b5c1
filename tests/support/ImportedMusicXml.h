#pragma once
// MusicXML text imported into a score and saved as a score file, as the program does it: on a
// document of its own with an instrument list, the chunk and spanning classes registered and
// the import's jobs run inline.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/ProgressJob.h"
#include "files/ScoreFileWriter.h"
#include "files/musicxml/MusicXmlImporter.h"
#include "midi/model/MidiInstrument.h"
#include "score/model/EventChunkClasses.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/DetachedDocument.h"
#include "score/tree/Score.h"

namespace cant::test {

// The document of an imported score: the import gives its parts instruments from the list.
class MusicXmlImportDocument : public CDetachedScoreDocument {
 public:
  CMidiInstrumentList* GetInstrumentList() override { return &m_instruments; }

 private:
  CMidiInstrumentList m_instruments{nullptr};
};

// Imports `xml` (one score) and saves it at `saved`; a failure of either is a fatal failure of
// the test (call it under ASSERT_NO_FATAL_FAILURE).
inline void ImportMusicXmlAndSave(const std::string& xml, const std::filesystem::path& saved) {
  RegisterEventChunkClasses();
  RegisterSpanningClasses();
  InstallSpanningStaffServices();
  g_runJobsInline = true;
  MusicXmlImportDocument document;
  CScore score;
  score.SetDocument(&document);
  MusicXmlImporter importer(&score, nullptr);
  ASSERT_EQ(importer.ImportBuffer(nullptr, xml.data(), xml.size()), 1) << importer.GetError();
  std::string message;
  ASSERT_TRUE(SaveScoreFile(score, saved.string(), &message)) << message;
}

}  // namespace cant::test
