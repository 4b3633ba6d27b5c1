#pragma once
// An engraved test page recognised into a score as the Recognize command leaves it, and its
// bars written as short texts that the tests compare with what the page prints.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "EngravedPageJob.h"
#include "recog/locpage/RecogMerge.h"
#include "score/model/DurationChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace cant::recog::test {

// The page of `folder` (see RecogniseEngravedPage) through the job, merged into `score` and
// cleaned up (with the job's `settings`). Answers the page's record (its truth); none when the
// page was not read, or its results were not one page or did not merge.
inline std::unique_ptr<pages::PageRecord> RecogniseIntoScore(CScore& score, const std::string& name,
                                                             const std::string& folder = "engraved",
                                                             const std::string& root = {},
                                                             const RecogSettings& settings = {}) {
  RecognisedPage page = RecogniseEngravedPage(name, settings, folder, root);
  if (!page.record) return nullptr;
  EXPECT_EQ(page.results.size(), 1u) << name;
  std::atomic<uint32_t> ids{1};
  const bool merged = MergePages(score, page.results, ids, true);
  EXPECT_TRUE(merged) << name;
  if (!merged) return nullptr;
  FinishScore(score, nullptr);
  return std::move(page.record);
}

// A time as the fraction of a whole note the truth writes ("3/8", "1", "0").
inline std::string WholeFraction(int64_t time) {
  int64_t den = CDurationChunk::kDoubleWhole / 2;
  const int64_t g = std::gcd(time < 0 ? -time : time, den);
  if (g > 1) time /= g, den /= g;
  return den == 1 ? std::to_string(time) : std::to_string(time) + "/" + std::to_string(den);
}

enum class BarVoices { kAll, kNotes, kRests };

// The bar's events in order, each voice as n (note) or r (rest), its value code, a full stop
// per dot, its onset and, outside voice 1, its voice: "n4.@0 r5@3/8 n5@1/2v2". `which` keeps
// the notes or the rests alone.
inline std::string BarText(const CMeasure& m, BarVoices which = BarVoices::kAll) {
  std::string text;
  for (const CMeasureChunk* chunk : m.GetChunks()) {
    const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk);
    if (!event) continue;
    std::vector<CDurationChunk*> voices;
    event->CollectVoices(voices);
    for (const CDurationChunk* d : voices) {
      const bool rest = dynamic_cast<const CRestChunk*>(d) != nullptr;
      if ((which == BarVoices::kNotes && rest) || (which == BarVoices::kRests && !rest)) continue;
      if (!text.empty()) text += ' ';
      text += rest ? 'r' : 'n';
      text += std::to_string(d->GetDurationCode()) + std::string(size_t(std::max(0, d->GetDots())), '.');
      text += "@" + WholeFraction(event->GetTime());
      if (d->GetVoice() != 0) text += "v" + std::to_string(d->GetVoice() + 1);
    }
  }
  return text;
}

// The MIDI keys of the bar's notes in the order of its events, a chord's in its stem's order;
// grace notes left out (the test pages have none: a false one is no matter of pitch).
inline std::vector<int> MidiKeys(const CMeasure& m) {
  std::vector<int> keys;
  for (const CMeasureChunk* chunk : m.GetChunks()) {
    const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk);
    if (!event || event->IsGrace()) continue;
    std::vector<CDurationChunk*> voices;
    event->CollectVoices(voices);
    for (const CDurationChunk* d : voices)
      if (const auto* stem = dynamic_cast<const CStemChunk*>(d))
        for (const CNoteChunk* n : stem->GetNotes()) keys.push_back(n->GetMidiKey(false));
  }
  return keys;
}

// The notes of a kinds page (tests/data/pages/engraved-kinds) through the job key as the
// truth's (the sounding pitch) in the bars `which` picks (staff and bar counted from 0), on a
// page of `staves` staves.
template <typename Which>
void ExpectNotesOnTheirKeys(const char* name, int staves, Which which) {
  CScore score;
  const auto record = RecogniseIntoScore(score, name, "engraved-kinds", "engraved-kinds");
  ASSERT_TRUE(record) << name;
  ASSERT_EQ(score.GetPartCount(), 1) << name;
  const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
  const QJsonArray truth = record->raw["parts"].toArray()[0].toObject()["staves"].toArray();
  ASSERT_EQ(truth.size(), staves) << name;
  for (int row = 0; row < staves; ++row) {
    const QJsonArray measures = truth[row].toObject()["measures"].toArray();
    ASSERT_EQ(grid.GetSystemCount(), measures.size()) << name;
    for (int bar = 0; bar < measures.size(); ++bar) {
      if (!which(row, bar)) continue;
      std::vector<int> want;
      for (const QJsonValue& n : measures[bar].toObject()["notes"].toArray())
        if (n.toObject()["kind"].toString() == "note") want.push_back(n.toObject()["midi"].toInt());
      const CMeasure* m = grid.GetSystem(bar)->GetMeasure(row);
      EXPECT_EQ(m ? MidiKeys(*m) : std::vector<int>{}, want) << name << ", staff " << row + 1 << ", bar " << bar + 1;
    }
  }
}

// Every note of a kinds page keys as the truth's, on each of its `staves` (or on the one
// staff `only`, counted from 0).
inline void ExpectEveryNoteOnItsKey(const char* name, int staves, int only = -1) {
  ExpectNotesOnTheirKeys(name, staves, [only](int row, int) { return only < 0 || row == only; });
}

}  // namespace cant::recog::test
