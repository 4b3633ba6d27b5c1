#pragma once
// A score (and a song) with a document, a history and a transaction whose operations find
// their targets in them, for the tests of the operation catalogue.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/RuzStream.h"
#include "files/ScoreFileWriter.h"
#include "midi/model/Midi.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/MidiEventChunks.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/SystemManagerFixture.h"
#include "undo/UndoOperations.h"
#include "undo/UndoTransaction.h"

namespace undo_test {

class UndoDocument : public IUndoDocument {
 public:
  IScorePathResolver* GetUndoScore() override { return score; }
  IMidiPathResolver* GetUndoMidi() override { return midi; }
  void CountAutosaveEdit() override { ++edits; }
  IScorePathResolver* score = nullptr;
  IMidiPathResolver* midi = nullptr;
  int edits = 0;
};

// The bytes of the score as saved.
inline std::string SavedBytes(const CScore& score) {
  RuzStreamWriter writer;
  if (!WriteScoreFile(score, writer)) return {};
  return std::string(reinterpret_cast<const char*>(writer.Data()), writer.Length());
}

// Empty when equal, else where the two byte images first differ.
inline std::string ByteDifference(const std::string& a, const std::string& b) {
  if (a == b) return {};
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  auto hex = [i](const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t k = i >= 16 ? i - 16 : 0; k < s.size() && k < i + 8; ++k) {
      out += digits[uint8_t(s[k]) >> 4];
      out += digits[uint8_t(s[k]) & 15];
      out += k + 1 == i ? '|' : ' ';
    }
    return out;
  };
  return "first difference at byte " + std::to_string(i) + " of " + std::to_string(a.size()) + " / " +
         std::to_string(b.size()) + ": " + hex(a) + " vs " + hex(b);
}

class ScoreUndoFixture : public ::testing::Test {
 protected:
  ScoreUndoFixture() {
    InstallUndoOperations();
    RegisterEventChunkClasses();
    RegisterMidiEventChunkClasses();
    score.SetDocument(&document);
    undoDocument.score = &score;
    history.SetDocument(&undoDocument);
    transaction = std::make_unique<CUndoTransaction>(&undoDocument, &history, &document.counter);
  }
  ~ScoreUndoFixture() override { history.DiscardRedo(); }

  CPart* AddPart(int32_t staves, int32_t columns) {
    return tree_test::AddPartWithGrid(score, staves, std::vector<int32_t>(size_t(columns), 0), document.counter);
  }
  CMeasure* MeasureAt(CPart* part, int32_t column, int32_t staff) {
    return part->GetSystemManager()->GetSystem(column)->GetMeasure(staff);
  }
  CVerticalEventChunk* AddEvent(CMeasure* measure, int32_t position) {
    auto* event = new CVerticalEventChunk(++document.counter);
    event->SetPositionRaw(position);
    measure->AddChunk(event);
    return event;
  }
  CStemChunk* AddStem(CVerticalEventChunk* event, int32_t code = 4) {
    auto* stem = new CStemChunk(++document.counter, code);
    int32_t voice = -1;
    EXPECT_TRUE(event->AddVoice(stem, voice));
    return stem;
  }
  // Runs `edit` as one step, checks the history names it, then undoes and redoes it and
  // compares the saved bytes: before == after undo, after edit == after redo.
  template <class Edit>
  void RoundTrip(UINT stepId, Edit edit, const std::string& what) {
    const std::string before = SavedBytes(score);
    const size_t steps = history.GetStepCount();
    edit();
    const std::string edited = SavedBytes(score);
    ASSERT_EQ(history.GetStepCount(), steps + 1) << what << ": no step filed";
    EXPECT_EQ(history.GetStep(history.GetStepCount() - 1)->GetDescriptionId(), stepId) << what;
    EXPECT_NE(before, edited) << what << ": the edit changed nothing";
    ASSERT_EQ(history.Undo(), 1) << what;
    EXPECT_EQ(ByteDifference(SavedBytes(score), before), "") << what << ": undo";
    ASSERT_EQ(history.Redo(), 1) << what;
    EXPECT_EQ(ByteDifference(SavedBytes(score), edited), "") << what << ": redo";
  }
  // The same for an edit that takes the transaction and opens no step of its own: it runs
  // inside a step of id 1.
  template <class Edit>
  void RoundTripInStep(Edit edit, const std::string& what) {
    RoundTrip(
        1,
        [&] {
          transaction->Begin(1);
          edit(transaction.get());
          transaction->End();
        },
        what);
  }

  tree_test::FakeDocument document;
  CScore score;
  UndoDocument undoDocument;
  CUndoHistory history;
  std::unique_ptr<CUndoTransaction> transaction;
};

}  // namespace undo_test
