// Pages of the kinds other sources showed misread (tests/data/pages/engraved-kinds), each as
// LilyPond and MuseScore engrave it, through the recognition job into a score.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "PageScore.h"
#include "score/model/DurationChunk.h"
#include "score/model/LyricSyllable.h"
#include "score/model/MarkChunks.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace cant::recog {
namespace {

std::string Join(const std::vector<int>& v) {
  std::string s;
  for (int n : v) s += (s.empty() ? "" : " ") + std::to_string(n);
  return s;
}

// Horn parts whose rests of several bars LilyPond draws, under the count, as breve, longa and
// whole rests for fewer than ten bars and as a bar for more, and MuseScore always as a bar:
// each is one bar column holding that many bars, and no rest of its own. On the first page
// LilyPond's rests had come as breve and whole rests in one over-full bar, its longa rest not
// at all (its count 4 a p); MuseScore's bars of 3 and 6 were not read (its thin lines' stroke
// ends). On the second, rests stand last in their systems and in bars of 3/4 and 2/2: the
// longa rest of four bars came as two breve rests in one bar (its 4 read as a 3) or not at
// all (a pixel beside it on a line made its box too wide), MuseScore's bar of 18 as one bar
// (its 18 read as a 1: the digits touch).
TEST(KindsPages, ARestOfSeveralBarsIsOneRestOfThatManyBarsInEitherDrawing) {
  struct Case {
    const char* page;
    const char* bars;  // the bars of each bar column
  } cases[] = {{"lp-kinds-multi-rests-p1", "1 1 3 1 1 2 1 4 1 12 1 5 1 3 1 6 1"},
               {"ms-kinds-multi-rests-p1", "1 1 3 1 1 2 1 4 1 12 1 5 1 3 1 6 1"},
               {"lp-kinds-multi-rests-ends-p1", "1 1 3 1 4 1 4 1 18 1 4 1 3 1 4 1"},
               {"ms-kinds-multi-rests-ends-p1", "1 1 3 1 4 1 4 1 18 1 4 1 3 1 4 1"}};
  for (const Case& c : cases) {
    CScore score;
    ASSERT_TRUE(test::RecogniseIntoScore(score, c.page, "engraved-kinds", "engraved-kinds")) << c.page;
    const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
    std::vector<int> bars;
    std::string rests;
    int dynamics = 0;
    for (int k = 0; k < grid.GetSystemCount(); ++k) {
      const CSystem* column = grid.GetSystem(k);
      bars.push_back(std::max(1, column->GetBarCount()));
      const CMeasure* m = column->GetMeasure(0);
      if (column->GetBarCount() > 1 && m) rests += test::BarText(*m, test::BarVoices::kRests);
      if (m)
        for (const CMeasureChunk* chunk : m->GetChunks()) dynamics += dynamic_cast<const CDynaSymbolChunk*>(chunk) != nullptr;
    }
    EXPECT_EQ(Join(bars), c.bars) << c.page;
    EXPECT_EQ(rests, "") << c.page << ": rests in the bars of a multi-bar rest";
    EXPECT_EQ(dynamics, 0) << c.page << ": a count read as a dynamic";
  }
}

// A time as the fraction of a whole note of the smallest denominator within 16 units of it (a
// tuplet's values are whole units, cut, and the onsets after them add up the cuts).
std::string Fraction(int64_t time) {
  const int64_t whole = CDurationChunk::kDoubleWhole / 2;
  for (int64_t d = 1; d <= 1024; ++d) {
    const int64_t k = (time * d + whole / 2) / whole;
    if (std::abs(k * whole - time * d) <= 16 * d) return d == 1 ? std::to_string(k) : std::to_string(k) + "/" + std::to_string(d);
  }
  return test::WholeFraction(time);
}

// The notes of a bar of the first staff as "onset/value" (fractions of a whole note), sorted.
std::string NoteTimes(const CMeasure& m) {
  std::vector<std::string> notes;
  for (const CMeasureChunk* chunk : m.GetChunks()) {
    const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk);
    if (!event || event->IsGrace()) continue;
    std::vector<CDurationChunk*> voices;
    event->CollectVoices(voices);
    for (const CDurationChunk* d : voices)
      if (dynamic_cast<const CStemChunk*>(d))
        notes.push_back(Fraction(event->GetTime()) + "/" + Fraction(d->GetDuration(true)));
  }
  std::sort(notes.begin(), notes.end());
  std::string s;
  for (const std::string& n : notes) s += (s.empty() ? "" : " ") + n;
  return s;
}

std::string TruthTimes(const QJsonObject& measure) {
  std::vector<std::string> notes;
  for (const auto& n : measure.value("notes").toArray())
    if (n.toObject().value("kind").toString() == "note")
      notes.push_back(n.toObject().value("onset").toString().toStdString() + "/" +
                      n.toObject().value("dur").toString().toStdString());
  std::sort(notes.begin(), notes.end());
  std::string s;
  for (const std::string& n : notes) s += (s.empty() ? "" : " ") + n;
  return s;
}

// Quarter notes under a bracket with 4, 5, 6, 7 or 9 (tuplets other than triplets allowed):
// each tuplet takes the time its bar's time signature leaves it (4 in the time of 1 or 2, 6 in
// the time of 2, 7 in the time of 3, 9 in the time of 4), not the number's usual ratio (4:3,
// 6:4, 7:4, 9:12 ran the bars past their time). Not read: the 15 (numbers above ten), the 9
// of LilyPond's page (its bracket is read as two), four in the time of two after a quarter.
// Tuplets no one of which can fill their bar alone (4:1, 7:3 and 6:2 with eight quarters in
// 14/4) take together the times the spacing speaks for: such bars had kept the usual ratios
// (14/4 running to 19/4). Not read as printed: 4:1 and 5:3 in 6/4, 6:2 and 7:3 in 5/4, where
// one tuplet alone fills the bar (5:1 with 4:3; 6:1 with 7:4).
TEST(KindsPages, ATupletTakesTheTimeItsBarLeavesIt) {
  struct Case {
    const char* page;
    std::set<int> bars;  // from 1
  } cases[] = {{"lp-kinds-tuplets-quarters-p1", {1, 2, 3, 4, 7, 8}},
               {"ms-kinds-tuplets-quarters-p1", {1, 2, 3, 4, 5, 7, 8}},
               {"lp-kinds-tuplets-four-p1", {1, 3, 4}},
               {"lp-kinds-tuplets-wide-p1", {1, 4}},
               {"ms-kinds-tuplets-wide-p1", {1, 4}}};
  InstallSpanningStaffServices();  // as the program has them when it finishes a recognised score
  RecogSettings settings;
  settings.tripletsOnly = false;
  for (const Case& c : cases) {
    CScore score;
    const auto record = test::RecogniseIntoScore(score, c.page, "engraved-kinds", "engraved-kinds", settings);
    ASSERT_TRUE(record) << c.page;
    const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
    const QJsonArray truth = record->raw["parts"].toArray()[0].toObject()["staves"].toArray()[0].toObject()["measures"].toArray();
    ASSERT_EQ(grid.GetSystemCount(), truth.size()) << c.page;
    for (int bar : c.bars) {
      const CMeasure* m = grid.GetSystem(bar - 1)->GetMeasure(0);
      ASSERT_TRUE(m) << c.page << " bar " << bar;
      EXPECT_EQ(NoteTimes(*m), TruthTimes(truth[bar - 1].toObject())) << c.page << " bar " << bar;
    }
  }
}

// A longa (a breve's head with a stem) and a longa rest in bars of 4/1: the score holds
// nothing longer than a breve, so each is two breves (the notes tied), and the values after
// them keep their onsets. The longa had been read as nothing at all (its stem made it too
// tall for a head), the longa rest likewise.
TEST(KindsPages, ALongaIsTwoTiedBrevesAndALongaRestTwoBreveRests) {
  for (const char* name : {"lp-kinds-longa-p1", "ms-kinds-longa-p1"}) {
    CScore score;
    ASSERT_TRUE(test::RecogniseIntoScore(score, name, "engraved-kinds", "engraved-kinds")) << name;
    const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
    ASSERT_GE(grid.GetSystemCount(), 6) << name;
    const auto bar = [&](int b) { return grid.GetSystem(b - 1)->GetMeasure(0); };
    // Bars 1 and 5: a longa; bar 3: a longa rest; bar 4 ends with a breve after two wholes.
    for (const int b : {1, 5}) {
      ASSERT_TRUE(bar(b)) << name;
      EXPECT_EQ(NoteTimes(*bar(b)), "0/2 2/2") << name << " bar " << b;
      EXPECT_EQ(test::BarText(*bar(b)), "n1@0 n1@2") << name << " bar " << b;
      std::vector<const CNoteChunk*> notes;
      for (const CMeasureChunk* chunk : bar(b)->GetChunks())
        if (const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk)) {
          std::vector<CDurationChunk*> voices;
          event->CollectVoices(voices);
          for (const CDurationChunk* d : voices)
            if (const auto* stem = dynamic_cast<const CStemChunk*>(d))
              for (const CNoteChunk* n : stem->GetNotes()) notes.push_back(n);
        }
      ASSERT_EQ(notes.size(), 2u) << name << " bar " << b;
      EXPECT_EQ(notes[0]->GetMidiKey(false), notes[1]->GetMidiKey(false)) << name << " bar " << b;
      EXPECT_EQ(notes[0]->GetTiedNextNote(), notes[1]) << name << " bar " << b;
      // One head on the page: the second breve stands nowhere on it (it stood half a head's
      // width right of the longa, a head the page does not have).
      EXPECT_NE(notes[0]->GetPage(), -1) << name << " bar " << b;
      EXPECT_EQ(notes[1]->GetPage(), -1) << name << " bar " << b;
    }
    ASSERT_TRUE(bar(3)) << name;
    EXPECT_EQ(test::BarText(*bar(3)), "r1@0 r1@2") << name;
    ASSERT_TRUE(bar(4)) << name;
    EXPECT_EQ(NoteTimes(*bar(4)), "0/1 1/1 2/2") << name;
  }
}

// Longas on a bass stave: each, a breve tied to a second one in the score, is one head where
// the page prints it and its second breve nowhere on the page. The longas read (not all of
// them are), by their MIDI keys, the second breves' places after a colon.
TEST(KindsPages, ALongaOfTheBassStaveIsOneHeadOnThePage) {
  struct Case {
    const char* page;
    const char* longas;
  } cases[] = {{"lp-kinds-longa-bass-p1", "48: none 60: none 52: none 41: none"},
               {"ms-kinds-longa-bass-p1", "48: none 57: none 41: none"}};
  for (const Case& c : cases) {
    CScore score;
    ASSERT_TRUE(test::RecogniseIntoScore(score, c.page, "engraved-kinds", "engraved-kinds")) << c.page;
    const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
    std::string longas;
    for (int b = 0; b < grid.GetSystemCount(); ++b) {
      const CMeasure* m = grid.GetSystem(b)->GetMeasure(0);
      if (!m) continue;
      for (const CMeasureChunk* chunk : m->GetChunks())
        if (const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk)) {
          std::vector<CDurationChunk*> voices;
          event->CollectVoices(voices);
          for (const CDurationChunk* d : voices)
            if (const auto* stem = dynamic_cast<const CStemChunk*>(d))
              for (const CNoteChunk* n : stem->GetNotes())
                if (const CNoteBaseChunk* second = n->GetTiedNextNote(); second && n->GetPage() != -1)
                  longas += (longas.empty() ? "" : " ") + std::to_string(n->GetMidiKey(false)) + ": " +
                            (second->GetPage() == -1 ? "none" : "on the page");
        }
    }
    EXPECT_EQ(longas, c.longas) << c.page;
  }
}

// Manuals and pedals on three staves, chords on all three: the stems of the top staff's
// chords that reach down to ledger lines under it stand right over the stems of the staves
// below, and MuseScore's page set them as a barline the middle staff lacked: a bar cut in two
// on every staff, every later bar's notes one bar late.
TEST(KindsPages, StemsOverStemsOfThreeStavesCutNoBar) {
  for (const char* name : {"lp-kinds-three-staves-p1", "ms-kinds-three-staves-p1"})
    test::ExpectEveryNoteOnItsKey(name, 3);
}

// One part on three staves (treble, treble, bass) whose beams join chords of the bass staff
// (stems up) to chords hanging from the top staff (stems down) across the middle staff, or the
// bass staff's to the middle staff's: each chord stays on the staff its heads stand on, pitched
// in that staff's clef. A stem whose beam end lay on the middle staff went to it with its
// heads' steps counted from there, and a beam group was put on its top staff, the bass chords
// pitched in the middle staff's clef. MuseScore's page: the bass and middle staves (some heads
// of its top staff's close chords are not found).
TEST(KindsPages, ChordsOfABeamAcrossThreeStavesStayOnTheirStaves) {
  struct Case {
    const char* page;
    int firstRow;  // the staves checked, from 0
  } cases[] = {{"lp-kinds-three-staves-beams-p1", 0}, {"ms-kinds-three-staves-beams-p1", 1}};
  for (const Case& c : cases) {
    CScore score;
    const auto record = test::RecogniseIntoScore(score, c.page, "engraved-kinds", "engraved-kinds");
    ASSERT_TRUE(record) << c.page;
    const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
    const QJsonArray truth = record->raw["parts"].toArray()[0].toObject()["staves"].toArray();
    ASSERT_EQ(truth.size(), 3) << c.page;
    ASSERT_EQ(grid.GetSystemCount(), truth[0].toObject()["measures"].toArray().size()) << c.page;
    for (int bar = 0; bar < grid.GetSystemCount(); ++bar)
      for (int row = c.firstRow; row < 3; ++row) {
        // The notes standing on this staff: its bar's own, and those of the bars above and
        // below that a beam puts on it.
        std::vector<int> got;
        for (const int from : {row - 1, row, row + 1}) {
          const CMeasure* m = from >= 0 && from < 3 ? grid.GetSystem(bar)->GetMeasure(from) : nullptr;
          if (!m) continue;
          const uint32_t selector = from < row ? CNoteChunk::kStaffBelow : from > row ? CNoteChunk::kStaffAbove : CNoteChunk::kOwnStaff;
          for (const CMeasureChunk* chunk : m->GetChunks())
            if (const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk)) {
              std::vector<CDurationChunk*> voices;
              event->CollectVoices(voices);
              for (const CDurationChunk* d : voices)
                if (const auto* stem = dynamic_cast<const CStemChunk*>(d))
                  for (const CNoteChunk* n : stem->GetNotes())
                    if (CNoteChunk::Selector(n->GetPitchWord()) == selector) got.push_back(n->GetMidiKey(false));
            }
        }
        std::vector<int> want;
        for (const QJsonValue& n : truth[row].toObject()["measures"].toArray()[bar].toObject()["notes"].toArray())
          if (n.toObject()["kind"].toString() == "note") want.push_back(n.toObject()["midi"].toInt());
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.page << ", staff " << row + 1 << ", bar " << bar + 1;
      }
  }
}

// Key changes whose first sign is a natural on the middle line: seven flats to eight (LilyPond
// prints a natural and a flat on B; the eight are read as six) and back to seven, B flat major
// to a key of E flat alone (a natural on B, which cancels no whole key), then ordinary changes.
// The natural was read as common time, in force from there to the page's end; MuseScore's
// pages print no such natural. The time of the first bar is the page's only one.
TEST(KindsPages, ANaturalAtAKeyChangeIsNoTimeSignature) {
  for (const char* name : {"lp-kinds-key-eight-flats-p1", "ms-kinds-key-eight-flats-p1", "lp-kinds-key-lone-natural-p1",
                           "ms-kinds-key-lone-natural-p1"}) {
    CScore score;
    const auto record = test::RecogniseIntoScore(score, name, "engraved-kinds", "engraved-kinds");
    ASSERT_TRUE(record) << name;
    const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
    const int bars = static_cast<int>(record->raw["parts"].toArray()[0].toObject()["staves"].toArray()[0].toObject()["measures"].toArray().size());
    ASSERT_EQ(grid.GetSystemCount(), bars) << name;
    // The bars where a time signature comes into force.
    std::string times;
    const CTimeSignatureChunk* previous = nullptr;
    for (int b = 0; b < grid.GetSystemCount(); ++b)
      if (const CMeasure* m = grid.GetSystem(b)->GetMeasure(0))
        if (const CTimeSignatureChunk* time = m->GetTimeSignature(); time && time != previous) {
          int32_t numerator = 0, denominator = 0;
          time->GetSignature(&numerator, &denominator);
          times += " bar " + std::to_string(b + 1) + ": " + std::to_string(numerator) + "/" + std::to_string(denominator);
          previous = time;
        }
    EXPECT_EQ(times, " bar 1: 2/4") << name;
  }
}

// A natural before a 32nd after a dotted eighth (MuseScore's page: its strokes reach over the
// stave's top line) and a key signature's sharp right before a system's first note (LilyPond's)
// are no grace notes: the page has none, and the natural's bar keeps its notes.
TEST(KindsPages, ANaturalOrAKeySignaturesSharpIsNoGraceNote) {
  for (const char* name : {"lp-kinds-key-naturals-p1", "ms-kinds-key-naturals-p1"}) {
    CScore score;
    const auto record = test::RecogniseIntoScore(score, name, "engraved-kinds", "engraved-kinds");
    ASSERT_TRUE(record) << name;
    const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
    ASSERT_EQ(grid.GetSystemCount(), 16) << name;
    std::string graces;
    for (int b = 0; b < grid.GetSystemCount(); ++b)
      if (const CMeasure* m = grid.GetSystem(b)->GetMeasure(0))
        for (const CMeasureChunk* chunk : m->GetChunks())
          if (const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk); event && event->IsGrace())
            graces += " bar " + std::to_string(b + 1);
    EXPECT_EQ(graces, "") << name;
    const QJsonArray truth = record->raw["parts"].toArray()[0].toObject()["staves"].toArray()[0].toObject()["measures"].toArray();
    EXPECT_EQ(NoteTimes(*grid.GetSystem(10)->GetMeasure(0)), TruthTimes(truth[10].toObject())) << name;
  }
}

// A song of three verses whose syllables extender lines hold over a second note ("ja!" over
// two half notes, then "Tra-"): the syllable before the line stays under its note, the note
// it holds gets none, and the syllable after the line goes under its own note. MuseScore's
// line had been read as the end of the syllable before it ("ter_"), which then stood under
// the held note and put the line on the note after it; a line close to the next syllable was
// read with that syllable ("_Tra"), which went a note early.
TEST(KindsPages, AnExtenderLineIsNoCharacterOfASyllable) {
  const auto letters = [](const std::string& t) {
    return std::any_of(t.begin(), t.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
  };
  for (const char* name : {"lp-kinds-song-verses-p1", "ms-kinds-song-verses-p1"}) {
    CScore score;
    const auto record = test::RecogniseIntoScore(score, name, "engraved-kinds", "engraved-kinds");
    ASSERT_TRUE(record) << name;
    constexpr int kVerses = 3;
    // The truth's notes in order: each verse's syllable, and whether a line holds it on.
    std::vector<std::array<std::string, kVerses>> truth;
    std::vector<std::array<bool, kVerses>> held;
    const QJsonArray measures =
        record->raw["parts"].toArray()[0].toObject()["staves"].toArray()[0].toObject()["measures"].toArray();
    for (const auto& m : measures)
      for (const auto& nv : m.toObject()["notes"].toArray()) {
        const QJsonObject n = nv.toObject();
        if (n["kind"].toString() != "note" || n["chord"].toBool()) continue;
        truth.emplace_back();
        held.emplace_back();
        for (const auto& lv : n["lyrics"].toArray()) {
          const int v = lv.toObject()["number"].toString().toInt() - 1;
          if (v < 0 || v >= kVerses) continue;
          truth.back()[size_t(v)] = lv.toObject()["text"].toString().toStdString();
          held.back()[size_t(v)] = lv.toObject()["extend"].toBool();
        }
      }
    // The notes read, in order, with their syllables.
    std::vector<std::array<std::string, kVerses>> read;
    const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
    for (int k = 0; k < grid.GetSystemCount(); ++k)
      if (const CMeasure* m = grid.GetSystem(k)->GetMeasure(0))
        for (const CMeasureChunk* chunk : m->GetChunks()) {
          const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk);
          if (!event || event->IsGrace()) continue;
          std::vector<CDurationChunk*> voices;
          event->CollectVoices(voices);
          if (std::none_of(voices.begin(), voices.end(), [](const CDurationChunk* d) { return dynamic_cast<const CStemChunk*>(d); }))
            continue;
          read.emplace_back();
          for (int v = 0; v < std::min<int>(kVerses, event->GetVerseCount()); ++v)
            if (const CLyricSyllable l = event->GetLyric(v); !l.IsEmpty()) read.back()[size_t(v)] = l.GetText();
        }
    ASSERT_EQ(read.size(), truth.size()) << name;
    int lines = 0;
    for (size_t v = 0; v < kVerses; ++v)
      for (size_t i = 0; i < truth.size(); ++i) {
        if (!held[i][v]) continue;
        ++lines;
        const std::string where = std::string(name) + " verse " + std::to_string(v + 1) + " \"" + truth[i][v] + "\"";
        EXPECT_TRUE(letters(read[i][v])) << where << ": read \"" << read[i][v] << "\"";
        size_t j = i + 1;
        for (; j < truth.size() && truth[j][v].empty(); ++j)
          EXPECT_FALSE(letters(read[j][v])) << where << ": the held note has \"" << read[j][v] << "\"";
        if (j == truth.size()) continue;
        EXPECT_TRUE(letters(read[j][v]) && read[j][v].find('_') == std::string::npos)
            << where << ": the note after the line has \"" << read[j][v] << "\" for \"" << truth[j][v] << "\"";
      }
    EXPECT_EQ(lines, 12) << name;
  }
}

}  // namespace
}  // namespace cant::recog
