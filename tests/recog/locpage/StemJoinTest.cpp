// The stem pass inside the recognition job: generated pages of stemmed heads and chords go
// through the whole job with the stave passes a recognition thread runs (the engine's trained
// nets), and their stems and notes reach the page score, then a real score.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "MemoryPageItem.h"
#include "MusicFontTest.h"
#include "base/ProgressJob.h"
#include "base/RuzStream.h"
#include "files/ScoreFileLoader.h"
#include "files/ScoreFileWriter.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/MidiEventChunks.h"
#include "score/spanning/LongChunk.h"
#include "score/tree/TreeOperations.h"
#include "support/ScoreGrid.h"
#include "recog/driver/PageContext.h"
#include "recog/locpage/RecogJob.h"
#include "recog/locpage/ScoreAdapter.h"
#include "recog/locpage/ForwardingStavePasses.h"
#include "recog/locpage/StavePasses.h"
#include "recog/locpage/StemStavePasses.h"
#include "recog/stave/LocRecords.h"
#include "recog/stem/StemPass.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/TestEnv.h"
#include "support/pages/PageGenerator.h"
#include "support/pages/PageTruth.h"
#include "support/pages/StemmedNotes.h"

namespace cant::recog {
namespace {

using StemJoinTest = test::MusicFontTest;

struct StemmedQueue {
  std::vector<pages::GeneratedPage> pages;
  std::vector<pages::StemmedTruth> truths;
  std::vector<std::unique_ptr<test::MemoryPageItem>> items;
  std::vector<IRecogPageItem*> Items() const {
    std::vector<IRecogPageItem*> out;
    for (const auto& i : items) out.push_back(i.get());
    return out;
  }
};

StemmedQueue MakeQueue(pages::MusicFont& font, std::initializer_list<uint32_t> seeds, double sp) {
  StemmedQueue q;
  for (uint32_t seed : seeds) {
    const pages::StemmedPage spec = pages::RandomStemmedPage(seed, sp, 4);
    std::string err;
    auto page = pages::GeneratePage(spec.spec, font, &err);
    EXPECT_TRUE(page) << err;
    if (!page) continue;
    pages::StemmedTruth truth;
    EXPECT_TRUE(pages::DrawChords(*page, font, spec.chords, truth, &err)) << err;
    q.pages.push_back(std::move(*page));
    q.truths.push_back(truth);
  }
  for (size_t i = 0; i < q.pages.size(); ++i)
    q.items.push_back(std::make_unique<test::MemoryPageItem>(q.pages[i].bitmap, 300, unsigned(i + 1)));
  return q;
}

RecogJobOptions StemOptions(int threads) {
  RecogJobOptions options;
  options.maxPageWidth = 8.27;
  options.maxPageHeight = 11.69;
  options.threads = threads;
  options.makeStavePasses = MakeStemStavePasses;
  return options;
}

struct HeadFigures {
  int truth = 0, found = 0, matched = 0;
};

// A recognised note matches a head of the truth when its recognised rectangle's middle row
// lies inside the head, the rectangle meets the head's columns and its staff step is the
// head's (0x8000 on the bottom line, one per step).
HeadFigures MatchHeads(const CRecogScoreGrid& g, const pages::StemmedTruth& truth) {
  HeadFigures f;
  std::vector<bool> used(truth.heads.size(), false);
  for (const auto& p : g.chunks) {
    if (p.chunk.kind != RecogChunkKind::Note) continue;
    ++f.found;
    const CRect& r = p.chunk.pageRect;
    const int step = (p.chunk.pitch & 0xFFFF) - 0x8000;
    const double cy = (r.top + r.bottom) / 2.0;
    for (size_t h = 0; h < truth.heads.size(); ++h) {
      const pages::HeadTruth& t = truth.heads[h];
      if (used[h] || t.step != step) continue;
      if (cy < t.box.top || cy > t.box.bottom || r.right < t.box.left || r.left > t.box.right) continue;
      used[h] = true;
      ++f.matched;
      break;
    }
  }
  f.truth = static_cast<int>(truth.heads.size());
  return f;
}

TEST_F(StemJoinTest, StemmedHeadsReachThePageScoreWithTheirStepsOnAnyThreadCount) {
  StemmedQueue q = MakeQueue(*font_, {3, 4, 5}, 20);
  ASSERT_EQ(q.items.size(), 3u);
  RecogObjectIdCounter ids{0};
  std::vector<RecogJobPageResult> one = RunRecognitionJob(q.Items(), StemOptions(1), ids);
  std::vector<RecogJobPageResult> three = RunRecognitionJob(q.Items(), StemOptions(3), ids);
  HeadFigures sum;
  for (size_t i = 0; i < one.size(); ++i) {
    ASSERT_TRUE(one[i].score) << i;
    ASSERT_TRUE(three[i].score) << i;
    EXPECT_FALSE(one[i].failed) << i;
    const HeadFigures f = MatchHeads(*one[i].score, q.truths[i]);
    sum.truth += f.truth;
    sum.found += f.found;
    sum.matched += f.matched;
    // The same notes on any thread count.
    EXPECT_EQ(f.found, MatchHeads(*three[i].score, q.truths[i]).found) << i;
    // Every note hangs on a stem, every stem on an event of a measure.
    for (const auto& p : one[i].score->chunks) {
      if (p.chunk.kind == RecogChunkKind::Note) {
        EXPECT_EQ(one[i].score->chunks[size_t(p.owner)].chunk.kind, RecogChunkKind::Stem);
      }
      if (p.chunk.kind == RecogChunkKind::Stem) {
        const auto& event = one[i].score->chunks[size_t(p.owner)];
        EXPECT_EQ(event.chunk.kind, RecogChunkKind::VerticalEvent);
        EXPECT_GE(event.row, 0);
        EXPECT_TRUE(p.chunk.duration == 3 || p.chunk.duration >= 4) << p.chunk.duration;
      }
    }
  }
  const double recall = sum.truth ? double(sum.matched) / sum.truth : 0;
  const double precision = sum.found ? double(sum.matched) / sum.found : 0;
  std::printf("stemmed heads through the job (trained nets): %d of %d found at their step (%.1f %%), "
              "%d notes (precision %.1f %%)\n",
              sum.matched, sum.truth, 100 * recall, sum.found, 100 * precision);
  // The stem pass finds 560 of these 635 heads with the trained nets (half heads are the
  // ones it misses); the job carries 557 of them into the score at their steps. A later
  // change that loses heads on the way, or adds wrong ones, falls below these floors.
  EXPECT_GE(recall, 0.83);
  EXPECT_GE(precision, 0.95);
}

// Everything of a page score's chunks but the object ids.
std::string Chunks(const CRecogScoreGrid& g) {
  std::string s;
  for (const auto& p : g.chunks) {
    const CRect& r = p.chunk.pageRect;
    s += std::to_string(int(p.chunk.kind)) + " @" + std::to_string(p.column) + "," + std::to_string(p.row) + " o" +
         std::to_string(p.owner) + " pos " + std::to_string(p.chunk.position) + " v" + std::to_string(p.chunk.value) +
         " p" + std::to_string(p.chunk.pitch) + " d" + std::to_string(p.chunk.duration) + " [" +
         std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "]\n";
  }
  return s;
}

// The real stave passes of a thread, every call handed on (tests override what they watch).
class ForwardingPasses : public CForwardingStavePasses {
 public:
  ForwardingPasses() : CForwardingStavePasses(MakeStemStavePasses()) {}
};

// The real stave passes of a thread, with the job's lent threads held to this: a page's own
// thread starts on its first stave only once a lent thread has begun another stave of the
// page (so that staves surely run on other threads' passes, whatever the scheduler does).
class HeldBackPasses : public ForwardingPasses {
 public:
  void SetStaveHelpers(ILocStaveHelpers* helpers) override {
    job_ = helpers;
    inner_->SetStaveHelpers(helpers ? &held_ : nullptr);
  }

 private:
  struct Held : ILocStaveHelpers {
    explicit Held(HeldBackPasses* s) : self(s) {}
    HeldBackPasses* self;
    void RunTasks(int count, ILocStavePasses&, const std::function<void(int, ILocStavePasses&)>& task) override {
      const auto run = [&task](int i, ILocStavePasses& runner) {
        const bool outer = !tInTask;
        tInTask = true;
        task(i, static_cast<HeldBackPasses&>(runner).Inner());
        if (outer) tInTask = false;
      };
      if (tInTask) {
        // The pieces a stave's task hands on: not held back (every thread may be in a stave).
        self->job_->RunTasks(count, *self, run);
        return;
      }
      std::mutex m;
      std::condition_variable cv;
      bool lentBegun = false, ownBegun = false;
      self->job_->RunTasks(count, *self, [&](int i, ILocStavePasses& runner) {
        auto& thread = static_cast<HeldBackPasses&>(runner);
        {
          std::unique_lock<std::mutex> lock(m);
          if (&thread != self) {
            lentBegun = true;
            cv.notify_all();
          } else if (!ownBegun) {
            ownBegun = true;
            // Bounded only against a hang: the other threads of the test's job are idle.
            cv.wait_for(lock, std::chrono::seconds(60), [&] { return lentBegun; });
          }
        }
        run(i, thread);
      });
    }
    static thread_local bool tInTask;
  };
  ILocStaveHelpers* job_ = nullptr;
  Held held_{this};
};
thread_local bool HeldBackPasses::Held::tInTask = false;

TEST_F(StemJoinTest, StavesRunOnThreadsWithoutAPageGiveTheSamePageScore) {
  // One page of eight stemmed staves and three pages that cannot be read (their threads are
  // free at once and take the stemmed page's staves).
  StemmedQueue q;
  {
    const pages::StemmedPage spec = pages::RandomStemmedPage(11, 20, 8);
    std::string err;
    auto page = pages::GeneratePage(spec.spec, *font_, &err);
    ASSERT_TRUE(page) << err;
    pages::StemmedTruth truth;
    ASSERT_TRUE(pages::DrawChords(*page, *font_, spec.chords, truth, &err)) << err;
    q.pages.push_back(std::move(*page));
    q.truths.push_back(truth);
  }
  q.items.push_back(std::make_unique<test::MemoryPageItem>(q.pages[0].bitmap, 300, 1u));
  const pages::PageBitmap nothing;
  for (unsigned n = 2; n <= 4; ++n) q.items.push_back(std::make_unique<test::MemoryPageItem>(nothing, 300, n));

  RecogObjectIdCounter ids{0};
  std::vector<RecogJobPageResult> one = RunRecognitionJob(q.Items(), StemOptions(1), ids);
  ASSERT_EQ(one.size(), 4u);
  ASSERT_TRUE(one[0].score);
  EXPECT_EQ(one[0].lentTasks, 0);
  EXPECT_GE(one[0].staves, 8);
  EXPECT_GT(MatchHeads(*one[0].score, q.truths[0]).matched, 0);
  const std::string expected = Chunks(*one[0].score);

  for (bool heldBack : {false, true}) {
    SCOPED_TRACE(heldBack ? "held back" : "as the job runs");
    RecogJobOptions options = StemOptions(4);
    if (heldBack) options.makeStavePasses = [] { return std::unique_ptr<ILocStavePasses>(new HeldBackPasses); };
    std::vector<RecogJobPageResult> four = RunRecognitionJob(q.Items(), options, ids);
    ASSERT_EQ(four.size(), 4u);
    ASSERT_TRUE(four[0].score);
    EXPECT_FALSE(four[0].failed);
    EXPECT_EQ(Chunks(*four[0].score), expected);
    EXPECT_EQ(four[0].stavesPerSystem, one[0].stavesPerSystem);
    EXPECT_EQ(four[0].barsPerSystem, one[0].barsPerSystem);
    if (heldBack) EXPECT_GT(four[0].lentTasks, 0);
    for (size_t k = 1; k < 4; ++k) EXPECT_FALSE(four[k].loaded);
  }
}

TEST_F(StemJoinTest, RecognisedNotesBecomeChordsOnStemsOfTheScore) {
  StemmedQueue q = MakeQueue(*font_, {7}, 20);
  ASSERT_EQ(q.items.size(), 1u);
  RecogObjectIdCounter ids{0};
  std::vector<RecogJobPageResult> results = RunRecognitionJob(q.Items(), StemOptions(1), ids);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].score);
  int gridNotes = 0, gridStems = 0;
  for (const auto& p : results[0].score->chunks) {
    gridNotes += p.chunk.kind == RecogChunkKind::Note;
    gridStems += p.chunk.kind == RecogChunkKind::Stem;
  }
  ASSERT_GT(gridNotes, 0);

  CScore score;
  std::atomic<uint32_t> scoreIds{0};
  CPart* part = AddRecognizedPart(score, {results[0].score.get()}, scoreIds);
  ASSERT_TRUE(part);
  const CSystemManager* grid = part->GetSystemManager();
  int notes = 0, stems = 0;
  for (int c = 0; c < grid->GetSystemCount(); ++c)
    for (int r = 0; r < grid->GetStaffCount(); ++r) {
      const CMeasure* m = grid->GetSystem(c)->GetMeasure(r);
      if (!m) continue;
      int32_t lastTime = -1;
      for (const CMeasureChunk* chunk : m->GetChunks()) {
        const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk);
        if (!event) continue;
        EXPECT_GE(event->GetTime(), lastTime);  // times follow the events' order
        lastTime = event->GetTime();
        std::vector<CDurationChunk*> voices;
        event->CollectVoices(voices);
        for (const CDurationChunk* d : voices) {
          const auto* stem = dynamic_cast<const CStemChunk*>(d);
          if (!stem) continue;
          ++stems;
          for (const CNoteChunk* n : stem->GetNotes()) {
            ++notes;
            // Treble clef by default: the bottom line is E4, each step a letter further.
            EXPECT_GT(n->GetMidiKey(false), 0);
          }
        }
      }
    }
  EXPECT_EQ(stems, gridStems);
  EXPECT_EQ(notes, gridNotes);
}

// Bars per staff, and per measure the notes as (event time, duration code, pitch word).
std::vector<std::string> Content(const CScore& score) {
  std::vector<std::string> out;
  for (int p = 0; p < score.GetPartCount(); ++p) {
    const CSystemManager* grid = score.GetPart(p)->GetSystemManager();
    out.push_back("columns " + std::to_string(grid->GetSystemCount()) + " staves " +
                  std::to_string(grid->GetStaffCount()));
    for (int c = 0; c < grid->GetSystemCount(); ++c)
      for (int r = 0; r < grid->GetStaffCount(); ++r) {
        const CMeasure* m = grid->GetSystem(c)->GetMeasure(r);
        if (!m) continue;
        std::string line = std::to_string(c) + "/" + std::to_string(r) + (m->IsVisible() ? "" : " hidden");
        for (const CMeasureChunk* chunk : m->GetChunks()) {
          const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk);
          if (!event) continue;
          std::vector<CDurationChunk*> voices;
          event->CollectVoices(voices);
          for (const CDurationChunk* d : voices) {
            line += " t" + std::to_string(event->GetTime()) + "d" + std::to_string(d->GetDurationCode());
            if (const auto* stem = dynamic_cast<const CStemChunk*>(d))
              for (const CNoteChunk* n : stem->GetNotes()) line += ":" + std::to_string(n->GetPitchWord());
          }
        }
        out.push_back(line);
      }
  }
  return out;
}

// The score's records registered and its jobs run inline, as saving and loading want them.
void ReadyForScoreFiles() {
  RegisterEventChunkClasses();
  RegisterMidiEventChunkClasses();
  RegisterSpanningClasses();
  score_tree::RegisterRecords();
  RegisterPartRecord();
  g_runJobsInline = true;
  SetScoreFileMessageHandler([](uint32_t, const std::string&) {});
}

// The score saved into memory and loaded again into `loaded` (of the document `again`).
bool SaveAndLoad(const CScore& score, cant::test::ScoreTestDocument& again, CScore& loaded) {
  RuzStreamWriter writer;
  if (!WriteScoreFile(score, writer) || writer.Length() < 4) return false;
  if (std::string(reinterpret_cast<const char*>(writer.Data()), 4) != "RUZ ") return false;
  RuzStreamReader reader(writer.Data(), writer.Length());
  return loaded.LoadRuz(&again, reader);
}

TEST_F(StemJoinTest, ARecognisedScoreSavedAndLoadedKeepsItsBarsAndNotes) {
  ReadyForScoreFiles();

  StemmedQueue q = MakeQueue(*font_, {9, 10}, 20);
  RecogObjectIdCounter ids{0};
  std::vector<RecogJobPageResult> results = RunRecognitionJob(q.Items(), StemOptions(2), ids);
  std::vector<const CRecogScoreGrid*> pages;
  for (const auto& r : results) pages.push_back(r.score.get());
  cant::test::ScoreTestDocument document;
  CScore score;
  score.SetDocument(&document);
  ASSERT_TRUE(AddRecognizedPart(score, pages, document.counter));
  const std::vector<std::string> before = Content(score);
  ASSERT_GT(before.size(), 1u);

  cant::test::ScoreTestDocument again;
  CScore loaded;
  ASSERT_TRUE(SaveAndLoad(score, again, loaded));
  EXPECT_EQ(Content(loaded), before);
  g_runJobsInline = false;
}

// A committed engraved page with stems down (the bass staff, the upper voice of the piano's
// treble staff) through the job into a score, saved and loaded again: every recognised note
// that sits on an engraved head hangs on a stem pointing the way the page's stem points.
TEST_F(StemJoinTest, AnEngravedPagesStemsPointInTheSavedScoreAsOnThePage) {
  ReadyForScoreFiles();

  const std::filesystem::path pages = cant::test::TestDataDir() / "pages" / "engraved";
  std::string err;
  auto record = pages::ReadPageRecord((pages / "lp-own-piano-p1.json").string(), {}, &err);
  ASSERT_TRUE(record) << err;
  auto page = pages::ReadTiffPage(record->image_path, &err);
  ASSERT_TRUE(page) << err;
  struct Head {
    double left, top, right, bottom;
    bool up;
  };
  std::vector<Head> heads;
  int truthDown = 0;
  for (const auto& v : record->raw.value("geometry").toObject().value("symbols").toArray()) {
    const QJsonObject o = v.toObject();
    const QJsonObject stem = o.value("stem").toObject();
    if (o.value("name").toString() != "notehead" || stem.isEmpty()) continue;
    const QJsonArray b = o.value("box").toArray();
    heads.push_back({b[0].toDouble(), b[1].toDouble(), b[2].toDouble(), b[3].toDouble(), stem.value("up").toBool()});
    truthDown += !heads.back().up;
  }
  ASSERT_GT(truthDown, 10);

  test::MemoryPageItem item(page->bitmap, 300, 1);
  RecogObjectIdCounter ids{0};
  std::vector<RecogJobPageResult> results = RunRecognitionJob({&item}, StemOptions(1), ids);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].score);
  cant::test::ScoreTestDocument document;
  CScore score;
  score.SetDocument(&document);
  ASSERT_TRUE(AddRecognizedPart(score, {results[0].score.get()}, document.counter));
  cant::test::ScoreTestDocument again;
  CScore loaded;
  ASSERT_TRUE(SaveAndLoad(score, again, loaded));

  int matched = 0, right = 0, down = 0;
  for (int p = 0; p < loaded.GetPartCount(); ++p) {
    const CSystemManager* grid = loaded.GetPart(p)->GetSystemManager();
    for (int c = 0; c < grid->GetSystemCount(); ++c)
      for (int r = 0; r < grid->GetStaffCount(); ++r) {
        const CMeasure* m = grid->GetSystem(c)->GetMeasure(r);
        if (!m) continue;
        for (const CMeasureChunk* chunk : m->GetChunks()) {
          const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk);
          if (!event) continue;
          std::vector<CDurationChunk*> voices;
          event->CollectVoices(voices);
          for (const CDurationChunk* d : voices) {
            const auto* stem = dynamic_cast<const CStemChunk*>(d);
            if (!stem) continue;
            for (const CNoteChunk* n : stem->GetNotes()) {
              if (n->GetPage() < 0) continue;
              const double cx = (n->GetPageLeft() + n->GetPageRight()) / 2.0;
              const double cy = (n->GetPageTop() + n->GetPageBottom()) / 2.0;
              for (const Head& h : heads) {
                if (cx < h.left || cx > h.right || cy < h.top || cy > h.bottom) continue;
                ++matched;
                right += stem->IsStemDown() == !h.up;
                down += stem->IsStemDown();
                EXPECT_EQ(stem->IsStemDown(), !h.up) << "head at " << h.left << "," << h.top;
                break;
              }
            }
          }
        }
      }
  }
  EXPECT_GE(matched, int(heads.size()) * 3 / 4) << "recognised heads on engraved stemmed heads";
  EXPECT_EQ(right, matched);
  EXPECT_GT(down, 10);
  g_runJobsInline = false;
}

}  // namespace
}  // namespace cant::recog
