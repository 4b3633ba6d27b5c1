// Every General MIDI drum key keeps its sound through the conversion onto a percussion staff
// and through saving and loading the score: a key without a place of its own on the staff
// gets a free one, recorded in the staff's map, which the score file keeps.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "ToScoreFixture.h"
#include "base/RuzStream.h"
#include "files/ScoreFileWriter.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/model/ModelSeams.h"
#include "score/model/ScoreModelSeams.h"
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
#include "undo/UndoOperations.h"
#include "undo/UndoTransaction.h"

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
  // The notes on the drum channel, converted, saved and loaded again: what the converted staff
  // sounds and what the staff of the loaded score (kept in `reloaded`) sounds.
  std::pair<std::vector<int32_t>, std::vector<int32_t>> ConvertAndReload(const std::vector<Note>& notes, int32_t end) {
    Fresh();
    const Bytes conductor = Cat({TimeSig(0, 4, 2), Tempo(0, 500000), Meta(static_cast<uint32_t>(end), 0x2F, {})});
    Read(Smf(1, 480, {conductor, TrackEvents("Drums", 9, 0, notes, end)}));
    EXPECT_EQ(Convert(Defaults(480)), 1);
    CStaff* converted = score->GetPart(0)->GetSystemManager()->GetStaff(0);
    EXPECT_EQ(converted->GetMeasureAt(0)->GetClefAt(0)->GetKind(), CClefChunk::kPercussion);
    RuzStreamWriter writer;
    EXPECT_TRUE(WriteScoreFile(*score, writer));
    reloaded = std::make_unique<CScore>();
    reloaded->SetDocument(&reloadedDocument);
    RuzStreamReader reader(writer.Data(), writer.Length());
    EXPECT_TRUE(reloaded->LoadRuz(&reloadedDocument, reader));
    return {SoundedKeys(converted), SoundedKeys(reloaded->GetPart(0)->GetSystemManager()->GetStaff(0))};
  }
  // The keys, one an eighth.
  std::pair<std::vector<int32_t>, std::vector<int32_t>> ConvertAndReload(const std::vector<int32_t>& keys) {
    std::vector<Note> notes;
    for (size_t i = 0; i < keys.size(); ++i) notes.push_back({keys[i], static_cast<int32_t>(i) * 240, 240});
    return ConvertAndReload(notes, (static_cast<int32_t>(keys.size()) * 240 + 1919) / 1920 * 1920);
  }

  cant::test::ScoreTestDocument reloadedDocument;
  std::unique_ptr<CScore> reloaded;
};

// The keys the score's MIDI form plays (what playback sends), in time order.
std::vector<int32_t> PlayedKeys(CScore& score) {
  InstallScoreMidiBridge();
  auto played = std::make_unique<CMidi>();
  played->AttachScore(&score);
  std::vector<int32_t> keys;
  for (const auto& [onset, key, length] : SoundingNotes(*played, 1)) keys.push_back(key);
  played->AttachScore(nullptr);
  played.reset();
  SetMidiScoreBridge(nullptr);
  SetChunkMidiBridge(nullptr);
  SetScoreMidiSync(false);
  return keys;
}

// The staff's notes that start a sound, in time order.
std::vector<CNoteChunk*> StrokesOf(CStaff* staff) {
  std::vector<CNoteChunk*> notes;
  for (CMeasure* measure : staff->GetMeasures()) {
    if (!measure) continue;
    std::vector<CVerticalEventChunk*> events;
    measure->CollectVerticalEvents(events);
    for (CVerticalEventChunk* e : events)
      for (int32_t v = 0; v < 4; ++v)
        if (CDurationChunk* chunk = e->GetVoiceChunk(v); chunk && chunk->AsStaffStem())
          for (CNoteChunk* n : chunk->AsStaffStem()->GetNotes())
            if (!n->GetTiedPrevNote()) notes.push_back(n);
  }
  return notes;
}

// A kit of 48 keys (35 to 82) on one staff of 25 places, each key once in turn and then once
// more (from the highest down) with a note held over the beat that is written tied: the keys
// left without a place share other keys' places and still sound themselves, in the converted
// score, in the loaded one and in what the loaded one plays.
TEST_F(DrumKeysTest, KeysBeyondTheStaffsPlacesKeepTheirSoundThroughSaveAndPlayback) {
  std::vector<Note> notes;
  std::vector<int32_t> keys;
  int32_t tick = 0;
  for (int32_t key = 35; key <= 82; ++key, tick += 240) notes.push_back({key, tick, 240});
  for (int32_t key = 82; key >= 35; --key) {
    const int32_t length = key == 70 ? 600 : 240;  // a quarter tied to a sixteenth
    notes.push_back({key, tick, length});
    tick += length;
  }
  for (const Note& n : notes) keys.push_back(n.key);
  const int32_t end = (tick + 1919) / 1920 * 1920;
  const auto [converted, loaded] = ConvertAndReload(notes, end);
  EXPECT_EQ(converted, keys);
  EXPECT_EQ(loaded, keys);

  // The staff has fewer places than keys: some places hold strokes of several keys.
  CStaff* staff = reloaded->GetPart(0)->GetSystemManager()->GetStaff(0);
  std::map<uint32_t, std::set<int32_t>> keysAt;
  for (CNoteChunk* n : StrokesOf(staff)) keysAt[n->GetPitchWord()].insert(n->GetMidiKey(false));
  EXPECT_LE(keysAt.size(), 25u);
  size_t shared = 0;
  for (const auto& [word, at] : keysAt) shared += at.size() > 1 ? at.size() : 0;
  EXPECT_GE(shared, 24u);

  EXPECT_EQ(PlayedKeys(*reloaded), keys);
}

// A note keeps its own key only where it was given it and only where its place does not
// sound that key: moved to another place it sounds that place's key, moved back its own again;
// the strokes that sounded their place's key follow a change of the map, the others do not.
TEST_F(DrumKeysTest, AKeptDrumKeyHoldsAtItsPlaceOnly) {
  std::vector<int32_t> keys;
  for (int32_t key = 35; key <= 82; ++key) keys.push_back(key);
  ConvertAndReload(keys);
  ASSERT_EQ(PlayedKeys(*reloaded), keys);  // the loaded notes have settled their keys
  CStaff* staff = reloaded->GetPart(0)->GetSystemManager()->GetStaff(0);
  const std::vector<CNoteChunk*> strokes = StrokesOf(staff);
  ASSERT_EQ(strokes.size(), keys.size());
  CNoteChunk* own = nullptr;    // a stroke keeping its own key
  CNoteChunk* placed = nullptr; // a stroke sounding its place's key, on the same place
  for (CNoteChunk* n : strokes)
    if (n->GetKeptDrumKey() != 0 && !own) own = n;
  ASSERT_NE(own, nullptr);
  for (CNoteChunk* n : strokes)
    if (n->GetKeptDrumKey() == 0 && n->GetPitchWord() == own->GetPitchWord()) placed = n;
  ASSERT_NE(placed, nullptr);
  const int32_t ownKey = own->GetMidiKey(false);
  const uint32_t word = own->GetPitchWord();
  const int32_t placeKey = placed->GetMidiKey(false);
  ASSERT_NE(ownKey, placeKey);

  own->SetPitchWordRaw(word + 1, false);
  EXPECT_EQ(own->GetMidiKey(false), own->GetPlaceMidiKey(false));
  EXPECT_EQ(own->GetKeptDrumKey(), 0);
  own->SetPitchWordRaw(word, false);
  EXPECT_EQ(own->GetMidiKey(false), ownKey);

  // The place's key changes to one the kit does not use.
  staff->VoiceMap().SetValue(static_cast<int32_t>(word), staff->GetMeasureAt(0)->GetVisibleLineCount(), 34);
  EXPECT_EQ(placed->GetMidiKey(false), 34);
  EXPECT_EQ(own->GetMidiKey(false), ownKey);
}
class ScoreUndoDocument : public IUndoDocument {
 public:
  IScorePathResolver* GetUndoScore() override { return score; }
  IMidiPathResolver* GetUndoMidi() override { return nullptr; }
  void CountAutosaveEdit() override {}
  IScorePathResolver* score = nullptr;
};

// The kit of keys 35 to 82 converted and reloaded, with an undo history over the reloaded
// score and the last note that keeps its own key.
class DrumKeysUndoTest : public DrumKeysTest {
 protected:
  void SetUp() override {
    DrumKeysTest::SetUp();
    for (int32_t key = 35; key <= 82; ++key) keys.push_back(key);
    ConvertAndReload(keys);
    ASSERT_EQ(PlayedKeys(*reloaded), keys);
    InstallUndoOperations();
    undoDocument.score = reloaded.get();
    history.SetDocument(&undoDocument);
    transaction = std::make_unique<CUndoTransaction>(&undoDocument, &history, &reloadedDocument.counter);
    staff = reloaded->GetPart(0)->GetSystemManager()->GetStaff(0);
    strokes = StrokesOf(staff);
    for (CNoteChunk* n : strokes)
      if (n->GetKeptDrumKey() != 0) own = n;  // the last one
    ASSERT_NE(own, nullptr);
  }
  void TearDown() override {
    history.DiscardRedo();
    transaction.reset();
    DrumKeysTest::TearDown();
  }

  std::vector<int32_t> keys;
  ScoreUndoDocument undoDocument;
  CUndoHistory history;
  std::unique_ptr<CUndoTransaction> transaction;
  CStaff* staff = nullptr;
  std::vector<CNoteChunk*> strokes;
  CNoteChunk* own = nullptr;
};

// Undoing the move of a note that keeps its own drum key, or its deletion, gives it that key
// back with its place.
TEST_F(DrumKeysUndoTest, UndoGivesANoteItsKeptDrumKeyBack) {
  transaction->Begin(1);
  own->SetPitchWordUndoable(transaction.get(), own->GetPitchWord() + 2, false);
  transaction->End();
  EXPECT_NE(SoundedKeys(staff), keys);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(SoundedKeys(staff), keys);

  ASSERT_TRUE(own->DeleteUndoable(transaction.get(), 0));
  EXPECT_EQ(SoundedKeys(staff).size(), keys.size() - 1);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(SoundedKeys(staff), keys);
  history.DiscardRedo();
}

// A copy of a note that keeps its own drum key (as pasting makes one) keeps that key, also when
// it is made again by redo.
TEST_F(DrumKeysUndoTest, ACopyOfANoteKeepsItsDrumKey) {
  CStemChunk* target = strokes.front()->GetStem();  // the first stroke's stem, another place
  ASSERT_NE(target->GetNotes().front()->GetPitchWord(), own->GetPitchWord());
  const int32_t key = own->GetMidiKey(false);
  auto copied = [&]() -> CNoteChunk* {
    for (CNoteChunk* n : target->GetNotes())
      if (n->GetPitchWord() == own->GetPitchWord()) return n;
    return nullptr;
  };

  transaction->Begin(1);
  ASSERT_NE(own->CopyTo(target, transaction.get(), 0), nullptr);
  transaction->End();
  ASSERT_NE(copied(), nullptr);
  EXPECT_EQ(copied()->GetMidiKey(false), key);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(copied(), nullptr);
  ASSERT_EQ(history.Redo(), 1);
  ASSERT_NE(copied(), nullptr);
  EXPECT_EQ(copied()->GetMidiKey(false), key);
}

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
