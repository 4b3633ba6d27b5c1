// Measures brought in line with other music: events moved to the places another bar gives
// their times, close events of recognised music joined, and the sung verses of the events
// read as lines and squeezed together.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "score/model/ChunkOperations.h"
#include "base/PropertiesOwner.h"
#include "score/model/DurationChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"

namespace {

constexpr uint32_t kTabStemTag = ruz::MakeTag("tstm");
constexpr int32_t kMaxMergeLines = 5;  // staves with more lines (tablature) are left alone

bool HoldsTabStem(const CVerticalEventChunk& event) {
  for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
    if (const CDurationChunk* chunk = event.GetVoiceChunk(slot); chunk && chunk->GetTag() == kTabStemTag) return true;
  return false;
}

bool HoldsRest(const CVerticalEventChunk& event) {
  for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
    if (const CDurationChunk* chunk = event.GetVoiceChunk(slot); chunk && chunk->IsRest()) return true;
  return false;
}

// The chunk leaves its event for the target, in the slot asked for when that is free, else
// in the target's first free slot; recorded when a step is open.
void MoveVoiceTo(CUndoTransaction* transaction, CDurationChunk& chunk, CVerticalEventChunk& target, int32_t slot) {
  if (slot < 0 || slot >= CVerticalEventChunk::kVoiceSlots || !target.IsVoiceSlotFree(slot))
    slot = target.GetFirstFreeSlot();
  if (slot < 0) return;
  if (score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) {
        return f.DurationChunkChangeVe(chunk, target, slot);
      }))
    return;
  chunk.DetachFromVerticalEvent(false);
  chunk.SetVoiceRaw(slot);
  chunk.SetVerticalEvent(&target);
}

void StoreLyric(CUndoTransaction* transaction, CVerticalEventChunk& event, int32_t verse,
                const CLyricSyllable& syllable) {
  if (score_model::HasOpenStep(transaction))
    event.SetLyricUndoable(transaction, verse, syllable);
  else
    event.SetLyric(verse, syllable);
}

// The syllable as it stands in another verse.
CLyricSyllable InVerse(const CLyricSyllable& syllable, int32_t verse) {
  if (syllable.IsEmpty()) return syllable;
  return CLyricSyllable(syllable.GetText(), syllable.GetSeparator(), static_cast<uint8_t>(verse));
}

// Stores the event's verses as given (trailing empty ones dropped) without recording.
void ReplaceVerses(CVerticalEventChunk& event, const std::vector<CLyricSyllable>& verses) {
  for (int32_t verse = 0; verse < static_cast<int32_t>(verses.size()); ++verse)
    if (!(event.GetLyric(verse) == verses[size_t(verse)])) event.SetLyric(verse, verses[size_t(verse)]);
  for (int32_t verse = event.GetVerseCount() - 1; verse >= static_cast<int32_t>(verses.size()); --verse)
    event.SetLyric(verse, CLyricSyllable());
  event.TrimLyrics();
}

// Every vertical event without a voice leaves the measure and is deleted, without undo.
void RemoveEmptyEventsRaw(CMeasure& measure) {
  std::vector<CVerticalEventChunk*> events;
  measure.CollectVerticalEvents(events);
  for (CVerticalEventChunk* event : events)
    if (!event->HasAnyVoice()) measure.RemoveChunk(event, true, nullptr);
}

}  // namespace

void CMeasure::RetimeFromMeasureUndoable(CUndoTransaction* transaction, const CMeasure& source) {
  std::vector<CVerticalEventChunk*> events;
  CollectVerticalEvents(events);
  // All targets first: moving an event re-sorts the list and may retime this measure.
  std::vector<int32_t> positions;
  positions.reserve(events.size());
  for (const CVerticalEventChunk* event : events) positions.push_back(source.TimeToPositionInterpolated(event->GetTime()));
  for (size_t i = 0; i < events.size(); ++i)
    if (events[i]->GetPosition() != positions[i]) events[i]->SetPositionUndoable(transaction, positions[i]);
}

void CMeasure::MergeCloseEventsUndoable(int32_t distance, CUndoTransaction* transaction) {
  if (m_lineCount > kMaxMergeLines) return;
  std::vector<CVerticalEventChunk*> events;
  CollectVerticalEvents(events);
  auto it = std::find_if(events.begin(), events.end(),
                         [](const CVerticalEventChunk* e) { return !e->IsGrace() && !HoldsTabStem(*e); });
  if (it == events.end()) return;
  CVerticalEventChunk* anchor = *it;
  int32_t voiceCounter = 0;
  bool moved = false;
  for (++it; it != events.end(); ++it) {
    CVerticalEventChunk* event = *it;
    if (event->IsGrace() || !event->HasAnyVoice()) continue;
    // A rest of another voice stands over or under the notes it sounds with: one that does
    // not overlap the event before it is the next event, however close (a rest of many hooks
    // set tight after a stem, its lowest hook a pixel or two right of the stem).
    const int64_t gap = int64_t(event->GetLeft()) - anchor->GetRight();
    const bool restApart = gap >= 0 && (HoldsRest(*event) || HoldsRest(*anchor));
    if (distance < gap || restApart || !anchor->CanMergeWith(*event)) {
      anchor = event;
      voiceCounter = 0;
      continue;
    }
    for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
      if (CDurationChunk* chunk = event->GetVoiceChunk(slot)) MoveVoiceTo(transaction, *chunk, *anchor, ++voiceCounter);
    moved = true;
    const int32_t verses = std::max(anchor->GetVerseCount(), event->GetVerseCount());
    for (int32_t verse = 0; verse < verses; ++verse) {
      CLyricSyllable joined = anchor->GetLyric(verse);
      joined.Append(event->GetLyric(verse));
      if (!(joined == anchor->GetLyric(verse))) StoreLyric(transaction, *anchor, verse, joined);
    }
    // The emptied event goes below; its syllables leave it first, so that undo brings them back.
    for (int32_t verse = event->GetVerseCount() - 1; verse >= 0; --verse)
      StoreLyric(transaction, *event, verse, CLyricSyllable());
  }
  if (!moved) return;
  // The marks that started or ended at a joined event follow its voices to their new event.
  if (IStaffServices* services = GetStaffServices()) services->SnapSpanAnchorsUndoable(*this, transaction);
  RemoveEmptyVerticalEventsUndoable(transaction);
  // An event the step could not take (no operations to record its deletion) goes directly:
  // left behind, it would end the voices before it for the timing and the slots after it.
  RemoveEmptyEventsRaw(*this);
  // The joined events hold voices that were apart when their slots were given: each event
  // takes its slots again, in order, from the times of the events before it.
  std::vector<CVerticalEventChunk*> joined;
  CollectVerticalEvents(joined);
  for (CVerticalEventChunk* event : joined) {
    if (event->IsGrace()) continue;
    ComputeTimes(false);
    event->AssignVoicesUndoable(transaction, true);
  }
  for (auto grace = joined.rbegin(); grace != joined.rend(); ++grace)
    if ((*grace)->IsGrace()) (*grace)->AssignVoicesUndoable(transaction, true);
}

double CMeasure::GetAverageNoteheadWidth() const {
  double sum = 0;
  int32_t count = 0;
  for (const CMeasureChunk* chunk : m_chunks) {
    const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk);
    if (!event || event->IsGrace()) continue;
    for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
      const auto* stem = dynamic_cast<const CStemChunk*>(event->GetVoiceChunk(slot));
      if (!stem) continue;
      for (const CNoteChunk* note : stem->GetNotes()) {
        if (!note || note->GetPage() == -1) continue;
        sum += double(note->GetPageRight()) - note->GetPageLeft();
        ++count;
      }
    }
  }
  return count > 0 ? sum / count : double(m_lineSpacing);
}

int32_t CMeasure::RefreshUndoable(CUndoTransaction* transaction) {
  for (CMeasureChunk* chunk : ChunkList(m_chunks)) chunk->Refresh();
  // How close events must stand to be joined, as a share of a notehead's width.
  const IPropertiesOwner* settings = cant::GetAppProperties();
  const int32_t setting = settings ? settings->GetInt(kSettingMergeCloseEvents) : 1;
  if (setting >= 0) {
    double share = 1.0;
    switch (setting) {
      case 0: share = 0.0; break;
      case 1: share = 0.125; break;
      case 2: share = 0.25; break;
      case 3: share = 0.5; break;
      case 4: share = 0.75; break;
      default: break;
    }
    MergeCloseEventsUndoable(static_cast<int32_t>(std::lround(GetAverageNoteheadWidth() * share)), transaction);
  }
  CompactLyricVerses();
  return ComputeTimes(false);
}

void CSystem::RefreshUndoable(CUndoTransaction* transaction) {
  for (CMeasure* measure : std::vector<CMeasure*>(GetMeasures()))
    if (measure) measure->RefreshUndoable(transaction);
}

// ---- Lyric verses ---------------------------------------------------------------------------------

void CMeasure::UpdateVerseCount() {
  int32_t count = 0;
  for (const CMeasureChunk* chunk : m_chunks)
    if (const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk))
      count = std::max(count, event->GetVerseCount());
  m_verseCount = count;
}

bool CMeasure::IsVerseEmpty(int32_t verse) const {
  for (const CMeasureChunk* chunk : m_chunks)
    if (const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk); event && !event->GetLyric(verse).IsEmpty())
      return false;
  return true;
}

void CMeasure::CollectLyricLines(std::vector<VerseLine>& lines) const {
  std::vector<CVerticalEventChunk*> events;
  CollectVerticalEvents(events);
  for (CVerticalEventChunk* event : events) {
    const int32_t verses = event->GetVerseCount();
    if (verses >= static_cast<int32_t>(lines.size())) lines.resize(size_t(verses) + 1);
    for (int32_t verse = 0; verse < verses; ++verse) {
      const CLyricSyllable syllable = event->GetLyric(verse);
      if (syllable.IsEmpty()) continue;
      std::string text = syllable.GetText();
      text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '|'; }), text.end());
      VerseLine& line = lines[size_t(verse)];
      if (!text.empty() && text != "_" && text != "-") {
        line.text += text;
        const char separator = syllable.GetSeparator();
        line.text += (separator == ' ' || separator == '_') ? " " : "|";
      }
      line.events.push_back(event);
    }
  }
}

void CMeasure::CompactLyricVerses() {
  std::vector<CVerticalEventChunk*> events;
  CollectVerticalEvents(events);
  int32_t count = 0;
  for (const CVerticalEventChunk* event : events) count = std::max(count, event->GetVerseCount());
  std::vector<bool> empty(size_t(count), true);
  for (int32_t verse = 0; verse < count; ++verse) empty[size_t(verse)] = IsVerseEmpty(verse);
  bool severalInUse = false;
  for (CVerticalEventChunk* event : events) {
    std::vector<CLyricSyllable> verses(static_cast<size_t>(count));
    for (int32_t verse = 0; verse < count; ++verse) verses[size_t(verse)] = event->GetLyric(verse);
    // From the last empty verse down, the verses above it move down one place.
    for (int32_t verse = count - 1; verse >= 0; --verse) {
      if (!empty[size_t(verse)]) continue;
      for (int32_t k = verse; k + 1 < count; ++k) verses[size_t(k)] = InVerse(verses[size_t(k) + 1], k);
      verses.back() = CLyricSyllable();
    }
    ReplaceVerses(*event, verses);
    if (event->CountNonEmptyVerses() > 1) severalInUse = true;
  }
  if (severalInUse) return;
  // One verse at most in each event: it becomes the first.
  for (CVerticalEventChunk* event : events) {
    if (!event->GetLyric(0).IsEmpty()) continue;
    for (int32_t verse = 1; verse < event->GetVerseCount(); ++verse) {
      const CLyricSyllable syllable = event->GetLyric(verse);
      if (syllable.IsEmpty()) continue;
      std::vector<CLyricSyllable> verses{InVerse(syllable, 0)};
      ReplaceVerses(*event, verses);
      break;
    }
  }
}
