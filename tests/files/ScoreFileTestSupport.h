#pragma once
// Scores for the file tests: a two-part score with the symbols a user's file holds, saving
// to bytes, and loading bytes through CScore::LoadRuz with the messages it shows caught.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/ProgressJob.h"
#include "base/RuzStream.h"
#include "files/ScoreFileLoader.h"
#include "files/ScoreFileWriter.h"
#include "score/model/ClefChunk.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/MidiEventChunks.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TempoChunks.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/GlissChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/OssiaChunk.h"
#include "score/spanning/OttavaChunk.h"
#include "score/spanning/PedalChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/spanning/TieChunk.h"
#include "score/spanning/TremoloChunk.h"
#include "score/spanning/TrillChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/Staff.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/TreeOperations.h"
#include "support/ScoreGrid.h"

namespace files_test {

using Document = cant::test::ScoreTestDocument;

inline void RegisterAllRecords() {
  RegisterEventChunkClasses();
  RegisterMidiEventChunkClasses();
  RegisterSpanningClasses();
  score_tree::RegisterRecords();
  RegisterPartRecord();
  g_runJobsInline = true;
}

// Catches the messages of loads while alive.
struct MessageCatcher {
  MessageCatcher() {
    SetScoreFileMessageHandler([this](uint32_t id, const std::string&) { ids.push_back(id); });
  }
  ~MessageCatcher() { SetScoreFileMessageHandler(nullptr); }
  std::vector<uint32_t> ids;
};

inline CPart* AddPart(CScore& score, Document& document, int32_t staves, const std::vector<int32_t>& barCounts) {
  auto* part = new CPart(++document.counter);
  part->InitForBuild(&score);
  score.AddPart(part);
  cant::test::FillScoreGrid(*part, staves, std::vector<int32_t>(barCounts.size(), CSystem::kDefaultWidth), barCounts,
                            document.counter);
  part->GetSystemManager()->RenumberBars();
  return part;
}

inline CMeasure* M(CPart* part, int32_t staff, int32_t column) {
  return part->GetSystemManager()->GetSystem(column)->GetMeasure(staff);
}

// A chord (notes at the MIDI keys) or a rest (no keys) at the position.
inline CVerticalEventChunk* AddEvent(Document& document, CMeasure* measure, int32_t position, int32_t code,
                                     std::vector<int32_t> keys) {
  auto* event = new CVerticalEventChunk(++document.counter);
  event->SetPositionRaw(position);
  measure->AddChunk(event);
  int32_t voice = -1;
  if (keys.empty()) {
    event->AddVoice(new CRestChunk(++document.counter, code), voice);
    return event;
  }
  auto* stem = new CStemChunk(++document.counter, code);
  event->AddVoice(stem, voice);
  for (int32_t key : keys) {
    auto* note = new CNoteChunk(++document.counter);
    stem->AddNote(note);
    note->SetPitchFromMidiKey(key, nullptr);
  }
  return event;
}

// Two parts; the first of 3 staves x 4 columns with chords (sharps and flats), rests, a clef,
// a key and a time change, a tempo mark, a repeat with two endings, a "Fine" and a "D.C. al
// fine", a multi-bar rest and a hidden bar; the second (the drum part) of one staff.
inline void BuildRichScore(CScore& score, Document& document, bool withMarks = true) {
  score.SetDocument(&document);
  score.SetTitle("St\xC3\xA4ndchen");
  score.SetComposer("F. Schubert");
  score.SetDefaultTempo(4, 1, 72);
  CPart* a = AddPart(score, document, 3, {1, 1, 3, 1});
  a->SetName("Voice and piano");
  CPart* b = AddPart(score, document, 1, {1, 1});
  b->SetName("Drums");
  for (int32_t s = 0; s < 3; ++s)
    for (int32_t c = 0; c < 4; ++c) {
      if (c == 2) continue;  // the multi-bar rest
      CMeasure* m = M(a, s, c);
      AddEvent(document, m, 100, 4, {60 + s, 64 + s, 67});
      AddEvent(document, m, 300, 4, {});
      AddEvent(document, m, 500, 5, {61, 70});
      AddEvent(document, m, 600, 5, {63});
    }
  M(a, 2, 0)->AddChunk(new CClefChunk(++document.counter, CClefChunk::kBass));
  CKeySignatureChunk* key = DoInsertKeySignature(M(a, 0, 1), ++document.counter);
  DoChangeKeySignature(key, 3, CKeySignatureChunk::kFlats, true);
  auto* time = new CTimeSignatureChunk(++document.counter);
  time->SetSignature(4, 4, true);
  auto* changed = new CTimeSignatureChunk(++document.counter);
  changed->SetSignature(3, 4, true);
  CSystemManager* grid = a->GetSystemManager();
  time->AddSystem(grid->GetSystem(0), true);
  time->AddSystem(grid->GetSystem(1), true);
  changed->AddSystem(grid->GetSystem(2), true);
  changed->AddSystem(grid->GetSystem(3), true);
  auto* tempo = new CTempoMarkChunk(++document.counter);
  tempo->SetTempo(4, 0, 96, true);
  M(a, 0, 0)->AddChunk(tempo);
  grid->GetSystem(0)->GetLeftBarline()->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kLeftRepeat);
  grid->GetSystem(1)->GetLeftBarline()->SetEndingNumbersRaw(1);
  grid->GetSystem(1)->GetRightBarline()->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kRightRepeat);
  grid->GetSystem(2)->GetLeftBarline()->SetEndingNumbersRaw(2);
  grid->GetSystem(2)->GetRightBarline()->AddJump(new CJumpChunk(++document.counter, 5));   // Fine
  (new CJumpChunk(++document.counter, 3))->SetBarline(grid->GetSystem(3)->GetRightBarline());  // D.C. al fine
  grid->GetSystem(3)->GetRightBarline()->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kFinal);
  M(a, 1, 3)->SetVisibleRaw(false);
  // Spanning marks: a tie from the last note of bar 1 to the first of bar 2, a slur over
  // those bars and an ottava line on the second staff.
  auto notesOf = [](CMeasure* m) {
    std::vector<CNoteChunk*> notes;
    CScoreObjectList objects;
    m->CollectInto(objects);
    for (CScoreObject* o : objects)
      if (auto* note = dynamic_cast<CNoteChunk*>(o)) notes.push_back(note);
    return notes;
  };
  if (withMarks) {
    auto* tie = new CTieChunkData(++document.counter);
    tie->AddNote(notesOf(M(a, 0, 0)).back());
    tie->AddNote(notesOf(M(a, 0, 1)).front());
    grid->GetStaff(0)->AddSpanningMark(tie);
    auto anchor = [&](CLongChunkData* mark, CMeasure* m, bool start, int32_t position) {
      auto* end = new CLongChunkEnd(++document.counter, start ? mark->GetStartAnchorTag() : mark->GetEndAnchorTag());
      end->SetPositionRaw(position);
      end->AttachToMeasure(m);
      mark->AttachEnd(end);
    };
    auto* slur = new CSlurChunkData(++document.counter);
    anchor(slur, M(a, 0, 0), true, 100);
    anchor(slur, M(a, 0, 1), false, 600);
    grid->GetStaff(0)->AddSpanningMark(slur);
    auto* ottava = new CAll8ChunkData(++document.counter, 1);
    anchor(ottava, M(a, 1, 0), true, 100);
    anchor(ottava, M(a, 1, 1), false, 600);
    grid->GetStaff(1)->AddSpanningMark(ottava);
  }
  // MIDI events written into the score.
  MidiChunkRecord record;
  auto* program = new CProgramChangeChunk(++document.counter);
  program->GetEventData(record);
  record.first = 41;
  program->SetEventData(record);
  M(a, 1, 0)->AddChunk(program);
  auto* control = new CControlEvChunk(++document.counter);
  control->GetEventData(record);
  record.first = 7;
  record.second = 90;
  control->SetEventData(record);
  M(a, 1, 1)->AddChunk(control);
  AddEvent(document, M(b, 0, 0), 100, 3, {36, 42});
  AddEvent(document, M(b, 0, 1), 100, 3, {});
  score.SetDrumTrack(nullptr, b);
  // What a load does after reading: bar numbers, key and clef chains, event times.
  for (CPart* part : score.GetParts()) {
    part->GetSystemManager()->RenumberBars();
    part->GetSystemManager()->RebuildContextChains();
    part->GetSystemManager()->ComputeVerticalTimes();
  }
}

// The rich score's spanning marks and one or two of every other kind a file holds: on its
// first part a tuplet, a trill, a hairpin, a written crescendo, an accelerando, an ossia, two
// pedal lines, two glissandi and two tremolos.
inline void AddEveryKindOfMark(CScore& score, Document& document) {
  CPart* a = score.GetPart(0);
  CSystemManager* grid = a->GetSystemManager();
  auto anchored = [&](CLongChunkData* mark, int32_t staff, int32_t fromColumn, int32_t from, int32_t toColumn,
                      int32_t to) {
    for (const bool start : {true, false}) {
      auto* end = new CLongChunkEnd(++document.counter, start ? mark->GetStartAnchorTag() : mark->GetEndAnchorTag());
      end->SetPositionRaw(start ? from : to);
      end->AttachToMeasure(M(a, staff, start ? fromColumn : toColumn));
      mark->AttachEnd(end);
    }
    grid->GetStaff(staff)->AddSpanningMark(mark);
  };
  anchored(new CTupletChunkData(++document.counter), 0, 0, 450, 0, 700);
  anchored(new CTrillChunkData(++document.counter), 0, 1, 100, 3, 600);
  anchored(new CHairpinChunkData(++document.counter, CDynamicsChunkData::kCrescendo), 1, 0, 100, 1, 300);
  anchored(new CCrescendoChunkData(++document.counter, CDynamicsChunkData::kCrescendo), 1, 1, 400, 3, 300);
  anchored(new CAccelerandoChunkData(++document.counter, CAccelerandoChunkData::kAccelerando), 2, 0, 100, 1, 600);
  anchored(new COssiaChunkData(++document.counter), 2, 3, 100, 3, 600);
  auto chunksOf = [](CMeasure* m, auto* kind) {
    std::vector<std::remove_pointer_t<decltype(kind)>*> found;
    CScoreObjectList objects;
    m->CollectInto(objects);
    for (CScoreObject* o : objects)
      if (auto* chunk = dynamic_cast<decltype(kind)>(o)) found.push_back(chunk);
    return found;
  };
  for (int32_t staff : {1, 2}) {
    CreatePedalUndoable(nullptr, CLongPedalChunkData::kWithChanges, *M(a, staff, 0), 200, *M(a, staff, 1), 500);
    const auto from = chunksOf(M(a, staff, 1), static_cast<CNoteChunk*>(nullptr));
    const auto to = chunksOf(M(a, staff, 3), static_cast<CNoteChunk*>(nullptr));
    MakeNoteGlissando(nullptr, *from.back(), *to.front());
    const auto stems = chunksOf(M(a, staff, 0), static_cast<CStemChunk*>(nullptr));
    CreateTremoloUndoable(nullptr, *stems[0], *stems[1]);
  }
}

inline std::string SaveToBytes(const CScore& score) {
  RuzStreamWriter writer;
  EXPECT_TRUE(WriteScoreFile(score, writer));
  return std::string(reinterpret_cast<const char*>(writer.Data()), writer.Length());
}

inline bool LoadBytes(CScore& score, IScoreDocument* document, const std::string& bytes) {
  RuzStreamReader reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return score.LoadRuz(document, reader);
}

// The records of a file after its score record: tag and length of each, in order.
inline std::vector<std::pair<uint32_t, uint16_t>> RecordShapes(const std::string& bytes) {
  std::vector<std::pair<uint32_t, uint16_t>> shapes;
  auto be32 = [&](size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
  };
  auto be16 = [&](size_t at) { return uint16_t((uint8_t(bytes[at]) << 8) | uint8_t(bytes[at + 1])); };
  size_t at = 6 + be16(10);
  while (at + 10 <= bytes.size()) {
    const uint16_t length = be16(at + 4);
    shapes.push_back({be32(at), length});
    if (length == 0) break;
    at += length;
  }
  return shapes;
}

}  // namespace files_test
