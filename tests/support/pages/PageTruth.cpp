/*
 * Computes positions on staves and carries page geometry to and from JSON. ToJson and
 * GeometryFromJson are a pair: keys, box order and the format string must change in both together.
 * The reader checks stave indices of systems, barlines and links, so those can be used to index
 * the staves afterwards. ReadPageRecord wraps this for a page's whole JSON file, and
 * BarlineEntriesOf then picks the barlines that concern one stave.
 */
#include "support/pages/PageTruth.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <filesystem>

namespace cant::pages {

// Centre of line i at x, on the straight line between its two ends. With left 100, right 1100 and
// ends at 50 and 40, x = 350 gives 47.5. An x outside the stave extends the line, an index out of
// range gives 0, and a stave without width gives the left value.
double StaveTruth::LineY(size_t i, double x) const {
  if (i >= lines.size()) return 0;
  const auto& l = lines[i];
  if (right <= left) return l.y_left;
  return l.y_left + (l.y_right - l.y_left) * (x - left) / (right - left);
}

// Steps count upward from the bottom line, half a space each, while y grows downward. With the top
// line at 100 and the bottom line at 180, five lines give a half space of 80 / 8 = 10, so step 9
// lies at 90. Measuring at x makes this hold on tilted staves.
double StaveTruth::StepY(double step, double x) const {
  if (lines.empty()) return 0;
  const double bottom = LineY(lines.size() - 1, x);
  const double top = LineY(0, x);
  // A single line has no distance to measure, so the nominal spacing is used; this also avoids
  // dividing by zero.
  const double half = lines.size() > 1 ? (bottom - top) / double(2 * (lines.size() - 1)) : spacing / 2;
  return bottom - step * half;
}

namespace {

QJsonArray BoxJson(const Box& b) { return QJsonArray{b.left, b.top, b.right, b.bottom}; }
// Accepts exactly four numbers in the order BoxJson writes them, and leaves *b untouched on
// failure.
bool BoxFrom(const QJsonValue& v, Box* b) {
  const QJsonArray a = v.toArray();
  if (a.size() != 4) return false;
  for (const auto& e : a)
    if (!e.isDouble()) return false;
  *b = Box{a[0].toDouble(), a[1].toDouble(), a[2].toDouble(), a[3].toDouble()};
  return true;
}

}  // namespace

QJsonObject ToJson(const PageGeometry& g) {
  QJsonObject o;
  o["format"] = "page-geometry/1";
  o["origin"] = QString::fromStdString(g.origin);
  o["units"] = "page pixels; pixel (x, y) covers [x, x+1) x [y, y+1); boxes [left, top, right, bottom)";
  QJsonArray staves;
  for (const auto& s : g.staves) {
    QJsonObject so;
    so["system"] = s.system;
    so["left"] = s.left;
    so["right"] = s.right;
    so["spacing"] = s.spacing;
    so["thickness"] = s.thickness;
    QJsonArray lines;
    for (const auto& l : s.lines) lines.append(QJsonArray{l.y_left, l.y_right});
    so["lines"] = lines;
    staves.append(so);
  }
  o["staves"] = staves;
  QJsonArray systems;
  for (const auto& sys : g.systems) {
    QJsonArray a;
    for (int i : sys) a.append(i);
    systems.append(a);
  }
  o["systems"] = systems;
  QJsonArray bars;
  for (const auto& b : g.barlines) {
    QJsonObject bo;
    bo["box"] = BoxJson(b.box);
    bo["staves"] = QJsonArray{b.first_stave, b.last_stave};
    bo["stroke"] = QString::fromStdString(b.stroke);
    bo["style"] = QString::fromStdString(b.style);
    bo["group"] = b.group;
    bars.append(bo);
  }
  o["barlines"] = bars;
  QJsonArray links;
  for (const auto& l : g.links) {
    QJsonObject lo;
    lo["kind"] = QString::fromStdString(l.kind);
    lo["box"] = BoxJson(l.box);
    lo["staves"] = QJsonArray{l.first_stave, l.last_stave};
    links.append(lo);
  }
  o["links"] = links;
  QJsonArray syms;
  for (const auto& s : g.symbols) {
    QJsonObject so;
    so["name"] = QString::fromStdString(s.name);
    so["stave"] = s.stave;
    // Left out when there is none, as for stems, so that the reader can tell a missing step from
    // step 0, the bottom line.
    if (s.step) so["step"] = *s.step;
    so["origin"] = QJsonArray{s.x, s.y};
    so["box"] = BoxJson(s.box);
    syms.append(so);
  }
  o["symbols"] = syms;
  return o;
}

// Returns nothing at the first error, with no partial result. Plain fields that are absent become
// 0 or empty text through Qt's defaults, while boxes, line pairs and stave ranges must be present
// and well formed.
std::optional<PageGeometry> GeometryFromJson(const QJsonObject& o, std::string* error) {
  auto fail = [&](const std::string& m) -> std::optional<PageGeometry> {
    if (error) *error = m;
    return std::nullopt;
  };
  if (o.value("format").toString() != "page-geometry/1") return fail("geometry format is not page-geometry/1");
  PageGeometry g;
  g.origin = o.value("origin").toString().toStdString();
  for (const auto& v : o.value("staves").toArray()) {
    const QJsonObject so = v.toObject();
    StaveTruth s;
    s.system = so.value("system").toInt();
    s.left = so.value("left").toDouble();
    s.right = so.value("right").toDouble();
    s.spacing = so.value("spacing").toDouble();
    s.thickness = so.value("thickness").toDouble();
    for (const auto& lv : so.value("lines").toArray()) {
      const QJsonArray a = lv.toArray();
      if (a.size() != 2) return fail("a staff line needs [y_left, y_right]");
      s.lines.push_back({a[0].toDouble(), a[1].toDouble()});
    }
    // Also keeps staves without width out, for which LineY could not interpolate.
    if (s.lines.empty() || s.right <= s.left) return fail("stave without lines or extent");
    g.staves.push_back(std::move(s));
  }
  // The staves must be read completely before this point, since the index checks below compare
  // with their number.
  const int n = int(g.staves.size());
  auto staveOk = [n](int i) { return i >= 0 && i < n; };
  for (const auto& v : o.value("systems").toArray()) {
    std::vector<int> sys;
    for (const auto& e : v.toArray()) {
      // The default -1 makes an entry that is not a whole number fail the check instead of passing
      // as stave 0.
      if (!staveOk(e.toInt(-1))) return fail("system names a missing stave");
      sys.push_back(e.toInt());
    }
    g.systems.push_back(std::move(sys));
  }
  // Reads an inclusive pair, so [2, 2] means stave 2 alone. The outputs are written before the
  // check and mean nothing when it returns false.
  auto staveRange = [&](const QJsonValue& v, int* a, int* b) {
    const QJsonArray arr = v.toArray();
    if (arr.size() != 2) return false;
    *a = arr[0].toInt(-1);
    *b = arr[1].toInt(-1);
    return staveOk(*a) && staveOk(*b) && *a <= *b;
  };
  for (const auto& v : o.value("barlines").toArray()) {
    const QJsonObject bo = v.toObject();
    BarlineTruth b;
    if (!BoxFrom(bo.value("box"), &b.box)) return fail("barline without box");
    if (!staveRange(bo.value("staves"), &b.first_stave, &b.last_stave)) return fail("barline names missing staves");
    b.stroke = bo.value("stroke").toString().toStdString();
    b.style = bo.value("style").toString().toStdString();
    b.group = bo.value("group").toInt();
    g.barlines.push_back(std::move(b));
  }
  for (const auto& v : o.value("links").toArray()) {
    const QJsonObject lo = v.toObject();
    LinkTruth l;
    l.kind = lo.value("kind").toString().toStdString();
    if (!BoxFrom(lo.value("box"), &l.box)) return fail("link without box");
    if (!staveRange(lo.value("staves"), &l.first_stave, &l.last_stave)) return fail("link names missing staves");
    g.links.push_back(std::move(l));
  }
  for (const auto& v : o.value("symbols").toArray()) {
    const QJsonObject so = v.toObject();
    SymbolTruth s;
    s.name = so.value("name").toString().toStdString();
    // Unlike the indices above, this one is not checked against the staves, and a missing one
    // becomes -1; test it before using it as an index.
    s.stave = so.value("stave").toInt(-1);
    if (so.contains("step")) s.step = so.value("step").toDouble();
    const QJsonArray org = so.value("origin").toArray();
    if (org.size() == 2) {
      s.x = org[0].toDouble();
      s.y = org[1].toDouble();
    }
    if (!BoxFrom(so.value("box"), &s.box)) return fail("symbol without box");
    g.symbols.push_back(std::move(s));
  }
  return g;
}

// Reads the page's JSON and resolves its image path against root, or against the JSON file's own
// folder when root is empty. Only the image name is required; other absent fields read as 0 or
// empty. The image itself is not opened.
std::optional<PageRecord> ReadPageRecord(const std::string& json_path, const std::string& root, std::string* error) {
  namespace fs = std::filesystem;
  auto fail = [&](const std::string& m) -> std::optional<PageRecord> {
    if (error) *error = json_path + ": " + m;
    return std::nullopt;
  };
  QFile f(QString::fromStdString(json_path));
  if (!f.open(QIODevice::ReadOnly)) return fail("cannot open");
  QJsonParseError pe;
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
  if (doc.isNull() || !doc.isObject()) return fail("not a JSON object: " + pe.errorString().toStdString());
  PageRecord r;
  r.raw = doc.object();
  // Made absolute first, so that a bare file name still has a parent folder to serve as the base
  // below.
  r.json_path = fs::absolute(json_path).string();
  r.format = r.raw.value("format").toString().toStdString();
  const fs::path base = root.empty() ? fs::path(r.json_path).parent_path() : fs::path(root);
  const std::string image = r.raw.value("image").toString().toStdString();
  if (image.empty()) return fail("no image");
  // An absolute image path replaces the base when joined. Normalising only tidies the text and
  // does not touch the disk.
  r.image_path = (base / image).lexically_normal().string();
  r.variant = r.raw.value("variant").toString().toStdString();
  r.dpi = r.raw.value("dpi").toDouble();
  r.width_px = r.raw.value("width_px").toInt();
  r.height_px = r.raw.value("height_px").toInt();
  r.staves_per_system = r.raw.value("staves_per_system").toInt();
  if (r.raw.value("systems").isArray()) r.system_count = int(r.raw.value("systems").toArray().size());
  // Geometry may be absent, but if it is there and broken the whole record is refused, so an empty
  // geometry means that the file has none.
  if (r.raw.contains("geometry")) {
    std::string gerr;
    r.geometry = GeometryFromJson(r.raw.value("geometry").toObject(), &gerr);
    if (!r.geometry) return fail(gerr);
  }
  return r;
}

bool WriteJsonFile(const std::string& path, const QJsonObject& o) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Indented);
  // The flush pushes buffered bytes out, so that a full disk, for example, is reported here and
  // not lost when the file closes. The old content is already gone by then, as the file was
  // truncated on opening.
  return f.write(bytes) == bytes.size() && f.flush();
}

// Returns indices into g.barlines, in their order, of the strokes that cross this stave, with one
// entry for strokes at the same horizontal place. The strokes of a double bar stay separate
// entries as long as there is a gap between them.
std::vector<size_t> BarlineEntriesOf(const PageGeometry& g, int stave) {
  std::vector<size_t> entries;
  for (size_t i = 0; i < g.barlines.size(); ++i) {
    const BarlineTruth& b = g.barlines[i];
    if (stave < b.first_stave || stave > b.last_stave) continue;
    const bool again = std::any_of(entries.begin(), entries.end(), [&](size_t j) {
      const Box& a = g.barlines[j].box;
      // Touching counts as overlapping: 500 to 503 and 503 to 510 give one entry, the first, while
      // 511 to 521 gives another. Only kept entries are compared, so the result can depend on the
      // order of the list.
      return a.left <= b.box.right && b.box.left <= a.right;
    });
    if (!again) entries.push_back(i);
  }
  return entries;
}

}  // namespace cant::pages
