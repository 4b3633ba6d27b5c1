// Events moved to the places another bar gives their times, close events of recognised
// music joined, and the sung verses read as lines and squeezed together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TreeTestSupport.h"
#include "undo/UndoTransaction.h"

namespace {

using tree_test::Grid;
using tree_test::kStem;

std::vector<int32_t> EventPositions(const CMeasure* measure) {
  std::vector<int32_t> positions;
  for (const CMeasureChunk* chunk : measure->GetChunks())
    if (chunk->GetTag() == CVerticalEventChunk::kTag) positions.push_back(chunk->GetPosition());
  return positions;
}

std::vector<CVerticalEventChunk*> EventsOf(const CMeasure* measure) {
  std::vector<CVerticalEventChunk*> events;
  measure->CollectVerticalEvents(events);
  return events;
}

TEST(MeasureRetime, EventsTakeThePlacesTheSourceGivesTheirTimes) {
  Grid grid(1, 2);
  CMeasure* source = grid.M(0, 0);
  CMeasure* target = grid.M(0, 1);
  // Quarters placed unevenly in the source; eight eighths evenly in the target.
  for (int32_t p : {0, 6000, 16384, 30000}) grid.Event(source, p, {{0, 4, kStem}});
  for (int32_t i = 0; i < 8; ++i) grid.Event(target, 1000 + i * 3000, {{0, 5, kStem}});
  source->ComputeVerticalTimes(0);
  target->ComputeVerticalTimes(0);
  target->RetimeFromMeasureUndoable(nullptr, *source);
  // Eighths on a quarter take its place, the others the middle between two quarters; the
  // last one lies halfway from the last quarter to the bar's end.
  EXPECT_EQ(EventPositions(target), (std::vector<int32_t>{0, 3000, 6000, 11192, 16384, 23192, 30000, 31384}));
}

// An event with one voice whose recognised head spans left..right on the page, and a syllable.
CVerticalEventChunk* Recognised(Grid& grid, CMeasure* measure, int32_t position, int32_t left, int32_t right,
                                const char* syllable = nullptr) {
  CVerticalEventChunk* event = grid.Event(measure, position, {{0, 4, kStem}});
  event->GetVoiceChunk(0)->SetPageRect(0, left, right, 100, 200);
  if (syllable) event->SetLyric(0, CLyricSyllable(syllable, ' ', 0));
  return event;
}

TEST(MeasureMergeClose, TouchingEventsJoinTheirGroupsFirstEvent) {
  struct Case {
    const char* what;
    int32_t distance, lines;
    std::vector<int32_t> positions;  // of the events left
    std::vector<int32_t> voices;     // voices of each event left
  };
  // Heads at 100..200, 200..300 (touching), 310..400 (10 apart), 1000..1100.
  const Case cases[] = {
      {"distance 0: only touching heads", 0, 5, {1000, 3000, 4000}, {2, 1, 1}},
      {"distance 10: the third joins too", 10, 5, {1000, 4000}, {3, 1}},
      {"distance 10 on six lines: nothing", 10, 6, {1000, 2000, 3000, 4000}, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Grid grid(1, 1);
    CMeasure* measure = grid.M(0, 0);
    measure->SetLineCount(c.lines);
    Recognised(grid, measure, 1000, 100, 200, "Ky");
    Recognised(grid, measure, 2000, 200, 300, "ri");
    Recognised(grid, measure, 3000, 310, 400);
    Recognised(grid, measure, 4000, 1000, 1100, "e");
    measure->MergeCloseEventsUndoable(c.distance, nullptr);
    EXPECT_EQ(EventPositions(measure), c.positions);
    std::vector<int32_t> voices;
    for (const CVerticalEventChunk* event : EventsOf(measure)) voices.push_back(event->CountVoices());
    EXPECT_EQ(voices, c.voices);
    if (c.lines == 5) {
      const CVerticalEventChunk* first = EventsOf(measure).front();
      EXPECT_EQ(first->GetLyric(0).GetText(), "Kyri");
      // The joined voices took the next voice numbers in their new event.
      EXPECT_NE(first->GetVoiceChunk(1), nullptr);
      for (int32_t slot = 0; slot < first->CountVoices(); ++slot)
        EXPECT_EQ(first->GetVoiceChunk(slot)->GetVerticalEvent(), first);
    }
  }
}

// A rest joins a note's event only over or under it: a rest close beside a note (a rest of
// many hooks set tight after a stem, its lowest hook a pixel or two right of it, or touching
// it) is the next event even within the distance; a rest overlapping the note, a second
// voice's, joins it; notes close beside one another still join.
TEST(MeasureMergeClose, ARestBesideANoteStaysTheNextEvent) {
  struct Case {
    const char* what;
    uint32_t firstTag, secondTag;
    int32_t secondLeft;
    size_t events;
  };
  // The first event spans 100..200 on the page, the second starts at secondLeft, 100 wide;
  // distance 3.
  const Case cases[] = {
      {"rest two pixels after a note", kStem, tree_test::kRest, 202, 2},
      {"rest touching a note", kStem, tree_test::kRest, 200, 2},
      {"note two pixels after a rest", tree_test::kRest, kStem, 202, 2},
      {"rest over a note", kStem, tree_test::kRest, 150, 1},
      {"note two pixels after a note", kStem, kStem, 202, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Grid grid(1, 1);
    CMeasure* measure = grid.M(0, 0);
    grid.Event(measure, 1000, {{0, 4, c.firstTag}})->GetVoiceChunk(0)->SetPageRect(0, 100, 200, 100, 200);
    grid.Event(measure, 2000, {{0, 8, c.secondTag}})
        ->GetVoiceChunk(0)
        ->SetPageRect(0, c.secondLeft, c.secondLeft + 100, 100, 200);
    measure->MergeCloseEventsUndoable(3, nullptr);
    EXPECT_EQ(EventPositions(measure).size(), c.events);
  }
}

TEST(MeasureMergeClose, GraceEventsAndEventsOfAFullGroupStayApart) {
  Grid grid(1, 1);
  CMeasure* measure = grid.M(0, 0);
  Recognised(grid, measure, 1000, 100, 200);
  grid.Event(measure, 1500, {{0, 5, kStem}}, true)->GetVoiceChunk(0)->SetPageRect(0, 150, 250, 100, 200);
  // A four-voice event next to it: together more than four voices.
  CVerticalEventChunk* full = grid.Event(measure, 2000, {{0, 4, kStem}, {1, 4, kStem}, {2, 4, kStem}, {3, 4, kStem}});
  for (int32_t slot = 0; slot < 4; ++slot) full->GetVoiceChunk(slot)->SetPageRect(0, 190, 260, 100, 200);
  measure->MergeCloseEventsUndoable(50, nullptr);
  EXPECT_EQ(EventPositions(measure), (std::vector<int32_t>{1000, 1500, 2000}));
}

// A whole note held under eight eighths, read as nine events: the whole's head just left of
// the first eighth's, the other eighths far apart. Joined, the whole and the first eighth share
// an event, and every later eighth follows the eighth before it, not the whole: on a bar of the
// recognition's clean-up (a step open, nothing installed to record the joining) as without a
// step. The bar keeps no voiceless event.
TEST(MeasureMergeClose, JoinedVoicesLeaveTheLaterEventsInTheirOwnVoice) {
  for (const bool step : {false, true}) {
    SCOPED_TRACE(step ? "inside an open step" : "without a step");
    Grid grid(1, 1);
    CMeasure* measure = grid.M(0, 0);
    grid.Event(measure, 1000, {{0, 2, kStem}})->GetVoiceChunk(0)->SetPageRect(0, 100, 200, 100, 200);
    for (int32_t k = 0; k < 8; ++k)
      grid.Event(measure, 1100 + 3800 * k, {{0, 5, kStem}})
          ->GetVoiceChunk(0)
          ->SetPageRect(0, 190 + 400 * k, 290 + 400 * k, 100, 200);
    CUndoTransaction transaction(nullptr, nullptr, &grid.ids);
    if (step) transaction.Begin(0);
    measure->MergeCloseEventsUndoable(10, step ? &transaction : nullptr);
    if (step) transaction.End();
    measure->ComputeVerticalTimes(0);
    const std::vector<CVerticalEventChunk*> events = EventsOf(measure);
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[0]->CountVoices(), 2);
    std::vector<int32_t> times, wanted;
    for (size_t k = 0; k < events.size(); ++k) {
      times.push_back(events[k]->GetTime());
      wanted.push_back(int32_t(k) * tree_test::kQuarter / 2);
    }
    EXPECT_EQ(times, wanted);
  }
}

// The events of a bar, each with its verses (empty strings: no syllable); '-' separates
// syllables of a word, ' ' ends the word.
void Sing(Grid& grid, CMeasure* measure, const std::vector<std::vector<std::pair<std::string, char>>>& events) {
  int32_t position = 1000;
  for (const auto& verses : events) {
    CVerticalEventChunk* event = grid.Event(measure, position, {{0, 4, kStem}});
    position += 3000;
    for (size_t verse = 0; verse < verses.size(); ++verse)
      if (!verses[verse].first.empty())
        event->SetLyric(int32_t(verse), CLyricSyllable(verses[verse].first, verses[verse].second, uint8_t(verse)));
  }
}

std::vector<std::vector<std::string>> Verses(const CMeasure* measure) {
  std::vector<std::vector<std::string>> out;
  for (const CVerticalEventChunk* event : EventsOf(measure)) {
    out.emplace_back();
    for (int32_t verse = 0; verse < event->GetVerseCount(); ++verse) out.back().push_back(event->GetLyric(verse).GetText());
  }
  return out;
}

TEST(MeasureLyrics, LinesSpellWordsWithSpacesAndSyllablesWithBars) {
  Grid grid(1, 1);
  CMeasure* measure = grid.M(0, 0);
  Sing(grid, measure,
       {{{"Ky", '-'}, {"glo", '-'}}, {{"ri", '-'}, {"ri", '-'}}, {{"e", ' '}, {"a", ' '}}, {{"e", '-'}, {"_", '_'}},
        {{"lei", '-'}, {"", ' '}}, {{"son", ' '}, {"in", ' '}}});
  std::vector<CMeasure::VerseLine> lines;
  measure->CollectLyricLines(lines);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "Ky|ri|e e|lei|son ");
  EXPECT_EQ(lines[0].events.size(), 6u);
  // An extender is counted as a carrier but spells nothing.
  EXPECT_EQ(lines[1].text, "glo|ri|a in ");
  EXPECT_EQ(lines[1].events.size(), 5u);
  measure->UpdateVerseCount();
  EXPECT_EQ(measure->GetVerseCount(), 2);
}

TEST(MeasureLyrics, EmptyVersesAreSqueezedOut) {
  using Bar = std::vector<std::vector<std::pair<std::string, char>>>;
  struct Case {
    const char* what;
    Bar bar;
    std::vector<std::vector<std::string>> after;
  };
  const Case cases[] = {
      {"verse 0 empty everywhere", {{{"", ' '}, {"a", ' '}}, {{"", ' '}, {"b", ' '}}}, {{"a"}, {"b"}}},
      {"verses 0 and 2 empty, one event with two verses in use",
       {{{"", ' '}, {"a", ' '}, {"", ' '}, {"x", ' '}}, {{"", ' '}, {"", ' '}, {"", ' '}, {"y", ' '}}},
       {{"a", "x"}, {"", "y"}}},
      {"one verse in use per event: each goes to verse 0", {{{"a", ' '}}, {{"", ' '}, {"b", ' '}}}, {{"a"}, {"b"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Grid grid(1, 1);
    CMeasure* measure = grid.M(0, 0);
    Sing(grid, measure, c.bar);
    measure->CompactLyricVerses();
    EXPECT_EQ(Verses(measure), c.after);
    for (const CVerticalEventChunk* event : EventsOf(measure))
      for (int32_t verse = 0; verse < event->GetVerseCount(); ++verse) {
        if (!event->GetLyric(verse).IsEmpty()) EXPECT_EQ(event->GetLyric(verse).GetVerseByte(), verse);
      }
  }
}

}  // namespace
