#include "recog/pages/PageChecks.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

#include "support/TestEnv.h"

namespace cant::pages::test {

std::filesystem::path PagesDir() { return cant::test::TestDataDir() / "pages"; }

std::vector<Listed> ListedPages() {
  std::vector<Listed> out;
  QFile f(QString::fromStdString((PagesDir() / "index.json").string()));
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const auto& v : QJsonDocument::fromJson(f.readAll()).object().value("pages").toArray()) {
    const QJsonObject o = v.toObject();
    if (o.contains("set")) continue;  // the seeded sets are the evaluator's (cant-eval --set)
    out.push_back({o.value("json").toString().toStdString(), o.value("root").toString().toStdString(),
                   o.value("kind").toString().toStdString()});
  }
  return out;
}

std::string PageStem(const Listed& l) { return std::filesystem::path(l.json).stem().string(); }

LineAgreement CheckStaffLine(const PageBitmap& page, const StaveTruth& stave, size_t line, double tol, int step) {
  LineAgreement a;
  const double half = stave.thickness / 2;
  double errSum = 0;
  for (int x = int(std::ceil(stave.left)) + 3; x < int(std::floor(stave.right)) - 3; x += step) {
    const double y = stave.LineY(line, x + 0.5);
    ++a.columns;
    const int r0 = int(std::floor(y - half - tol)), r1 = int(std::ceil(y + half + tol));
    int hit = -1;
    for (int r = r0; r < r1 && hit < 0; ++r)
      if (page.Black(x, r)) hit = r;
    if (hit < 0) continue;
    ++a.on_ink;
    // The whole vertical run through the line; only runs about a line thick (no symbol
    // crossing) tell where the line's centre is.
    int top = hit, bottom = hit;
    while (top > 0 && page.Black(x, top - 1)) --top;
    while (bottom + 1 < page.Height() && page.Black(x, bottom + 1)) ++bottom;
    const double len = bottom - top + 1;
    if (len > stave.thickness + 2.5) continue;
    ++a.clean_runs;
    errSum += std::abs((top + bottom + 1) / 2.0 - y);
  }
  a.centre_err = a.clean_runs ? errSum / a.clean_runs : 0;
  return a;
}

double BarlineInkFraction(const PageBitmap& page, const BarlineTruth& bar, double rotation_degrees, double tol) {
  const Box& b = bar.box;
  const double h = b.Height();
  if (h <= 0) return 0;
  // On a rotated page the stroke's box is the bounding box of a slanted stroke: its centre
  // line runs between opposite corners, less half the stroke's own width.
  const double slant = std::abs(std::tan(rotation_degrees * M_PI / 180.0)) * h;
  const double w = std::max(1.0, b.Width() - slant);
  double xTop = b.CentreX(), xBottom = b.CentreX();
  if (rotation_degrees > 0) {
    xTop = b.left + w / 2;
    xBottom = b.right - w / 2;
  } else if (rotation_degrees < 0) {
    xTop = b.right - w / 2;
    xBottom = b.left + w / 2;
  }
  int n = 0, ink = 0;
  for (int y = int(std::ceil(b.top)) + 1; y < int(std::floor(b.bottom)) - 1; ++y) {
    const double t = (y + 0.5 - b.top) / h;
    const double x = xTop + (xBottom - xTop) * t;
    ++n;
    bool hit = false;
    for (int c = int(std::floor(x - w / 2 - tol)); c < int(std::ceil(x + w / 2 + tol)) && !hit; ++c) hit = page.Black(c, y);
    ink += hit;
  }
  return n ? double(ink) / n : 0;
}

}  // namespace cant::pages::test
