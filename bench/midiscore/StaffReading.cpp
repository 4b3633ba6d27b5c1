// How converted scores read, file by file: score files (".ruz", as midi_to_ruz writes them from
// MIDI files, with any build) loaded and measured, one row each:
//   staves, clef changes, the shortest run of bars a change brings (to the next change or the
//   staff's end), changes whose run is one or two bars, notes on three ledger lines or more
//   (heads on five-line staves, as drawn: own-staff steps from the bottom line), the staves
//   under each brace ("1-3": the first three), and syllables of two words or more
//   (a verse number followed by one word counts as one word).
//
//   midiscore_staves [--staves] FILE.ruz...
// Prints a tab-separated row per file and a totals row; with --staves also a line per staff
// (its name, program, bracketing, verses and the clef of each bar: t treble, b bass, . other).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "base/ProgressJob.h"
#include "base/RuzStream.h"
#include "midi/model/MidiInstrument.h"
#include "score/model/ClefChunk.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/MidiEventChunks.h"
#include "score/model/DurationChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "GeneratedSong.h"

namespace {

struct Row {
  int staves = 0, changes = 0, shortest = 0, short_runs = 0, far_notes = 0, doubled = 0;
  std::string braces;
};

// Words of a syllable, a leading verse number ("1.") not counted.
int Words(const std::string& text) {
  int words = 0;
  bool in = false, number = true;
  for (size_t i = 0; i <= text.size(); ++i) {
    const bool blank = i == text.size() || text[i] == ' ';
    if (!blank && !in) {
      in = true;
      number = true;
    }
    if (!blank && in && !(text[i] >= '0' && text[i] <= '9') && text[i] != '.' && text[i] != ')') number = false;
    if (blank && in) {
      in = false;
      words += number ? 0 : 1;
    }
  }
  return words;
}

bool g_staffLines = false;
bool g_keys = false;  // --keys: each staff's keys bar by bar

Row Measure(CScore& score) {
  Row row;
  row.shortest = -1;
  for (int32_t p = 0; p < score.GetPartCount(); ++p) {
    CSystemManager* grid = score.GetPart(p)->GetSystemManager();
    for (int32_t s = 0; s < grid->GetStaffCount(); ++s) {
      CStaff* staff = grid->GetStaff(s);
      if (!staff) continue;
      ++row.staves;
      if (staff->GetBracketing() & 512u) {
        int32_t end = s;
        while (end + 1 < grid->GetStaffCount() && grid->GetStaff(end) && !(grid->GetStaff(end)->GetBracketing() & 1024u))
          ++end;
        row.braces += (row.braces.empty() ? "" : ",") + std::to_string(s + 1) + "-" + std::to_string(end + 1);
      }
      const std::vector<CMeasure*> measures = staff->GetMeasures();
      int32_t previous = -1, runStart = -1;
      const auto endRun = [&](int32_t at) {
        if (runStart < 0) return;
        const int32_t length = at - runStart;
        if (row.shortest < 0 || length < row.shortest) row.shortest = length;
        row.short_runs += length <= 2 ? 1 : 0;
      };
      for (size_t m = 0; m < measures.size(); ++m) {
        CMeasure* measure = measures[m];
        if (!measure) continue;
        const CClefChunk* clef = measure->GetClefAt(0);
        const int32_t kind = clef ? clef->GetKind() : -1;
        if (previous >= 0 && kind != previous) {
          ++row.changes;
          endRun(static_cast<int32_t>(m));
          runStart = static_cast<int32_t>(m);
        }
        previous = kind;
        std::vector<CVerticalEventChunk*> events;
        measure->CollectVerticalEvents(events);
        for (CVerticalEventChunk* e : events) {
          for (int32_t v = 0; v < e->GetVerseCount(); ++v) row.doubled += Words(e->GetLyric(v).GetText()) >= 2 ? 1 : 0;
          if (measure->GetLineCount() != 5 || kind == CClefChunk::kPercussion) continue;
          for (int32_t v = 0; v < CVerticalEventChunk::kVoiceSlots; ++v) {
            CDurationChunk* chunk = e->GetVoiceChunk(v);
            CStemChunk* stem = chunk ? chunk->AsStaffStem() : nullptr;
            if (!stem) continue;
            for (CNoteChunk* note : stem->GetNotes()) {
              const uint32_t word = note->GetPitchWord();
              if (CNoteChunk::Selector(word) != CNoteChunk::kOwnStaff) continue;  // a head on another staff
              const int32_t step = CNoteChunk::StaffPosition(word) - CNoteChunk::kMiddleLine + 4;
              const int32_t ledgers = step < 0 ? -step / 2 : step > 8 ? (step - 8) / 2 : 0;
              row.far_notes += ledgers >= 3 ? 1 : 0;
            }
          }
        }
      }
      endRun(static_cast<int32_t>(measures.size()));
      if (g_keys) {
        // "keys S" then a word a bar: its clef (t, b, . other), then its events (";" before
        // each) with the keys their notes strike ("," voice ":" key; tied-over notes left out).
        std::printf("keys %d", s + 1);
        for (CMeasure* measure : measures) {
          const CClefChunk* clef = measure ? measure->GetClefAt(0) : nullptr;
          const int32_t kind = clef ? clef->GetKind() : -1;
          std::printf(" %c", kind == CClefChunk::kTreble ? 't' : kind == CClefChunk::kBass ? 'b' : '.');
          std::vector<CVerticalEventChunk*> events;
          if (measure) measure->CollectVerticalEvents(events);
          for (CVerticalEventChunk* e : events) {
            std::printf(";");
            for (int32_t v = 0; v < CVerticalEventChunk::kVoiceSlots; ++v)
              if (CDurationChunk* chunk = e->GetVoiceChunk(v); chunk && chunk->AsStaffStem())
                for (CNoteChunk* note : chunk->AsStaffStem()->GetNotes())
                  if (!note->GetTiedPrevNote()) std::printf(",%d:%d", v, note->GetMidiKey(false));
          }
        }
        std::printf("\n");
      }
      if (g_staffLines) {
        std::string clefs;
        int32_t verses = 0;
        for (CMeasure* measure : measures) {
          const CClefChunk* clef = measure ? measure->GetClefAt(0) : nullptr;
          const int32_t kind = clef ? clef->GetKind() : -1;
          clefs += kind == CClefChunk::kTreble ? 't' : kind == CClefChunk::kBass ? 'b' : '.';
          std::vector<CVerticalEventChunk*> events;
          if (measure) measure->CollectVerticalEvents(events);
          for (CVerticalEventChunk* e : events) verses = std::max(verses, e->CountNonEmptyVerses());
        }
        const CMidiInstrument* instrument = staff->GetVoiceInstrument(0);
        std::printf("  staff %d \"%s\" program %d channel %d bracketing %u verses %d clefs %s\n", s + 1,
                    staff->GetName().c_str(), instrument ? instrument->GetProgram() : -1,
                    instrument ? instrument->GetChannel() : -1, staff->GetBracketing(), verses, clefs.c_str());
      }
    }
  }
  if (row.shortest < 0) row.shortest = 0;
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: midiscore_staves FILE.ruz...\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  RegisterSpanningClasses();
  RegisterEventChunkClasses();
  RegisterMidiEventChunkClasses();
  score_tree::RegisterRecords();
  RegisterPartRecord();
  g_runJobsInline = true;
  std::printf("file\tstaves\tclef changes\tshortest run\truns of 1-2 bars\tnotes on 3+ ledger lines\tbraces\tsyllables of 2+ words\n");
  Row total;
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--staves") {
      g_staffLines = true;
      continue;
    }
    if (std::string(argv[i]) == "--keys") {
      g_keys = true;
      continue;
    }
    std::ifstream in(argv[i], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    midiscore_bench::Conversion c;
    RuzStreamReader reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (bytes.empty() || !c.score->LoadRuz(&c.document, reader)) {
      std::fprintf(stderr, "%s: not loaded\n", argv[i]);
      ++failed;
      continue;
    }
    const Row row = Measure(*c.score);
    std::printf("%s\t%d\t%d\t%d\t%d\t%d\t%s\t%d\n", argv[i], row.staves, row.changes, row.shortest, row.short_runs,
                row.far_notes, row.braces.empty() ? "-" : row.braces.c_str(), row.doubled);
    total.staves += row.staves;
    total.changes += row.changes;
    total.short_runs += row.short_runs;
    total.far_notes += row.far_notes;
    total.doubled += row.doubled;
  }
  std::printf("total\t%d\t%d\t-\t%d\t%d\t-\t%d\n", total.staves, total.changes, total.short_runs, total.far_notes,
              total.doubled);
  return failed == 0 ? 0 : 1;
}
