// cant-make-pages: writes synthetic music pages with their ground truth.
//
//   cant-make-pages --out DIR [--count N] [--seed S] [--dpi D] [--font bravura.otf]
//                   [--rotate DEG] [--noise BLACK,WHITE] [--blur SIGMA] [--thicken N]
//                   [--regular STAVES,SPACING,THICKNESS]
//
// Page k is made from seed S + k, so any single page can be remade alone. --regular draws
// plain equal staves (no symbols) instead of the varied random layout.
#include <QGuiApplication>
#include "BuildPaths.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/pages/PageGenerator.h"

using namespace cant::pages;

namespace {

// Returns the exit code, so main can print the text and leave in one statement.
int Usage() {
  std::fprintf(stderr,
               "usage: cant-make-pages --out DIR [--count N] [--seed S] [--dpi D] [--font OTF]\n"
               "       [--rotate DEG] [--noise BLACK,WHITE] [--blur SIGMA] [--thicken N]\n"
               "       [--regular STAVES,SPACING,THICKNESS]\n");
  return 2;
}

std::string DefaultFont() {
  if (const char* d = std::getenv("CANTORELLE_DATA_DIR")) return DefaultMusicFontPath(d).string();
  return DefaultMusicFontPath(CANTORELLE_BUILD_SHARE_DIR).string();
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform while the application object is constructed, so this has to come first.
  // Offscreen lets the tool run without a display; a value already set is kept.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  std::string out, font = DefaultFont();
  int count = 1, dpi = 300;
  uint32_t seed = 1;
  Degradation deg;
  int regStaves = 0, regThick = 0;
  double regSpacing = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Steps i past the value it returns. For an option in last place it returns null, so every
    // branch fails and the chain ends in Usage.
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--out" && (v = next())) out = v;
    else if (a == "--count" && (v = next())) count = std::atoi(v);
    else if (a == "--seed" && (v = next())) seed = uint32_t(std::strtoul(v, nullptr, 10));
    else if (a == "--dpi" && (v = next())) dpi = std::atoi(v);
    else if (a == "--font" && (v = next())) font = v;
    else if (a == "--rotate" && (v = next())) deg.rotate_degrees = std::atof(v);
    else if (a == "--blur" && (v = next())) deg.blur_sigma = std::atof(v);
    else if (a == "--thicken" && (v = next())) deg.thicken = std::atoi(v);
    else if (a == "--noise" && (v = next())) {
      // Both numbers are required; a lone "0.1" converts one field and is refused.
      if (std::sscanf(v, "%lf,%lf", &deg.noise_black, &deg.noise_white) != 2) return Usage();
    } else if (a == "--regular" && (v = next())) {
      if (std::sscanf(v, "%d,%lf,%d", &regStaves, &regSpacing, &regThick) != 3) return Usage();
    } else {
      return Usage();
    }
  }
  // Catches a missing --out too, and a --count that is not a number, since atoi gives 0 for it.
  if (out.empty() || count < 1 || dpi < 150 || dpi > 600) return Usage();
  std::string err;
  auto mf = MusicFont::Load(font, &err);
  if (!mf) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  for (int k = 0; k < count; ++k) {
    // With seed 5 and count 3 the pages use 5, 6 and 7; --seed 7 alone makes the last one again.
    const uint32_t s = seed + uint32_t(k);
    PageSpec spec;
    // A staff count of zero or less falls back to the random layout, even when --regular was
    // given.
    if (regStaves > 0) {
      const double gap = 4 * regSpacing;
      spec = RegularPageSpec(dpi, regStaves, regSpacing, regThick, 0.6 * dpi, gap);
      // RegularPageSpec is not passed a seed, so it is set here; RandomPageSpec gets it as an
      // argument.
      spec.seed = s;
    } else {
      spec = RandomPageSpec(s, dpi);
    }
    // Must follow the branches above, since each assigns the whole spec and would overwrite it.
    spec.degrade = deg;
    auto page = GeneratePage(spec, *mf, &err);
    char name[64];
    std::snprintf(name, sizeof name, "synth-%u-%ddpi", s, dpi);
    // The null test comes first because the write dereferences page. The first failure ends the
    // run; pages written earlier stay in the folder.
    if (!page || !WriteGeneratedPage(*page, spec, out, name, &err)) {
      std::fprintf(stderr, "page %s: %s\n", name, err.c_str());
      return 1;
    }
    std::printf("%s/%s.tif: %zu staves, %zu barline strokes, %zu symbols\n", out.c_str(), name,
                page->truth.staves.size(), page->truth.barlines.size(), page->truth.symbols.size());
  }
  return 0;
}
