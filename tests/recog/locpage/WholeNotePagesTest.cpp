// Whole notes on ledger lines drawn in the music font on generated staves, through the whole
// recognition job: one to three ledger lines above and below the stave, on the lines and in
// the spaces, alone and in chords, and on the ledger lines of a stemmed note in the same
// column; each found must reach the page score at its staff step.
// Instrument names left of the staves give no notes of their letters.
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "EngravedPageJob.h"
#include "MusicFontTest.h"
#include "PageScore.h"
#include "recog/locpage/RecogJob.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "recog/locpage/StavePasses.h"
#include "recog/locpage/StemStavePasses.h"
#include "score/tree/Part.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/pages/PageGenerator.h"
#include "support/pages/StemmedNotes.h"

namespace cant::recog {
namespace {

class WholeNotePages : public test::MusicFontTest {};

struct Head {
  int stave, step;
  double x;  // the glyph's origin
};

TEST_F(WholeNotePages, WholeNotesOnLedgerLinesAboveAndBelowAreFoundWithTheirSteps) {
  // Chords and single notes, staff steps from the bottom line (8 the top line): one to three
  // ledger lines above (10, 12, 14) and below (-2, -4, -6), and the spaces beside them.
  const std::vector<std::vector<int>> columns = {{10}, {11}, {12}, {14}, {13}, {-2}, {-3}, {-4},
                                                 {-6}, {-5}, {10, 12}, {-2, -4, -6}, {9, 11, 13}, {-1, -3}};
  int truth = 0, found = 0, right = 0, extra = 0;
  std::string misses;
  for (int spacing : {16, 20, 24}) {
    pages::PageSpec spec = pages::RegularPageSpec(300, 3, spacing, std::max(2, spacing / 8), 300, 12.0 * spacing);
    std::vector<Head> heads;
    for (int s = 0; s < 3; ++s) {
      const pages::StaveSpec& st = spec.staves[size_t(s)];
      spec.glyphs.push_back({"gClef", s, 2, st.left + 1.0 * spacing});
      double x = st.left + 5.0 * spacing;
      for (size_t c = s; c < columns.size() + s && x + 4 * spacing < st.right; ++c) {
        for (int step : columns[c % columns.size()]) {
          spec.glyphs.push_back({"noteheadWhole", s, double(step), x});
          heads.push_back({s, step, x});
        }
        x += 5.0 * spacing;
      }
    }
    std::string err;
    auto page = pages::GeneratePage(spec, *font_, &err);
    ASSERT_TRUE(page) << err;
    std::vector<RecogJobPageResult> results = test::RecogniseA4Page(page->bitmap);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].score);
    std::vector<const RecogChunk*> notes;
    for (const auto& p : results[0].score->chunks)
      if (p.chunk.kind == RecogChunkKind::Note && p.chunk.hasPageRect) notes.push_back(&p.chunk);
    std::vector<bool> used(notes.size(), false);
    for (const Head& h : heads) {
      ++truth;
      const double cx = h.x + 0.85 * spacing;
      const double cy = spec.staves[size_t(h.stave)].top + (8 - h.step) * spacing / 2.0;
      bool matched = false;
      for (size_t i = 0; i < notes.size() && !matched; ++i) {
        const CRect& r = notes[i]->pageRect;
        if (used[i] || std::abs((r.left + r.right) / 2.0 - cx) > spacing || std::abs((r.top + r.bottom) / 2.0 - cy) > spacing / 2.0)
          continue;
        used[i] = matched = true;
        ++found;
        const int step = (notes[i]->pitch & 0xFFFF) - 0x8000;
        if (step == h.step)
          ++right;
        else
          misses += " s" + std::to_string(spacing) + ":" + std::to_string(h.step) + "->" + std::to_string(step);
      }
      if (!matched) misses += " s" + std::to_string(spacing) + ":" + std::to_string(h.step) + " missed";
    }
    for (bool u : used) extra += u ? 0 : 1;
  }
  std::printf("whole notes on ledger lines: %d of %d found, %d at their step, %d notes where none was drawn\n", found,
              truth, right, extra);
  RecordProperty("found", found);
  RecordProperty("right", right);
  // 141 of the 180 at the last measurement (none of them was found before the search along
  // the ledger stacks): at spacing 16 no ledger head is found alone, and the middle heads of
  // the chords {-2, -4, -6} and {9, 11, 13} and the outer head of {-1, -3} are missed at every
  // size. Every head found has its step, and nothing is found where no head was drawn.
  EXPECT_GE(right, 141) << misses;
  EXPECT_EQ(found, right) << misses;
  EXPECT_EQ(extra, 0);
}

// The note chunks of a page's score that have their page rectangle.
std::vector<const RecogChunk*> PlacedNotes(const RecogJobPageResult& result) {
  std::vector<const RecogChunk*> notes;
  if (result.score)
    for (const auto& p : result.score->chunks)
      if (p.chunk.kind == RecogChunkKind::Note && p.chunk.hasPageRect) notes.push_back(&p.chunk);
  return notes;
}

TEST_F(WholeNotePages, WholeNotesInTheLedgerStackOfAStemmedNoteAreFoundWithTheirSteps) {
  // Two voices in one column: a stemmed quarter (its stem towards the stave) on or between the
  // first ledger lines and a whole note further out on the same stack of ledger lines, one to
  // three ledger lines above and below the stave. The quarter's head, its stem and the ledger
  // lines through them are masked before the whole notes are looked for; the stack must still
  // be followed out to the whole note.
  struct Column {
    std::vector<double> stemmed, whole;  // staff steps from the bottom line (8 the top line)
  };
  const std::vector<Column> columns = {{{10}, {14}}, {{10}, {16}}, {{11}, {14}}, {{12}, {16}},
                                       {{10}, {12}}, {{10, 12}, {16}}, {{-2}, {-6}}, {{-2}, {-8}},
                                       {{-3}, {-6}}, {{-4}, {-8}}, {{-2}, {-4}}, {{-2, -4}, {-8}}};
  struct Drawn {
    int stave;
    double step, x;
    bool whole;
  };
  for (int spacing : {20, 24}) {
    SCOPED_TRACE("line spacing " + std::to_string(spacing));
    pages::PageSpec spec = pages::RegularPageSpec(300, 3, spacing, std::max(2, spacing / 8), 300, 14.0 * spacing);
    std::vector<Drawn> heads;
    std::vector<pages::ChordSpec> chords;
    for (int s = 0; s < 3; ++s) {
      const pages::StaveSpec& st = spec.staves[size_t(s)];
      spec.glyphs.push_back({"gClef", s, 2, st.left + 1.0 * spacing});
      double x = st.left + 5.0 * spacing;
      for (size_t c = s; c < columns.size() + s && x + 4 * spacing < st.right; ++c) {
        const Column& column = columns[c % columns.size()];
        pages::ChordSpec chord;
        chord.stave = s;
        chord.x = x;
        chord.steps = column.stemmed;
        chord.up = column.stemmed[0] < 4;
        chords.push_back(chord);
        for (double step : column.stemmed) heads.push_back({s, step, x, false});
        // The whole head, wider than the black one, centred over it.
        for (double step : column.whole) {
          spec.glyphs.push_back({"noteheadWhole", s, step, x - 0.25 * spacing});
          heads.push_back({s, step, x, true});
        }
        x += 5.0 * spacing;
      }
    }
    std::string err;
    auto page = pages::GeneratePage(spec, *font_, &err);
    ASSERT_TRUE(page) << err;
    pages::StemmedTruth truth;
    ASSERT_TRUE(pages::DrawChords(*page, *font_, chords, truth, &err)) << err;
    std::vector<RecogJobPageResult> results = test::RecogniseA4Page(page->bitmap);
    ASSERT_EQ(results.size(), 1u);
    const std::vector<const RecogChunk*> notes = PlacedNotes(results[0]);
    std::vector<bool> used(notes.size(), false);
    std::string misses;
    for (const Drawn& h : heads) {
      const double cx = h.x + 0.6 * spacing;
      const double cy = spec.staves[size_t(h.stave)].top + (8 - h.step) * spacing / 2.0;
      const std::string what = std::string(h.whole ? " whole " : " stemmed ") + std::to_string(int(h.step));
      bool matched = false;
      for (size_t i = 0; i < notes.size() && !matched; ++i) {
        const CRect& r = notes[i]->pageRect;
        if (used[i] || std::abs((r.left + r.right) / 2.0 - cx) > spacing ||
            std::abs((r.top + r.bottom) / 2.0 - cy) > 0.75 * spacing)
          continue;
        used[i] = matched = true;
        const int step = (notes[i]->pitch & 0xFFFF) - 0x8000;
        if (step != h.step) misses += what + "->" + std::to_string(step);
      }
      if (!matched) misses += what + " missed";
    }
    EXPECT_TRUE(misses.empty()) << misses;
    for (size_t i = 0; i < notes.size(); ++i)
      EXPECT_TRUE(used[i]) << "a note where none was drawn, at x " << notes[i]->pageRect.left << ", y "
                           << notes[i]->pageRect.top;
  }
}

// An instrument name left of a stave: its lines, right-aligned, the first line's baseline
// `baseline` spacings below the stave's top line, one line every `pitch` spacings.
struct Name {
  std::vector<const char*> lines;
  double baseline, pitch;
};

TEST_F(WholeNotePages, InstrumentNamesLeftOfTheStavesGiveNoNotes) {
  // Each name stands left of an indented stave (a first system) with a stave below it that
  // begins further left, so that the ink between the two reaches under the name. Names of one
  // to three lines whose letters e, o and a stand beside the stave's spaces and lines, in the
  // spaces just above and below it and further out.
  const std::vector<Name> names = {
      {{"Long", "Staff", "Name"}, -0.1, 2.93},  // "Name" hanging from the bottom line
      {{"Oboe"}, 2.8, 0.0},                     // beside the middle of the stave
      {{"Viola", "da gamba"}, 0.3, 4.6},        // above the top line, then below the bottom one
      {{"Name"}, 5.2, 0.0},                     // in the space below the bottom line
      {{"Soprano", "Alto"}, 1.4, 2.0},          // inside the stave's height
      {{"Name", "Tenor"}, -1.0, 7.0},           // in the spaces above and below the stave
  };
  for (const char* face : {"C059", "DejaVu Serif", "P052"})
    for (int spacing : {20, 24}) {
      const int count = 2 * int(names.size());
      pages::PageSpec spec = pages::RegularPageSpec(300, count, spacing, std::max(2, spacing / 8), 150, 7.0 * spacing);
      std::vector<Head> heads;
      for (int s = 0; s < count; ++s) {
        pages::StaveSpec& st = spec.staves[size_t(s)];
        if (s % 2 == 0) st.left += 7 * spacing;
        spec.glyphs.push_back({"gClef", s, 2, st.left + 1.0 * spacing});
        // The first head where a time signature would end, then a few more.
        double x = st.left + 5.0 * spacing;
        for (int step : {4, -1, 6, 1}) {
          spec.glyphs.push_back({"noteheadWhole", s, double(step), x});
          heads.push_back({s, step, x});
          x += 8.0 * spacing;
        }
      }
      std::string err;
      auto page = pages::GeneratePage(spec, *font_, &err);
      ASSERT_TRUE(page) << err;
      // The names, in a serif face a little over twice the spacing high, ending a spacing
      // left of the lines.
      QImage text(page->bitmap.Width(), page->bitmap.Height(), QImage::Format_Grayscale8);
      text.fill(255);
      {
        QPainter painter(&text);
        QFont font(face);
        font.setPixelSize(int(2.3 * spacing));
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (int s = 0; s < count; s += 2) {
          const pages::StaveSpec& st = spec.staves[size_t(s)];
          const Name& name = names[size_t(s / 2)];
          for (size_t k = 0; k < name.lines.size(); ++k) {
            const QString line = QString::fromUtf8(name.lines[k]);
            const int width = painter.fontMetrics().horizontalAdvance(line);
            const double baseline = st.top + (name.baseline + name.pitch * double(k)) * spacing;
            painter.drawText(int(st.left - 1.2 * spacing) - width, int(baseline), line);
          }
        }
      }
      for (int y = 0; y < text.height(); ++y) {
        const uchar* row = text.constScanLine(y);
        for (int x = 0; x < text.width(); ++x)
          if (row[x] < 128) page->bitmap.Set(x, y);
      }
      std::vector<RecogJobPageResult> results = test::RecogniseA4Page(page->bitmap);
      ASSERT_EQ(results.size(), 1u);
      ASSERT_TRUE(results[0].score);
      const std::vector<const RecogChunk*> notes = PlacedNotes(results[0]);
      std::vector<bool> used(notes.size(), false);
      std::string misses;
      for (const Head& h : heads) {
        const double cx = h.x + 0.85 * spacing;
        const double cy = spec.staves[size_t(h.stave)].top + (8 - h.step) * spacing / 2.0;
        bool matched = false;
        for (size_t i = 0; i < notes.size() && !matched; ++i) {
          const CRect& r = notes[i]->pageRect;
          if (used[i] || std::abs((r.left + r.right) / 2.0 - cx) > spacing ||
              std::abs((r.top + r.bottom) / 2.0 - cy) > spacing / 2.0)
            continue;
          used[i] = matched = true;
          const int step = (notes[i]->pitch & 0xFFFF) - 0x8000;
          if (step != h.step)
            misses += " stave " + std::to_string(h.stave) + ": " + std::to_string(h.step) + "->" + std::to_string(step);
        }
        if (!matched) misses += " stave " + std::to_string(h.stave) + ": " + std::to_string(h.step) + " missed";
      }
      EXPECT_TRUE(misses.empty()) << face << ", spacing " << spacing << ":" << misses;
      for (size_t i = 0; i < notes.size(); ++i)
        EXPECT_TRUE(used[i]) << face << ", spacing " << spacing << ": a note where none was drawn, at x "
                             << notes[i]->pageRect.left << ", y " << notes[i]->pageRect.top;
      // Nor are a clef's curves or a name's letters arcs.
      for (const RecogSpan& span : results[0].score->spans)
        EXPECT_TRUE(span.kind != RecogSpanKind::Slur && span.kind != RecogSpanKind::Tie)
            << face << ", spacing " << spacing << ": an arc on row " << span.row;
    }
}

TEST_F(WholeNotePages, TheLineBrokenNameOfAnEngravedPageGivesNoNoteNorItsClefsASlur) {
  // "Long / Staff / Name" left of the first stave, whose lines begin at x 294; the first
  // system holds one whole note B4 in each of its five bars. The page has no slur or tie: the
  // lower curve of each treble clef is none.
  test::RecognisedPage r = test::RecogniseEngravedPage("lp-41e-StaffGroups-InstrumentNames-Linebroken-p1");
  ASSERT_EQ(r.results.size(), 1u);
  int firstSystem = 0;
  for (const RecogChunk* n : PlacedNotes(r.results[0])) {
    if (n->pageRect.bottom > 260) continue;
    ++firstSystem;
    EXPECT_GT(n->pageRect.left, 294) << "a note left of the lines, at y " << n->pageRect.top;
    EXPECT_EQ((n->pitch & 0xFFFF) - 0x8000, 4) << "at x " << n->pageRect.left;
  }
  EXPECT_EQ(firstSystem, 5);
  ASSERT_TRUE(r.results[0].score);
  for (const RecogSpan& span : r.results[0].score->spans)
    EXPECT_TRUE(span.kind != RecogSpanKind::Slur && span.kind != RecogSpanKind::Tie)
        << "an arc in bar column " << span.start.column << ", row " << span.row;
}

// Whole-note triads stacked in thirds on engraved pages: the closing chords of both cross-staff
// pages (C4 E4 G4, the C on a ledger line) and the arpeggiated chords of our marks page (C5 E5
// G5, C3 E3 G3). The middle head, between two heads, is read as well as the outer ones.
TEST(WholeNoteChords, EveryHeadOfAWholeNoteTriadInThirdsIsRead) {
  struct Case {
    const char* page;
    const char* folder;
    int bar, staff;
    std::set<int> keys;
  } cases[] = {
      {"lp-kinds-cross-staff-p1", "engraved-kinds", 7, 0, {60, 64, 67}},
      {"ms-kinds-cross-staff-p1", "engraved-kinds", 7, 0, {60, 64, 67}},
      {"lp-own-marks-p1", "engraved", 12, 0, {72, 76, 79}},
      {"lp-own-marks-p1", "engraved", 12, 1, {48, 52, 55}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " bar " + std::to_string(c.bar + 1) + " staff " + std::to_string(c.staff + 1));
    CScore score;
    ASSERT_TRUE(test::RecogniseIntoScore(score, c.page, c.folder, c.folder == std::string("engraved") ? "" : c.folder));
    const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
    ASSERT_GT(grid.GetSystemCount(), c.bar);
    const CMeasure* m = grid.GetSystem(c.bar)->GetMeasure(c.staff);
    ASSERT_NE(m, nullptr);
    const std::vector<int> keys = test::MidiKeys(*m);
    EXPECT_EQ(std::set<int>(keys.begin(), keys.end()), c.keys);
  }
}

}  // namespace
}  // namespace cant::recog
