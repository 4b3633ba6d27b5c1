// Every General MIDI drum key keeps its sound through the conversion onto a percussion staff
// and through saving and loading the score: a key without a place of its own on the staff
// gets a free one, recorded in the staff's map, which the score file keeps.
#include <gtest/gtest.h>

#include "ToScoreFixture.h"
#include "base/RuzStream.h"
#include "files/ScoreFileWriter.h"
#include "score/model/ClefChunk.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/MidiEventChunks.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"

namespace toscore_test {
namespace {

using cant::test::Cat;
using cant::test::Smf;

// The keys the staff's notes sound, in time order (a tied continuation is not a new stroke).
std::vector<int32_t> SoundedKeys(CStaff* staff) {
  std::vector<int32_t> keys;
  for (CMeasure* measure : staff->GetMeasures()) {
    if (!measure) continue;
    std::vector<CVerticalEventChunk*> events;
    measure->CollectVerticalEvents(events);
    for (CVerticalEventChunk* e : events)
      for (int32_t v = 0; v < 4; ++v)
        if (CDurationChunk* chunk = e->GetVoiceChunk(v); chunk && chunk->AsStaffStem())
          for (CNoteChunk* n : chunk->AsStaffStem()->GetNotes())
            if (!n->GetTiedPrevNote()) keys.push_back(n->GetMidiKey(false));
  }
  return keys;
}

class DrumKeysTest : public ToScoreTest {
 protected:
  void SetUp() override {
    ToScoreTest::SetUp();
    RegisterEventChunkClasses();
    RegisterMidiEventChunkClasses();
    score_tree::RegisterRecords();
    RegisterPartRecord();
  }
  // The keys, one an eighth, on the drum channel: what the converted staff sounds and what
  // the staff of the saved and loaded score sounds.
  std::pair<std::vector<int32_t>, std::vector<int32_t>> ConvertAndReload(const std::vector<int32_t>& keys) {
    song.RemoveAllParts();
    score = std::make_unique<CScore>();
    score->SetDocument(&document);
    std::vector<Note> notes;
    for (size_t i = 0; i < keys.size(); ++i) notes.push_back({keys[i], static_cast<int32_t>(i) * 240, 240});
    const int32_t end = (static_cast<int32_t>(keys.size()) * 240 + 1919) / 1920 * 1920;
    const Bytes conductor = Cat({TimeSig(0, 4, 2), Tempo(0, 500000), Meta(static_cast<uint32_t>(end), 0x2F, {})});
    Read(Smf(1, 480, {conductor, TrackEvents("Drums", 9, 0, notes, end)}));
    EXPECT_EQ(Convert(Defaults(480)), 1);
    CStaff* converted = score->GetPart(0)->GetSystemManager()->GetStaff(0);
    EXPECT_EQ(converted->GetMeasureAt(0)->GetClefAt(0)->GetKind(), CClefChunk::kPercussion);
    RuzStreamWriter writer;
    EXPECT_TRUE(WriteScoreFile(*score, writer));
    cant::test::ScoreTestDocument reloadedDocument;
    CScore reloaded;
    reloaded.SetDocument(&reloadedDocument);
    RuzStreamReader reader(writer.Data(), writer.Length());
    EXPECT_TRUE(reloaded.LoadRuz(&reloadedDocument, reader));
    return {SoundedKeys(converted), SoundedKeys(reloaded.GetPart(0)->GetSystemManager()->GetStaff(0))};
  }
};

// Each drum key 35 to 81 beside a kit of bass drum, snare and hi-hats; a latin kit of 22 keys;
// the keys 57 to 81 in one track (as many as a staff has places, 25).
TEST_F(DrumKeysTest, EveryDrumKeySoundsItselfAfterConversionAndReload) {
  std::vector<std::vector<int32_t>> songs;
  std::vector<int32_t> high;
  for (int32_t key = 35; key <= 81; ++key) {
    songs.push_back({36, 38, 42, 46, key});
    if (key >= 57) high.push_back(key);
  }
  songs.push_back({35, 36, 38, 42, 44, 46, 49, 51, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 75, 76, 77});
  songs.push_back(high);
  for (const std::vector<int32_t>& keys : songs) {
    SCOPED_TRACE(testing::Message() << keys.size() << " keys, last " << keys.back());
    const auto [converted, reloaded] = ConvertAndReload(keys);
    EXPECT_EQ(converted, keys);
    EXPECT_EQ(reloaded, keys);
  }
}

}  // namespace
}  // namespace toscore_test
