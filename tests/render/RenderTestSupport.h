#pragma once
// Helpers shared by the render tests: images, ink boxes and a small settings store.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/PropertiesOwner.h"
#include "base/WinTypes.h"
#include "render/PageLayout.h"
#include "render/QtDrawSurface.h"
#include "render/ScorePainter.h"

class CPart;
class CScore;

namespace cant::render {
class CRecordingSurface;
}

namespace cant::render::test {

// One line per recorded call: the operation, its operands and the colours it was made with
// (the form of the golden call lists).
std::string Serialise(const CRecordingSurface& rec);

// Compares a drawing's call list with its reviewed golden file. With CANT_UPDATE_GOLDEN=1 the
// golden is rewritten and the test skipped; on a difference the new list is written to the
// artefact folder under `artefactName` and the test fails, naming `what` was drawn.
void ExpectCallsMatchGolden(const std::string& calls, const std::string& goldenPath, const std::string& artefactName,
                            const std::string& what);

// Registers one A4 page with a single staff (space 640) at the zoom, attaches the surface and
// selects that staff, ready to draw at layout coordinates.
void AttachToOneStaff(CScorePainter& painter, IDrawSurface* surface, const void* page, const void* staff,
                      double zoom);

// A white RGB32 image.
QImage WhiteImage(int w, int h);

// The box of pixels darker than a threshold (exclusive right/bottom); empty when none.
struct InkBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty = true;
  double CentreX() const { return (left + right) / 2.0; }
  double CentreY() const { return (top + bottom) / 2.0; }
};
InkBox FindInk(const QImage& img, int threshold = 128);

// The first page of a laid-out test staff (anything with a `score`, a paginated `part` and
// `Draw(painter, surface, zoom)`) drawn on white at `zoom` device pixels per unit.
template <typename Staff>
QImage DrawStaffPage(Staff& staff, double zoom) {
  CScorePainter painter(&staff.score.GetTextStyles());
  painter.SetZoom(zoom);
  painter.Reset(0);
  for (int32_t i = 0; i < staff.part->GetPageCount(); ++i) staff.part->GetPage(i)->AddMetrics(painter);
  const CRect rect = painter.GetPageRectWithGap(0);
  QImage image(std::max(1, rect.Width()), std::max(1, rect.Height()), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter qp(&image);
  qp.translate(-rect.left, -rect.top);
  CQtDrawSurface surface(&qp);
  staff.Draw(painter, &surface, zoom);
  return image;
}

// The y of a drawn staff row's outer lines and how far its symbols (heads, stems, flags,
// beams, rests, clefs, ledger lines) reach up and down, in device pixels at zoom 2: the row
// drawn alone. One vector of rows per line of page `n`.
struct RowInk {
  double topLine = 0, bottomLine = 0, highest = 1e9, lowest = -1e9;
};
std::vector<std::vector<RowInk>> RowsOfPage(const CPart& part, const CScore& score, int32_t n);

// Every pair of neighbouring staves of the part's pages where one staff's symbols reach into
// the other's lines, described ("page 1 line 2 staves 3/4"); empty when none touch.
std::string TouchingStaves(const CPart& part, const CScore& score);

// Every pair of neighbouring staves of the part's pages (one over the other in a line, and the
// last staff of a line over the first of the next) where anything one draws (its notes, marks,
// texts, verses), drawn alone as the screen draws it, lies on anything the other draws or
// between the other's outer lines; described ("page 1 line 2 staves 4/5", "page 1 lines 1/2");
// empty when none meet.
std::string CollidingStaves(const CPart& part, const CScore& score);

// Every staff of the part's pages where a text block (words, a copyright line, a heading's
// text) drawn alone stands on the staff's lines or on anything else the staff draws;
// described ("page 1 line 1 staff 4"); empty when none.
std::string TextsOnMusic(const CPart& part, const CScore& score);

// A document-like store whose preference set defines the given ids with values.
class CTestStore : public IPropertiesOwner {
 public:
  CTestStore();
  void Int(unsigned id, int v);
  void Bool(unsigned id, bool v);
  void String(unsigned id, const std::string& v);
  void Dword(unsigned id, DWORD v);
};

}  // namespace cant::render::test
