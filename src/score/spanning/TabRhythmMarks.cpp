// The beams and tuplets the rhythm copy makes on a tablature staff, made directly (the copy
// runs without undo while a recognised part is finished).
#include <algorithm>

#include "score/model/DurationChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/tree/TabRhythm.h"

namespace {

class CTabRhythmMarks final : public ITabRhythmMarks {
 public:
  IDurationBeam* CreateBeam(CStaff& staff) override { return CBeamChunkData::Create(nullptr, &staff); }

  void JoinBeam(IDurationBeam& beam, CDurationChunk& chunk) override { chunk.SetBeam(&beam); }

  // Builds the tuplet in a fixed order: ratio and text, voice, both anchors, then CollectMembers,
  // which needs the finished span. The new mark and its anchors take their ids from the staff's
  // counter.
  IDurationTuplet* CreateTuplet(CMeasure& measure, int32_t from, int32_t to, const IDurationTuplet& model) override {
    CStaff* staff = measure.GetStaff();
    if (!staff) return nullptr;
    std::atomic<uint32_t>* ids = staff->GetIdCounter();
    auto* tuplet = dynamic_cast<CTupletChunkData*>(
        spanning::CreateMark(nullptr, *staff, CTupletChunkData::kTag, spanning::NewId(nullptr, ids), 0));
    if (!tuplet) return nullptr;
    // A model of another class passes on its voice but not its ratio or text.
    if (const auto* source = dynamic_cast<const CTupletChunkData*>(&model))
      tuplet->SetData(source->GetActualCount(), source->GetNormalCount(), source->GetText());
    tuplet->SetVoice(model.GetVoice());
    // A position below 0 is raised to 0, so a `from` of -1 puts the anchor at 0.
    spanning::CreateAnchor(nullptr, *tuplet, measure, tuplet->GetStartAnchorTag(), spanning::NewId(nullptr, ids),
                           std::clamp(from, 0, 32768));
    spanning::CreateAnchor(nullptr, *tuplet, measure, tuplet->GetEndAnchorTag(), spanning::NewId(nullptr, ids),
                           std::clamp(to, 0, 32768));
    tuplet->CollectMembers();
    return tuplet;
  }

  // Widens and does not narrow: with anchors at 100 and 200, a call with 120 and 260 leaves the
  // start at 100 and moves the end to 260. An anchor standing in another bar stays where it is.
  void StretchTuplet(IDurationTuplet& tuplet, CMeasure& measure, int32_t from, int32_t to) override {
    CMeasureChunk* start = tuplet.GetStartAnchor();
    CMeasureChunk* end = tuplet.GetEndAnchor();
    if (start && start->GetMeasure() == &measure && start->GetPosition() > from)
      start->SetPositionRaw(std::clamp(from, 0, 32768));
    if (end && end->GetMeasure() == &measure && end->GetPosition() < to) end->SetPositionRaw(std::clamp(to, 0, 32768));
    // A moved anchor may have passed other chunks, so the bar is put back in order before the
    // members are collected again.
    measure.SortChunks();
    if (auto* data = dynamic_cast<CTupletChunkData*>(&tuplet)) data->CollectMembers();
  }
};

}  // namespace

// The static object lives until the program ends, as the stored pointer requires. Marks installed
// earlier are kept.
void InstallTabRhythmMarks() {
  static CTabRhythmMarks marks;
  if (!GetTabRhythmMarks()) SetTabRhythmMarks(&marks);
}
