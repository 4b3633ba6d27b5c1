// Transposing measures of a score in one undo step: key, clef and change-pitch runs, chord
// symbols, ties over a barline and stem directions, each undone exactly.
#include <gtest/gtest.h>

#include "score/model/ClefChunk.h"
#include "score/model/GuitarChordChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/NoteChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/TieChunk.h"
#include "score/tree/TreeOperations.h"
#include "tools/ChordMatching.h"
#include "tools/GuchLibrary.h"
#include "tools/Transposer.h"
#include "undo/SpanningBeamOperations.h"
#include "undo/ops/UndoFixture.h"

using namespace transpose;

namespace {

// The id given to Begin, which the history later reports as the step's description.
constexpr UINT kStepTranspose = 44184;

// The low 16 bits hold the staff position plus 0x7F80, with the kOwnStaff flag added on top.
// Position 126 is stored as 0x7FFE, and Position() masks off the flags and subtracts the bias to
// get 126 back. In these tests 126 is C4 in the treble clef, and one step is one line or space.
uint32_t Word(int position) { return CNoteChunk::kOwnStaff | uint32_t(position + 0x7F80); }
int Position(const CNoteChunk* note) { return int(note->GetPitchWord() & 0xFFFF) - 0x7F80; }

class Transposing : public undo_test::ScoreUndoFixture {
 protected:
  // One staff of `bars` bars, each opening with the clef, in the key given (fifths).
  void Build(int bars, int clef = CClefChunk::kTreble, int key = 0) {
    // part is pointed at the newest part, so after a second Build in the same test M and Chord
    // work on that one.
    part = AddPart(1, bars);
    for (int c = 0; c < bars; ++c) {
      auto* chunk = new CClefChunk(++document.counter, clef);
      chunk->SetPositionRaw(0);
      M(c)->AddChunk(chunk);
    }
    // A key of 0 adds no signature at all, which KeyAt reads as 0. Otherwise the sign picks the
    // kind and the size the count: -6 becomes six flats, in the first bar only.
    if (key != 0) {
      CKeySignatureChunk* signature = DoInsertKeySignature(M(0), ++document.counter);
      DoChangeKeySignature(signature, std::abs(key), key < 0 ? CKeySignatureChunk::kFlats : CKeySignatureChunk::kSharps,
                           false);
    }
  }
  CMeasure* M(int column) { return MeasureAt(part, column, 0); }
  // A stem at the position holding the notes (position, accidental).
  CStemChunk* Chord(int column, int32_t at, std::initializer_list<std::pair<int, int>> notes, int32_t length = 7) {
    // The sign of the length is the stem's direction: the default 7 points up, -7 down.
    // Accidentals are raw codes; those used below are 0x80 sharp, 0x20 flat, 8 natural, 0xC0
    // double sharp, and 0 for no sign written.
    CStemChunk* stem = AddStem(AddEvent(M(column), at));
    stem->SetStoredLength(length);
    for (auto [position, accidental] : notes) {
      auto* note = new CNoteChunk(++document.counter, Word(position));
      note->SetAccidentalRaw(accidental);
      stem->AddNote(note);
    }
    return stem;
  }
  // Call this after the last chunk is added and before the run or a snapshot, since chunks are put
  // into the bars directly and the clefs in force from bar to bar are resolved here.
  void Settle() { part->GetSystemManager()->RebuildContextChains(); }
  // Runs the transposer over the columns as one step "Transpose".
  bool Run(std::vector<int> columns, CTransposer::Options options, int value, int value2) {
    // What value and value2 mean depends on the kind: fifths to move and a direction for kKey, the
    // new clef and an octave shift for kClef, semitones for kChangePitch. The return value is
    // Failed(), so tests expect false; that the run took place at all is checked here through
    // Run's result of 1.
    std::vector<CMeasure*> measures;
    for (int c : columns) measures.push_back(M(c));
    CTransposer transposer(&score, measures, options);
    transaction->Begin(kStepTranspose);
    transposer.Configure(transaction.get(), value, value2, false);
    EXPECT_EQ(transposer.Run(nullptr), 1);
    transaction->End();
    return transposer.Failed();
  }
  static CTransposer::Options Kind(int kind, int strategy = kLinkAccidentalsToKey) {
    CTransposer::Options options;
    options.kind = kind;
    options.strategy = strategy;
    return options;
  }
  // Signed like the key given to Build: flats negative, sharps positive, 0 when the bar has no
  // signature.
  int KeyAt(int column) {
    const CKeySignatureChunk* key = M(column)->GetKeySignature();
    if (!key) return 0;
    return key->GetKind() == CKeySignatureChunk::kFlats ? -key->GetCount() : key->GetCount();
  }

  CPart* part = nullptr;
};

TEST_F(Transposing, KeyChangeDownMovesNotesAndKeysInOneUndoableStep) {
  Build(2);
  CStemChunk* stem = Chord(0, 2000, {{126, 0}, {128, 0}, {129, 0x80}});
  CStemChunk* later = Chord(1, 2000, {{126, 0}});
  Settle();
  const std::string before = undo_test::SavedBytes(score);
  const size_t steps = history.GetStepCount();

  // One fifth down from C major to F major moves each note four steps: C4 (126) to F3 (122), E4 to
  // A3, F sharp 4 to B3. That B needs a written natural (8), because F major has B flat in its
  // signature.
  EXPECT_FALSE(Run({0, 1}, Kind(kKey), -1, kDown));
  const auto& notes = stem->GetNotes();
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(Position(notes[0]), 122);
  EXPECT_EQ(notes[0]->GetAccidental(), 0);
  EXPECT_EQ(Position(notes[1]), 124);
  EXPECT_EQ(Position(notes[2]), 125);
  EXPECT_EQ(notes[2]->GetAccidental(), 8);
  EXPECT_EQ(Position(later->GetNotes()[0]), 122);
  for (int c : {0, 1}) {
    ASSERT_NE(M(c)->GetKeySignature(), nullptr);
    EXPECT_EQ(M(c)->GetKeySignature()->GetCount(), 1);
    EXPECT_EQ(M(c)->GetKeySignature()->GetKind(), CKeySignatureChunk::kFlats);
  }
  // Notes, accidentals and signatures of both bars together count as one step.
  ASSERT_EQ(history.GetStepCount(), steps + 1);
  EXPECT_EQ(history.GetStep(history.GetStepCount() - 1)->GetDescriptionId(), kStepTranspose);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(score), before), "");
  // notes refers to the stem's own list, so the same entries show the moved and then the restored
  // values.
  EXPECT_EQ(Position(notes[2]), 129);
  EXPECT_EQ(notes[2]->GetAccidental(), 0x80);
  EXPECT_EQ(KeyAt(0), 0);
}

TEST_F(Transposing, KeyChangeUpRenamesChordSymbols) {
  Build(1);
  CStemChunk* stem = Chord(0, 2000, {{131, 0}});
  auto* symbol = new CGuitarChordChunk(++document.counter);
  symbol->SetPositionRaw(2000);
  symbol->SetNameParts(0x06, 0x03, "m", "7", nullptr);  // Am7/E
  M(0)->AddChunk(symbol);
  Settle();
  const uint32_t placement = symbol->GetPlacement();
  const std::string before = undo_test::SavedBytes(score);
  // Five fifths to the flat side is D flat major, and kUp reaches it by a semitone: A4 (131)
  // becomes B flat 4 (132) with no sign, the signature having the flat already. In the chord
  // symbol the low bits number the letters from C as 1, and 0x80 marks the flat, so A (6) turns
  // into 0x87 and the bass E (3) into F (4).
  EXPECT_FALSE(Run({0}, Kind(kKey), -5, kUp));
  EXPECT_EQ(Position(stem->GetNotes()[0]), 132);
  EXPECT_EQ(stem->GetNotes()[0]->GetAccidental(), 0);
  EXPECT_EQ(symbol->GetData().root, 0x87);  // B flat
  EXPECT_EQ(symbol->GetData().bass, 0x04);  // F
  // The placement moved one step up with the notes, flags and fine offset kept.
  EXPECT_EQ(symbol->GetPlacement(), placement + 0x100);
  EXPECT_EQ(KeyAt(0), -5);
  // The new name is part of the step: one undo gives the chord its old name back.
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(score), before), "");
  EXPECT_EQ(symbol->GetData().root, 0x06);
  EXPECT_EQ(symbol->GetData().bass, 0x03);
}

TEST_F(Transposing, RenamedChordSymbolsTakeTheLibrarysDiagram) {
  Build(1);
  auto* symbol = new CGuitarChordChunk(++document.counter);
  symbol->SetPositionRaw(2000);
  symbol->SetNameParts(0x06, 0, nullptr, nullptr, nullptr);  // A
  // The symbol starts without a diagram, so the strings found after the run must have been filled
  // in by the renaming.
  symbol->ClearGrid();
  M(0)->AddChunk(symbol);
  Settle();
  EXPECT_FALSE(Run({0}, Kind(kKey), 1, kUp));  // to G major: up a fifth
  EXPECT_EQ(symbol->GetChordName(false), "E");
  EXPECT_EQ(symbol->GetData().grid, 0x65);
  EXPECT_NE(symbol->GetData().strings[0], 0);  // the library's E major diagram
  EXPECT_GE(SharedChordLibrary().FindExact(*symbol), 0);
}

TEST_F(Transposing, KeysWrapRoundTheCircle) {
  Build(1, CClefChunk::kTreble, -6);
  Settle();
  // -6 and -3 make -9, which is beyond seven flats; twelve fifths further round the circle it is
  // 3, so the signature changes from flats to sharps.
  EXPECT_FALSE(Run({0}, Kind(kKey), -3, kStay));
  EXPECT_EQ(KeyAt(0), 3);
  EXPECT_EQ(M(0)->GetKeySignature()->GetKind(), CKeySignatureChunk::kSharps);
}

TEST_F(Transposing, ClefChangeKeepsPitchAndSetsTheClef) {
  for (int octaves : {0, 1}) {
    SCOPED_TRACE(octaves);
    Build(2, CClefChunk::kAlto);
    CStemChunk* stem = Chord(0, 2000, {{132, 0}});
    Settle();
    EXPECT_FALSE(Run({0, 1}, Kind(kClef), CClefChunk::kTreble, octaves));
    // Position 132 is the middle line, which is C4 in the alto clef. The same C4 in treble is 126,
    // six steps lower, and one octave up adds seven steps: 133.
    EXPECT_EQ(Position(stem->GetNotes()[0]), octaves == 0 ? 126 : 133);
    for (int c : {0, 1}) {
      ASSERT_NE(M(c)->GetClefAt(0), nullptr);
      EXPECT_EQ(M(c)->GetClefAt(0)->GetKind(), CClefChunk::kTreble);
    }
  }
}

// A clef run over the middle bars of a staff whose only clef opens it: the chain is resolved
// as the clefs are set, bar by bar, and ends where a whole rebuild of the staff would.
TEST_F(Transposing, ClefRunOverMiddleBarsLeavesTheClefChainSettled) {
  // Build is not used here because it puts a clef into each bar, and then there would be no clef
  // carried over from bar to bar to test.
  part = AddPart(1, 4);
  auto* alto = new CClefChunk(++document.counter, CClefChunk::kAlto);
  alto->SetPositionRaw(0);
  M(0)->AddChunk(alto);
  Chord(1, 2000, {{132, 0}});
  Settle();
  const std::string before = undo_test::SavedBytes(score);

  EXPECT_FALSE(Run({1, 2}, Kind(kClef), CClefChunk::kTreble, 0));
  // The clefs are noted before Settle rebuilds the chain. Comparing them afterwards by pointer
  // shows that the run itself left the same chunks in force, including the alto clef returning in
  // the last bar.
  std::vector<std::pair<CClefChunk*, CClefChunk*>> resolved;
  for (int c = 0; c < 4; ++c) resolved.emplace_back(M(c)->GetOpeningClef(), M(c)->GetClosingClef());
  const int kinds[] = {CClefChunk::kAlto, CClefChunk::kTreble, CClefChunk::kTreble, CClefChunk::kAlto};
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    ASSERT_NE(resolved[c].first, nullptr);
    EXPECT_EQ(resolved[c].first->GetKind(), kinds[c]);
    EXPECT_EQ(resolved[c].second->GetKind(), kinds[c]);
  }
  Settle();
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(M(c)->GetOpeningClef(), resolved[c].first);
    EXPECT_EQ(M(c)->GetClosingClef(), resolved[c].second);
  }
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(score), before), "");
  // The opening alto clef is found from all four bars again, so no treble clef is left behind in
  // the middle.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(M(c)->GetClefAt(0), alto);
}

TEST_F(Transposing, ChangePitchSpellsAgainstTheBar) {
  Build(1);
  CStemChunk* c4 = Chord(0, 2000, {{126, 0}});
  CStemChunk* f4 = Chord(0, 6000, {{129, 0}});
  CStemChunk* again = Chord(0, 10000, {{129, 0}});
  Settle();
  // Two semitones down turn C4 into B flat 3 (125) and F4 into E flat 4 (128), each with a written
  // flat (0x20). The second E flat gets no sign, as the first one still holds in the same bar.
  EXPECT_FALSE(Run({0}, Kind(kChangePitch), -2, kStay));
  EXPECT_EQ(Position(c4->GetNotes()[0]), 125);
  EXPECT_EQ(c4->GetNotes()[0]->GetAccidental(), 0x20);
  EXPECT_EQ(Position(f4->GetNotes()[0]), 128);
  EXPECT_EQ(f4->GetNotes()[0]->GetAccidental(), 0x20);
  EXPECT_EQ(Position(again->GetNotes()[0]), 128);
  EXPECT_EQ(again->GetNotes()[0]->GetAccidental(), 0);

  // F sharp 4 up a semitone can be written in two ways: kKeepLineSpace leaves it at 129 as F
  // double sharp, kLinkAccidentalsToKey moves it to G4 (130) without a sign.
  for (int strategy : {kKeepLineSpace, kLinkAccidentalsToKey}) {
    Build(1);
    CStemChunk* sharp = Chord(0, 2000, {{129, 0x80}});
    Settle();
    EXPECT_FALSE(Run({0}, Kind(kChangePitch, strategy), 1, kStay));
    EXPECT_EQ(Position(sharp->GetNotes()[0]), strategy == kKeepLineSpace ? 129 : 130);
    EXPECT_EQ(sharp->GetNotes()[0]->GetAccidental(), strategy == kKeepLineSpace ? 0xC0 : 0);
  }
}

TEST_F(Transposing, NotesOfOneChordLandingOnOnePlaceBothGetTheirSigns) {
  Build(1);
  // A sharp 3 and B 3 up a tone: C 4 and C sharp 4 on one place, each with its own sign.
  CStemChunk* cluster = Chord(0, 2000, {{124, 0x80}, {125, 0}});
  Settle();
  EXPECT_FALSE(Run({0}, Kind(kChangePitch), 2, kStay));
  // The pairs are sorted so that the test does not depend on the order the chord keeps its notes
  // in.
  std::vector<std::pair<int, int>> written;
  for (CNoteChunk* note : cluster->GetNotes()) written.emplace_back(Position(note), note->GetAccidental());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::pair<int, int>>{{126, 8}, {126, 0x80}}));
}

TEST_F(Transposing, ATieIntoAnUntransposedBarPullsItsEndNoteAlong) {
  Build(2);
  CNoteChunk* start = Chord(0, 2000, {{126, 0}})->GetNotes()[0];
  CNoteChunk* end = Chord(1, 2000, {{126, 8}})->GetNotes()[0];
  auto* tie = new CTieChunkData(++document.counter);
  tie->SetStaff(part->GetSystemManager()->GetStaff(0));
  tie->SetNote(0, start);
  tie->SetNote(1, end);
  Settle();
  const std::string before = undo_test::SavedBytes(score);
  // Only the first bar is in the run, yet the tied C4 in the second has to become the same B flat
  // 3. Its old natural is dropped and no flat is written on it, since the tie carries the pitch
  // over the barline. The tie must still point at the same note chunk.
  EXPECT_FALSE(Run({0}, Kind(kChangePitch), -2, kStay));
  EXPECT_EQ(Position(start), 125);
  EXPECT_EQ(Position(end), 125);
  EXPECT_EQ(end->GetAccidental(), 0);
  EXPECT_EQ(tie->GetEndNote(), end);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(score), before), "");
}

TEST_F(Transposing, AdjustStemsTurnsStemsAndBeamsToTheirSide) {
  InstallBeamOperations();
  Build(1);
  CStemChunk* single = Chord(0, 2000, {{131, 0}}, -7);  // A4, stem down
  CStemChunk* b1 = Chord(0, 8000, {{131, 0}}, 7);
  CStemChunk* b2 = Chord(0, 10000, {{133, 0}}, 7);
  b1->SetDurationCode(5);
  b2->SetDurationCode(5);
  CBeamChunkData* beam = CBeamChunkData::Create(nullptr, part->GetSystemManager()->GetStaff(0));
  ASSERT_NE(beam, nullptr);
  beam->AssociateChunk(nullptr, b1);
  beam->AssociateChunk(nullptr, b2);
  beam->UpdateChunkExtents();
  beam->SetStartPitchEx(0x8801300);
  beam->SetEndPitchEx(0x8801500);
  Settle();
  CTransposer::Options keep = Kind(kChangePitch);
  keep.adjustStems = false;
  // In these values 0x100 is one staff step, so A4 to B4 and C5 to D5 raise both ends by 0x100.
  // Undo then restores the start, so the second run, with stems adjusted, begins from the same
  // notes.
  EXPECT_FALSE(Run({0}, keep, 2, kStay));  // the beam's ends follow their stems: one step up
  EXPECT_EQ(beam->GetStartPitchEx(), 0x8801400u);
  EXPECT_EQ(beam->GetEndPitchEx(), 0x8801600u);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(beam->GetStartPitchEx(), 0x8801300u);
  EXPECT_FALSE(Run({0}, Kind(kChangePitch), 2, kStay));
  EXPECT_EQ(Position(single->GetNotes()[0]), 132);  // on the middle line: stem up
  EXPECT_GT(single->GetStoredStemLength(), 0);
  // The beamed notes move from 131 and 133 to 132 and 134; their average of 133 lies above the
  // middle line at 132, so the whole group turns down.
  EXPECT_TRUE(b1->IsStemDown());  // the group now averages above the middle line
  EXPECT_TRUE(b2->IsStemDown());
  SetBeamOperationFactory(nullptr);
}

TEST_F(Transposing, SlurEndsMoveWithTheNotes) {
  Build(1);
  Chord(0, 2000, {{126, 0}});
  Chord(0, 12000, {{128, 0}});
  auto* slur = new CSlurChunkData(++document.counter);
  slur->SetStaff(part->GetSystemManager()->GetStaff(0));
  for (auto [start, at] : {std::pair{true, 1900}, std::pair{false, 12100}}) {
    auto* end = new CLongChunkEnd(++document.counter, start ? slur->GetStartAnchorTag() : slur->GetEndAnchorTag());
    end->SetPositionRaw(at);
    M(0)->AddChunk(end);
    slur->AttachEnd(end);
  }
  // The slur's points lie off the notes, at 124 and 127, to show that they move by the same number
  // of steps and do not snap to a note. The low byte 0x40 is a fine offset that has to survive the
  // move.
  slur->SetPointRaw(0, 0, int32_t(0x8000000 | (uint32_t(Word(124) & 0xFFFF) << 8) | 0x40));
  slur->SetPointRaw(3, 500, int32_t(0x8000000 | (uint32_t(Word(127) & 0xFFFF) << 8)));
  Settle();
  const std::string before = undo_test::SavedBytes(score);
  EXPECT_FALSE(Run({0}, Kind(kChangePitch), 3, kStay));  // up a third: two steps
  EXPECT_EQ(slur->GetEndPlacement(true), 0x8000000 | (uint32_t(Word(126) & 0xFFFF) << 8) | 0x40);
  EXPECT_EQ(slur->GetEndPlacement(false), 0x8000000 | (uint32_t(Word(129) & 0xFFFF) << 8));
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(score), before), "");
}

TEST_F(Transposing, DrumStavesKeepTheirNotes) {
  Build(1, CClefChunk::kPercussion);
  CStemChunk* drum = Chord(0, 2000, {{128, 0}});
  Settle();
  const std::string before = undo_test::SavedBytes(score);
  // The kinds run one after another on the same score without undo, which works because each must
  // leave the bytes as they were. The comparison also rules out a new signature or a changed clef.
  for (int kind : {kChangePitch, kKey, kClef}) {
    EXPECT_FALSE(Run({0}, Kind(kind), kind == kClef ? CClefChunk::kBass : 2, kind == kKey ? kUp : kStay));
    EXPECT_EQ(Position(drum->GetNotes()[0]), 128);
    EXPECT_EQ(undo_test::SavedBytes(score), before) << kind;
  }
}

TEST_F(Transposing, AnUnconfiguredRunChangesNothing) {
  Build(1);
  Chord(0, 2000, {{126, 0}});
  Settle();
  const std::string before = undo_test::SavedBytes(score);
  // Built directly because the fixture's Run configures the transposer. Without Configure there is
  // no transaction to record into, and Run answers 0.
  CTransposer transposer(&score, {M(0)}, Kind(kChangePitch));
  EXPECT_EQ(transposer.Run(nullptr), 0);
  EXPECT_EQ(undo_test::SavedBytes(score), before);
}

}  // namespace
