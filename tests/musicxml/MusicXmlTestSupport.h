/*
 * Builds MusicXML text, runs it or a data file through the importer into a fresh score, and offers
 * lookups into the result. ImportText and ImportFile create an Imported, whose constructor
 * registers the chunk classes and chooses the marks sink before any reading starts. They then copy
 * the importer's result, error, notices and part into it. The lookups start from that part, so a
 * test should check the import's outcome before using them. The chunk pointers they return belong
 * to the score's tree, so keep the Imported alive while using them.
 */
#pragma once
// Importing MusicXML into a test score, and looking at what it made.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/ProgressJob.h"
#include "files/musicxml/MusicXmlImporter.h"
#include "midi/model/MidiInstrument.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/ScoreGrid.h"
#include "support/SlurHeads.h"
#include "support/TestEnv.h"

namespace mxl_test {

class Document : public cant::test::ScoreTestDocument {
 public:
  CMidiInstrumentList* GetInstrumentList() override { return &instruments; }
  CMidiInstrumentList instruments{nullptr};
};

// Records what the importer hands to the marks sink.
struct RecordedMarks : IMusicXmlMarks {
  // Only hairpins fill endPosition, voice and endMeasure; other marks leave them at 0 and null. A
  // pedal stores its direction in kind, 1 for down and 0 for up.
  struct Mark {
    std::string what;
    int32_t kind = 0, position = 0, endPosition = 0, voice = 0;
    const CMeasure* measure = nullptr;
    const CMeasure* endMeasure = nullptr;
  };
  bool Dynamics(CUndoTransaction*, CMeasure& m, int32_t kind, int32_t position) override {
    marks.push_back({"dynamics", kind, position, 0, 0, &m, nullptr});
    return true;
  }
  bool Pedal(CUndoTransaction*, CMeasure& m, bool down, int32_t position) override {
    marks.push_back({"pedal", down ? 1 : 0, position, 0, 0, &m, nullptr});
    return true;
  }
  // The trailing bool is not recorded, so tests can't check it here.
  bool Hairpin(CUndoTransaction*, CMeasure& start, int32_t startPosition, CMeasure& end, int32_t endPosition,
               int32_t kind, int32_t voice, bool) override {
    marks.push_back({"hairpin", kind, startPosition, endPosition, voice, &start, &end});
    return true;
  }
  // Each chord goes into both lists, so the nth "chord" entry in marks, which gives the place,
  // matches chords[n], which gives the content. Text works the same way with texts.
  bool GuitarChord(CUndoTransaction*, CMeasure& m, const ImportedGuitarChord& chord, int32_t position) override {
    chords.push_back(chord);
    marks.push_back({"chord", 0, position, 0, 0, &m, nullptr});
    return true;
  }
  bool Text(CUndoTransaction*, CMeasure& m, const std::string& text, int32_t position) override {
    texts.push_back(text);
    marks.push_back({"text", 0, position, 0, 0, &m, nullptr});
    return true;
  }
  std::vector<Mark> marks;
  std::vector<ImportedGuitarChord> chords;
  std::vector<std::string> texts;
};

// Where the importer's marks go: to the recorder, or made as the score's chunks.
enum class Marks { Recorded, Score };

struct Imported {
  // The marks sink is a shared setting, not one per score. Keep one Imported alive at a time: a
  // second would redirect the marks, and destroying either clears the sink.
  explicit Imported(Marks marks = Marks::Recorded) {
    RegisterEventChunkClasses();
    RegisterSpanningClasses();
    InstallSpanningStaffServices();
    g_runJobsInline = true;
    score.SetDocument(&document);
    SetMusicXmlMarks(marks == Marks::Recorded ? &recorded : nullptr);
  }
  // The sink may point at the recorded member, so it must be cleared before that member dies.
  ~Imported() { SetMusicXmlMarks(nullptr); }
  CSystemManager* Grid() const { return part ? part->GetSystemManager() : nullptr; }
  // The column picks the system and the row picks the measure within it. A missing system gives
  // null, but part must already be set, since Grid() is dereferenced unchecked.
  CMeasure* Measure(int32_t row, int32_t column) const {
    CSystem* s = Grid()->GetSystem(column);
    return s ? s->GetMeasure(row) : nullptr;
  }
  // The chunks of a class in every measure, row by row.
  template <class T>
  std::vector<T*> ChunksOf() const {
    // With 2 rows and 3 columns the order is row 0, columns 0 to 2, then row 1. The cast also
    // accepts classes derived from T.
    std::vector<T*> out;
    for (int32_t row = 0; row < Grid()->GetStaffCount(); ++row)
      for (int32_t column = 0; column < Grid()->GetSystemCount(); ++column)
        if (CMeasure* m = Measure(row, column))
          for (CMeasureChunk* c : m->GetChunks())
            if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
    return out;
  }
  std::vector<CVerticalEventChunk*> Events(int32_t row, int32_t column) const {
    std::vector<CVerticalEventChunk*> out;
    if (CMeasure* m = Measure(row, column))
      for (CMeasureChunk* c : m->GetChunks())
        if (auto* e = dynamic_cast<CVerticalEventChunk*>(c)) out.push_back(e);
    return out;
  }

  // Declared before score so that it is destroyed after it, as the score is given its address.
  Document document;
  CScore score;
  RecordedMarks recorded;
  CPart* part = nullptr;
  int32_t result = 0;
  std::string error;
  std::vector<std::string> notices;
};

// `prepare` sets up the document (its settings, say) before the file is read.
inline std::unique_ptr<Imported> ImportText(const std::string& xml, Marks marks = Marks::Recorded,
                                            const std::function<void(Imported&)>& prepare = {}) {
  // Allocated on the heap because the score and the sink hold addresses of members, which must not
  // move when the result is returned.
  auto imported = std::make_unique<Imported>(marks);
  if (prepare) prepare(*imported);
  MusicXmlImporter importer(&imported->score, nullptr);
  imported->result = importer.ImportBuffer(nullptr, xml.data(), xml.size());
  imported->error = importer.GetError();
  imported->notices = importer.GetNotices();
  imported->part = importer.GetPart();
  return imported;
}

inline std::filesystem::path DataFile(const std::string& name) { return cant::test::TestDataDir() / "musicxml" / name; }

inline std::unique_ptr<Imported> ImportFile(const std::string& name, Marks marks = Marks::Recorded) {
  auto imported = std::make_unique<Imported>(marks);
  MusicXmlImporter importer(&imported->score, nullptr);
  imported->result = importer.Import(nullptr, DataFile(name).string());
  imported->error = importer.GetError();
  imported->notices = importer.GetNotices();
  imported->part = importer.GetPart();
  return imported;
}

// A one-part file around the measures' content.
inline std::string OnePart(const std::string& measures, const std::string& partListExtra = "") {
  // Both arguments are inserted unescaped, so measures must bring its own measure elements.
  return "<?xml version=\"1.0\"?><score-partwise><part-list><score-part id=\"P1\"><part-name>Music</part-name>" +
         partListExtra + "</score-part></part-list><part id=\"P1\">" + measures + "</part></score-partwise>";
}

// MusicXML fixes the order of a note's children. Since extra lands after the type, it suits stems
// or notations; a voice must precede the type, so leave type empty and put both in extra.
inline std::string Note(const std::string& step, int octave, int duration, const std::string& extra = "",
                        const std::string& type = "") {
  return "<note><pitch><step>" + step + "</step><octave>" + std::to_string(octave) + "</octave></pitch><duration>" +
         std::to_string(duration) + "</duration>" + (type.empty() ? "" : "<type>" + type + "</type>") + extra +
         "</note>";
}

// A negative slot returns the first stem in slots 0 to 3; slot 2 looks only there, and 4 or more
// gives null. Empty slots are skipped because casting null yields null.
inline CStemChunk* StemOf(const CVerticalEventChunk* e, int32_t slot = -1) {
  for (int32_t s = 0; s < 4; ++s)
    if (slot < 0 || s == slot)
      if (auto* stem = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(s))) return stem;
  return nullptr;
}

using cant::test::ExpectSlurOverItsHeads;

}  // namespace mxl_test
