/*
 * Fills lists of chunks from a small score and checks how they are filtered by kind, staff and
 * event, put in score order and measured. The fixture's helpers add events, stems and notes to one
 * shared grid and number them from the document's counter, so each test describes its music in a
 * few calls. A test then hands the chunks to a manager with Collect, narrows the list in place
 * with KeepStaff or KeepVerticalEvent, and compares the order, extents or pitch range that
 * results.
 */
#include "score/tree/ChunkFilters.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "SystemManagerFixture.h"

namespace {

using Chunks = std::list<CChunk*>;

class ChunkFilters : public ::testing::Test {
 protected:
  void SetUp() override {
    m_score.SetDocument(&m_document);
    m_grid = tree_test::AddPartWithGrid(m_score, 2, {0, 0}, m_document.counter)->GetSystemManager();
  }
  // A vertical event at the position of the measure (column, row).
  CVerticalEventChunk* Event(int32_t column, int32_t row, int32_t position) {
    auto* event = new CVerticalEventChunk(++m_document.counter);
    event->SetPositionRaw(position);
    m_grid->GetSystem(column)->GetMeasure(row)->AddChunk(event);
    return event;
  }
  // The notes go into m_notes in the order of the Stem calls, which need not be the order of the
  // music; the sorting test relies on that difference.
  CStemChunk* Stem(CVerticalEventChunk* event, std::initializer_list<uint32_t> pitchWords = {}) {
    auto* stem = new CStemChunk(++m_document.counter, 4);
    int32_t voice = -1;
    EXPECT_TRUE(event->AddVoice(stem, voice));
    for (uint32_t word : pitchWords) {
      auto* note = new CNoteChunk(++m_document.counter, word);
      EXPECT_TRUE(stem->AddNote(note));
      m_notes.push_back(note);
    }
    return stem;
  }

  tree_test::FakeDocument m_document;
  CScore m_score;
  CSystemManager* m_grid = nullptr;
  std::vector<CNoteChunk*> m_notes;
};

TEST_F(ChunkFilters, CollectKeepsTheTagsOfEachManager) {
  CVerticalEventChunk* event = Event(0, 0, 100);
  CStemChunk* stem = Stem(event, {0x88004});
  CRestChunk rest(++m_document.counter, 4);
  // One chunk of each of four kinds: the duration manager takes the stem and the rest, so it
  // counts 2, while the other managers take one chunk each.
  const Chunks source = {m_notes[0], stem, &rest, event};
  CDurationChunkListManager durations;
  CStemListManager stems;
  CNoteChunkListManager notes;
  CVeListManager events;
  EXPECT_EQ(durations.Collect(source), 2);
  EXPECT_EQ(stems.Collect(source), 1);
  EXPECT_EQ(notes.Collect(source), 1);
  EXPECT_EQ(events.Collect(source), 1);
  // Collecting again without a filter appends the chunks again.
  EXPECT_EQ(durations.Collect(source), 2);
  EXPECT_EQ(durations.GetCount(), 4);
}

TEST_F(ChunkFilters, KeepStaffAndSortByColumnThenPosition) {
  CVerticalEventChunk* late = Event(1, 0, 10);
  CVerticalEventChunk* early = Event(0, 0, 500);
  CVerticalEventChunk* middle = Event(0, 0, 900);
  CVerticalEventChunk* other = Event(0, 1, 0);
  CStemChunk* a = Stem(late);
  CStemChunk* b = Stem(early);
  CStemChunk* c = Stem(middle);
  CStemChunk* d = Stem(other);
  CRestChunk loose(++m_document.counter, 4);  // a rest without event
  CDurationChunkListManager manager;
  manager.Collect({a, &loose, b, c, d});
  // A chunk without event sorts first.
  manager.Sort();
  // The column outranks the position: a stands at 10 but in column 1, so it follows c at 900 in
  // column 0. The row is not compared before the position, since d of row 1 precedes b of row 0.
  EXPECT_EQ(manager.GetChunks(), (Chunks{&loose, d, b, c, a}));  // d: column 0, position 0
  // ... and has no staff: KeepStaff drops it.
  EXPECT_EQ(manager.KeepStaff(m_grid->GetStaff(0)), 3);
  EXPECT_EQ(manager.GetChunks(), (Chunks{b, c, a}));
  EXPECT_EQ(manager.GetFirst(), b);
  EXPECT_EQ(manager.GetLast(), a);

  // This staff belongs to no part, so no chunk can match it and the filter empties the list.
  CStaff lonely(++m_document.counter);
  EXPECT_EQ(manager.KeepStaff(&lonely), 0);
  EXPECT_EQ(manager.GetCount(), 0);

  CVeListManager events;
  events.Collect({late, other, middle, early});
  EXPECT_EQ(events.KeepStaff(m_grid->GetStaff(0)), 3);
  events.Sort();
  EXPECT_EQ(events.GetChunks(), (Chunks{early, middle, late}));
}

TEST_F(ChunkFilters, ExtentsOfTheGroup) {
  CVerticalEventChunk* high = Event(0, 0, 0);
  CVerticalEventChunk* low = Event(0, 0, 800);
  CStemChunk* a = Stem(high, {0x8800C});
  CStemChunk* b = Stem(low, {0x88000});
  high->Relayout();
  low->Relayout();
  CStemListManager stems;
  // Without chunks the results are the neutral start values of a maximum and a minimum. The
  // starting 0 also takes part when there are chunks, hence the 0 in the expected maximum below.
  EXPECT_EQ(stems.GetMaxUpperExtent(), 0);
  EXPECT_EQ(stems.GetMinLowerExtent(), 0x7fffffff);
  stems.Collect({a, b});
  EXPECT_EQ(stems.GetMaxUpperExtent(), std::max({0, high->GetMaxUpperExtent(), low->GetMaxUpperExtent()}));
  EXPECT_EQ(stems.GetMinLowerExtent(), std::min(high->GetMinLowerExtent(), low->GetMinLowerExtent()));
  CVeListManager events;
  events.Collect({low, high});
  EXPECT_EQ(events.GetMaxUpperExtent(), stems.GetMaxUpperExtent());
  EXPECT_EQ(events.GetMinLowerExtent(), stems.GetMinLowerExtent());
}

TEST_F(ChunkFilters, ChordNotesSortLowestFirst) {
  CVerticalEventChunk* first = Event(0, 0, 0);
  CVerticalEventChunk* second = Event(0, 0, 1000);
  // The later event gets its note first, so the collected order is 6, 8, 2, 5 in the last digit.
  // Sorting has to bring the event at position 0 forward and then order its chord upwards: 2, 5,
  // 8, and 6 last.
  Stem(second, {0x88006});
  Stem(first, {0x88008, 0x88002, 0x88005});
  CNoteChunkListManager notes;
  notes.Collect(Chunks(m_notes.begin(), m_notes.end()));
  EXPECT_EQ(notes.KeepStaff(m_grid->GetStaff(0)), 4);
  notes.Sort();
  std::vector<uint32_t> words;
  for (CChunk* chunk : notes.GetChunks()) words.push_back(static_cast<CNoteChunk*>(chunk)->GetPitchWord());
  EXPECT_EQ(words, (std::vector<uint32_t>{0x88002, 0x88005, 0x88008, 0x88006}));
  EXPECT_EQ(notes.KeepVerticalEvent(first), 3);
  uint32_t lowest = 0, highest = 0;
  notes.GetPitchRange(lowest, highest);
  EXPECT_EQ(lowest, 0x88002u);
  EXPECT_EQ(highest, 0x88008u);
  // An empty list leaves the lowest pitch above the highest, which a caller can use to recognise
  // that there is no range.
  CNoteChunkListManager none;
  none.GetPitchRange(lowest, highest);
  EXPECT_EQ(lowest, 0x7fffffffu);
  EXPECT_EQ(highest, 0u);
}

}  // namespace
