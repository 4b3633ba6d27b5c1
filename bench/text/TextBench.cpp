// Speed of the text reader on one rendered A4 page (300 dpi, 10-pt Liberation Serif prose):
// segmentation, glyph features, the character tree, the flag model, line assembly and the
// whole pass, each reported in page characters per second; and the German word list's load
// time and memory.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Render.h"
#include "recog/text/CharRecognizer.h"
#include "recog/text/GlyphFeatures.h"
#include "recog/text/GlyphSegmenter.h"
#include "recog/text/LinearClassifiers.h"
#include "recog/text/TextImage.h"
#include "recog/text/TextModels.h"
#include "recog/text/WordDictionary.h"

namespace {

using cant::nets_training::BoxF;
using cant::nets_training::FontRef;
using cant::nets_training::Scene;

// Our own prose, written for this benchmark and given to the public domain.
const char* const kProse[] = {
    "The old organ in the village church had not been tuned for many years, and every "
    "Sunday the choir sang a little above it, as if to lift the tired pipes along with "
    "their voices. Nobody minded. The children counted the bars of rest on their fingers, "
    "and the baker, who sang bass, kept time with his heavy boots on the wooden floor.",
    "In the spring a young teacher arrived from the city with a trunk full of printed "
    "music. She spread the pages over the vestry table and read them aloud, humming each "
    "line before she let anyone sing it. Some of the songs were very old, copied by hand "
    "long ago; others were new and strange, with quick changes of key and long quiet "
    "endings that made the listeners hold their breath.",
    "By the summer festival the choir could manage four parts without the organ at all. "
    "They stood in a half circle under the lime trees, the sopranos near the front and "
    "the tenors, never quite sure of their entries, close behind them. When the last "
    "chord faded the whole square was silent for a moment, and then the applause came "
    "like rain on a tin roof.",
    "Years later, when the church was repaired and the organ was rebuilt, the teacher "
    "gave the parish her collection of music: two hundred and forty pieces in neat "
    "folders, each marked with the date of its first performance. The folders are still "
    "there, in a cupboard beside the stairs, and on winter evenings somebody always takes "
    "one down, opens it on the piano, and begins to play.",
};

constexpr int kDpi = 300;
constexpr double kPoints = 10.0;
constexpr int kPageW = 2480, kPageH = 3508;  // A4 at 300 dpi
constexpr int kMargin = 300;

std::string FontFile() {
  return "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
}

struct Page {
  std::unique_ptr<CImage> ink;  // set bits ink
  long characters = 0;          // printed characters, spaces not counted
};

// Lays the prose out on the page, paragraph after paragraph, repeated until the page is full.
// The kit measures ink boxes rather than advances, so a glyph advances by its ink's right
// edge plus a fixed letter gap; a space is a quarter of the em.
Page RenderPage() {
  Page page;
  const FontRef font{FontFile(), "Liberation Serif"};
  const double px = kPoints * kDpi / 72.0;
  const double letterGap = px * 0.07, space = px * 0.27, leading = px * 1.25;
  Scene sc(kPageW, kPageH);
  double y = kMargin + px;
  auto measure = [&](char c) {
    const BoxF b = Scene::Measure(font, static_cast<unsigned char>(c), px);
    return (b.empty() ? px * 0.3 : std::max(0.0, b.x1)) + letterGap;
  };
  for (int para = 0; y + leading < kPageH - kMargin; ++para) {
    const std::string text = kProse[para % (sizeof(kProse) / sizeof(kProse[0]))];
    double x = kMargin + px * 1.5;  // indented first line
    size_t i = 0;
    while (i < text.size() && y + leading < kPageH - kMargin) {
      size_t end = text.find(' ', i);
      if (end == std::string::npos) end = text.size();
      double w = 0;
      for (size_t k = i; k < end; ++k) w += measure(text[k]);
      if (x + w > kPageW - kMargin) {
        x = kMargin;
        y += leading;
        if (y + leading >= kPageH - kMargin) break;
      }
      for (size_t k = i; k < end; ++k) {
        sc.Glyph(font, static_cast<unsigned char>(text[k]), px, x, y);
        x += measure(text[k]);
        ++page.characters;
      }
      x += space;
      i = end + 1;
    }
    y += leading * 1.5;
  }
  page.ink = std::make_unique<CImage>(kPageW, kPageH);
  for (int yy = 0; yy < kPageH; ++yy)
    for (int xx = 0; xx < kPageW; ++xx) page.ink->SetPixel(xx, yy, sc.At(xx, yy) > 0.5f);
  return page;
}

const Page& ThePage() {
  static const Page page = RenderPage();
  return page;
}

// The page's components with their ink images (set bits ink), as the reader receives them.
struct Prepared {
  std::vector<CGlyphComponent> components;
  std::vector<std::unique_ptr<CImage>> inks;
  std::vector<CVector> features;  // of the components that reach the classifiers
  std::vector<CTextResult> characters;  // classified, in page coordinates
};

std::unique_ptr<CImage> InkOf(const CGlyphComponent& c) {
  auto img = std::make_unique<CImage>(*c.image);
  img->Invert();
  return img;
}

// Reads every component of the segmented page into the recogniser's character list.
void ReadComponents(CCharRecognizer& rec, const std::vector<CGlyphComponent>& comps,
                    const std::vector<std::unique_ptr<CImage>>* inks) {
  for (size_t i = 0; i < comps.size(); ++i) {
    const CGlyphComponent& c = comps[i];
    std::unique_ptr<CImage> own;
    const CImage* img = nullptr;
    if (inks) {
      img = (*inks)[i].get();
    } else {
      own = InkOf(c);
      img = own.get();
    }
    CTextResult r;
    r.pixelCount = c.pixelCount;
    r.markValue = c.accentOffset;
    // Pieces land in page coordinates; without a region image a rejected glyph is not read
    // again among its neighbours' ink (the page pass supplies that region).
    rec.SetRegionImage(nullptr, c.x, c.y);
    rec.ClassifyComponent(*img, GlyphBox{0, 0, img->Width(), img->Height()}, r, true);
  }
}

const Prepared& ThePrepared() {
  static const Prepared prepared = [] {
    Prepared p;
    CGlyphSegmenter seg;
    seg.SetImage(std::make_unique<CImage>(*ThePage().ink));
    seg.Run();
    for (const auto& line : seg.Lines())
      p.components.insert(p.components.end(), line->components.begin(), line->components.end());
    for (const CGlyphComponent& c : p.components) {
      p.inks.push_back(InkOf(c));
      const CImage& ink = *p.inks.back();
      CNormalizedPictureInterface pic;
      pic.AttachNormalized(&ink, 0, 0, ink.Width(), ink.Height(), 0, 0);
      if (pic.GetBottom() - pic.GetTop() + 1 < 12) continue;  // decided by the shortcuts
      CGlyphFeatureExtractor ex;
      ex.SetPicture(&pic);
      ex.ComputeMaps(0);
      CVector f(kGlyphFeatureCount);
      ex.FillFeatures(kGlyphFeatureCount, f);
      p.features.push_back(std::move(f));
    }
    CCharRecognizer rec;
    ReadComponents(rec, p.components, &p.inks);
    p.characters = rec.Characters();
    // CANT_BENCH_TEXT_DUMP=1 prints what the reader made of the page, line by line.
    if (std::getenv("CANT_BENCH_TEXT_DUMP")) {
      CCharRecognizer lines;
      lines.Characters() = p.characters;
      lines.AssembleText();
      uint32_t order = 0;
      for (const CTextResult& c : lines.Characters()) {
        if (c.lineOrder != order) std::fprintf(stderr, "\n%u [%d,%d]: ", c.lineOrder, c.left, c.top);
        order = c.lineOrder;
        std::fputs(c.text.c_str(), stderr);
      }
      std::fprintf(stderr, "\n%zu characters, %zu lines\n", lines.Characters().size(),
                   lines.LineMetrics().size());
    }
    return p;
  }();
  return prepared;
}

void SetRate(benchmark::State& state) {
  state.counters["chars_per_s"] = benchmark::Counter(static_cast<double>(ThePage().characters),
                                                     benchmark::Counter::kIsIterationInvariantRate);
  state.counters["page_chars"] = static_cast<double>(ThePage().characters);
}

void BM_Segmentation(benchmark::State& state) {
  const Page& page = ThePage();
  size_t components = 0;
  for (auto _ : state) {
    CGlyphSegmenter seg;
    seg.SetImage(std::make_unique<CImage>(*page.ink));
    seg.Run();
    components = 0;
    for (const auto& line : seg.Lines()) components += line->components.size();
    benchmark::DoNotOptimize(components);
  }
  SetRate(state);
  state.counters["components"] = static_cast<double>(components);
}
BENCHMARK(BM_Segmentation)->Unit(benchmark::kMillisecond);

void BM_Features(benchmark::State& state) {
  const Prepared& p = ThePrepared();
  CNormalizedPictureInterface pic;
  CGlyphFeatureExtractor ex;
  ex.SetPicture(&pic);
  CVector f(kGlyphFeatureCount);
  for (auto _ : state) {
    for (const auto& ink : p.inks) {
      pic.AttachNormalized(ink.get(), 0, 0, ink->Width(), ink->Height(), 0, 0);
      if (pic.GetBottom() - pic.GetTop() + 1 < 12) continue;
      ex.ComputeMaps(0);
      ex.FillFeatures(kGlyphFeatureCount, f);
      benchmark::DoNotOptimize(f.Data());
    }
  }
  SetRate(state);
  state.counters["glyphs"] = static_cast<double>(p.features.size());
}
BENCHMARK(BM_Features)->Unit(benchmark::kMillisecond);

void BM_Tree(benchmark::State& state) {
  const Prepared& p = ThePrepared();
  CCharRecognizer rec;
  for (auto _ : state)
    for (const CVector& f : p.features) {
      std::string label = rec.ClassifyCharacter(f);
      benchmark::DoNotOptimize(label);
    }
  SetRate(state);
}
BENCHMARK(BM_Tree)->Unit(benchmark::kMillisecond);

void BM_Flag(benchmark::State& state) {
  const Prepared& p = ThePrepared();
  const TextModelSet& models = BuiltInTextModels();
  for (auto _ : state)
    for (const CVector& f : p.features) {
      int flag = CCharFlagModel::ComputeFlag(models, f);
      benchmark::DoNotOptimize(flag);
    }
  SetRate(state);
}
BENCHMARK(BM_Flag)->Unit(benchmark::kMicrosecond);

void BM_Lines(benchmark::State& state) {
  const Prepared& p = ThePrepared();
  size_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto rec = std::make_unique<CCharRecognizer>();
    rec->Characters() = p.characters;
    state.ResumeTiming();
    rec->AssembleText();
    lines = rec->LineMetrics().size();
    benchmark::DoNotOptimize(lines);
  }
  SetRate(state);
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_Lines)->Unit(benchmark::kMillisecond);

// Segmentation, every component read (splitting allowed) and the lines assembled.
void BM_WholePage(benchmark::State& state) {
  const Page& page = ThePage();
  double accepted = 0;
  for (auto _ : state) {
    CGlyphSegmenter seg;
    seg.SetImage(std::make_unique<CImage>(*page.ink));
    seg.Run();
    CCharRecognizer rec;
    for (const auto& line : seg.Lines()) ReadComponents(rec, line->components, nullptr);
    rec.AssembleText();
    long n = 0;
    for (const CTextResult& c : rec.Characters()) n += c.Accepted();
    accepted = static_cast<double>(n);
  }
  SetRate(state);
  state.counters["accepted"] = accepted;
}
BENCHMARK(BM_WholePage)->Unit(benchmark::kMillisecond);

std::string DataDir() {
  const char* env = std::getenv("CANTORELLE_DATA_DIR");
  return env ? env : CANT_BENCH_SHARE_DIR;
}

long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string k = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.compare(0, k.size(), k) == 0) return std::atol(line.c_str() + k.size());
  return -1;
}

// Heap in use, large blocks the allocator maps on their own included.
size_t HeapBytes() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Load time of "ger.dic" per iteration; peak_MB is the resident set's rise to its peak while
// one load runs (the peak mark reset first), held_MB the heap the loaded list keeps.
void BM_GerDicLoad(benchmark::State& state) {
  const std::string path = DataDir() + "/ger.dic";
  if (!std::ifstream(path).good()) {
    state.SkipWithError(("no " + path).c_str());
    return;
  }
  double peakMb = -1, heldMb = -1;
  {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak mark
    const long rssBefore = StatusKb("VmRSS");
    const size_t heapBefore = HeapBytes();
    auto d = std::make_unique<CWordDictionary>();
    d->Load(path);
    heldMb = static_cast<double>(HeapBytes() - heapBefore) / (1024.0 * 1024.0);
    peakMb = static_cast<double>(StatusKb("VmHWM") - rssBefore) / 1024.0;
  }
  int words = 0;
  for (auto _ : state) {
    CWordDictionary d;
    d.Load(path);
    words = d.WordCount();
    benchmark::DoNotOptimize(words);
  }
  state.counters["words"] = words;
  state.counters["peak_MB"] = peakMb;
  state.counters["held_MB"] = heldMb;
}
BENCHMARK(BM_GerDicLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
