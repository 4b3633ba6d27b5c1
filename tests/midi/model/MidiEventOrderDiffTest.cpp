// The measure's event sorts against the plain bottom-up merge sort, on random events.
//
// The event order is not a strict weak ordering (a program change and a note-off at one
// tick each go before the other, a sustain pedal value only ranks against controllers), so
// the result depends on every merge the plain sort makes. The fast sort passes over merges
// it can show to change nothing; these tests check that the result never differs: events
// added one by one, events moved or dropped behind the measure's back in between, and
// lists in no order at all, for both the notated and the played order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "midi/events/MidiEvents.h"
#include "midi/model/MidiMeasure.h"

namespace {

using Events = std::vector<CMidiTrackEvent*>;

// Random events of every kind the order looks at, and some it does not, crowded onto a
// few ticks so that equal times are the rule.
class EventMaker {
 public:
  explicit EventMaker(uint32_t seed) : m_rng(seed) {}

  int32_t Pick(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(m_rng); }

  // A detached event; `withEnd` lets notes keep a duration (they bring their note-off
  // along once listed), otherwise notes have none.
  CMidiTrackEvent* Make(int32_t maxTick, bool withEnd) {
    CMidiTrackEvent* e = nullptr;
    switch (Pick(0, 11)) {
      case 0:
      case 1: {
        auto* note = new CMidiNote(0, Pick(40, 80), 100, 0, withEnd ? Pick(0, 4) : -1);
        e = note;
        break;
      }
      case 2:
      case 3:
        e = new CMidiDurationEndEvent(0, nullptr);  // a note-off
        break;
      case 4:
        e = new CMidiProgramChange(0);
        break;
      case 5:
      case 6: {
        auto* c = new CMidiControlEvent(0);
        // The sustain pedal most of the time, the others with values on both sides of it.
        static const int32_t kControllers[] = {64, 64, 64, 7, 10, 1};
        c->SetController(kControllers[Pick(0, 5)]);
        static const int32_t kValues[] = {0, 31, 32, 64, 100, 127};
        c->SetValue(kValues[Pick(0, 5)]);
        e = c;
        break;
      }
      case 7:
        e = new CMidiMetaEOT(0);
        break;
      case 8:
        e = new CMidiTempo(0);
        break;
      case 9:
        e = new CMidiMetaText(0, Pick(0, 1) ? kMetaText : kMetaLyric);
        break;
      case 10:
        e = new CMidiPitchBend(0);
        break;
      default:
        e = new CMidiSysExEvent(0);
        break;
    }
    const int32_t time = Pick(0, maxTick);
    // Played times mostly near the notated ones, sometimes elsewhere.
    e->SetTimes(time, Pick(0, 3) ? time + Pick(-1, 1) : Pick(0, maxTick));
    return e;
  }

  std::mt19937& Rng() { return m_rng; }

 private:
  std::mt19937 m_rng;
};

Events Plain(Events v, bool played) {
  CMidiMeasure::MergeSortEventsPlain(v, played);
  return v;
}

// The index of the first difference of the fast sort's result from `before`.
size_t FirstDifference(const Events& before, const Events& after) {
  size_t i = 0;
  while (i < before.size() && before[i] == after[i]) ++i;
  return i;
}

TEST(MidiEventOrderSorts, AddingOneByOneMatchesThePlainSort) {
  for (uint32_t seed = 1; seed <= 2000; ++seed) {
    EventMaker maker(seed);
    std::vector<std::unique_ptr<CMidiTrackEvent>> owned;
    const bool played = seed % 2 == 0;
    const int32_t maxTick = maker.Pick(0, 12);
    const int count = maker.Pick(1, 60);
    Events list;
    for (int n = 0; n < count; ++n) {
      owned.emplace_back(maker.Make(maxTick, false));
      // Now and then the list is changed the way the measure does not see: a listed event
      // moved in time, one dropped, one put somewhere else.
      if (!list.empty() && maker.Pick(0, 9) == 0) {
        const auto at = static_cast<size_t>(maker.Pick(0, static_cast<int32_t>(list.size()) - 1));
        switch (maker.Pick(0, 2)) {
          case 0: {
            const int32_t t = maker.Pick(0, maxTick);
            list[at]->SetTimes(t, t);
            break;
          }
          case 1:
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
            break;
          default:
            std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(at), list.end());
            break;
        }
      }
      Events appended = list;
      appended.push_back(owned.back().get());
      const Events expected = Plain(appended, played);
      Events fast = appended;
      const size_t first = CMidiMeasure::MergeSortEvents(fast, played);
      ASSERT_EQ(fast, expected) << "seed " << seed << " step " << n;
      ASSERT_EQ(first, FirstDifference(appended, fast)) << "seed " << seed << " step " << n;
      list = expected;
    }
  }
}

TEST(MidiEventOrderSorts, ListsInAnyOrderMatchThePlainSort) {
  for (uint32_t seed = 1; seed <= 1000; ++seed) {
    EventMaker maker(seed * 7919u);
    std::vector<std::unique_ptr<CMidiTrackEvent>> owned;
    const int32_t maxTick = maker.Pick(0, 6);
    const int count = maker.Pick(0, 90);
    Events v;
    for (int n = 0; n < count; ++n) {
      owned.emplace_back(maker.Make(maxTick, false));
      v.push_back(owned.back().get());
    }
    // Sorted lists, sorted again, are not always left as they are: re-sorting a few times
    // follows those lists through their changes too.
    for (int round = 0; round < 3; ++round) {
      for (bool played : {false, true}) {
        const Events expected = Plain(v, played);
        Events fast = v;
        CMidiMeasure::MergeSortEvents(fast, played);
        ASSERT_EQ(fast, expected) << "seed " << seed << " round " << round << " played " << played;
      }
      v = Plain(v, round % 2 != 0);
    }
  }
}

// A program change and a note-off at one tick swap places whenever a merge puts them
// side by side, so sorting a sorted list can change it; the fast sort must follow.
TEST(MidiEventOrderSorts, SortingASortedListAgainCanStillMoveEvents) {
  CMidiProgramChange program(0);
  CMidiDurationEndEvent off(0, nullptr);
  Events v = {&program, &off};
  Events fast = v;
  EXPECT_EQ(CMidiMeasure::MergeSortEvents(fast, false), 0u);
  EXPECT_EQ(fast, (Events{&off, &program}));
  EXPECT_EQ(fast, Plain(v, false));
  EXPECT_EQ(CMidiMeasure::MergeSortEvents(fast, false), 0u);
  EXPECT_EQ(fast, v);
}

// The old way of placing one event after the search start: in front of the first event
// that does not go before it; appended when the hint is not listed.
void ModelReposition(Events& model, CMidiTrackEvent* event, CMidiTrackEvent* hint) {
  auto self = std::find(model.begin(), model.end(), event);
  if (self == model.end()) return;
  model.erase(self);
  auto it = model.begin();
  if (hint) {
    it = std::find(model.begin(), model.end(), hint);
    if (it == model.end()) {
      model.push_back(event);
      return;
    }
    ++it;
  }
  while (it != model.end() && CMidiMeasure::EventBefore(*it, event)) ++it;
  model.insert(it, event);
  if (event->HasDuration())
    if (CMidiTrackEvent* end = static_cast<CMidiDurationEvent*>(event)->GetEndEvent();
        end && std::find(model.begin(), model.end(), end) != model.end())
      ModelReposition(model, end, event);
}

// The measure itself, long enough to keep its order between additions: events added
// through AddEvent (notes bring their note-off, which the note places after itself),
// events repositioned (with and without a hint, with a hint of another time, with one not
// listed), removed, moved in time with notice, controllers edited in place without notice,
// and full sorts in between; each step is compared with appending and the plain sort.
// Mode 0 as editing does; 1 under an append scope (as the file reader adds its events); 2
// also with added events mostly in rising time, so that many of them are only appended; 3
// as 2 under a flat scope as well (the measure keeps flat records until the list is looked
// at, so it is looked at only now and then, and no event is edited behind its back, which
// the file reader never does).
void CheckMeasureAgainstModel(int mode) {
  std::optional<CMidiMeasure::AppendScope> scope;
  if (mode > 0) scope.emplace();
  std::optional<CMidiMeasure::FlatScope> flat;
  if (mode == 3) flat.emplace();
  for (uint32_t seed = 1; seed <= 250; ++seed) {
    EventMaker maker(seed * 104729u);
    CMidiMeasure measure(1);
    int32_t clock = 0;
    const int32_t maxTick = maker.Pick(0, 40);
    const int count = maker.Pick(1, 160);
    Events model;
    auto listed = [&] { return Events(measure.GetEvents().begin(), measure.GetEvents().end()); };
    for (int n = 0; n < count; ++n) {
      const int action = model.empty() ? 99 : maker.Pick(0, 39);
      CMidiTrackEvent* some = model.empty() ? nullptr : model[static_cast<size_t>(maker.Pick(0, static_cast<int32_t>(model.size()) - 1))];
      if (action == 0) {
        // A listed controller moved in time, with notice to the measure.
        if (some->GetStatus() == kMidiControlChange) {
          const int32_t t = maker.Pick(0, maxTick);
          some->SetTimes(t, t);
          measure.InvalidateEventOrder();
        }
      } else if (mode < 3 && action >= 6 && action <= 9 && some->GetStatus() == kMidiControlChange) {
        // A controller edited in place, as the event list does, without telling the measure:
        // the next sort sees the new number and value.
        auto* control = static_cast<CMidiControlEvent*>(some);
        if (maker.Pick(0, 1)) control->SetController(maker.Pick(0, 1) ? 64 : 7);
        control->SetValue(maker.Pick(0, 127));
      } else if (action == 1) {
        const bool played = maker.Pick(0, 1) != 0;
        if (played) measure.SortByPlayedTime();
        else measure.SortByTime();
        model = Plain(model, played);
      } else if (action <= 4 && !some->HasDuration() && some->GetStatus() != kMidiNoteOff) {
        // A lone event moved and placed again; the hint is another listed event, none, or
        // one that is not listed.
        const int32_t t = maker.Pick(0, maxTick);
        some->SetTimes(t, t);
        CMidiTrackEvent* hint = nullptr;
        std::unique_ptr<CMidiTrackEvent> stranger;
        switch (maker.Pick(0, 3)) {
          case 0:
            break;
          case 1:
            stranger.reset(new CMidiProgramChange(0));
            hint = stranger.get();
            break;
          default:
            hint = model[static_cast<size_t>(maker.Pick(0, static_cast<int32_t>(model.size()) - 1))];
            if (hint == some) hint = nullptr;
            break;
        }
        measure.RepositionEvent(some, hint);
        ModelReposition(model, some, hint);
      } else if (action == 5 && some->GetStatus() != kMidiNoteOff) {
        // Notes take their note-off with them.
        if (some->HasDuration())
          if (CMidiTrackEvent* end = static_cast<CMidiDurationEvent*>(some)->GetEndEvent())
            model.erase(std::find(model.begin(), model.end(), end));
        model.erase(std::find(model.begin(), model.end(), some));
        measure.RemoveEvent(some, true);
      } else {
        CMidiTrackEvent* e = maker.Make(maxTick, true);
        if (mode >= 2 && maker.Pick(0, 7) != 0) {
          clock = std::min(maxTick, clock + maker.Pick(0, 2) / 2);
          e->SetTimes(clock, clock);
        }
        measure.AddEvent(e);
        model.push_back(e);
        model = Plain(model, false);
        if (e->HasDuration()) {
          if (CMidiTrackEvent* end = static_cast<CMidiDurationEvent*>(e)->GetEndEvent()) {
            // The note-off comes in the same way, then goes to its place after the note.
            model.push_back(end);
            model = Plain(model, false);
            ModelReposition(model, end, e);
          }
        }
      }
      if (mode == 3 && n + 1 < count && maker.Pick(0, 15) != 0) continue;
      ASSERT_EQ(listed(), model) << "seed " << seed << " step " << n << " action " << action;
      ASSERT_EQ(measure.GetEventCount(), static_cast<int32_t>(model.size()));
    }
    // Adding a listed event again changes nothing.
    if (!model.empty()) {
      measure.AddEvent(model.front());
      EXPECT_EQ(listed(), model);
      EXPECT_TRUE(measure.ContainsEvent(model.back()));
    }
  }
}

// Two controllers at one tick, the second listed behind an event of a later tick while a
// file loads:
// once either is edited in place into a sustain pedal, the next addition still sorts them
// as the plain sort does.
TEST(MidiEventOrderSorts, ControllersEditedInPlaceAfterLoadingAreSortedAgain) {
  CMidiMeasure::AppendScope scope;
  CMidiMeasure measure(1);
  auto control = [](int32_t value) {
    auto* c = new CMidiControlEvent(0);
    c->SetController(7);
    c->SetValue(value);
    c->SetTimes(0, 0);
    return c;
  };
  CMidiControlEvent* high = control(100);
  CMidiControlEvent* low = control(0);
  auto* bend = new CMidiPitchBend(0);
  bend->SetTimes(1, 1);
  Events model;
  for (CMidiTrackEvent* e : std::initializer_list<CMidiTrackEvent*>{high, bend, low}) {
    measure.AddEvent(e);
    model.push_back(e);
    model = Plain(model, false);
  }
  ASSERT_EQ(Events(measure.GetEvents().begin(), measure.GetEvents().end()), model);
  high->SetController(64);
  low->SetController(64);
  auto* later = new CMidiPitchBend(0);
  later->SetTimes(1, 1);
  measure.AddEvent(later);
  model.push_back(later);
  model = Plain(model, false);
  EXPECT_EQ(model.front(), low);
  EXPECT_EQ(Events(measure.GetEvents().begin(), measure.GetEvents().end()), model);
}

TEST(MidiEventOrderSorts, MeasureAddEventMatchesAppendingAndThePlainSort) {
  for (const int mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode == 0   ? "sorting"
                 : mode == 1 ? "append scope"
                 : mode == 2 ? "append scope, rising times"
                             : "flat records, rising times");
    CheckMeasureAgainstModel(mode);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
