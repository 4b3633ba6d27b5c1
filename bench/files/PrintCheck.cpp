/*
 * Finds places where objects of a printed score run into each other. The score is printed to PDF
 * five times with different colours, and comparing the same pixel in all five tells which kind of
 * object drew it and whether that object's staff row is odd or even. Pixels are then gathered into
 * components, components get a staff row and are joined into objects, and each object is tested
 * against foreign staves, text boxes and neighbouring ink. Settings, title and composer are
 * changed for the prints and given back afterwards, so the prints must all be finished before the
 * pages are analysed.
 */
#include "PrintCheck.h"

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstdio>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numeric>

#include "base/PropertiesOwner.h"
#include "base/RuzStream.h"
#include "image/doc/ImageView.h"
#include "render/PageLayout.h"
#include "render/LayoutPools.h"
#include "render/ScorePainter.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/model/Chunk.h"
#include "score/model/HitPool.h"
#include "score/model/TextChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Score.h"
#include "view/ScorePass.h"
#include "view/print/ScorePrint.h"

namespace print_check {

namespace {

// ---- Settings the prints change (all restored) ----------------------------------------------

constexpr uint32_t kPrefPrintColours = 1539;
constexpr uint32_t kSettingVoiceColours = 160;
// The colour table: default, error, the voices, hidden, hidden voices, selected, highlighted,
// page background, highlighted event, selected measure, image page background, margins, slurs.
constexpr uint32_t kColourIds[] = {1552, 1553, 1554, 1555, 1556, 1557, 1558, 1559, 1560, 1562,
                                   1563, 1564, 1565, 1566, 1567, 1568, 1561, 1569, 1570};
constexpr uint32_t kColourSelected = 1564;
constexpr uint32_t kColourHighlighted = 1565;
constexpr uint32_t kColourHighlightedEvent = 1567;
constexpr uint32_t kColourPage = 1566;
constexpr uint32_t kColourImagePage = 1561;
constexpr uint32_t kColourError = 1553;
// Document settings: bars whose rhythm does not add up tinted; lyrics shown.
constexpr uint32_t kDocRhythmErrors = 8252;
constexpr uint32_t kDocLyrics = 8247;

// Red is in the low byte here, while the rendered pixels are 0xRRGGBB: kRed is 0x0000FF, yet it
// shows up in a raster as kPixelRed, 0xFF0000.
constexpr uint32_t Rgb(int r, int g, int b) { return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16); }
constexpr uint32_t kRed = Rgb(255, 0, 0);
constexpr uint32_t kGreen = Rgb(0, 255, 0);
constexpr uint32_t kWhite = Rgb(255, 255, 255);

// An owner without a preference set counts as not having the setting.
bool HasPref(IPropertiesOwner& owner, uint32_t id) {
  const CPropertySet* set = owner.GetPreferenceSet();
  return set && set->FindItem(id);
}

// Keeps the values of settings and gives them back when it goes.
class SettingsKeeper {
 public:
  // Only a reference to the owner is held, so the owner must outlive the keeper.
  explicit SettingsKeeper(IPropertiesOwner& owner) : m_owner(owner) {}
  // Runs on every way out of the check, so early error returns give the settings back too.
  ~SettingsKeeper() {
    for (const auto& [id, value] : m_dwords) m_owner.SetPrefDword(id, value);
    for (const auto& [id, value] : m_ints) m_owner.SetPrefInt(id, value);
    for (const auto& [id, value] : m_bools) m_owner.SetPrefBool(id, value);
  }
  // Does nothing for a setting the owner does not have, so none is added to its set. The value is
  // remembered on the first change only: a colour set to 0 and then to white still goes back to
  // what it was before both.
  void Dword(uint32_t id, uint32_t value) {
    if (!HasPref(m_owner, id)) return;
    if (!m_dwords.count(id)) m_dwords[id] = m_owner.GetPrefDword(id);
    m_owner.SetPrefDword(id, value);
  }
  void Int(uint32_t id, int value) {
    if (!HasPref(m_owner, id)) return;
    if (!m_ints.count(id)) m_ints[id] = m_owner.GetPrefInt(id);
    m_owner.SetPrefInt(id, value);
  }
  void Bool(uint32_t id, bool value) {
    if (!HasPref(m_owner, id)) return;
    if (!m_bools.count(id)) m_bools[id] = m_owner.GetPrefBool(id);
    m_owner.SetPrefBool(id, value);
  }

 private:
  IPropertiesOwner& m_owner;
  std::map<uint32_t, uint32_t> m_dwords;
  std::map<uint32_t, int> m_ints;
  std::map<uint32_t, bool> m_bools;
};

// ---- Kinds of the objects the pages draw ----------------------------------------------------

constexpr int kBarline = kKindCount;  // drawn through the line's staves: run into, never counted
// An object drawn on rows of both parities (a clef, key or time signature that opens every
// line): its ink belongs to the nearest row, whichever.
constexpr int kShared = kKindCount + 1;
// The prints spell a kind with three base-3 digits, 27 codes in all, and code 0 means unmarked.
// This number therefore must not exceed 26.
constexpr int kCodedKinds = kKindCount + 2;

std::string Trimmed(const std::string& text) {
  const size_t from = text.find_first_not_of(" \t\r\n");
  if (from == std::string::npos) return {};
  return text.substr(from, text.find_last_not_of(" \t\r\n") - from + 1);
}

int KindOf(const CChunk& owner, const std::set<std::string>& credits) {
  const uint32_t tag = owner.GetTag();
  // The parameter type accepts only literals of exactly four characters plus the terminator, so a
  // tag of the wrong length does not compile.
  const auto is = [tag](const char(&s)[5]) { return tag == ruz::MakeTag(s); };
  if (is("vert") || is("stem") || is("rest") || is("note") || is("tnot") || is("tstm") || is("bea~") ||
      is("tup~") || is("tre~") || is("arpg") || is("vis~"))
    return kNotes;
  if (is("slu~") || is("tie~")) return kSlurs;
  if (is("dyns")) return kDynamics;
  if (is("dyn~") || is("cre~")) return kHairpins;
  if (is("text")) {
    if (const auto* text = dynamic_cast<const CTextChunk*>(&owner)) {
      std::string whole;
      bool all = true;
      const CTextLines data = text->GetTextData();
      for (const std::string& line : data.GetLines()) {
        whole += (whole.empty() ? "" : "\n") + line;
        if (!Trimmed(line).empty() && !credits.count(Trimmed(line))) all = false;
      }
      // A text is a credit if it matches as a whole or if each of its lines that is not blank
      // matches. The last condition keeps an entirely blank text out, since no line of it could
      // have cleared the flag.
      if (credits.count(Trimmed(whole)) || (all && !Trimmed(whole).empty())) return kCredits;
    }
    return kWords;
  }
  if (is("expr") || is("temk") || is("temp") || is("acc~")) return kWords;
  if (is("fing")) return kRehearsal;
  if (is("pedl") || is("pdv~") || is("ped~") || is("ped^") || is("lpv~")) return kPedal;
  if (is("al8~")) return kOctave;
  if (is("guch")) return kChords;
  if (is("brln")) return kBarline;
  return kOther;
}

// ---- The staff rows of the pages ----------------------------------------------------------

struct RowBox {
  int left = 0, top = 0, right = 0, bottom = 0;  // device units of the print's painter
  int brace = -1;                                // the brace joining it with others (-1: none)
  int line = 0;                                  // the line of music on the page
};

// Two parallel lists: boxes[i] belongs to rows[i].
struct PageRows {
  std::vector<CStaffLayout*> rows;
  std::vector<RowBox> boxes;
};

// The rows of every page in page order, with the boxes the print's painter gives their five
// lines: a painter set up as the print path sets up its own (the printer's resolution, the
// score's view mode, the pages registered in order).
std::vector<PageRows> RowsOfPages(CScore& score, double zoom) {
  cant::render::CScorePainter painter(&score.GetTextStyles());
  painter.SetZoom(zoom);
  painter.Reset(score.GetViewMode());
  const std::vector<CPageLayout*>& pages = score.GetPages();
  cant::view::RegisterScorePages(painter, pages);
  // One entry for each page, also for a null one, so that the index stays the page number.
  std::vector<PageRows> out(pages.size());
  int brace = 0;
  for (size_t n = 0; n < pages.size(); ++n) {
    CPageLayout* page = pages[n];
    if (!page) continue;
    painter.SelectPage(page);
    for (int32_t l = 0; l < page->GetLineCount(); ++l) {
      CSystemLayout* line = page->GetLine(l);
      if (!line) continue;
      int open = -1;
      for (int32_t r = 0; r < line->GetRowCount(); ++r) {
        CStaffLayout* row = line->GetRow(r);
        // The coordinates below depend on the selected staff and its origin, so both calls come
        // before any of them is read.
        painter.SelectStaff(row);
        painter.LoadStaffOrigin();
        int32_t width = 0;
        for (const CMeasure* m : row->GetMeasures())
          if (m) width += m->GetSystemDisplayWidth();
        RowBox box;
        // Smallest and largest are taken so that top is never below bottom, whichever way the
        // painter's y axis runs.
        box.top = std::min(painter.TopLineY(), painter.BottomLineY());
        box.bottom = std::max(painter.TopLineY(), painter.BottomLineY());
        box.left = painter.XToDevice(0);
        box.right = painter.XToDevice(width);
        // Braces as the line draws them: from a row flagged 512 to one flagged 1024.
        if (row->GetFlags() & 512) open = brace++;
        box.brace = open;
        box.line = l;
        if (row->GetFlags() & 1024) open = -1;
        out[n].rows.push_back(row);
        out[n].boxes.push_back(box);
      }
    }
  }
  return out;
}

// ---- Printing -----------------------------------------------------------------------------

struct Printed {
  std::unique_ptr<poppler::document> pdf;
  int resolution = 0;
  QRect paint;      // the printable area on the sheet, printer pixels
  QSizeF paperPt;   // the sheet in points
};

// Fills the result only after the printing has succeeded, and returns false as well when the PDF
// cannot be read back.
bool PrintToPdf(CScore& score, const QString& path, Printed& out) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
#ifdef CANT_PRINT_ORIENTATION_ONLY
  cant::view::MatchPrinterOrientation(&score, printer);
#else
  cant::view::MatchPrinterPage(&score, printer);
#endif
  if (!cant::view::PrintScorePages(&score, printer, 1, cant::view::ScorePrintPageCount(&score))) return false;
  out.resolution = printer.resolution();
  // Taken at the printer's own resolution, the unit the row boxes are in, so that both can be
  // scaled to raster pixels together.
  out.paint = printer.pageLayout().paintRectPixels(out.resolution);
  out.paperPt = printer.pageLayout().fullRectPoints().size();
  out.pdf.reset(poppler::document::load_from_file(path.toStdString()));
  // The loader gives a null pointer for a file it cannot read, so the pointer is tested before the
  // lock.
  return out.pdf && !out.pdf->is_locked();
}

// A page of a print as pixels (0xRRGGBB).
struct Raster {
  int width = 0, height = 0;
  std::vector<uint32_t> px;
  uint32_t At(int x, int y) const { return px[size_t(y) * size_t(width) + size_t(x)]; }
};

// Returns an empty raster of size 0 x 0 when the page cannot be made or drawn; the caller
// recognises the failure by that size.
Raster Render(poppler::document& pdf, int page, int dpi) {
  Raster out;
  std::unique_ptr<poppler::page> p(pdf.create_page(page));
  if (!p) return out;
  poppler::page_renderer renderer;
  renderer.set_render_hints(0);  // no antialiasing: every pixel takes one object's colour
  renderer.set_image_format(poppler::image::format_argb32);
  const poppler::image image = renderer.render_page(p.get(), dpi, dpi);
  if (!image.is_valid()) return out;
  out.width = image.width();
  out.height = image.height();
  out.px.resize(size_t(out.width) * size_t(out.height));
  for (int y = 0; y < out.height; ++y) {
    // Rows of the image may be padded, so each one is found through its byte stride and not
    // through the width.
    const auto* line = reinterpret_cast<const uint32_t*>(image.const_data() + size_t(y) * size_t(image.bytes_per_row()));
    // The mask drops the alpha byte, so that colours compare directly with kPaper and the two
    // marking colours.
    for (int x = 0; x < out.width; ++x) out.px[size_t(y) * size_t(out.width) + size_t(x)] = line[x] & 0xFFFFFF;
  }
  return out;
}

constexpr uint32_t kPaper = 0xFFFFFF;
// Pieces of ink of one owner this close are one object (the letters of a word).
constexpr double kObjectGapMm = 1.0;
constexpr uint32_t kPixelRed = 0xFF0000;
constexpr uint32_t kPixelGreen = 0x00FF00;

// Only the exact marking colours count as digits 1 and 2; all else, black included, is 0. This
// relies on rendering without antialiasing, as blended edge pixels would read as 0.
int Digit(uint32_t pixel) { return pixel == kPixelRed ? 1 : pixel == kPixelGreen ? 2 : 0; }

// ---- Objects on a page ----------------------------------------------------------------------

// Pixel classes.
enum : uint16_t { kClassPaper = 0, kClassFurniture = 1, kClassText = 2, kClassCoded = 3 };
// Coded classes: 3 + kind * 2 + parity of the row.

struct Component {
  uint16_t cls = 0;
  int left = 0, top = 0, right = 0, bottom = 0;  // inclusive
  int pixels = 0;
  int owner = -1;   // the row on the page (-1: the page's own texts)
  int block = -1;   // the text block (verse line, credit line, title line)
  int object = -1;  // the object it is part of
};

struct TextBlock {
  int left = 0, top = 0, right = 0, bottom = 0;
  int kind = kVerses;
  int owner = -1;
};

struct PageObjects {
  int width = 0, height = 0;
  std::vector<uint16_t> cls;
  std::vector<int32_t> label;  // component of each pixel (-1: none)
  std::vector<Component> components;
  std::vector<TextBlock> blocks;
};

// Undoes the coding of the classes: class 8 is kind (8 - 3) / 2 = 2 on an odd row, as (8 - 3) % 2
// = 1. Classes below the coded ones have no kind.
int KindOfClass(uint16_t cls) { return cls >= kClassCoded ? (cls - kClassCoded) / 2 : -1; }
// The kind an object of the class is counted under.
int CountedKind(const Component& c) {
  // Text ink with no staff above it can only be the title or composer; below a staff it is a
  // verse.
  if (c.cls == kClassText) return c.owner < 0 ? kCredits : kVerses;
  const int kind = KindOfClass(c.cls);
  // Shared objects are counted as "other", which keeps the number inside the per-kind table. A
  // barline still comes back as kBarline, and the checks leave it out.
  return kind == kShared ? kOther : kind;
}
// Holds only for coded classes; callers test the class first.
int ParityOfClass(uint16_t cls) { return (cls - kClassCoded) % 2; }

// Connected pixels of one class (8 neighbours), for every class but paper and furniture.
void LabelComponents(PageObjects& page) {
  // A flood fill with its own stack, since recursion could go as deep as an object has pixels.
  // Scanning starts at the top left, so components are numbered in the order of their first pixel.
  const int w = page.width, h = page.height;
  page.label.assign(size_t(w) * size_t(h), -1);
  std::vector<int32_t> stack;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t at = size_t(y) * size_t(w) + size_t(x);
      const uint16_t cls = page.cls[at];
      if (cls < kClassText || page.label[at] >= 0) continue;
      // The number is the index the component will have once it is appended after the fill.
      const int id = static_cast<int>(page.components.size());
      Component c;
      c.cls = cls;
      c.left = c.right = x;
      c.top = c.bottom = y;
      page.label[at] = id;
      stack.push_back(static_cast<int32_t>(at));
      while (!stack.empty()) {
        const int32_t p = stack.back();
        stack.pop_back();
        const int px = p % w, py = p / w;
        ++c.pixels;
        c.left = std::min(c.left, px);
        c.right = std::max(c.right, px);
        c.top = std::min(c.top, py);
        c.bottom = std::max(c.bottom, py);
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = px + dx, ny = py + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            const size_t n = size_t(ny) * size_t(w) + size_t(nx);
            if (page.cls[n] != cls || page.label[n] >= 0) continue;
            // A pixel is labelled when it is pushed, not when it is popped, so it enters the stack
            // only once.
            page.label[n] = id;
            stack.push_back(static_cast<int32_t>(n));
          }
      }
      page.components.push_back(c);
    }
}

// Disjoint sets over component numbers, used to join the pieces of an object. Find shortens the
// path as it climbs by pointing each node it passes at its grandparent.
struct UnionFind {
  std::vector<int> parent;
  explicit UnionFind(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  int Find(int i) {
    while (parent[size_t(i)] != i) i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
    return i;
  }
  void Join(int a, int b) { parent[size_t(Find(a))] = Find(b); }
};

// The paper pixels between two components' boxes (0 where they touch or overlap).
int Gap(const Component& a, const Component& b) {
  // A box ending at x = 10 and one starting at x = 14 have 14 - 10 - 1 = 3 pixels between them.
  // The larger of the two axes counts, so boxes one above the other must be close vertically too.
  const int dx = std::max({0, a.left - b.right - 1, b.left - a.right - 1});
  const int dy = std::max({0, a.top - b.bottom - 1, b.top - a.bottom - 1});
  return std::max(dx, dy);
}

}  // namespace

// The names stand in the order of the kinds, so a new kind needs its name at the same place.
// Numbers outside the table, such as kBarline and kShared, give "?".
const char* KindName(int kind) {
  static const char* const kNames[] = {"notes", "slurs/ties", "dynamics", "hairpins", "words/tempo",
                                       "rehearsal", "pedal", "octave lines", "verses", "chord names",
                                       "fingerings", "title/credits", "other"};
  return kind >= 0 && kind < kKindCount ? kNames[kind] : "?";
}

// Gathers the texts by which KindOf recognises credits. A file that cannot be opened gives an
// empty set, and a parse error ends the loop with what was found up to there.
std::set<std::string> MusicXmlCreditTexts(const std::string& path) {
  std::set<std::string> texts;
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return texts;
  QXmlStreamReader xml(&file);
  // Adds the trimmed text as a whole and each of its lines: "Words A\nMusic B" gives three
  // entries. Matching can then succeed whether the score keeps the lines together or apart.
  const auto add = [&texts](const std::string& text) {
    const std::string whole = Trimmed(text);
    if (whole.empty()) return;
    texts.insert(whole);
    size_t from = 0;
    for (size_t end = whole.find('\n');; end = whole.find('\n', from)) {
      const std::string line = Trimmed(whole.substr(from, end == std::string::npos ? std::string::npos : end - from));
      if (!line.empty()) texts.insert(line);
      if (end == std::string::npos) break;
      from = end + 1;
    }
  };
  std::string credit;
  bool inCredit = false;
  while (!xml.atEnd()) {
    xml.readNext();
    const QString name = xml.name().toString();
    if (xml.isStartElement()) {
      if (name == "credit") {
        inCredit = true;
        credit.clear();
      } else if (name == "credit-words" || name == "rights" || name == "creator" || name == "movement-title" ||
                 name == "work-title") {
        // Reads up to and including the element's end tag, so the loop never sees that tag by
        // itself.
        const std::string text = xml.readElementText(QXmlStreamReader::IncludeChildElements).toStdString();
        add(text);
        // The words of one credit are also joined, with a blank unless a line break is already
        // there: "Sonata" and "No. 1" become "Sonata No. 1", added when the credit ends.
        if (inCredit) credit += (credit.empty() || credit.back() == '\n' ? "" : " ") + text;
      }
    } else if (xml.isEndElement() && name == "credit") {
      inCredit = false;
      add(credit);
    }
  }
  return texts;
}

// Returns false with a message when the score has no pages, a print fails or the prints do not
// match. In the last case the result may already hold the findings of earlier pages.
bool CheckPrintedPages(CScore& score, IPropertiesOwner& app, const Options& options, Result& result,
                       std::string& error) {
  result = Result{};
  const std::vector<CPageLayout*> pageList = score.GetPages();
  if (pageList.empty()) {
    error = "the score has no pages";
    return false;
  }
  // The folder and the PDFs in it are removed when this goes out of scope.
  QTemporaryDir scratch;
  if (!scratch.isValid()) {
    error = "no scratch folder";
    return false;
  }

  // The owners of the pages' hit rectangles: their kind, and the parity of the row (on its
  // page) of each piece.
  struct Piece {
    CChunk* owner;
    int kind;
    bool odd;
  };
  std::vector<Piece> pieces;
  std::map<CChunk*, int> kindOfOwner;
  for (CPageLayout* page : pageList) {
    if (!page || !page->GetPools()) continue;
    CHitPool& pool = page->GetPools()->hits;
    // Counts rows as RowsOfPages does, leaving out null lines only, so a row's parity here agrees
    // with its index in the row boxes later.
    int rowOnPage = 0;
    for (int32_t l = 0; l < page->GetLineCount(); ++l) {
      CSystemLayout* line = page->GetLine(l);
      if (!line) continue;
      for (int32_t r = 0; r < line->GetRowCount(); ++r, ++rowOnPage) {
        CStaffLayout* row = line->GetRow(r);
        // The rows build their hit lists on their first drawing.
        if (!row->AreHitsBuilt()) row->BuildHitRects(false);
        for (const std::vector<int32_t>* list : {&row->Hits(), &row->BarlineHits()})
          for (int32_t i : *list) {
            CHitRect* rect = pool.IsInUse(i) ? pool.Get(i) : nullptr;
            if (!rect || !rect->owner) continue;
            // The kind is worked out once for each owner, although an owner can have many
            // rectangles.
            auto [it, fresh] = kindOfOwner.emplace(rect->owner, 0);
            if (fresh) it->second = KindOf(*rect->owner, options.creditTexts);
            pieces.push_back({rect->owner, it->second, rowOnPage % 2 == 1});
          }
      }
    }
  }
  {
    std::map<CChunk*, int> parities;  // bit 1: on an even row, bit 2: on an odd row
    // Marks are set on the owner, not on a single piece, so an owner with pieces on even and odd
    // rows cannot show its parity in print 4. Such owners become kShared; barlines keep their own
    // kind.
    for (const Piece& piece : pieces) parities[piece.owner] |= piece.odd ? 2 : 1;
    for (Piece& piece : pieces)
      if (parities[piece.owner] == 3 && piece.kind != kBarline) {
        piece.kind = kShared;
        piece.odd = false;
      }
  }
  // Clears both marks on all owners found above, including marks the score had before the call.
  const auto clearMarks = [&kindOfOwner] {
    for (auto& [owner, kind] : kindOfOwner) {
      owner->Deselect();
      owner->Unhighlight();
    }
  };

  SettingsKeeper appKeeper(app);
  // Clears the two lowest bits of the setting for the time of the prints and leaves its other bits
  // as they are.
  appKeeper.Dword(kSettingVoiceColours, app.GetDword(kSettingVoiceColours) & ~3u);
  // All colours go to black first, and the exceptions after it overwrite single entries, so the
  // order matters. Error ink is made white and vanishes against the paper.
  for (uint32_t id : kColourIds) appKeeper.Dword(id, 0);
  appKeeper.Dword(kColourPage, kWhite);
  appKeeper.Dword(kColourImagePage, kWhite);
  appKeeper.Dword(kColourError, kWhite);
  appKeeper.Dword(kColourSelected, kRed);
  appKeeper.Dword(kColourHighlighted, kGreen);
  appKeeper.Dword(kColourHighlightedEvent, kGreen);
  IPropertiesOwner* settings = score.GetProperties();
  std::unique_ptr<SettingsKeeper> docKeeper;
  if (settings) docKeeper = std::make_unique<SettingsKeeper>(*settings);
  // The 0 is never written when the setting does not exist, because the keeper passes over
  // settings its owner lacks.
  const int lyricSetting = settings && HasPref(*settings, kDocLyrics) ? settings->GetPrefInt(kDocLyrics) : 0;

  // Print 0 in black; prints 1 to 3 spell the kinds (digit 1 selected, 2 highlighted); print 4
  // marks the pieces on odd rows and leaves out the verses and the page's title and composer.
  constexpr int kPrints = 5;
  std::array<Printed, kPrints> prints;
  const std::string title = score.GetTitle(), composer = score.GetComposer();
  for (int n = 0; n < kPrints; ++n) {
    clearMarks();
    appKeeper.Bool(kPrefPrintColours, n > 0);
    // Only print 0 keeps the document's own choice; in the others the tint would hide the marking
    // colours.
    if (docKeeper) docKeeper->Bool(kDocRhythmErrors, n == 0 && settings->GetPrefBool(kDocRhythmErrors));
    if (n >= 1 && n <= 3) {
      int weight = 1;
      // Weights 1, 3 and 9 for prints 1, 2 and 3.
      for (int k = 1; k < n; ++k) weight *= 3;
      for (const Piece& piece : pieces) {
        // The 1 added to the kind leaves code 0 for ink that nothing marks. Kind 4 is coded as 5 =
        // 2 + 1 * 3: highlighted in print 1, selected in print 2 and unmarked in print 3.
        const int digit = ((piece.kind + 1) / weight) % 3;
        if (digit == 1) piece.owner->Select();
        if (digit == 2) piece.owner->Highlight();
      }
    }
    if (n == 4) {
      for (const Piece& piece : pieces)
        if (piece.odd) piece.owner->Highlight();
      if (docKeeper) docKeeper->Int(kDocLyrics, 1);
      score.SetTitle(std::string());
      score.SetComposer(std::string());
    }
    const bool printed = PrintToPdf(score, scratch.filePath(QString("print%1.pdf").arg(n)), prints[size_t(n)]);
    // Lyrics, title and composer are put back before the outcome is looked at, so a failed print
    // does not leave the score changed.
    if (n == 4) {
      if (docKeeper) docKeeper->Int(kDocLyrics, lyricSetting);
      score.SetTitle(title);
      score.SetComposer(composer);
    }
    if (!printed) {
      clearMarks();
      error = "the score could not be printed to PDF";
      return false;
    }
  }
  clearMarks();
  (void)kCodedKinds;

  const Printed& black = prints[0];
  const double zoom = std::max(1, black.resolution) / 91.44;
  const std::vector<PageRows> rowsOfPages = RowsOfPages(score, zoom);
  cant::render::CScorePainter pagePainter(&score.GetTextStyles());
  pagePainter.SetZoom(zoom);
  pagePainter.Reset(score.GetViewMode());
  cant::view::RegisterScorePages(pagePainter, pageList);
  const QRect area(0, 0, black.paint.width(), black.paint.height());
  const int dpi = options.dpi;
  const double pxPerMm = dpi / 25.4;
  // At 300 dpi a millimetre is 11.8 pixels, which rounds to 12. At very low resolutions at least
  // one pixel remains.
  const int merge = std::max(1, static_cast<int>(std::lround(kObjectGapMm * pxPerMm)));

  const int pageCount = black.pdf->pages();
  result.pages = pageCount;
  for (int n = 0; n < pageCount; ++n) {
    std::array<Raster, kPrints> raster;
    for (int k = 0; k < kPrints; ++k) raster[size_t(k)] = Render(*prints[size_t(k)].pdf, n, dpi);
    const int w = raster[0].width, h = raster[0].height;
    bool same = w > 0 && h > 0;
    // The pixels are compared by index, so all five rasters must have the same size. A page
    // missing from one print comes as an empty raster and ends the check here.
    for (const Raster& r : raster) same = same && r.width == w && r.height == h;
    if (!same) {
      error = "the prints differ in their pages";
      return false;
    }
    PageObjects page;
    page.width = w;
    page.height = h;
    page.cls.assign(size_t(w) * size_t(h), kClassPaper);
    for (size_t i = 0; i < page.cls.size(); ++i) {
      const uint32_t b = raster[0].px[i];
      const uint32_t odd = raster[4].px[i];
      const int d0 = Digit(raster[1].px[i]), d1 = Digit(raster[2].px[i]), d2 = Digit(raster[3].px[i]);
      // Ink that shows only in a coloured print is counted as a disagreement, but the pixel stays
      // paper.
      if (b == kPaper) {
        if (raster[1].px[i] != kPaper || raster[2].px[i] != kPaper || raster[3].px[i] != kPaper || odd != kPaper)
          ++result.disagree;
        continue;
      }
      ++result.ink;
      // The opposite case: ink of the black print that is gone in a coloured one. It is treated as
      // furniture, which never forms an object of its own.
      if (raster[1].px[i] == kPaper || raster[2].px[i] == kPaper || raster[3].px[i] == kPaper) {
        ++result.disagree;
        page.cls[i] = kClassFurniture;
        continue;
      }
      // Print 4 leaves out verses, title and composer, so ink missing only there is theirs. This
      // comes before the code is read, so marks on such ink do not matter.
      if (odd == kPaper) {
        page.cls[i] = kClassText;
        continue;
      }
      // Digits 2, 1, 0 give 2 + 3 * 1 = 5 and so kind 4; its class is 3 + 4 * 2 = 11 on an even
      // row and 12 on an odd one. Code 0 is unmarked ink such as staff lines.
      const int code = d0 + 3 * d1 + 9 * d2;
      if (code == 0) {
        page.cls[i] = kClassFurniture;
      } else if (code - 1 < kCodedKinds) {
        page.cls[i] = static_cast<uint16_t>(kClassCoded + (code - 1) * 2 + (odd == kPixelGreen ? 1 : 0));
      } else {
        ++result.disagree;
        page.cls[i] = kClassFurniture;
      }
    }

    // The rows' boxes in pixels: device units of the print's painter, placed on the sheet as
    // the print path places the page (fitted to the printable area), then scaled to the raster.
    const PageRows* pageRows = size_t(n) < rowsOfPages.size() ? &rowsOfPages[size_t(n)] : nullptr;
    const CRect pageRect = pagePainter.GetPageRect(n);
    const QRect fit = cant::CImageView::FitPageRect(pageRect.Width(), pageRect.Height(), area.width(), area.height());
    // A page rectangle without width or height gives a factor of 1 instead of a division by zero.
    const double sx = pageRect.Width() > 0 ? double(fit.width()) / pageRect.Width() : 1;
    const double sy = pageRect.Height() > 0 ? double(fit.height()) / pageRect.Height() : 1;
    // From printer pixels to raster pixels: 300 dpi against a printer resolution of 1200 gives
    // 0.25.
    const double toPx = double(dpi) / std::max(1, black.resolution);
    const auto mapX = [&](double x) { return (black.paint.left() + fit.left() + (x - pageRect.left) * sx) * toPx; };
    const auto mapY = [&](double y) { return (black.paint.top() + fit.top() + (y - pageRect.top) * sy) * toPx; };
    struct Box {
      int left, top, right, bottom, brace, line;
    };
    std::vector<Box> rows;
    if (pageRows)
      for (const RowBox& b : pageRows->boxes)
        rows.push_back({static_cast<int>(std::lround(mapX(b.left))), static_cast<int>(std::lround(mapY(b.top))),
                        static_cast<int>(std::lround(mapX(b.right))), static_cast<int>(std::lround(mapY(b.bottom))),
                        b.brace, b.line});

    LabelComponents(page);
    // Owners: a coded piece belongs to the nearest row of its parity; verse ink to the row it
    // hangs under; ink of the text print above the page's first staff is the title or composer.
    const auto distance = [](const Component& c, const Box& r) {
      // Only the vertical distance counts, and it is 0 as soon as the ranges touch or overlap.
      if (c.bottom < r.top) return r.top - c.bottom;
      if (c.top > r.bottom) return c.top - r.bottom;
      return 0;
    };
    // Each line's height, from its first staff's top to its last staff's bottom: a piece within
    // one line belongs to a staff of that line where one has its parity (a note written on the
    // other staff of a brace stays its own staff's).
    std::map<int, std::pair<int, int>> lineSpans;
    for (const Box& b : rows) {
      auto [it, fresh] = lineSpans.emplace(b.line, std::make_pair(b.top, b.bottom));
      if (!fresh) it->second = {std::min(it->second.first, b.top), std::max(it->second.second, b.bottom)};
    }
    for (Component& c : page.components) {
      if (c.cls >= kClassCoded) {
        const int parity = ParityOfClass(c.cls);
        const bool shared = KindOfClass(c.cls) == kShared;
        int within = -1, lines = 0;
        // Counts the lines of music the piece reaches into. The line found is used only if it is
        // the only one.
        for (const auto& [line, span] : lineSpans)
          if (c.top <= span.second && c.bottom >= span.first) within = line, ++lines;
        const auto nearest = [&](bool sameLine) {
          int best = -1, bestDistance = 0;
          for (size_t r = 0; r < rows.size(); ++r) {
            // The index in the list is the row's place on the page, so its parity can be compared
            // with the one read from print 4. Shared pieces carry no parity and may take any row.
            if (!shared && int(r % 2) != parity) continue;
            if (sameLine && rows[r].line != within) continue;
            const int d = distance(c, rows[r]);
            if (best < 0 || d < bestDistance) best = static_cast<int>(r), bestDistance = d;
          }
          return best;
        };
        c.owner = lines == 1 ? nearest(true) : -1;
        // Reached when the piece lies between lines, spans several, or lies in a line with no
        // staff of its parity, such as a single staff. The whole page is searched then; -1 remains
        // if no row fits at all.
        if (c.owner < 0) c.owner = nearest(false);
      } else if (c.cls == kClassText) {
        const int middle = (c.top + c.bottom) / 2;
        int best = -1;
        // Takes the lowest staff that ends at or above the middle of the piece. Without one the
        // owner stays -1, which marks the page's own texts.
        for (size_t r = 0; r < rows.size(); ++r)
          if (rows[r].bottom <= middle && (best < 0 || rows[r].bottom > rows[size_t(best)].bottom)) best = int(r);
        c.owner = best;
      }
    }
    // Objects: pieces of one class and owner with at most 1 mm of paper between them.
    UnionFind objects(page.components.size());
    {
      std::vector<int> order(page.components.size());
      std::iota(order.begin(), order.end(), 0);
      std::sort(order.begin(), order.end(),
                [&page](int a, int b) { return page.components[size_t(a)].left < page.components[size_t(b)].left; });
      for (size_t i = 0; i < order.size(); ++i) {
        const Component& a = page.components[size_t(order[i])];
        for (size_t j = i + 1; j < order.size(); ++j) {
          const Component& b = page.components[size_t(order[j])];
          // The order is by left edge, so once one piece starts too far to the right, all that
          // follow do too.
          if (b.left - a.right - 1 > merge) break;
          if (a.cls == b.cls && a.owner == b.owner && Gap(a, b) <= merge) objects.Join(order[i], order[j]);
        }
      }
      // The object number is the index of one of its components. Pieces are joined only if class
      // and owner agree, so that one component can stand for the object in the lookups below.
      for (size_t i = 0; i < page.components.size(); ++i) page.components[i].object = objects.Find(int(i));
    }
    if (qEnvironmentVariableIsSet("CANT_PRINT_CHECK_DEBUG"))
      for (const Component& c : page.components)
        std::fprintf(stderr, "cls %d box %d,%d-%d,%d owner %d object %d\n", c.cls, c.left, c.top, c.right, c.bottom,
                     c.owner, c.object);
    std::map<int, QRect> extent;
    for (const Component& c : page.components)
      extent[c.object] |= QRect(QPoint(c.left, c.top), QPoint(c.right, c.bottom));
    // Text blocks: the text objects (words) of one owner on one line (y ranges that overlap by
    // half the smaller), top down.
    {
      std::vector<int> texts;
      for (const auto& [object, box] : extent) {
        const Component& c = page.components[size_t(object)];
        // Credits drawn as text chunks come with a coded class and are handled like the ink of the
        // title.
        if (c.cls == kClassText || KindOfClass(c.cls) == kCredits) texts.push_back(object);
      }
      std::sort(texts.begin(), texts.end(), [&extent](int a, int b) { return extent[a].top() < extent[b].top(); });
      std::map<int, int> blockOf;
      for (int object : texts) {
        const Component& c = page.components[size_t(object)];
        const QRect box = extent[object];
        const int kind = CountedKind(c);
        int found = -1;
        for (size_t b = 0; b < page.blocks.size() && found < 0; ++b) {
          const TextBlock& t = page.blocks[b];
          if (t.kind != kind || t.owner != c.owner) continue;
          // A block from 100 to 119 and a word from 110 to 125 overlap by 10 rows; the smaller is
          // 16 high, and 10 * 2 >= 16 puts the word into the block.
          const int overlap = std::min(t.bottom, box.bottom()) - std::max(t.top, box.top()) + 1;
          const int smaller = std::min(t.bottom - t.top, box.bottom() - box.top()) + 1;
          if (overlap * 2 >= smaller) found = int(b);
        }
        if (found < 0) {
          page.blocks.push_back({box.left(), box.top(), box.right(), box.bottom(), kind, c.owner});
          found = int(page.blocks.size() - 1);
        } else {
          TextBlock& t = page.blocks[size_t(found)];
          // The block grows with each word, so the next ones are compared with the enlarged range.
          t.left = std::min(t.left, box.left());
          t.top = std::min(t.top, box.top());
          t.right = std::max(t.right, box.right());
          t.bottom = std::max(t.bottom, box.bottom());
        }
        blockOf[object] = found;
      }
      for (Component& c : page.components)
        if (const auto it = blockOf.find(c.object); it != blockOf.end()) c.block = it->second;
    }
    // The row of furniture ink (staff lines): the row whose box holds it (-1 outside the boxes:
    // ledger lines, brackets, part and page numbers, whose staff the ink does not tell).
    const auto furnitureOwner = [&rows](int x, int y) {
      for (size_t r = 0; r < rows.size(); ++r) {
        const Box& b = rows[r];
        if (x >= b.left && x <= b.right && y >= b.top && y <= b.bottom) return int(r);
      }
      return -1;
    };
    // The checks, object by object (the first finding names the collision).
    std::map<int, std::string> found;
    for (size_t i = 0; i < page.components.size(); ++i) {
      const Component& c = page.components[i];
      // One finding is enough for an object, so its other pieces are passed over once one has been
      // recorded.
      if (found.count(c.object)) continue;
      const int kind = CountedKind(c);
      if (kind == kBarline) continue;
      const bool text = c.block >= 0;
      const bool crossing = kind == kNotes || kind == kSlurs;  // may reach across a brace
      // Tells whether ink in staff r is a collision for this component. For text every staff is
      // foreign, even the one it hangs under; notes and slurs may enter staves of their own brace.
      const auto foreignRow = [&](int r) {
        if (r < 0) return false;
        if (text) return true;
        if (r == c.owner) return false;
        // A row of the owner's parity is the owner's: its ink went to the nearest such row.
        if (c.cls >= kClassCoded && KindOfClass(c.cls) != kShared && c.owner >= 0 && int(r % 2) == int(c.owner % 2))
          return false;
        if (crossing && c.owner >= 0 && rows[size_t(r)].brace >= 0 && rows[size_t(r)].brace == rows[size_t(c.owner)].brace)
          return false;
        return true;
      };
      std::string what;
      for (int y = c.top; y <= c.bottom && what.empty(); ++y)
        for (int x = c.left; x <= c.right && what.empty(); ++x) {
          const size_t at = size_t(y) * size_t(w) + size_t(x);
          // The box can also hold pixels of other components; only the component's own ink is
          // tested.
          if (page.label[at] != int(i)) continue;
          // Inside a staff.
          for (size_t r = 0; r < rows.size() && what.empty(); ++r) {
            const Box& b = rows[r];
            if (x >= b.left && x <= b.right && y >= b.top && y <= b.bottom && foreignRow(int(r)))
              what = "in staff " + std::to_string(r + 1);
          }
          // Inside a text block not its own.
          for (size_t t = 0; t < page.blocks.size() && what.empty(); ++t) {
            const TextBlock& b = page.blocks[t];
            if (int(t) != c.block && x >= b.left && x <= b.right && y >= b.top && y <= b.bottom)
              what = std::string("in the box of ") + (b.kind == kVerses ? "a verse line of staff " +
                                                                              std::to_string(b.owner + 1)
                                                                        : std::string("a text line"));
          }
          // Touching foreign ink.
          for (int dy = -1; dy <= 1 && what.empty(); ++dy)
            for (int dx = -1; dx <= 1 && what.empty(); ++dx) {
              const int nx = x + dx, ny = y + dy;
              if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
              const size_t nat = size_t(ny) * size_t(w) + size_t(nx);
              const uint16_t ncls = page.cls[nat];
              if (ncls == kClassPaper) continue;
              const int nlabel = page.label[nat];
              // Pieces of the same object may touch without a finding.
              if (nlabel >= 0 && page.components[size_t(nlabel)].object == c.object) continue;
              if (ncls == kClassFurniture) {
                const int r = furnitureOwner(nx, ny);
                // Furniture inside a staff's box counts for that staff. Outside all boxes its
                // staff is unknown, so only text touching it is reported.
                if (r >= 0 && foreignRow(r)) what = "on the lines of staff " + std::to_string(r + 1);
                else if (r < 0 && text) what = "on a ledger line, bracket or number";
                continue;
              }
              // Paper and furniture have been dealt with above, and every other pixel has a label,
              // so the index is never -1 here.
              const Component& other = page.components[size_t(nlabel)];
              const int otherKind = CountedKind(other);
              if (otherKind == kBarline) continue;
              if (text && other.block == c.block) continue;
              // Contact counts whenever one side is text. Two drawn objects collide only if the
              // other one's staff is foreign to this one, so a slur touching its own notes is no
              // finding.
              if (text || other.block >= 0 || foreignRow(other.owner))
                what = std::string("on ") + KindName(otherKind) + (other.owner >= 0 ? " of staff " +
                                                                                          std::to_string(other.owner + 1)
                                                                                    : std::string());
            }
        }
      if (!what.empty()) found[c.object] = what;
    }
    for (const auto& [object, what] : found) {
      const Component& c = page.components[size_t(object)];
      const int kind = CountedKind(c);
      const QRect box = extent[object];
      Collision collision;
      collision.page = n + 1;
      collision.kind = kind;
      // Staves are numbered from 1 on each page; 0 stands for the page's own texts.
      collision.staff = c.owner + 1;
      // Millimetres from the upper left corner of the sheet.
      collision.x = box.left() / pxPerMm;
      collision.y = box.top() / pxPerMm;
      collision.width = box.width() / pxPerMm;
      collision.height = box.height() / pxPerMm;
      collision.what = what;
      result.collisions.push_back(collision);
      // Barlines never get this far and shared objects count as "other", so the kind is a valid
      // index.
      ++result.byKind[size_t(kind)];
      ++result.total;
    }
    if (!options.pngPrefix.empty()) {
      QImage image(w, h, QImage::Format_RGB32);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint32_t b = raster[0].At(x, y);
          image.setPixel(x, y, b == kPaper ? 0xFFFFFFu : 0xFF000000u | b);
        }
      {
        // The painter has a block of its own so that it has finished before the image is saved.
        // Staves are framed in blue, the objects with findings in red, two pixels outside their
        // box.
        QPainter qp(&image);
        qp.setPen(QPen(QColor(0, 120, 255), 1));
        for (const Box& r : rows) qp.drawRect(QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom)));
        qp.setPen(QPen(QColor(255, 0, 0), 2));
        for (const auto& [object, what] : found) qp.drawRect(extent[object].adjusted(-2, -2, 2, 2));
      }
      // A prefix of "out" gives out-p1.png for the first page.
      image.save(QString::fromStdString(options.pngPrefix + "-p" + std::to_string(n + 1) + ".png"));
    }
  }
  return true;
}

}  // namespace print_check
