// The engraved pages of cross-staff notes (tests/data/pages/engraved-kinds, from
// tests/data/pages/sources/kinds): a piano part whose beams join notes of both staves and whose
// chords are split between them. Every note the page's truth tags "cross-staff" is looked for
// in its bar, on either staff (a beam's notes on the other staff belong to the bar the beam is
// read in), with its onset, its key and its value.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "PageScore.h"
#include "score/model/DurationChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace cant::recog {
namespace {

using Note = std::tuple<int, std::string, int, std::string>;  // bar, onset, key, value

// The notes of every bar of the page score, both staves together.
std::multiset<Note> ScoreNotes(const CScore& score) {
  std::multiset<Note> notes;
  const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
  for (int bar = 0; bar < grid.GetSystemCount(); ++bar) {
    for (int row = 0; row < 2; ++row) {
      const CMeasure* m = grid.GetSystem(bar)->GetMeasure(row);
      if (!m) continue;
      for (const CMeasureChunk* chunk : m->GetChunks()) {
        const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk);
        if (!event || event->IsGrace()) continue;
        std::vector<CDurationChunk*> voices;
        event->CollectVoices(voices);
        for (const CDurationChunk* d : voices) {
          const auto* stem = dynamic_cast<const CStemChunk*>(d);
          if (!stem) continue;
          for (const CNoteChunk* n : stem->GetNotes())
            notes.emplace(bar, test::WholeFraction(event->GetTime()), n->GetMidiKey(false), test::WholeFraction(d->GetDuration(true)));
        }
      }
    }
  }
  return notes;
}

// The truth's cross-staff notes, bar by bar.
std::vector<Note> TaggedNotes(const QJsonObject& page) {
  std::vector<Note> notes;
  for (const auto& part : page.value("parts").toArray())
    for (const auto& staff : part.toObject().value("staves").toArray())
      for (const auto& measure : staff.toObject().value("measures").toArray()) {
        const QJsonObject m = measure.toObject();
        for (const auto& n : m.value("notes").toArray()) {
          const QJsonObject o = n.toObject();
          if (o.value("tag").toString() != "cross-staff" || o.value("kind").toString() != "note") continue;
          notes.emplace_back(m.value("index").toInt(), o.value("onset").toString().toStdString(),
                             o.value("midi").toInt(), o.value("dur").toString().toStdString());
        }
      }
  return notes;
}

// Each page tags 66 notes. Not read yet, and so allowed as misses: notes on ledger lines under
// the treble stave at the end of a stem that a beam joins on the bass stave, where the beam's
// end is taken for a second head and the bass stave keeps the stem, so that the note is read
// in the bass stave's steps: B3 in bar 3 and D4 in bar 5 on the LilyPond page, C4 in bar 1 on
// the MuseScore page.
TEST(CrossStaffPages, TheCrossStaffNotesOfTheEngravedPagesKeepTheirBarsOnsetsKeysAndValues) {
  struct Case {
    const char* page;
    size_t allowedMisses;
  } cases[] = {{"lp-kinds-cross-staff-p1", 2}, {"ms-kinds-cross-staff-p1", 1}};
  for (const Case& c : cases) {
    CScore score;
    const auto record = test::RecogniseIntoScore(score, c.page, "engraved-kinds", "engraved-kinds");
    ASSERT_TRUE(record) << c.page;
    ASSERT_EQ(score.GetPart(0)->GetSystemManager()->GetSystemCount(), 8) << c.page;
    std::multiset<Note> found = ScoreNotes(score);
    const std::vector<Note> tagged = TaggedNotes(record->raw);
    ASSERT_EQ(tagged.size(), 66u) << c.page;
    std::string missed;
    size_t misses = 0;
    for (const Note& n : tagged) {
      const auto it = found.find(n);
      if (it != found.end()) {
        found.erase(it);
        continue;
      }
      ++misses;
      const auto& [bar, onset, key, value] = n;
      missed += " bar " + std::to_string(bar + 1) + " " + std::to_string(key) + "@" + onset + "/" + value;
    }
    EXPECT_LE(misses, c.allowedMisses) << c.page << " missed:" << missed;
  }
}

}  // namespace
}  // namespace cant::recog
