#include "Samplers.h"

#include "recog/nets/NetCatalog.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

namespace cant::nets_training {

namespace fs = std::filesystem;

// ---- fonts ---------------------------------------------------------------------------------

FontSet FindFonts(const std::string& shareDir) {
  FontSet f;
  f.music = {shareDir + "/fonts/bravura/bravura.otf", "Bravura"};
  if (!fs::exists(f.music.path)) throw std::runtime_error("Bravura not found: " + f.music.path);
  // Training faces: URW base35 and DejaVu. Held-out faces: Liberation (the one family the
  // build always installs, so the held-out check can run anywhere).
  const char* train[] = {
      "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf",
      "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Bold.otf",
      "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Italic.otf",
      "/usr/share/fonts/opentype/urw-base35/NimbusRoman-BoldItalic.otf",
      "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
      "/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf",
      "/usr/share/fonts/opentype/urw-base35/NimbusSans-Italic.otf",
      "/usr/share/fonts/opentype/urw-base35/NimbusSansNarrow-Regular.otf",
      "/usr/share/fonts/opentype/urw-base35/C059-Roman.otf",
      "/usr/share/fonts/opentype/urw-base35/C059-Bold.otf",
      "/usr/share/fonts/opentype/urw-base35/C059-Italic.otf",
      "/usr/share/fonts/opentype/urw-base35/P052-Roman.otf",
      "/usr/share/fonts/opentype/urw-base35/P052-Italic.otf",
      "/usr/share/fonts/opentype/urw-base35/URWBookman-Light.otf",
      "/usr/share/fonts/opentype/urw-base35/URWBookman-Demi.otf",
      "/usr/share/fonts/opentype/urw-base35/URWGothic-Book.otf",
      "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf",
      "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Bold.otf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Italic.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf",
  };
  const char* more[] = {
      "/usr/share/fonts/opentype/urw-base35/C059-BdIta.otf",
      "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Italic.otf",
      "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-BoldItalic.otf",
      "/usr/share/fonts/opentype/urw-base35/NimbusRoman-BoldItalic.otf",
      "/usr/share/fonts/opentype/urw-base35/NimbusSans-BoldItalic.otf",
      "/usr/share/fonts/opentype/urw-base35/NimbusSansNarrow-Bold.otf",
      "/usr/share/fonts/opentype/urw-base35/NimbusSansNarrow-Oblique.otf",
      "/usr/share/fonts/opentype/urw-base35/P052-Bold.otf",
      "/usr/share/fonts/opentype/urw-base35/P052-BoldItalic.otf",
      "/usr/share/fonts/opentype/urw-base35/URWBookman-LightItalic.otf",
      "/usr/share/fonts/opentype/urw-base35/URWBookman-DemiItalic.otf",
      "/usr/share/fonts/opentype/urw-base35/URWGothic-Demi.otf",
      "/usr/share/fonts/opentype/urw-base35/URWGothic-BookOblique.otf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSerif-BoldItalic.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSerifCondensed.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSerifCondensed-Bold.ttf",
      "/usr/share/fonts/truetype/freefont/FreeSerif.ttf",
      "/usr/share/fonts/truetype/freefont/FreeSerifBold.ttf",
      "/usr/share/fonts/truetype/freefont/FreeSerifItalic.ttf",
      "/usr/share/fonts/truetype/freefont/FreeSerifBoldItalic.ttf",
      "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
      "/usr/share/fonts/truetype/freefont/FreeSansBold.ttf",
      "/usr/share/fonts/truetype/freefont/FreeSansOblique.ttf",
      "/usr/share/fonts/truetype/freefont/FreeMono.ttf",
      "/usr/share/fonts/truetype/freefont/FreeMonoBold.ttf",
      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreadventor-regular.otf",
      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreadventor-bold.otf",
      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrebonum-regular.otf",
      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrebonum-bold.otf",
      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrebonum-italic.otf",
      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrecursor-regular.otf",
      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrecursor-bold.otf",
      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreheros-regular.otf",
      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreheros-bold.otf",
      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreheros-italic.otf",
      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreheroscn-regular.otf",
      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreheroscn-bold.otf",
      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrepagella-regular.otf",
      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrepagella-bold.otf",
      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrepagella-italic.otf",
      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreschola-regular.otf",
      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreschola-bold.otf",
      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreschola-italic.otf",
      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyretermes-regular.otf",
      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyretermes-bold.otf",
      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyretermes-italic.otf",
      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyretermes-bolditalic.otf",
  };
  const char* held[] = {
      "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
  };
  for (const char* p : train)
    if (fs::exists(p)) f.textTrain.push_back({p, fs::path(p).stem().string()});
  for (const char* p : more)
    if (fs::exists(p)) f.textTrainMore.push_back({p, fs::path(p).stem().string()});
  for (const char* p : held)
    if (fs::exists(p)) f.textHeld.push_back({p, fs::path(p).stem().string()});
  if (f.textHeld.empty()) throw std::runtime_error("no Liberation fonts (fonts-liberation2)");
  // Without the training families (a machine that only checks), the held-out faces serve both.
  if (f.textTrain.empty()) f.textTrain = f.textHeld;
  return f;
}

// ---- the drawing vocabulary ----------------------------------------------------------------

namespace {

enum : char32_t {
  kHeadBlack = 0xE0A4, kHeadHalf = 0xE0A3, kHeadWhole = 0xE0A2, kHeadBreve = 0xE0A0,
  kAugDot = 0xE1E7,
  kFlat = 0xE260, kNatural = 0xE261, kSharp = 0xE262, kDoubleSharp = 0xE263, kDoubleFlat = 0xE264,
  kRestBreve = 0xE4E2, kRestWhole = 0xE4E3, kRestHalf = 0xE4E4, kRestQuarter = 0xE4E5, kRest8 = 0xE4E6,
  kRest16 = 0xE4E7, kRest32 = 0xE4E8, kRest64 = 0xE4E9, kRest128 = 0xE4EA, kRestQuarterOld = 0xE4F2,
  kAccent = 0xE4A0, kStaccato = 0xE4A2, kMarcatoAbove = 0xE4AC, kMarcatoBelow = 0xE4AD,
  kMordent = 0xE56D, kShortTrill = 0xE56C, kTurn = 0xE567, kTrill = 0xE566,
  kDownBow = 0xE610, kUpBow = 0xE612, kFermataAbove = 0xE4C0, kFermataBelow = 0xE4C1, kBreath = 0xE4CE,
  kPed = 0xE650, kPedUp = 0xE655, kSegno = 0xE047, kCoda = 0xE048, kSimile = 0xE500,
  kGClef = 0xE050, kFClef = 0xE062, kCClef = 0xE05C, kCommon = 0xE08A, kCut = 0xE08B, kTimeSig0 = 0xE080,
  kDynP = 0xE520, kDynM = 0xE521, kDynF = 0xE522, kDynR = 0xE523, kDynS = 0xE524, kDynZ = 0xE525,
  kTuplet0 = 0xE880, kFingering0 = 0xED10, kFlagUp8 = 0xE240,
};

// One sample being drawn: the scene, its staff and the staff space.
struct Ctx {
  Rng& rng;
  const FontSet& fonts;
  Split split;
  double s;  // staff space in pixels
  Scene sc;
  Staff st;
  double cx, cy;  // centre of the scene (on the middle line)
  bool staffDrawn = false;

  Ctx(Rng& r, const FontSet& f, Split sp, double space)
      : rng(r), fonts(f), split(sp), s(space), sc(static_cast<int>(space * 14), static_cast<int>(space * 14)),
        st{0, space * 14, space * 5, space, 0}, cx(space * 7), cy(space * 7) {
    st.t = std::max(1.0, s * Uniform(rng, 0.09, 0.17));
  }
  double px() const { return 4 * s; }  // music font em: four staff spaces
  BoxF M(char32_t cp, double x, double y) { return sc.Glyph(fonts.music, cp, px(), x, y); }
  BoxF MCentred(char32_t cp, double x, double y) {
    const BoxF m = Scene::Measure(fonts.music, cp, px());
    return M(cp, x - (m.x0 + m.x1) / 2, y);
  }
  void DrawStaffLines() {
    DrawStaff(sc, st);
    staffDrawn = true;
  }
  double StemW() const { return std::max(1.0, s * 0.12); }
  const FontRef& TextFont() {
    const auto& v = split == Split::Train ? fonts.textTrain : fonts.textHeld;
    return v[UniformInt(rng, 0, static_cast<int>(v.size()) - 1)];
  }
};

double RandomSpace(Rng& rng) { return Uniform(rng, 9, 26); }

// A note head at staff position p with an optional stem; returns the head's box.
BoxF DrawNote(Ctx& c, char32_t head, double x, int p, int stem /*0 none, 1 up, -1 down*/) {
  const double y = c.st.PosY(p);
  DrawLedgers(c.sc, c.st, p, x, c.s * 0.8);
  const BoxF hb = c.MCentred(head, x, y);
  if (stem != 0) {
    const double len = c.s * Uniform(c.rng, 3.0, 3.8);
    const double sw = c.StemW();
    if (stem > 0) c.sc.Rect(hb.x1 - sw, y - len, hb.x1, y - c.s * 0.15);
    else c.sc.Rect(hb.x0, y + c.s * 0.15, hb.x0 + sw, y + len);
  }
  return hb;
}

// Things that stand near a symbol on a page, drawn at x; used as neighbours and as the content
// of reject samples.
enum Clutter {
  kEmpty, kNoteBlack, kNoteHalf, kNoteWhole, kStem, kBeam, kAccidental, kRestQ, kRestEighth, kClefPart,
  kBarline, kLetter, kDigit, kDot, kSlur, kLedgers, kDynamic, kFlag, kTimeDigit, kTie, kSharpKey,
  kWordStart,  // a word of text; its box holds two neighbouring letters
  kClutterCount
};

BoxF DrawClutter(Ctx& c, int kind, double x, double y) {
  Rng& r = c.rng;
  const int p = static_cast<int>(std::lround((c.st.top + 4 * c.s - y) / (c.s / 2)));
  switch (kind) {
    case kEmpty:
      return BoxF{x - c.s, y - c.s, x + c.s, y + c.s};
    case kNoteBlack:
      return DrawNote(c, kHeadBlack, x, p, UniformInt(r, 0, 1) ? 1 : -1);
    case kNoteHalf:
      return DrawNote(c, kHeadHalf, x, p, UniformInt(r, 0, 1) ? 1 : -1);
    case kNoteWhole:
      return DrawNote(c, kHeadWhole, x, p, 0);
    case kStem: {
      const double len = c.s * Uniform(r, 2, 4), w = c.StemW();
      c.sc.Rect(x - w / 2, y - len / 2, x + w / 2, y + len / 2);
      return BoxF{x - w / 2, y - len / 2, x + w / 2, y + len / 2};
    }
    case kBeam: {
      const double len = c.s * Uniform(r, 1.5, 4), th = c.s * 0.5, slope = Uniform(r, -0.3, 0.3);
      for (double dx = -len / 2; dx < len / 2; dx += 0.5) c.sc.Rect(x + dx, y + dx * slope - th / 2, x + dx + 0.5, y + dx * slope + th / 2);
      return BoxF{x - len / 2, y - len / 2 * std::fabs(slope) - th / 2, x + len / 2, y + len / 2 * std::fabs(slope) + th / 2};
    }
    case kAccidental: {
      const char32_t a[] = {kSharp, kFlat, kNatural};
      return c.MCentred(a[UniformInt(r, 0, 2)], x, y);
    }
    case kSharpKey:
      return c.MCentred(UniformInt(r, 0, 1) ? kDoubleSharp : kDoubleFlat, x, y);
    case kRestQ:
      return c.MCentred(kRestQuarter, x, c.st.LineY(2));
    case kRestEighth:
      return c.MCentred(UniformInt(r, 0, 1) ? kRest8 : kRest16, x, c.st.LineY(2));
    case kClefPart: {
      const char32_t cl[] = {kGClef, kFClef, kCClef};
      const BoxF b = c.MCentred(cl[UniformInt(r, 0, 2)], x + Uniform(r, -1, 1) * c.s, c.st.LineY(UniformInt(r, 1, 3)));
      const double w = c.s * Uniform(r, 1, 2);
      const double ax = Uniform(r, b.x0, std::max(b.x0, b.x1 - w)), ay = Uniform(r, b.y0, std::max(b.y0, b.y1 - w));
      return BoxF{ax, ay, ax + w, ay + w};
    }
    case kBarline: {
      const double w = c.s * Uniform(r, 0.12, 0.2);
      c.sc.Rect(x - w / 2, c.st.LineY(0), x + w / 2, c.st.LineY(4));
      return BoxF{x - c.s, c.st.LineY(0), x + c.s, c.st.LineY(4)};
    }
    case kWordStart: {
      // Words of lyrics and texts, as a recogniser that grows a blob and the glyph beside it
      // would box them: two neighbouring letters (often the first two), the rest of the word on
      // either side.
      static const char* const kWords[] = {"the", "clear", "still", "Strasse", "zieht", "this", "church",
                                           "light", "stream", "three", "sleep", "rise", "fall", "tide",
                                           "Stern", "Zeit", "child", "star", "field", "trees", "thou",
                                           "extra", "Strom", "entre", "mistral", "Licht", "nacht"};
      const std::string w = kWords[UniformInt(r, 0, static_cast<int>(std::size(kWords)) - 1)];
      const int first = Chance(r, 0.5) ? 0 : UniformInt(r, 0, static_cast<int>(w.size()) - 2);
      const FontRef& f = c.TextFont();
      const double size = c.s * Uniform(r, 1.4, 3);
      const double gap = size * Uniform(r, 0.03, 0.09);
      double pen = x;
      BoxF box;
      for (std::size_t i = 0; i < w.size(); ++i) {
        const auto ch = static_cast<unsigned char>(w[i]);
        const BoxF m = Scene::Measure(f, ch, size);
        const BoxF g = c.sc.Glyph(f, ch, size, pen - m.x0, y);
        if (static_cast<int>(i) == first || static_cast<int>(i) == first + 1) box.Add(g);
        pen += m.w() + gap;
      }
      return box;
    }
    case kLetter:
    case kDigit: {
      const char ch = kind == kDigit ? static_cast<char>('0' + UniformInt(r, 0, 9))
                                     : "abcdefghkmnoprstuvwxyzABDEFGHKMNPRS"[UniformInt(r, 0, 34)];
      const FontRef& f = c.TextFont();
      const double size = c.s * Uniform(r, 1.4, 3);
      const BoxF m = Scene::Measure(f, static_cast<unsigned char>(ch), size);
      return c.sc.Glyph(f, static_cast<unsigned char>(ch), size, x - m.cx(), y - m.cy());
    }
    case kDot:
      return c.MCentred(kAugDot, x, y);
    case kSlur:
    case kTie: {
      const double w = c.s * (kind == kTie ? Uniform(r, 1.5, 3) : Uniform(r, 3, 6));
      const double h = c.s * Uniform(r, 0.4, 1.0) * (UniformInt(r, 0, 1) ? 1 : -1);
      const double th = c.s * Uniform(r, 0.15, 0.3);
      c.sc.Arc(x - w / 2, y, x, y - 2 * h, x + w / 2, y + Uniform(r, -0.5, 0.5) * c.s, c.s * 0.06, th);
      return BoxF{x - w / 2, y - std::fabs(h) - th, x + w / 2, y + std::fabs(h) + th};
    }
    case kLedgers: {
      const double hw = c.s * 0.8;
      for (int i = 0; i < UniformInt(r, 1, 3); ++i) c.sc.Rect(x - hw, y + i * c.s - c.st.t / 2, x + hw, y + i * c.s + c.st.t / 2);
      return BoxF{x - hw, y - c.s, x + hw, y + 2 * c.s};
    }
    case kDynamic: {
      const char32_t d[] = {kDynP, kDynF, kDynM, kDynS, kDynZ};
      return c.MCentred(d[UniformInt(r, 0, 4)], x, y + c.s * 0.5);
    }
    case kFlag: {
      const int hooks = UniformInt(r, 0, 3);
      const bool up = UniformInt(r, 0, 1);
      const double sw = c.StemW();
      c.sc.Rect(x - sw, y - 2 * c.s, x, y + 2 * c.s);
      return c.M(kFlagUp8 + 2 * hooks + (up ? 0 : 1), x - sw, up ? y - 2 * c.s : y + 2 * c.s);
    }
    case kTimeDigit:
      return c.MCentred(kTimeSig0 + UniformInt(r, 0, 9), x, c.st.LineY(UniformInt(r, 0, 1) ? 1 : 3));
  }
  return BoxF{};
}

// ---- finishing a sample --------------------------------------------------------------------

// With inkBox, the box is the one the text scanner would find: the bounding box of the ink that
// the degraded render left of the drawn box (the scanner forms its boxes from the ink it finds).
// A render whose ink no longer spans most of the drawn glyph is no sample of it (the scanner
// would not see that character there at all): Finish then answers false and makes nothing.
bool Finish(Ctx& c, BoxF box, Sample& out, double strength = 1.0, double jitter = 1.0, double stretchX = 1.0,
            bool inkBox = false) {
  Degrade d = RandomDegrade(c.rng, strength);
  d.stretchX = stretchX;
  const double ox = box.cx(), oy = box.cy();
  double cleanInk = 0;  // ink of the drawn box before the degradations, in pixels
  if (inkBox)
    for (int y = std::max(0, static_cast<int>(box.y0)); y < std::min(c.sc.height(), static_cast<int>(std::ceil(box.y1))); ++y)
      for (int x = std::max(0, static_cast<int>(box.x0)); x < std::min(c.sc.width(), static_cast<int>(std::ceil(box.x1))); ++x)
        cleanInk += c.sc.At(x, y);
  cleanInk *= d.scale * d.scale * d.stretchX;
  duzirir::Image page = RenderPage(c.sc, d, ox, oy, box, c.rng);
  if (inkBox) {
    const int bx0 = std::max(0, static_cast<int>(std::floor(box.x0)) - 1);
    const int by0 = std::max(0, static_cast<int>(std::floor(box.y0)) - 1);
    const int bx1 = std::min(page.width, static_cast<int>(std::ceil(box.x1)) + 1);
    const int by1 = std::min(page.height, static_cast<int>(std::ceil(box.y1)) + 1);
    int ix0 = bx1, iy0 = by1, ix1 = bx0 - 1, iy1 = by0 - 1;
    long dark = 0;
    for (int y = by0; y < by1; ++y)
      for (int x = bx0; x < bx1; ++x)
        if (page.At(x, y) < 128) {
          ++dark;
          ix0 = std::min(ix0, x), iy0 = std::min(iy0, y), ix1 = std::max(ix1, x), iy1 = std::max(iy1, y);
        }
    if (ix1 < ix0 || dark < 0.5 * cleanInk) return false;
    const double iw = ix1 + 1 - ix0, ih = iy1 + 1 - iy0;
    if (iw < 0.6 * box.w() && ih < 0.6 * box.h()) return false;
    if (ih < 0.5 * box.h() || iw < 0.4 * box.w()) return false;
    box = BoxF{static_cast<double>(ix0), static_cast<double>(iy0), static_cast<double>(ix1 + 1), static_cast<double>(iy1 + 1)};
  }
  auto jit = [&](double size) { return Uniform(c.rng, -1, 1) * jitter * std::max(0.8, 0.04 * size); };
  const double w = box.w(), h = box.h();
  int x0 = static_cast<int>(std::lround(box.x0 + jit(w))), x1 = static_cast<int>(std::lround(box.x1 + jit(w)));
  int y0 = static_cast<int>(std::lround(box.y0 + jit(h))), y1 = static_cast<int>(std::lround(box.y1 + jit(h)));
  if (x1 <= x0) x1 = x0 + 1;
  if (y1 <= y0) y1 = y0 + 1;
  const auto canvas = duzirir::NormaliseBoxPixels(page, x0, y0, x1 - x0, y1 - y0);
  std::copy(canvas.begin(), canvas.end(), out.canvas.begin());
  return true;
}

BoxF SquareAround(double cx, double cy, double side) {
  return BoxF{cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2};
}

// The random draws of a sample are made one statement at a time: the order in which a
// call's arguments are evaluated differs between compilers, and with it the sample set (the
// figures stored with each table were taken with the rows drawn before the columns).
BoxF JitteredSquare(Rng& rng, const BoxF& target, double j, double side) {
  const double y = target.cy() + Uniform(rng, -j, j);
  const double x = target.cx() + Uniform(rng, -j, j);
  return SquareAround(x, y, side);
}

// Clutter of one of `kinds` (two at most) at x0 + xs * [xa, xb), y0 + ys * [ya, yb).
BoxF DrawClutterAt(Ctx& c, std::initializer_list<int> kinds, double x0, double xs, double xa, double xb, double y0,
                   double ys, double ya, double yb) {
  const double y = y0 + ys * Uniform(c.rng, ya, yb);
  const double x = x0 + xs * Uniform(c.rng, xa, xb);
  const int kind = kinds.size() > 1 ? (UniformInt(c.rng, 0, 1) ? kinds.begin()[0] : kinds.begin()[1]) : *kinds.begin();
  return DrawClutter(c, kind, x, y);
}

// Neighbours left and right of the box, outside it.
void AddNeighbours(Ctx& c, const BoxF& box, double prob) {
  for (int side = -1; side <= 1; side += 2) {
    if (!Chance(c.rng, prob)) continue;
    const int kinds[] = {kNoteBlack, kNoteHalf, kAccidental, kStem, kBarline, kRestQ, kDot};
    const int k = kinds[UniformInt(c.rng, 0, 6)];
    const double gap = c.s * Uniform(c.rng, 0.9, 2.2);
    const double x = side < 0 ? box.x0 - gap : box.x1 + gap;
    DrawClutter(c, k, x, c.st.PosY(UniformInt(c.rng, -2, 10)));
  }
}

// ---- generic samplers ----------------------------------------------------------------------

using Drawer = std::function<BoxF(Ctx&)>;

// TwiceLongest: the square of side twice the target's longer side, centred on it (the trill
// recogniser's square around the sign it grew).
enum class BoxRule { Tight, Square, PedalSquare, SquareOfTarget, Given, TwiceLongest };

struct Spec {
  const char* name;
  std::map<int, Drawer> classes;  // output index -> drawer (returns the target's box)
  std::vector<int> clutter;      // reject content
  BoxRule rule = BoxRule::Tight;
  double sideMin = 3, sideMax = 3;  // square side in staff spaces (Square rule)
  double centreJitter = 0.12;       // in staff spaces
  double staffProb = 0.7;
  double neighbourProb = 0.4;
  double noneFraction = 0.0;
};

class SpecSampler : public NetSampler {
 public:
  SpecSampler(const FontSet& f, Spec spec) : NetSampler(f), spec_(std::move(spec)) {}
  const char* NetName() const override { return spec_.name; }
  std::vector<int> Classes() const override {
    std::vector<int> v;
    for (auto& [k, d] : spec_.classes) v.push_back(k);
    if (RejectIndex() >= 0 && !spec_.classes.count(RejectIndex())) v.push_back(RejectIndex());
    return v;
  }
  double NoneFraction() const override { return spec_.noneFraction; }
  void MakeClass(Rng& rng, int cls, Split split, Sample& out) const override {
    Ctx c(rng, fonts_, split, RandomSpace(rng));
    out.cls = cls;
    if (Chance(rng, spec_.staffProb)) c.DrawStaffLines();
    BoxF target;
    auto it = spec_.classes.find(cls);
    if (it != spec_.classes.end()) {
      target = it->second(c);
    } else {
      const int kind = spec_.clutter[UniformInt(rng, 0, static_cast<int>(spec_.clutter.size()) - 1)];
      const double y = c.st.PosY(UniformInt(rng, -3, 11));
      const double x = c.cx + Uniform(rng, -0.3, 0.3) * c.s;
      target = DrawClutter(c, kind, x, y);
    }
    if (target.empty()) target = SquareAround(c.cx, c.cy, c.s);
    BoxF box = target;
    if (spec_.rule == BoxRule::Square) {
      const double side = c.s * Uniform(rng, spec_.sideMin, spec_.sideMax);
      const double j = spec_.centreJitter * c.s;
      box = JitteredSquare(rng, target, j, side);
    } else if (spec_.rule == BoxRule::SquareOfTarget) {
      // A square around the target whose side follows the target's width.
      const double side = std::max(target.w(), c.s) * Uniform(rng, spec_.sideMin, spec_.sideMax);
      const double j = spec_.centreJitter * c.s;
      box = JitteredSquare(rng, target, j, side);
    } else if (spec_.rule == BoxRule::PedalSquare) {
      const double side = std::max(target.w(), target.h());
      box = SquareAround(target.cx(), target.cy(), side * 1.25);
    } else if (spec_.rule == BoxRule::TwiceLongest) {
      const double j = spec_.centreJitter * c.s;
      box = JitteredSquare(rng, target, j, 2 * std::max(target.w(), target.h()));
    }
    AddNeighbours(c, box, spec_.neighbourProb);
    const double jitter = spec_.rule == BoxRule::Tight ? 1.0 : spec_.rule == BoxRule::Given ? 0.25 : 0.5;
    Finish(c, box, out, 1.0, jitter);
  }

 private:
  Spec spec_;
};

int RandomPos(Rng& r, int lo = -4, int hi = 12) { return UniformInt(r, lo, hi); }

Drawer Glyph(char32_t cp, int line = 2) {
  return [=](Ctx& c) { return c.MCentred(cp, c.cx, c.st.LineY(line)); };
}
Drawer GlyphAtPos(char32_t cp) {
  return [=](Ctx& c) { return c.MCentred(cp, c.cx, c.st.PosY(RandomPos(c.rng, -2, 10))); };
}
Drawer GlyphAbove(char32_t cp) {
  return [=](Ctx& c) { return c.MCentred(cp, c.cx, c.st.LineY(0) - c.s * Uniform(c.rng, 1.2, 2.5)); };
}
Drawer GlyphBelow(char32_t cp) {
  return [=](Ctx& c) { return c.MCentred(cp, c.cx, c.st.LineY(4) + c.s * Uniform(c.rng, 2, 3.5)); };
}
Drawer OneOf(std::vector<Drawer> v) {
  return [=](Ctx& c) { return v[UniformInt(c.rng, 0, static_cast<int>(v.size()) - 1)](c); };
}

// A time-signature number drawn with the music font's digits, centred on line `line`.
BoxF TimeNumber(Ctx& c, int n, double x, int line) {
  const std::string digits = std::to_string(n);
  double width = 0;
  std::vector<BoxF> m;
  for (char d : digits) {
    m.push_back(Scene::Measure(c.fonts.music, kTimeSig0 + (d - '0'), c.px()));
    width += m.back().w() + c.s * 0.05;
  }
  double pen = x - width / 2;
  BoxF box;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    box.Add(c.M(kTimeSig0 + (digits[i] - '0'), pen - m[i].x0, c.st.LineY(line)));
    pen += m[i].w() + c.s * 0.05;
  }
  return box;
}

Drawer TimeSig(int num, int den) {
  return [=](Ctx& c) {
    BoxF b = TimeNumber(c, num, c.cx, 1);
    b.Add(TimeNumber(c, den, c.cx, 3));
    return b;
  };
}

// A piece of a glyph: the glyph drawn, then everything above (keepTop false) or below a cut
// row erased; returns the remaining piece's box.
BoxF GlyphPiece(Ctx& c, char32_t cp, double y, bool keepTop, double frac) {
  const BoxF b = c.MCentred(cp, c.cx, y);
  const double cut = b.y0 + b.h() * frac;
  const double gap = std::max(1.0, c.st.t);
  for (int yy = 0; yy < c.sc.height(); ++yy) {
    const bool erase = keepTop ? yy >= cut : yy < cut + gap;
    if (!erase || yy < b.y0 - 1 || yy > b.y1 + 1) continue;
    for (int xx = std::max(0, static_cast<int>(b.x0) - 1); xx < std::min(c.sc.width(), static_cast<int>(b.x1) + 2); ++xx)
      c.sc.At(xx, yy) = 0;
  }
  return keepTop ? BoxF{b.x0, b.y0, b.x1, cut} : BoxF{b.x0, cut + gap, b.x1, b.y1};
}

// ---- text ----------------------------------------------------------------------------------

class TextSampler : public NetSampler {
 public:
  TextSampler(const FontSet& f, const char* name, std::vector<std::string> classes, std::string rejects,
              double none, bool musicDigits, bool moreFaces = false)
      : NetSampler(f), name_(name), classes_(std::move(classes)), rejects_(std::move(rejects)), none_(none),
        musicDigits_(musicDigits), moreFaces_(moreFaces) {}
  const char* NetName() const override { return name_; }
  std::vector<int> Classes() const override {
    std::vector<int> v;
    for (int i = 0; i < static_cast<int>(classes_.size()); ++i) v.push_back(i);
    if (RejectIndex() >= 0) v.push_back(RejectIndex());
    return v;
  }
  double NoneFraction() const override { return none_; }
  void MakeClass(Rng& rng, int cls, Split split, Sample& out) const override {
    // Draws again (further along the same stream) until the render is a sample of the class; the
    // last draw is kept as it comes, so a sample is always made.
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
      if (MakeOnce(rng, cls, split, out, attempt + 1 == kAttempts)) return;
  }

  bool MakeOnce(Rng& rng, int cls, Split split, Sample& out, bool lastDraw) const {
    Ctx c(rng, fonts_, split, RandomSpace(rng));
    out.cls = cls;
    std::string text;
    const bool reject = cls < 0 || cls == RejectIndex();
    if (!reject) text = classes_[cls];
    else text = std::string(1, rejects_[UniformInt(rng, 0, static_cast<int>(rejects_.size()) - 1)]);
    const double size = Uniform(rng, 14, 56);
    BoxF box;
    // Digits also come from the music font (tuplet, fingering and time-signature digits).
    if (musicDigits_ && text.size() == 1 && text[0] >= '0' && text[0] <= '9' && Chance(rng, 0.35)) {
      const char32_t bases[] = {kTuplet0, kFingering0, kTimeSig0};
      const char32_t cp = bases[UniformInt(rng, 0, 2)] + (text[0] - '0');
      const double px = size * Uniform(rng, 1.2, 2.0);
      const BoxF m = Scene::Measure(fonts_.music, cp, px);
      box = c.sc.Glyph(fonts_.music, cp, px, c.cx - m.cx(), c.cy - m.cy());
    } else {
      const FontRef& font = PickFace(c);
      double pen = 0;
      std::vector<std::pair<char32_t, BoxF>> g;
      for (char ch : text) {
        const BoxF m = Scene::Measure(font, static_cast<unsigned char>(ch), size);
        g.push_back({static_cast<unsigned char>(ch), m});
      }
      double total = 0;
      for (auto& [ch, m] : g) total += m.w() + size * 0.06;
      pen = c.cx - total / 2;
      const double base = c.cy + size * 0.3;
      for (auto& [ch, m] : g) {
        box.Add(c.sc.Glyph(font, ch, size, pen - m.x0, base));
        pen += m.w() + size * 0.06;
      }
      // Neighbouring characters on the same baseline, kept clear of the box.
      for (int side = -1; side <= 1; side += 2) {
        if (!Chance(rng, 0.5) || box.empty()) continue;
        const char nb = "aeimnorstuAEHMNOS0123456789.,"[UniformInt(rng, 0, 28)];
        const BoxF m = Scene::Measure(font, static_cast<unsigned char>(nb), size);
        if (m.empty()) continue;
        const double gap = std::max(2.0, size * Uniform(rng, 0.05, 0.2));
        const double x = side < 0 ? box.x0 - gap - m.x1 : box.x1 + gap - m.x0;
        c.sc.Glyph(font, static_cast<unsigned char>(nb), size, x, base);
      }
    }
    if (box.empty()) box = SquareAround(c.cx, c.cy, 4);
    // Training only: the normaliser fits the tight box, so a face that sets its glyphs wider or
    // narrower than the training faces reaches the net as a different shape; widths vary
    // beyond what the faces themselves cover. Held-out faces keep their own widths.
    const double stretch = moreFaces_ && split == Split::Train ? Uniform(rng, 0.8, 1.2) : 1.0;
    return Finish(c, box, out, 0.8, 1.0, stretch, moreFaces_ && !lastDraw) || !moreFaces_ || lastDraw;
  }

 private:
  const FontRef& PickFace(Ctx& c) const {
    if (!moreFaces_ || c.split != Split::Train || fonts_.textTrainMore.empty()) return c.TextFont();
    const int n = static_cast<int>(fonts_.textTrain.size() + fonts_.textTrainMore.size());
    const int i = UniformInt(c.rng, 0, n - 1);
    return i < static_cast<int>(fonts_.textTrain.size()) ? fonts_.textTrain[i]
                                                          : fonts_.textTrainMore[i - fonts_.textTrain.size()];
  }

  const char* name_;
  std::vector<std::string> classes_;
  std::string rejects_;
  double none_;
  bool musicDigits_;
  bool moreFaces_;
};

std::vector<std::string> CharsOf(const duzirir::NetInfo& info) {
  std::vector<std::string> v;
  for (int i = 0; i < info.outputs; ++i)
    if (info.labels[i] != 171) v.push_back(std::string(1, static_cast<char>(info.labels[i] + 31)));
  return v;
}

// ---- the 21 nets ---------------------------------------------------------------------------

int MusicalIndex(int code) { return code <= 112 ? code - 96 : code - 97; }

Spec MusicalSymbols() {
  Spec s{"musicalSymbolsNet", {}, {kStem, kBeam, kLetter, kSlur, kLedgers, kBarline, kEmpty}};
  auto add = [&](int code, Drawer d) { s.classes[MusicalIndex(code)] = std::move(d); };
  add(96, Glyph(kGClef, 3));
  add(97, GlyphAtPos(kHeadWhole));
  add(98, Glyph(kFClef, 1));
  add(99, Glyph(kCClef, 2));
  add(100, GlyphAbove(kFermataAbove));
  add(101, GlyphBelow(kFermataBelow));
  add(102, GlyphAbove(kSegno));
  add(103, GlyphAbove(kCoda));
  add(104, GlyphAbove(kMordent));
  add(105, GlyphAbove(kTurn));
  add(106, GlyphAtPos(kHeadBreve));
  add(107, GlyphAbove(kAccent));
  add(108, GlyphAbove(kMarcatoAbove));
  add(109, GlyphAbove(kDownBow));
  add(110, GlyphAbove(kUpBow));
  add(111, GlyphAbove(kBreath));
  add(112, OneOf({Glyph(kRestWhole, 1), Glyph(kRestHalf, 2)}));
  add(114, Glyph(kRestQuarter));
  add(115, Glyph(kRest8));
  add(116, Glyph(kRest16));
  add(117, Glyph(kRest32));
  add(118, Glyph(kRest64));
  add(119, Glyph(kRest128));
  add(120, GlyphAtPos(kSharp));
  add(121, GlyphAtPos(kFlat));
  add(122, GlyphAtPos(kNatural));
  add(123, GlyphAtPos(kDoubleFlat));
  add(124, GlyphAtPos(kDoubleSharp));
  add(125, Glyph(kCommon));
  add(126, Glyph(kCut));
  const int sigs[][3] = {{127, 2, 2}, {128, 2, 4}, {129, 3, 4}, {130, 4, 4}, {131, 3, 8}, {132, 6, 8},
                         {152, 1, 2}, {153, 5, 8}, {154, 7, 8}, {155, 9, 8}, {156, 12, 8}, {160, 5, 4},
                         {161, 6, 4}, {162, 7, 4}, {163, 2, 1}, {164, 4, 1}, {165, 3, 2}, {166, 4, 2}};
  for (auto& t : sigs) add(t[0], TimeSig(t[1], t[2]));
  add(133, GlyphBelow(kDynP));
  add(134, GlyphBelow(kDynF));
  add(135, GlyphBelow(kDynM));
  add(136, GlyphBelow(kDynS));
  add(137, GlyphBelow(kDynZ));
  add(138, GlyphBelow(kDynR));
  add(139, GlyphAbove(kShortTrill));
  add(140, GlyphBelow(kMarcatoBelow));
  add(141, Glyph(kSimile));
  add(142, Glyph(kRestBreve, 1));
  add(143, GlyphAbove(kTrill));
  add(158, GlyphBelow(kPed));
  add(159, GlyphBelow(kPedUp));
  s.staffProb = 0.5;
  s.noneFraction = 0.08;
  return s;
}

Drawer HeadDrawer(std::vector<char32_t> heads, int posLo = -4, int posHi = 12, bool chordNeighbours = true) {
  return [=](Ctx& c) {
    const int p = RandomPos(c.rng, posLo, posHi);
    const int stem = UniformInt(c.rng, -1, 1);
    const char32_t h = heads[UniformInt(c.rng, 0, static_cast<int>(heads.size()) - 1)];
    const BoxF b = DrawNote(c, h, c.cx, p, h == kHeadWhole ? 0 : stem);
    if (chordNeighbours && Chance(c.rng, 0.3)) {
      // A chord neighbour a third away, or a second beside it.
      const int dp = UniformInt(c.rng, 0, 1) ? 2 : -2;
      DrawNote(c, h, c.cx, p + dp, 0);
    }
    if (Chance(c.rng, 0.2)) c.MCentred(kAugDot, b.x1 + c.s * 0.6, c.st.PosY(p | 1));
    return b;
  };
}

const std::vector<int> kHeadReject = {kEmpty, kStem, kBeam, kAccidental, kRestQ, kRestEighth, kClefPart, kBarline,
                                      kLetter, kDot, kSlur, kLedgers, kFlag, kTimeDigit, kSharpKey};

Spec Noteheads(const char* name) {
  Spec s{name, {}, kHeadReject, BoxRule::Square, 2.6, 3.2, 0.15, 0.85};
  s.classes[0] = HeadDrawer({kHeadHalf, kHeadWhole});
  s.classes[1] = HeadDrawer({kHeadBlack});
  return s;
}

// The note checks of the stave analyses ask about a found head with a square of side 3a, a being
// one and a half line spacings: 4.5 spaces around the head's centre, heads with or without stems.
Spec NoteheadChecks() {
  Spec s{"noteheadsNet", {}, kHeadReject, BoxRule::Square, 4.4, 4.6, 0.15, 0.85};
  s.classes[0] = HeadDrawer({kHeadHalf, kHeadWhole});
  s.classes[1] = HeadDrawer({kHeadBlack});
  return s;
}

// The stem's candidate check asks about a head candidate beside a stem with a square of side
// 3s + 1 around the candidate's middle: every head it sees hangs on a stem (no whole notes),
// and what it must refuse is mostly a stem with something else beside it.
Spec StemHeadCandidates() {
  Spec s{"solidNoteheadsNet", {}, kHeadReject, BoxRule::Square, 3.0, 3.15, 0.15, 0.85};
  auto stemmed = [](char32_t head) {
    return [head](Ctx& c) {
      const int p = RandomPos(c.rng, -4, 12);
      const BoxF b = DrawNote(c, head, c.cx, p, UniformInt(c.rng, 0, 1) ? 1 : -1);
      if (Chance(c.rng, 0.3)) DrawNote(c, head, c.cx, p + (UniformInt(c.rng, 0, 1) ? 2 : -2), 0);
      if (Chance(c.rng, 0.2)) c.MCentred(kAugDot, b.x1 + c.s * 0.6, c.st.PosY(p | 1));
      return b;
    };
  };
  s.classes[0] = stemmed(kHeadHalf);
  s.classes[1] = stemmed(kHeadBlack);
  return s;
}

Spec Dot() {
  Spec s{"dotNet", {}, {kEmpty, kStem, kBeam, kNoteBlack, kNoteHalf, kLedgers, kLetter, kSlur, kAccidental, kRestEighth, kFlag, kBarline},
         BoxRule::Square, 0.8, 1.6, 0.12, 0.6};
  s.classes[0] = [](Ctx& c) {
    const int p = RandomPos(c.rng, -3, 11) | 1;  // dots sit in spaces
    return c.MCentred(kAugDot, c.cx, c.st.PosY(p) + Uniform(c.rng, -0.1, 0.1) * c.s);
  };
  return s;
}

Spec Flags() {
  Spec s{"flagNet", {}, {kStem, kBeam, kNoteBlack, kNoteHalf, kEmpty, kSlur, kRestEighth, kLetter}};
  for (int hooks = 1; hooks <= 5; ++hooks)
    s.classes[hooks - 1] = [hooks](Ctx& c) {
      const bool up = UniformInt(c.rng, 0, 1);
      const int p = RandomPos(c.rng, -2, 10);
      const BoxF head = DrawNote(c, kHeadBlack, c.cx, p, up ? 1 : -1);
      const double len = c.s * (3.2 + 0.5 * std::max(0, hooks - 2));
      const double sw = c.StemW();
      const double sx = up ? head.x1 - sw : head.x0;
      const double tip = up ? c.st.PosY(p) - len : c.st.PosY(p) + len;
      c.sc.Rect(sx, std::min(tip, c.st.PosY(p)), sx + sw, std::max(tip, c.st.PosY(p)));
      BoxF b = c.M(kFlagUp8 + 2 * (hooks - 1) + (up ? 0 : 1), sx, tip);
      b.x0 = std::min(b.x0, sx);
      return b;
    };
  s.staffProb = 0.6;
  return s;
}

// The flag finder asks about a square of side H (the stave height, four spaces) centred
// horizontally on the stem and vertically on the flag box it traced right of the stem's free end.
// The drawers return that square; the reject class is a stem end with no flag, with what stands
// beside stem ends on a page (beams, heads of a chord, rests, slurs, accidentals, text).
namespace flags2 {

struct StemEnd {
  double sx0, sx1;  // stem columns
  double tip;       // row of the free end
  bool up;
};

StemEnd DrawStemmedNote(Ctx& c, double extra) {
  const bool up = UniformInt(c.rng, 0, 1);
  const int p = RandomPos(c.rng, -2, 10);
  const BoxF head = DrawNote(c, UniformInt(c.rng, 0, 5) ? kHeadBlack : kHeadHalf, c.cx, p, up ? 1 : -1);
  if (Chance(c.rng, 0.25)) DrawNote(c, kHeadBlack, c.cx, p + (up ? -2 : 2) * UniformInt(c.rng, 1, 2), 0);
  const double len = c.s * (Uniform(c.rng, 3.0, 3.6) + extra);
  const double sw = c.StemW();
  const double sx = up ? head.x1 - sw : head.x0;
  const double y = c.st.PosY(p);
  const double tip = up ? y - len : y + len;
  c.sc.Rect(sx, std::min(tip, y), sx + sw, std::max(tip, y));
  return StemEnd{sx, sx + sw, tip, up};
}

// The square's middle row follows the traced flag box, which may cover only some of the flags'
// ink: `spread` is the height over which that middle wanders.
BoxF SquareAtStem(Ctx& c, const StemEnd& e, double cy, double spread) {
  const double side = c.s * Uniform(c.rng, 3.95, 4.25);
  const double jx = 0.15 * c.s, jy = 0.15 * c.s + spread / 2;
  const double y = cy + Uniform(c.rng, -jy, jy);
  const double x = (e.sx0 + e.sx1) / 2 + Uniform(c.rng, -jx, jx);
  return SquareAround(x, y, side);
}

Drawer Flagged(int hooks) {
  return [hooks](Ctx& c) {
    // Stems run on past the flags by any length, so that the head's place says nothing of
    // the count.
    const StemEnd e = DrawStemmedNote(c, 0.5 * std::max(0, hooks - 2) + Uniform(c.rng, 0, 2));
    const BoxF flag = c.M(kFlagUp8 + 2 * (hooks - 1) + (e.up ? 0 : 1), e.sx0, e.tip);
    return SquareAtStem(c, e, flag.cy(), 0.5 * flag.h());
  };
}

BoxF NoFlag(Ctx& c) {
  const StemEnd e = DrawStemmedNote(c, Uniform(c.rng, 0, 2.5));
  const double dir = e.up ? 1 : -1;  // from the free end into the stem
  const double s = c.s;
  switch (UniformInt(c.rng, 0, 7)) {
    case 0:
      break;  // a bare stem end
    case 1: {  // one or two beam lines leaving the end to either side
      const int lines = UniformInt(c.rng, 1, 2);
      const double len = s * Uniform(c.rng, 1.2, 4), th = s * Uniform(c.rng, 0.4, 0.55), slope = Uniform(c.rng, -0.3, 0.3);
      const bool right = UniformInt(c.rng, 0, 3) != 0;
      for (int l = 0; l < lines; ++l) {
        const double y0 = e.tip + dir * l * s * 0.75;
        for (double dx = 0; dx < len; dx += 0.5) {
          const double x = right ? e.sx0 + dx : e.sx1 - dx - 0.5;
          const double y = y0 + dx * slope;
          c.sc.Rect(x, y - (e.up ? 0 : th), x + 0.5, y + (e.up ? th : 0));
        }
      }
      break;
    }
    case 2:  // a head of the next chord member or a neighbour right of the end
      DrawClutterAt(c, {kNoteBlack, kNoteHalf}, e.sx1, s, 0.6, 2.0, e.tip, dir * s, 0.3, 1.5);
      break;
    case 3:
      {
        const double x = e.sx1 + s * Uniform(c.rng, 1.2, 2.2);
        DrawClutter(c, UniformInt(c.rng, 0, 1) ? kRestEighth : kRestQ, x, 0);
      }
      break;
    case 4:
      DrawClutterAt(c, {kSlur}, c.cx, s, -1, 1, e.tip, dir * s, -0.8, 0.5);
      break;
    case 5:
      DrawClutterAt(c, {kAccidental}, e.sx1, s, 1.0, 1.8, e.tip, dir * s, 0.3, 1.5);
      break;
    case 6:
      DrawClutterAt(c, {kLetter, kDigit}, e.sx1, s, 0.8, 1.8, e.tip, dir * s, 0.3, 1.5);
      break;
    case 7:
      DrawClutterAt(c, {kDot}, e.sx1, s, 0.5, 1.2, e.tip, dir * s, 0.5, 1.5);
      break;
  }
  return SquareAtStem(c, e, e.tip + dir * s * 1.1, s);
}

}  // namespace flags2

Spec FlagsAtStemEnd() {
  Spec s{"flagNet", {}, {}, BoxRule::Given};
  for (int hooks = 1; hooks <= 5; ++hooks) s.classes[hooks - 1] = flags2::Flagged(hooks);
  s.classes[5] = flags2::NoFlag;
  s.staffProb = 0.6;
  s.neighbourProb = 0.3;
  return s;
}

Spec Trill() {
  Spec s{"TrillNet", {}, {kLetter, kDynamic, kDigit, kSlur, kAccidental, kEmpty}};
  s.classes[0] = OneOf({GlyphAbove(kTrill), [](Ctx& c) {
                          // "tr" set in an italic text face.
                          const FontRef& f = c.TextFont();
                          const double size = c.s * Uniform(c.rng, 1.8, 3);
                          const BoxF mt = Scene::Measure(f, 't', size);
                          BoxF b = c.sc.Glyph(f, 't', size, c.cx - mt.w(), c.st.LineY(0) - c.s * 1.5);
                          b.Add(c.sc.Glyph(f, 'r', size, c.cx + size * 0.02, c.st.LineY(0) - c.s * 1.5));
                          return b;
                        }});
  s.staffProb = 0.4;
  return s;
}

// The wave of a trill line leaving the sign's right edge, often touching the r; sine-shaped, at
// the height of the sign's lower half.
void DrawTrillWave(Ctx& c, const BoxF& sign) {
  const double s = c.s;
  const double len = s * Uniform(c.rng, 1.5, 6), amp = s * Uniform(c.rng, 0.12, 0.25);
  const double period = s * Uniform(c.rng, 0.6, 1.0), th = s * Uniform(c.rng, 0.1, 0.22);
  const double x0 = sign.x1 + s * Uniform(c.rng, -0.3, 0.15), y0 = sign.y0 + sign.h() * Uniform(c.rng, 0.45, 0.7);
  for (double dx = 0; dx < len; dx += 0.25) {
    const double y = y0 + amp * std::sin(2 * 3.14159265358979 * dx / period);
    c.sc.Rect(x0 + dx, y - th / 2, x0 + dx + 0.5, y + th / 2);
  }
}

// The trill recogniser asks about the square of twice the sign's longer side around the sign it
// grew; the sign often begins a trill line, so the square holds the start of its wave.
Spec TrillInSquare() {
  Spec s = Trill();
  s.clutter.insert(s.clutter.end(), 4, kWordStart);
  const Drawer sign = s.classes[0];
  s.classes[0] = [sign](Ctx& c) {
    const BoxF b = sign(c);
    if (Chance(c.rng, 0.5)) DrawTrillWave(c, b);
    return b;
  };
  s.rule = BoxRule::TwiceLongest;
  s.centreJitter = 0.1;
  return s;
}

Spec Rests() {
  Spec s{"restsNet", {}, {kAccidental, kNoteBlack, kFlag, kLetter, kClefPart, kDot, kStem, kTimeDigit, kSlur, kDynamic}};
  s.classes[0] = Glyph(kRestQuarter);
  s.classes[1] = Glyph(kRest8);
  s.classes[2] = Glyph(kRest16);
  s.classes[3] = Glyph(kRest32);
  s.classes[4] = OneOf({Glyph(kRestWhole, 1), Glyph(kRestHalf, 2)});
  s.classes[5] = Glyph(kRestQuarterOld);
  s.classes[6] = [](Ctx& c) { return GlyphPiece(c, kRestQuarter, c.st.LineY(2), true, Uniform(c.rng, 0.4, 0.6)); };
  s.classes[7] = [](Ctx& c) { return GlyphPiece(c, kRestQuarter, c.st.LineY(2), false, Uniform(c.rng, 0.4, 0.6)); };
  s.classes[8] = [](Ctx& c) { return GlyphPiece(c, kRest8, c.st.LineY(2), true, Uniform(c.rng, 0.35, 0.5)); };
  s.classes[9] = [](Ctx& c) { return GlyphPiece(c, kRest8, c.st.LineY(2), false, Uniform(c.rng, 0.35, 0.5)); };
  return s;
}

Spec Semicircle() {
  Spec s{"semicircleTimeSignNet", {}, {kClefPart, kTimeDigit, kLetter, kAccidental, kNoteHalf, kSlur, kRestQ}};
  s.classes[0] = Glyph(kCommon);
  s.classes[1] = Glyph(kCut);
  return s;
}

Drawer ShortArc(bool above) {
  return [=](Ctx& c) {
    const double w = c.s * Uniform(c.rng, 1.2, 3.5);
    const double h = w * Uniform(c.rng, 0.15, 0.32);
    const double th = c.s * Uniform(c.rng, 0.12, 0.28);
    const double y = c.st.PosY(RandomPos(c.rng, -2, 10));
    // Above the notes the arc bows upwards (ends low), below it bows downwards.
    const double dir = above ? -1 : 1;
    c.sc.Arc(c.cx - w / 2, y, c.cx, y + dir * 2 * h, c.cx + w / 2, y + Uniform(c.rng, -0.1, 0.1) * c.s, c.s * 0.05, th);
    return BoxF{c.cx - w / 2, std::min(y, y + dir * h) - th / 2, c.cx + w / 2, std::max(y, y + dir * h) + th / 2};
  };
}

Spec ShortTie() {
  Spec s{"shortTieNet", {}, {kStem, kBeam, kEmpty, kLedgers, kNoteBlack, kDot, kLetter, kDynamic, kAccidental},
         BoxRule::SquareOfTarget, 1.0, 1.25, 0.1, 0.6};
  s.classes[0] = ShortArc(false);  // 207: tie below, found scanning from the bottom
  s.classes[1] = ShortArc(true);   // 208: tie above
  return s;
}

Spec Simile() {
  Spec s{"SimileMarkNet", {}, {kRestQ, kRestEighth, kNoteBlack, kNoteHalf, kAccidental, kTimeDigit, kClefPart, kEmpty, kBarline, kSharpKey},
         BoxRule::Square, 4.0, 4.3, 0.2, 1.0};
  s.classes[0] = Glyph(kSimile);
  return s;
}

Spec StemMiddles() {
  Spec s{"stemMiddlesNet", {}, {kEmpty, kNoteBlack, kNoteHalf, kBeam, kSlur, kLetter, kLedgers, kDot, kRestQ, kNoteWhole},
         BoxRule::Square, 1.5, 3.0, 0.1, 0.7};
  s.classes[0] = [](Ctx& c) {
    const double sw = c.StemW() * Uniform(c.rng, 0.8, 1.3);
    const double x = c.cx, y = c.st.PosY(RandomPos(c.rng, -2, 10));
    c.sc.Rect(x - sw / 2, y - 3 * c.s, x + sw / 2, y + 3 * c.s);
    return BoxF{x - 1, y - 1, x + 1, y + 1};
  };
  return s;
}

// Note head present at a stem's end, centred on a line (lines) or in a space.
Spec StemNotes(const char* name, bool lines) {
  Spec s{name, {}, {}, BoxRule::Square, 2.6, 3.2, 0.12, 0.9};
  auto pos = [lines](Ctx& c) {
    int p = RandomPos(c.rng, -4, 12);
    if ((p % 2 == 0) != lines) ++p;
    return p;
  };
  s.classes[0] = [pos](Ctx& c) {
    const int p = pos(c);
    const bool up = UniformInt(c.rng, 0, 1);
    const BoxF b = DrawNote(c, UniformInt(c.rng, 0, 3) ? kHeadBlack : kHeadHalf, c.cx, p, up ? 1 : -1);
    return b;
  };
  // Reject: the stem ends there without a head, or the head sits half a space away.
  s.classes[1] = [pos](Ctx& c) {
    const int p = pos(c);
    const double y = c.st.PosY(p);
    const double sw = c.StemW();
    const int what = UniformInt(c.rng, 0, 3);
    if (what == 0) {
      const int stem = UniformInt(c.rng, 0, 1) ? 1 : -1;
      const int off = UniformInt(c.rng, 0, 1) ? 1 : -1;
      const BoxF b = DrawNote(c, kHeadBlack, c.cx, p + off, stem);
      return BoxF{b.x0, y - 1, b.x1, y + 1};
    }
    if (what == 1) {
      const double dir = UniformInt(c.rng, 0, 1) ? 1 : -1;
      c.sc.Rect(c.cx - sw / 2, std::min(y, y + dir * 3.5 * c.s), c.cx + sw / 2, std::max(y, y + dir * 3.5 * c.s));
      if (Chance(c.rng, 0.5)) c.sc.Rect(c.cx - 2 * c.s, y - 0.25 * c.s, c.cx + 2 * c.s, y + 0.25 * c.s);
      return BoxF{c.cx - c.s * 0.6, y - 1, c.cx + c.s * 0.6, y + 1};
    }
    if (what == 2) return DrawClutter(c, kAccidental, c.cx, y);
    return DrawClutter(c, UniformInt(c.rng, 0, 1) ? kRestQ : kEmpty, c.cx, y);
  };
  return s;
}

Spec Pedals() {
  Spec s{"pedalsNet", {}, {kDynamic, kLetter, kDigit, kSlur, kEmpty, kAccidental}, BoxRule::PedalSquare};
  s.classes[0] = GlyphBelow(kPed);
  s.classes[1] = GlyphBelow(kPedUp);
  s.staffProb = 0.3;
  return s;
}

Spec WholeNotes(const char* name, int which /*0 any, 1 lines, 2 spaces*/) {
  Spec s{name, {}, {}, BoxRule::Square, 2.8, 3.2, 0.1, 0.9};
  auto pos = [which](Ctx& c) {
    int p = RandomPos(c.rng, -4, 12);
    if (which == 1 && p % 2 != 0) ++p;
    if (which == 2 && p % 2 == 0) ++p;
    return p;
  };
  s.classes[0] = [pos](Ctx& c) {
    const int p = pos(c);
    return DrawNote(c, UniformInt(c.rng, 0, 5) ? kHeadWhole : kHeadBreve, c.cx, p, 0);
  };
  s.classes[1] = [pos, which](Ctx& c) {
    const int p = pos(c);
    const double y = c.st.PosY(p);
    const int what = UniformInt(c.rng, 0, which == 0 ? 4 : 5);
    switch (what) {
      case 0: return DrawNote(c, kHeadHalf, c.cx, p, UniformInt(c.rng, 0, 1) ? 1 : -1);
      case 1: return DrawNote(c, kHeadBlack, c.cx, p, UniformInt(c.rng, 0, 1) ? 1 : -1);
      case 2: return DrawClutter(c, kEmpty, c.cx, y);
      case 3: {
        const int k[] = {kAccidental, kRestQ, kClefPart, kLetter, kTimeDigit, kSharpKey, kSlur};
        return DrawClutter(c, k[UniformInt(c.rng, 0, 6)], c.cx, y);
      }
      case 4: {
        const double y = c.st.LineY(UniformInt(c.rng, 1, 2));
        return c.MCentred(UniformInt(c.rng, 0, 1) ? kRestWhole : kRestHalf, c.cx, y);
      }
      default: {
        // A whole note half a space off the scanned position.
        const BoxF b = DrawNote(c, kHeadWhole, c.cx, p + (UniformInt(c.rng, 0, 1) ? 1 : -1), 0);
        return BoxF{b.x0, y - 1, b.x1, y + 1};
      }
    }
  };
  return s;
}

Spec TimeSignNumbers() {
  Spec s{"timeSignNumbersNet", {}, {kClefPart, kAccidental, kNoteBlack, kRestQ, kSharpKey, kLetter}};
  const int nums[] = {2, 3, 4, 5, 6, 7, 8, 9, 12};
  for (int i = 0; i < 9; ++i) {
    const int n = nums[i];
    s.classes[i] = [n](Ctx& c) { return TimeNumber(c, n, c.cx, UniformInt(c.rng, 0, 1) ? 1 : 3); };
  }
  s.staffProb = 0.9;
  return s;
}

class TimeNumbersSampler : public SpecSampler {
 public:
  using SpecSampler::SpecSampler;
  void MakeClass(Rng& rng, int cls, Split split, Sample& out) const override {
    if (cls == RejectIndex() && Chance(rng, 0.4)) {
      Ctx c(rng, fonts_, split, RandomSpace(rng));
      out.cls = cls;
      if (Chance(rng, 0.9)) c.DrawStaffLines();
      const int others[] = {0, 1, 10, 11, 13, 14, 15, 16};
      const int digits = UniformInt(rng, 0, 1) ? 1 : 3;
      const BoxF b = TimeNumber(c, others[UniformInt(rng, 0, 7)], c.cx, digits);
      Finish(c, b, out);
      return;
    }
    SpecSampler::MakeClass(rng, cls, split, out);
  }
};

}  // namespace

int NetSampler::Outputs() const { return duzirir::FindNetInfo(NetName())->outputs; }

int NetSampler::RejectIndex() const {
  const auto* info = duzirir::FindNetInfo(NetName());
  for (int i = 0; i < info->outputs; ++i)
    if (info->labels[i] == 171) return i;
  return -1;
}

void NetSampler::Make(std::uint64_t seed, Split split, Sample& out) const {
  Rng rng(seed);
  const auto classes = Classes();
  int cls;
  if (NoneFraction() > 0 && Chance(rng, NoneFraction())) cls = -1;
  else cls = classes[UniformInt(rng, 0, static_cast<int>(classes.size()) - 1)];
  MakeClass(rng, cls, split, out);
}

int GeneratorVersion(const std::string& name) {
  // 2: the text nets drawn with the wider set of training faces and widths and boxed by the ink
  // the render left, as the text scanner boxes its objects; the notehead pair with the box of its
  // own calling stage.
  // The flag net too: the square of side H the flag finder cuts around the stem end; the trill
  // net the square of twice the sign's longer side, with the wave of a trill line beside it.
  for (const char* n : {"digitRecognitionNet", "SingleDigitsNet", "all", "noteheadsNet", "solidNoteheadsNet", "flagNet",
                        "TrillNet"})
    if (name == n) return 2;
  return 1;
}

std::unique_ptr<NetSampler> MakeSampler(const std::string& name, const FontSet& f) {
  using duzirir::FindNetInfo;
  if (name == "all") {
    return std::make_unique<TextSampler>(f, "all", CharsOf(*FindNetInfo("all")), "", 0.0, false,
                                         GeneratorVersion(name) >= 2);
  }
  if (name == "digitRecognitionNet")
    return std::make_unique<TextSampler>(f, "digitRecognitionNet", CharsOf(*FindNetInfo(name)),
                                         "abcdefghkmnoprstuvxyzABCDEFHKMNPRSTVXZ", 0.1, true,
                                         GeneratorVersion(name) >= 2);
  if (name == "SingleDigitsNet")
    return std::make_unique<TextSampler>(f, "SingleDigitsNet", CharsOf(*FindNetInfo(name)),
                                         "06789.,-aceimnoprstvxyz()", 0.0, true,
                                         GeneratorVersion(name) >= 2);
  if (name == "musicalSymbolsNet") return std::make_unique<SpecSampler>(f, MusicalSymbols());
  if (name == "noteheadsNet")
    return std::make_unique<SpecSampler>(f, GeneratorVersion(name) >= 2 ? NoteheadChecks() : Noteheads("noteheadsNet"));
  if (name == "solidNoteheadsNet")
    return std::make_unique<SpecSampler>(
        f, GeneratorVersion(name) >= 2 ? StemHeadCandidates() : Noteheads("solidNoteheadsNet"));
  if (name == "dotNet") return std::make_unique<SpecSampler>(f, Dot());
  if (name == "flagNet")
    return std::make_unique<SpecSampler>(f, GeneratorVersion(name) >= 2 ? FlagsAtStemEnd() : Flags());
  if (name == "TrillNet")
    return std::make_unique<SpecSampler>(f, GeneratorVersion(name) >= 2 ? TrillInSquare() : Trill());
  if (name == "restsNet") return std::make_unique<SpecSampler>(f, Rests());
  if (name == "semicircleTimeSignNet") return std::make_unique<SpecSampler>(f, Semicircle());
  if (name == "shortTieNet") return std::make_unique<SpecSampler>(f, ShortTie());
  if (name == "SimileMarkNet") return std::make_unique<SpecSampler>(f, Simile());
  if (name == "stemMiddlesNet") return std::make_unique<SpecSampler>(f, StemMiddles());
  if (name == "stemNotesLinesNet") return std::make_unique<SpecSampler>(f, StemNotes("stemNotesLinesNet", true));
  if (name == "stemNotesSpacesNet") return std::make_unique<SpecSampler>(f, StemNotes("stemNotesSpacesNet", false));
  if (name == "pedalsNet") return std::make_unique<SpecSampler>(f, Pedals());
  if (name == "wholeNotesOnLinesNet") return std::make_unique<SpecSampler>(f, WholeNotes("wholeNotesOnLinesNet", 1));
  if (name == "wholeNotesOnSpacesNet") return std::make_unique<SpecSampler>(f, WholeNotes("wholeNotesOnSpacesNet", 2));
  if (name == "wholeNotesNet") return std::make_unique<SpecSampler>(f, WholeNotes("wholeNotesNet", 0));
  if (name == "timeSignNumbersNet") return std::make_unique<TimeNumbersSampler>(f, TimeSignNumbers());
  throw std::invalid_argument("no sampler for net " + name);
}

}  // namespace cant::nets_training
