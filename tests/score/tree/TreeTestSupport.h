#pragma once
// A small part grid for the score-tree tests: staves and bar columns in a CSystemManager
// with one measure at every crossing, joined by barlines, optionally under one time
// signature; voice chunks that stand in for stems and rests.
#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <memory>
#include <vector>

#include "files/RuzChunkFactory.h"
#include "base/RuzStream.h"
#include "score/model/ClefChunk.h"
#include "score/model/DurationChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "base/PropertiesOwner.h"
#include "score/tree/Barline.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace tree_test {

constexpr int32_t kQuarter = 0xA800;
constexpr int32_t kHalf = 0x15000;
constexpr int32_t kWhole = 0x2A000;
constexpr uint32_t kStem = ruz::MakeTag("stem");
constexpr uint32_t kRest = ruz::MakeTag("rest");

// A stem or rest with a duration code (4 quarter, 5 eighth, ...).
class TestVoice : public CDurationChunk {
 public:
  TestVoice(uint32_t id, int32_t code, uint32_t tag = kStem, int32_t dots = 0) : CDurationChunk(tag, id, code, dots) {}
  void UnhighlightAll() override { Unhighlight(); }
  bool AddNote(CNoteBaseChunk*) override { return false; }
  void RemoveNote(CNoteBaseChunk*) override {}
  bool CanHoldNotes() const override { return false; }
  int32_t GetLeftOverhang() const override { return 0; }
  int32_t GetDotOffset() const override { return 0; }
  void AddHitRects(CHitPool&, int32_t, int32_t, int32_t, std::vector<int32_t>&) override {}
  CNoteBaseChunk* CreateNote(uint32_t) override { return nullptr; }
  int32_t GetUpperY(bool) const override { return 0; }
  int32_t GetLowerY(bool) const override { return 0; }
  CLongTremoloChunkData* GetTremoloData() const override { return nullptr; }
  bool IsFirstTremoloStem() const override { return false; }
  CDurationChunk* GetTiedChunk(int32_t) const override { return nullptr; }
  uint32_t GetPositionWord() const override { return 0x88004; }
  uint32_t GetPositionWord2() const override { return 0x88004; }
  void MovePositionUndoable(CUndoTransaction*, int32_t) override {}
  bool IsUpFlagSet() const override { return true; }
  bool IsFlag2Set() const override { return false; }
  bool IsFlag3Set() const override { return true; }
  bool IsInGraceEvent() const override { return GetVerticalEvent() && GetVerticalEvent()->IsGrace(); }
  void Draw(CScorePainter&, CHitRect*, int32_t, int32_t) override {}
  int32_t GetToolId() const override { return 0; }
};

// A document that only has settings (integer preferences, all 0 until set).
class SettingsDoc : public IScoreDocument {
 public:
  explicit SettingsDoc(std::initializer_list<uint32_t> intIds) {
    props.CreatePreferenceSet(false);
    props.BeginPage(0);
    props.BeginGroup(0, 0, 0, 0, 0);
    for (uint32_t id : intIds) props.AddInt(id, false, 0);
  }
  std::atomic<uint32_t>* GetObjectIdCounter() override { return &ids; }
  IPropertiesOwner* GetProperties() override { return &props; }
  CPaletteState* GetPaletteState() override { return nullptr; }
  CMidiInstrumentList* GetInstrumentList() override { return nullptr; }
  IMidiDocument* GetMidiDocument() override { return nullptr; }
  IPropertiesOwner props;
  std::atomic<uint32_t> ids{50000};
};

// A grid of `staves` x `columns` measures; columns joined by barlines (each column has a
// left and a right barline; neighbours share one).
class Grid {
 public:
  Grid(int32_t staves, int32_t columns, bool fourFour = true) : manager(&ids) {
    manager.SetOwnerAndSize(nullptr, staves, columns);
    for (int32_t s = 0; s < staves; ++s) {
      auto* staff = new CStaff(NextId());
      manager.SetStaffAt(s, staff);
    }
    CBarlineChunk* left = new CBarlineChunk(NextId());
    for (int32_t c = 0; c < columns; ++c) {
      auto* column = new CSystem(NextId(), 0, &manager, c);
      manager.SetSystemAt(c, column);
      left->AttachSystem(column, true);
      auto* right = new CBarlineChunk(NextId());
      right->AttachSystem(column, false);
      left = right;
      for (int32_t s = 0; s < staves; ++s) {
        auto* measure = new CMeasure(NextId());
        column->SetMeasure(s, measure);
        manager.GetStaff(s)->SetMeasure(c, measure);
        measure->SetVisibleRaw(true);
      }
    }
    if (fourFour && columns > 0) {
      time = new CTimeSignatureChunk(NextId());
      time->SetSignature(4, 4, true);
      for (int32_t c = 0; c < columns; ++c) time->AddSystem(manager.GetSystem(c), true);
    }
  }

  uint32_t NextId() { return ++ids; }
  // Hangs the grid under a part of a score of the document, so the settings reach it.
  void UseSettings(SettingsDoc& doc) {
    score = std::make_unique<CScore>();
    score->SetDocument(&doc);
    part = std::make_unique<CPart>(NextId());
    part->SetScore(score.get());
    manager.SetOwnerPart(part.get());
  }
  CMeasure* M(int32_t staff, int32_t column) const { return manager.GetSystem(column)->GetMeasure(staff); }
  CSystem* Column(int32_t c) const { return manager.GetSystem(c); }
  CStaff* Staff(int32_t s) const { return manager.GetStaff(s); }

  // An event at the position with voice chunks (slot, code, tag); grace when asked.
  CVerticalEventChunk* Event(CMeasure* measure, int32_t position,
                             std::initializer_list<std::tuple<int32_t, int32_t, uint32_t>> voices, bool grace = false) {
    auto* event = new CVerticalEventChunk(NextId());
    event->SetPositionRaw(position);
    event->SetGrace(grace);
    for (auto [slot, code, tag] : voices) {
      auto* voice = new TestVoice(NextId(), code, tag);
      voice->SetVoiceRaw(slot);
      int32_t v = slot;
      event->AddVoice(voice, v);
    }
    measure->AddChunk(event);
    return event;
  }

  CClefChunk* Clef(CMeasure* measure, int32_t position, int32_t kind) {
    auto* clef = new CClefChunk(NextId(), kind);
    clef->SetPositionRaw(position);
    measure->AddChunk(clef);
    return clef;
  }

  std::atomic<uint32_t> ids{100};
  std::unique_ptr<CScore> score;
  std::unique_ptr<CPart> part;
  CSystemManager manager;
  CTimeSignatureChunk* time = nullptr;
};

// Reads every record of the writer with the global table; the objects in file order.
inline std::list<CScoreObject*> ReadAll(const RuzStreamWriter& writer, uint16_t version) {
  auto reader = RuzStreamReader::FromWriter(writer);
  reader->SetVersion(version);
  std::list<CScoreObject*> objects;
  EXPECT_EQ(RuzChunkFactory::ReadObjects(objects, *reader, RuzObjectTable::Global()), RuzReadStatus::Complete);
  return objects;
}

inline void ResolveAll(const std::list<CScoreObject*>& objects) {
  CScoreObjectIdMap map;
  for (CScoreObject* o : objects) map[o->GetObjectId()] = o;
  for (CScoreObject* o : objects) o->ResolveLinkTable(map);
}

}  // namespace tree_test
