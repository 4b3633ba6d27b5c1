/*
 * Builds the functions through which the arcs pass reads words and digits, hiding the text
 * recogniser behind plain call signatures. Each recognition runs in a recogniser created for that
 * call, so no results carry over from one rectangle to the next; the digit reader alone also
 * searches a page recogniser that already exists. The engine and that page recogniser are held as
 * bare pointers, so both must outlive the returned functions.
 */
#include "recog/locpage/LocArchesReaders.h"

#include <algorithm>
#include <string>

#include "recog/driver/RecogBitmap.h"
#include "recog/text/TextRecognizer.h"

namespace cant::recog {

namespace {

// The value of a digit, O and o read as 0; -1 for anything else.
int DigitOf(const std::string& text) {
  if (text.empty()) return -1;
  // Only the first character counts, so "12" gives 1.
  const char c = text[0];
  return c >= '0' && c <= '9' ? c - '0' : (c == 'O' || c == 'o') ? 0 : -1;
}

// The first digit the text reader reads in the box `r` of `page` (one lying on the page),
// -1 for none; `found` gets its box.
int ReadFirstDigit(const RecogBitmapView& page, duzirir::Duzirir* engine, const CRect& r, CRect& found) {
  CTextRecognizer reader(engine, nullptr);
  reader.RecognizeRect(page, r.left, r.top, r.right, r.bottom);
  for (const CTextResult& c : reader.GetResultList()) {
    const int v = c.state == 1 ? DigitOf(c.text) : -1;
    // A digit whose box reaches outside the page is passed over, so `found` is set only to a box
    // within it.
    if (v < 0 || c.left < 0 || c.top < 0 || c.right > page.width || c.bottom > page.height) continue;
    found = CRect(c.left, c.top, c.right, c.bottom);
    return v;
  }
  return -1;
}

}  // namespace

ArcTextReader MakeRectTextReader(const RecogBitmapView& page, duzirir::Duzirir* engine) {
  return [page, engine](const CRect& r) {
    CTextRecognizer reader(engine, nullptr);
    reader.RecognizeRect(page, r.left, r.top, r.right, r.bottom);
    std::vector<ArcTextItem> items;
    for (const CTextResult& c : reader.GetResultList())
      if (c.state == 1) items.push_back({CRect(c.left, c.top, c.right, c.bottom), c.text});
    // Only the left edge orders the items; those with equal left edges stay in the recogniser's
    // order.
    std::stable_sort(items.begin(), items.end(),
                     [](const ArcTextItem& a, const ArcTextItem& b) { return a.box.left < b.box.left; });
    return items;
  };
}

ArcDigitReader MakeDigitReader(const RecogBitmapView& page, CTextRecognizer* pageText, duzirir::Duzirir* engine) {
  return [page, pageText, engine](const CRect& r, CRect& found) {
    if (pageText) {
      for (const CTextResult& c : pageText->GetResultList()) {
        const int v = c.state == 1 ? DigitOf(c.text) : -1;
        // Any overlap is enough, but touching edges are none: with r from 10 to 20, a character
        // starting at 20 fails. The box handed back is the character's own and may reach beyond r.
        if (v >= 0 && c.left < r.right && r.left < c.right && c.top < r.bottom && r.top < c.bottom) {
          found = CRect(c.left, c.top, c.right, c.bottom);
          return v;
        }
      }
    }
    return ReadFirstDigit(page, engine, r, found);
  };
}

ArcGlyphDigitReader MakeGlyphDigitReader(const RecogBitmapView& page, duzirir::Duzirir* engine) {
  return [page, engine](const CRect& r) {
    CTextRecognizer reader(engine, nullptr);
    return reader.ReadDigit(page, CTextBox{r.left, r.top, r.right, r.bottom});
  };
}

ArcInkDigitReader MakeInkDigitReader(duzirir::Duzirir* engine) {
  return [engine](const RecogBitmapView& glyph) {
    CRect found;
    return ReadFirstDigit(glyph, engine, CRect(0, 0, glyph.width, glyph.height), found);
  };
}

}  // namespace cant::recog
