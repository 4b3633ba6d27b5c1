// A real song into notation, its melody copied onto a staff below and turned into six-string
// tablature: the frets sound the melody's keys, both staves play the same, and once its
// values are lost the tablature takes the notation's rhythm back from the staff above.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "ToScoreFixture.h"
#include "files/ScoreFileWriter.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "score/model/ClefChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TabulatureChunks.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/PasteAssociations.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "support/TestEnv.h"

namespace toscore_test {
namespace {

namespace fs = std::filesystem;

std::vector<CVerticalEventChunk*> Events(CMeasure* measure) {
  std::vector<CVerticalEventChunk*> events;
  if (measure) measure->CollectVerticalEvents(events);
  return events;
}

// The staff whose notes all lie in the range, or null.
CStaff* StaffInRange(CSystemManager& grid, int32_t low, int32_t high) {
  for (CStaff* staff : grid.GetStaves()) {
    bool any = false, inside = true;
    for (CMeasure* m : staff->GetMeasures())
      for (CVerticalEventChunk* e : Events(m))
        for (int32_t slot = 0; slot < 4; ++slot)
          if (auto* stem = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(slot)))
            for (CNoteChunk* n : stem->GetNotes()) {
              any = true;
              inside = inside && n->GetMidiKey(true) >= low && n->GetMidiKey(true) <= high;
            }
    if (any && inside) return staff;
  }
  return nullptr;
}

TEST(TablatureFromASong, FretsSoundTheMelodyAndTheRhythmComesBackFromTheStaffAbove) {
  RegisterSpanningClasses();
  InstallSpanningStaffServices();
  g_runJobsInline = true;
  const fs::path path = cant::test::TestDataDir() / "midi" / "abc-araber.mid";
  const std::string bytes = cant::test::ReadFileBytes(path);
  ASSERT_FALSE(bytes.empty()) << path;
  cant::test::ScoreTestDocument document;
  CMidiInstrumentList instruments{nullptr};
  CMidi song;
  song.SetInstrumentList(&instruments);
  instruments.SetCMidi(&song);
  CMidiFileReader reader(path.string());
  ASSERT_TRUE(reader.ReadBytes(&song, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  auto score = std::make_unique<CScore>();
  score->SetDocument(&document);
  MidiToScoreOptions options;
  options.startGrid = options.durationGrid = song.GetDivision() / 4;
  options.columnsPerLine = 4;
  ASSERT_EQ(ConvertMidiSongToScore(song, options, *score, nullptr), 1);
  CSystemManager& grid = *score->GetPart(0)->GetSystemManager();
  CStaff* melody = StaffInRange(grid, 57, 74);
  ASSERT_NE(melody, nullptr);

  // The melody copied onto a new staff below it (clef, key and events, bar for bar).
  CStaff* tab = grid.InsertStaffUndoable(nullptr, 0, melody->GetIndex() + 1);
  ASSERT_NE(tab, nullptr);
  const int32_t bars = melody->GetMeasureCount();
  ASSERT_NE(melody->GetMeasureAt(0)->GetOpeningClef(), nullptr);
  auto* clef = new CClefChunk(++document.counter, melody->GetMeasureAt(0)->GetOpeningClef()->GetKind());
  clef->SetPositionRaw(0);
  tab->GetMeasureAt(0)->AddChunk(clef);
  CPasteAssociationsMap pasted;
  for (int32_t j = 0; j < bars; ++j) {
    CMeasure* target = tab->GetMeasureAt(j);
    const CMeasure* model = melody->GetMeasureAt(j);
    target->SetSpacingUndoable(nullptr, model->GetParam(0), model->GetParam(1), model->GetParam(2));
    target->SetLineCount(6);
    target->SetVisibleRaw(true);
    target->SetKeySignatureLink(melody->GetMeasureAt(j)->GetKeySignature());
    // Copied as a paste copies: one paste map, so that events standing closer than the bar's
    // minimum gap (the bar is not justified here) stay apart.
    for (CVerticalEventChunk* e : Events(melody->GetMeasureAt(j)))
      if (CMeasureChunk* copy = e->CopyTo(target, nullptr, &pasted, 0, 0)) pasted.AddObject(e->GetObjectId(), copy);
  }
  tab->UpdateClefChain();
  // Ties are not copied: an accidental carried over the bar line by one is written again.
  for (int32_t j = 0; j < bars; ++j) {
    std::vector<CVerticalEventChunk*> source = Events(melody->GetMeasureAt(j));
    std::vector<CVerticalEventChunk*> copy = Events(tab->GetMeasureAt(j));
    tab->GetMeasureAt(j)->ApplyClefAndKeyContext();
    for (size_t k = 0; k < copy.size() && k < source.size(); ++k) {
      auto* from = dynamic_cast<CStemChunk*>(source[k]->GetVoiceChunk(0));
      auto* to = dynamic_cast<CStemChunk*>(copy[k]->GetVoiceChunk(0));
      for (size_t n = 0; from && to && n < from->GetNotes().size() && n < to->GetNotes().size(); ++n)
        if (to->GetNotes()[n]->GetMidiKey(true) != from->GetNotes()[n]->GetMidiKey(true)) {
          to->GetNotes()[n]->SetPitchFromMidiKey(from->GetNotes()[n]->GetMidiKey(true), nullptr);
          tab->GetMeasureAt(j)->ApplyClefAndKeyContext();
        }
    }
    tab->GetMeasureAt(j)->ComputeVerticalTimes(0);
  }
  // ... then turned into tablature: every event's stems (the last first, so that the
  // accidentals before an event still stand when it goes), and the tablature clef.
  for (int32_t j = 0; j < bars; ++j) {
    std::vector<CVerticalEventChunk*> events = Events(tab->GetMeasureAt(j));
    for (auto e = events.rbegin(); e != events.rend(); ++e) (*e)->ConvertStemsUndoable(nullptr, true);
  }
  clef->SetKind(CClefChunk::kTablature);
  tab->UpdateClefChain();
  for (int32_t j = 0; j < bars; ++j) tab->GetMeasureAt(j)->SetKeySignatureLink(nullptr);
  ASSERT_TRUE(tab->IsTablatureStaff());

  // Every note sounds its key from its string, on the neck.
  int32_t notes = 0;
  for (int32_t j = 0; j < bars; ++j) {
    std::vector<CVerticalEventChunk*> source = Events(melody->GetMeasureAt(j));
    std::vector<CVerticalEventChunk*> copy = Events(tab->GetMeasureAt(j));
    ASSERT_EQ(source.size(), copy.size()) << "bar " << j + 1;
    for (size_t k = 0; k < copy.size(); ++k) {
      std::vector<int32_t> keys, frets;
      if (auto* stem = dynamic_cast<CStemChunk*>(source[k]->GetVoiceChunk(0)))
        for (CNoteChunk* n : stem->GetNotes()) keys.push_back(n->GetMidiKey(true));
      std::vector<int32_t> sounding;
      if (auto* t = dynamic_cast<CTabulatureStemChunk*>(copy[k]->GetVoiceChunk(0)))
        for (CTabulatureNoteChunk* n : t->GetNotes()) {
          EXPECT_EQ(TabStringPitch(n->GetMeasure(), copy[k]->GetClef(), n->GetString()) + n->GetFret(),
                    n->GetMidiKey(false));
          EXPECT_GE(n->GetFret(), 0);
          EXPECT_LE(n->GetFret(), 24);
          sounding.push_back(n->GetMidiKey(false));
          ++notes;
        }
      std::sort(keys.begin(), keys.end());
      std::sort(sounding.begin(), sounding.end());
      EXPECT_EQ(sounding, keys) << "bar " << j + 1 << " event " << k;
    }
  }
  EXPECT_GT(notes, 100);

  // Both staves play the same keys at the same times.
  InstallScoreMidiBridge();
  {
    auto played = std::make_unique<CMidi>();
    played->AttachScore(score.get());
    ASSERT_NE(tab->GetMidiTrack(), nullptr);
    ASSERT_NE(melody->GetMidiTrack(), nullptr);
    // Every note the track plays (a tied note's continuation too: the tablature has no ties).
    auto onsetsAndKeys = [&](const CStaff* staff) {
      std::vector<std::pair<int64_t, int32_t>> out;
      for (CMidiMeasure* m = staff->GetMidiTrack()->GetFirstMeasure(); m; m = m->GetNext())
        for (CMidiTrackEvent* e : m->GetEvents())
          if (auto* note = e->GetStatus() == 0x90 ? dynamic_cast<CMidiNote*>(e) : nullptr; note && !note->IsGenerated())
            out.emplace_back(note->GetAbsoluteTime(), note->GetPitch());
      std::sort(out.begin(), out.end());
      return out;
    };
    const auto tabNotes = onsetsAndKeys(tab);
    EXPECT_EQ(tabNotes, onsetsAndKeys(melody));
    EXPECT_EQ(tabNotes.size(), size_t(notes));
    played->AttachScore(nullptr);
  }
  SetMidiScoreBridge(nullptr);
  SetChunkMidiBridge(nullptr);
  SetScoreMidiSync(false);

  // The tablature loses its values; the finishing pass gives the notation's back.
  for (int32_t j = 0; j < bars; ++j)
    for (CVerticalEventChunk* e : Events(tab->GetMeasureAt(j)))
      if (CDurationChunk* d = e->GetVoiceChunk(0); d && !d->IsRest()) {
        d->SetDurationCode(4);
        d->SetDots(0);
      }
  grid.RefineTablatureStaves();
  int32_t checked = 0;
  for (int32_t j = 0; j < bars; ++j) {
    std::vector<CVerticalEventChunk*> source = Events(melody->GetMeasureAt(j));
    std::vector<CVerticalEventChunk*> copy = Events(tab->GetMeasureAt(j));
    for (size_t k = 0; k < copy.size() && k < source.size(); ++k) {
      auto* n = dynamic_cast<CStemChunk*>(source[k]->GetVoiceChunk(0));
      auto* t = dynamic_cast<CTabulatureStemChunk*>(copy[k]->GetVoiceChunk(0));
      if (!n || !t) continue;
      EXPECT_EQ(t->GetDurationCode(), n->GetDurationCode()) << "bar " << j + 1 << " event " << k;
      EXPECT_EQ(t->GetDots(), n->GetDots()) << "bar " << j + 1 << " event " << k;
      EXPECT_EQ(t->HasBeam(), n->HasBeam()) << "bar " << j + 1 << " event " << k;
      EXPECT_EQ(t->GetTupletAt(0) != nullptr, n->GetTupletAt(0) != nullptr) << "bar " << j + 1;
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);

  // Saved as a score file; CANT_TABLATURE_OUT names a copy kept for looking at in the program.
  score->Repaginate(nullptr);
  const char* keep = std::getenv("CANT_TABLATURE_OUT");
  const fs::path out = keep ? fs::path(keep) : cant::test::MakeTempDir("tablature") / "araber-tablature.ruz";
  std::string message;
  EXPECT_TRUE(SaveScoreFile(*score, out.string(), &message)) << message;
}

}  // namespace
}  // namespace toscore_test
