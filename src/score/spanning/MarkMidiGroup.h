#pragma once
// The performing group a spanning mark owns: made by the score-to-MIDI bridge the first time
// the mark covers something in a bar that has a MIDI form, then rebuilt (it takes the mark's
// notes again) and queued after every change of what the mark covers or of its values.
#include <memory>

#include "score/model/ScoreModelSeams.h"

class CScoreObject;

class CMarkMidiGroup {
 public:
  // Makes the group when there is none and the bar has a MIDI form.
  void Ensure(CScoreObject& mark, IChunkMeasure* bar) {
    if (m_group || !bar || !bar->GetMidiMeasure()) return;
    if (IChunkMidiBridge* bridge = GetChunkMidiBridge()) m_group.reset(bridge->CreateSpanningGroup(mark));
  }
  void Update() {
    if (m_group) {
      m_group->Rebuild();
      m_group->UpdateMeasures();
    }
  }
  // Only the bars the group is registered with are queued again.
  void QueueMeasures() {
    if (m_group) m_group->UpdateMeasures();
  }
  void Reset() { m_group.reset(); }
  IChunkNoteGroup* Get() const { return m_group.get(); }
  void Set(std::unique_ptr<IChunkNoteGroup> group) { m_group = std::move(group); }

 private:
  std::unique_ptr<IChunkNoteGroup> m_group;
};
