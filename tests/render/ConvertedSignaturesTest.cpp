// A song converted from MIDI, laid out on its pages: no accidental of a note stands in the box
// of a clef, key signature or time signature of its staff row (the first chord of a bar comes
// after the signatures with room for its accidentals).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/file/MidiFileReader.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/toscore/MidiScoreConverter.h"
#include "render/ConvertedSongLayout.h"
#include "render/LayoutPools.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/Staff.h"
#include "score/tree/Measure.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "render/PageLayout.h"
#include "render/Paginate.h"
#include "render/RecordingSurface.h"
#include "render/ScorePage.h"
#include "render/ScorePainter.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/model/ClefChunk.h"
#include "score/model/HitPool.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "support/TestEnv.h"

namespace cant::render {
namespace {

class ConvertedSignatures : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    layout.Install();
    song.SetInstrumentList(&instruments);
    instruments.SetCMidi(&song);
    score = std::make_unique<CScore>();
    score->SetDocument(&document);
  }
  void TearDown() override {
    score.reset();
    layout.Restore();
  }
  test::ConvertedSongLayout layout;
  test::CPianoDocument document;
  // The song of the test's file converted with the dialog's defaults, three bars a line.
  void Convert() {
  const std::string bytes = cant::test::ReadFileBytes(cant::test::TestDataDir() / "midi" / GetParam());
  ASSERT_FALSE(bytes.empty());
  CMidiFileReader reader(GetParam());
  ASSERT_TRUE(reader.ReadBytes(&song, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_EQ(ConvertMidiSongToScore(song, test::ThreeBarsALine(song.GetDivision()), *score), 1);
  }

  CMidiInstrumentList instruments{nullptr};
  CMidi song;
  std::unique_ptr<CScore> score;
};

bool Overlap(const CHitRect& a, const CHitRect& b) {
  return a.left < b.right && b.left < a.right && a.low < b.high && b.low < a.high;
}

TEST_P(ConvertedSignatures, NoAccidentalStandsInASignature) {
  ASSERT_NO_FATAL_FAILURE(Convert());
  int32_t accidentals = 0, signatures = 0;
  std::string faults;
  for (int32_t p = 0; p < score->GetPartCount(); ++p) {
    CPart& part = *score->GetPart(p);
    PaginatePart(part, false);
    for (int32_t n = 0; n < part.GetPageCount(); ++n) {
      CScorePainter painter(&score->GetTextStyles());
      CRecordingSurface surface;
      test::DrawPartPage(part, painter, &surface, 2.0, static_cast<size_t>(n));  // builds the rows' boxes
      CPageLayout* page = part.GetPage(n);
      CHitPool& pool = page->GetPools()->hits;
      for (int32_t l = 0; l < page->GetLineCount(); ++l)
        for (int32_t r = 0; r < page->GetLine(l)->GetRowCount(); ++r) {
          std::vector<const CHitRect*> signs;
          std::vector<CHitRect> marks;  // the accidentals left of a stem's heads
          for (int32_t index : page->GetLine(l)->GetRow(r)->Hits()) {
            CHitRect* hit = pool.Get(index);
            if (!hit || !hit->owner) continue;
            const uint32_t tag = hit->owner->GetTag();
            if (tag == CClefChunk::kTag || tag == CKeySignatureChunk::kTag || tag == CTimeSignatureChunk::kTag) {
              signs.push_back(hit);
            } else if (auto* stem = dynamic_cast<CStemChunk*>(hit->owner);
                       stem && stem->GetFirstHitRect() == hit && stem->GetLeftOverhang() > 0) {
              // The overhang counts in quarters of a head, as the heads' own width.
              CHitRect box = *hit;
              box.right = hit->left;
              box.left = hit->left - hit->GetUnitSize() * 9 / 8 * stem->GetLeftOverhang() / 4;
              marks.push_back(box);
            }
          }
          signatures += static_cast<int32_t>(signs.size());
          accidentals += static_cast<int32_t>(marks.size());
          for (const CHitRect& mark : marks)
            for (const CHitRect* sign : signs)
              if (Overlap(mark, *sign) && faults.size() < 400)
                faults += " [page " + std::to_string(n + 1) + " line " + std::to_string(l + 1) + " row " +
                          std::to_string(r + 1) + " x " + std::to_string(mark.left) + ".." +
                          std::to_string(mark.right) + " in " + std::to_string(sign->left) + ".." +
                          std::to_string(sign->right) + "]";
        }
    }
  }
  EXPECT_GT(signatures, 0);
  EXPECT_GT(accidentals, 0);
  EXPECT_EQ(faults, "");
}

// The heads and rests of two events of a bar never stand on one another: the bar keeps its
// events at least its minimum gap apart.
TEST_P(ConvertedSignatures, NoHeadOrRestStandsOnAnotherEvents) {
  ASSERT_NO_FATAL_FAILURE(Convert());
  int32_t heads = 0;
  std::string faults;
  for (int32_t p = 0; p < score->GetPartCount(); ++p) {
    CPart& part = *score->GetPart(p);
    PaginatePart(part, false);
    for (int32_t n = 0; n < part.GetPageCount(); ++n) {
      CScorePainter painter(&score->GetTextStyles());
      CRecordingSurface surface;
      test::DrawPartPage(part, painter, &surface, 2.0, static_cast<size_t>(n));
      CPageLayout* page = part.GetPage(n);
      CHitPool& pool = page->GetPools()->hits;
      for (int32_t l = 0; l < page->GetLineCount(); ++l)
        for (int32_t r = 0; r < page->GetLine(l)->GetRowCount(); ++r) {
          std::vector<std::pair<const CHitRect*, const CVerticalEventChunk*>> boxes;
          for (int32_t index : page->GetLine(l)->GetRow(r)->Hits()) {
            CHitRect* hit = pool.Get(index);
            if (!hit || !hit->owner) continue;
            const CVerticalEventChunk* event = nullptr;
            if (auto* note = dynamic_cast<CNoteChunk*>(hit->owner); note && note->GetStem())
              event = note->GetStem()->GetVerticalEvent();
            else if (auto* rest = dynamic_cast<CRestChunk*>(hit->owner))
              event = rest->GetVerticalEvent();
            if (event) boxes.emplace_back(hit, event);
          }
          heads += static_cast<int32_t>(boxes.size());
          for (size_t a = 0; a < boxes.size(); ++a)
            for (size_t b = a + 1; b < boxes.size(); ++b)
              if (boxes[a].second != boxes[b].second && boxes[a].second->GetMeasure() == boxes[b].second->GetMeasure() &&
                  Overlap(*boxes[a].first, *boxes[b].first) && faults.size() < 600)
                faults += " [page " + std::to_string(n + 1) + " line " + std::to_string(l + 1) + " row " +
                          std::to_string(r + 1) + " " + ruz::TagToString(boxes[a].first->owner->GetTag()) + "@" +
                          std::to_string(boxes[a].second->GetPosition()) + " " + ruz::TagToString(boxes[b].first->owner->GetTag()) + "@" +
                          std::to_string(boxes[b].second->GetPosition()) + " x " + std::to_string(boxes[a].first->left) + ".." +
                          std::to_string(boxes[a].first->right) + " / " + std::to_string(boxes[b].first->left) + ".." +
                          std::to_string(boxes[b].first->right) + "]";
        }
    }
  }
  EXPECT_GT(heads, 0);
  EXPECT_EQ(faults, "");
}

// Converted with no fixed count of bars a line and laid out on its pages as shown: in the bar
// opening the first line two neighbouring events of a staff stand at least the least distance
// their own position rules keep (the bar's minimum gap and a quarter of it). That bar gives its
// clef, key and time signature part of its width, so it keeps the distance only when its
// events were spaced with the line already laid out.
TEST_P(ConvertedSignatures, NeighbouringEventsKeepTheirLeastDistance) {
  const std::string bytes = cant::test::ReadFileBytes(cant::test::TestDataDir() / "midi" / GetParam());
  ASSERT_FALSE(bytes.empty());
  CMidiFileReader reader(GetParam());
  ASSERT_TRUE(reader.ReadBytes(&song, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  MidiToScoreOptions options;  // the dialog's defaults but the bars a line
  options.startGrid = options.durationGrid = song.GetDivision() / 4;
  options.columnsPerLine = 0;
  ASSERT_EQ(ConvertMidiSongToScore(song, options, *score), 1);
  int32_t pairs = 0;
  std::string faults;
  for (int32_t p = 0; p < score->GetPartCount(); ++p) {
    CPart& part = *score->GetPart(p);
    PaginatePart(part, false);
    const CSystemManager& grid = *part.GetSystemManager();
    if (grid.GetSystemCount() > 0)
      for (int32_t r = 0; r < grid.GetSystem(0)->GetMeasureCount(); ++r) {
        const CMeasure* measure = grid.GetSystem(0)->GetMeasure(r);
        if (!measure || !measure->IsVisible()) continue;
        const int32_t m = measure->GetMinGapPosition();
        const CVerticalEventChunk* previous = nullptr;
        for (CMeasureChunk* chunk : measure->GetChunks()) {
          auto* event = dynamic_cast<CVerticalEventChunk*>(chunk);
          if (!event || event->IsGrace()) continue;
          if (previous) {
            ++pairs;
            if (event->GetPosition() - previous->GetPosition() < m + m / 4 && faults.size() < 600)
              faults += " [part " + std::to_string(p) + " staff " +
                        std::to_string(r + 1) + " at " + std::to_string(previous->GetPosition()) + " and " +
                        std::to_string(event->GetPosition()) + ", least " + std::to_string(m + m / 4) + "]";
          }
          previous = event;
        }
      }
  }
  EXPECT_GT(pairs, 0);
  EXPECT_EQ(faults, "");
}

INSTANTIATE_TEST_SUITE_P(Files, ConvertedSignatures,
                         ::testing::Values("abc-araber.mid", "mosey_along_redfarn.mid", "moo_redfarn.mid",
                                           "slow_neasy_redfarn.mid", "ttsong_iii_imuh3.mid", "wood_whistles.mid"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param.substr(0, info.param.find('.'));
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace cant::render
