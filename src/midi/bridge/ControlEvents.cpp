/*
 * Keeps the MIDI controller events of a score chunk in step with the chunk's controls.
 * BuildControlEvents refreshes one given event, reconciles the events the chunk already owns, or
 * creates a set from nothing. On each path SetUp copies the control at an index into the event,
 * and only then is the event placed in a measure.
 */
#include "midi/bridge/ControlEvents.h"

#include <algorithm>
#include <vector>

#include "midi/bridge/ConversionTables.h"
#include "midi/events/MidiChannelEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiTrack.h"
#include "score/model/ControlChange.h"
#include "score/tree/Staff.h"

namespace {

// The event starts and ends on the same tick. Its instrument is set only for a voice of 0..3 on a
// track partnered with a staff; otherwise SetUp leaves it alone.
void SetUp(IControlChange* source, CMidiMeasure* measure, CMidiControlEvent* event, int32_t index) {
  const CMidi* song = measure->GetSong();
  const int32_t time =
      static_cast<int32_t>(ScoreUnitsToTicks(source->GetControlTime(index), song ? song->GetDivision() : 120));
  event->SetTimes(time, time);
  const int32_t voice = source->GetControlVoice(index);
  CMidiTrack* track = measure->GetTrack();
  if (auto* staff = track ? dynamic_cast<CStaff*>(track->GetSyncPartner()) : nullptr)
    if (voice >= 0 && voice < 4) event->SetInstrument(staff->GetVoiceInstrument(voice));
  event->SetControlSource(source, index);
  event->SetController(source->GetController(index));
  event->SetValue(source->GetControlValue(index));
}

void Place(CMidiMeasure* measure, CMidiControlEvent* event) {
  // An event that is already held is repositioned within its own measure, so it is never added a
  // second time.
  if (event->GetMeasure()) event->GetMeasure()->RepositionEvent(event, nullptr);
  else measure->AddEvent(event);
}

}  // namespace

CMidiControlEvent* BuildControlEvents(IControlChange* source, CMidiMeasure* measure, CMidiControlEvent* event) {
  if (!source || !measure) return event;
  if (event) {
    const int32_t index = event->GetControlIndex();
    // An index outside the present control count leaves the event untouched.
    if (index < 0 || index >= source->GetControlCount()) return event;
    SetUp(source, measure, event, index);
    Place(measure, event);
    return event;
  }
  const int32_t n = source->GetControlCount();
  std::vector<CMidiControlEvent*> owned;
  for (IControlEventLink* link : source->GetControlEvents())
    if (auto* e = dynamic_cast<CMidiControlEvent*>(link)) owned.push_back(e);
  CMidiControlEvent* last = nullptr;
  if (!owned.empty()) {
    // A negative count becomes 0 before the cast, which would otherwise make it a huge size. With
    // 3 owned events and 2 controls, keep is 2 and the third event is surplus.
    const size_t keep = std::min(owned.size(), static_cast<size_t>(std::max(n, 0)));
    for (size_t i = 0; i < keep; ++i) {
      SetUp(source, measure, owned[i], static_cast<int32_t>(i));
      Place(measure, owned[i]);
      last = owned[i];
    }
    for (size_t i = keep; i < owned.size(); ++i) {
      CMidiControlEvent* surplus = owned[i];
      // Unlinked from the chunk before it goes. RemoveEvent is the fallback when the event does
      // not detach itself; an event in no measure is deleted directly.
      source->RemoveControlEvent(surplus);
      if (CMidiMeasure* m = surplus->GetMeasure()) {
        if (!surplus->DetachFromMeasure(m, true)) m->RemoveEvent(surplus, true);
      } else {
        delete surplus;
      }
    }
    return last;
  }
  CMidi* song = measure->GetSong();
  for (int32_t i = 0; i < n; ++i) {
    auto* e = new CMidiControlEvent(song ? song->NextObjectId() : 0);
    SetUp(source, measure, e, i);
    measure->AddEvent(e);
    last = e;
  }
  return last;
}
