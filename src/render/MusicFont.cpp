/*
 * Loads the Bravura font and its metadata from one folder and answers glyph queries from both.
 * GlyphIndex, RawFont and FontAdvance work on the font itself, while BBox, Advance and Anchor look
 * up maps filled from the metadata by glyph name. Shared builds one instance on first use from the
 * folder given to SetDataFolder, or from the program's data folder when that is empty.
 */
#include "render/MusicFont.h"

#include "platform/Paths.h"

#include <QFile>
#include <QtGlobal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace cant::render {
namespace {

std::string& DataFolderRef() {
  static std::string folder;
  return folder;
}

std::unique_ptr<CMusicFont>& SharedRef() {
  static std::unique_ptr<CMusicFont> font;
  return font;
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// Writes both numbers or neither. A missing key or a value that is not an array becomes an empty
// array and fails the size test.
bool ReadPair(const QJsonValue& v, double* x, double* y) {
  const QJsonArray a = v.toArray();
  if (a.size() != 2 || !a[0].isDouble() || !a[1].isDouble()) return false;
  *x = a[0].toDouble();
  *y = a[1].toDouble();
  return true;
}

}  // namespace

// Each early return leaves before m_valid is set at the end. The font may already be loaded by
// then, so GlyphIndex tests m_base and not m_valid.
CMusicFont::CMusicFont(const std::string& folder) : m_folder(folder) {
  const QString dir = QString::fromStdString(folder);
  m_fontData = ReadAll(dir + "/bravura.otf");
  const QByteArray meta = ReadAll(dir + "/metadata.json");
  if (m_fontData.isEmpty() || meta.isEmpty()) return;
  m_base.loadFromData(m_fontData, 64, QFont::PreferNoHinting);
  if (!m_base.isValid()) return;

  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(meta, &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return;
  const QJsonObject root = doc.object();

  const QJsonObject boxes = root.value("glyphBBoxes").toObject();
  for (auto it = boxes.begin(); it != boxes.end(); ++it) {
    const QJsonObject b = it.value().toObject();
    SmuflBox box;
    // A box is stored only when both corners can be read, so a half-read one never reaches BBox.
    if (ReadPair(b.value("bBoxSW"), &box.swX, &box.swY) && ReadPair(b.value("bBoxNE"), &box.neX, &box.neY))
      m_boxes[it.key().toStdString()] = box;
  }
  const QJsonObject adv = root.value("glyphAdvanceWidths").toObject();
  for (auto it = adv.begin(); it != adv.end(); ++it)
    if (it.value().isDouble()) m_advances[it.key().toStdString()] = it.value().toDouble();
  const QJsonObject anchors = root.value("glyphsWithAnchors").toObject();
  for (auto it = anchors.begin(); it != anchors.end(); ++it) {
    const QJsonObject a = it.value().toObject();
    auto& slot = m_anchors[it.key().toStdString()];
    for (auto jt = a.begin(); jt != a.end(); ++jt) {
      SmuflPoint p;
      if (ReadPair(jt.value(), &p.x, &p.y)) slot[jt.key().toStdString()] = p;
    }
  }
  // Anchors are optional: boxes and advances alone make the font valid.
  m_valid = !m_boxes.empty() && !m_advances.empty();
}

namespace {
void WarnIfMissing(const CMusicFont& font) {
  if (!font.IsValid())
    qWarning("Music font Bravura not found or unreadable in %s: music symbols cannot be drawn", font.Folder().c_str());
}
}  // namespace

// Dropping the shared font makes the next Shared call load from the new folder. References
// obtained earlier from Shared, or from its RawFont, dangle after this and must be fetched again.
void CMusicFont::SetDataFolder(const std::string& dataFolder) {
  DataFolderRef() = dataFolder;
  SharedRef().reset();
}

std::string CMusicFont::DataFolder() {
  if (!DataFolderRef().empty()) return DataFolderRef();
  return cant::ProgramDataDir().string();
}

// A font that failed to load is kept as well, so the warning comes once per load and not on every
// call.
CMusicFont& CMusicFont::Shared() {
  auto& font = SharedRef();
  if (!font) {
    font = std::make_unique<CMusicFont>(DataFolder() + "/fonts/bravura");
    WarnIfMissing(*font);
  }
  return *font;
}

uint32_t CMusicFont::GlyphIndex(uint32_t codePoint) const {
  if (!m_base.isValid()) return 0;
  QChar buf[2];
  int n = 0;
  // Code points above U+FFFF take two UTF-16 units: U+1D11E becomes D834 DD1E.
  if (QChar::requiresSurrogates(codePoint)) {
    buf[0] = QChar(QChar::highSurrogate(codePoint));
    buf[1] = QChar(QChar::lowSurrogate(codePoint));
    n = 2;
  } else {
    buf[0] = QChar(static_cast<char16_t>(codePoint));
    n = 1;
  }
  // Qt needs room for as many indexes as there are characters passed, and sets count to the glyphs
  // found. Index 0 is the font's missing-glyph slot, so it also serves as the failure result.
  quint32 idx[2] = {0, 0};
  int count = 2;
  if (!m_base.glyphIndexesForChars(buf, n, idx, &count) || count < 1) return 0;
  return idx[0];
}

const QRawFont& CMusicFont::RawFont(double pixelSize) const {
  // Sizes are cached in steps of 1/64 pixel: 20.01 gives key 1281, and the font is set to
  // 20.015625. Nearby sizes thus share one entry.
  const int key = static_cast<int>(std::lround(pixelSize * 64));
  auto it = m_sized.find(key);
  if (it != m_sized.end()) return it->second;
  QRawFont f = m_base;
  if (f.isValid()) f.setPixelSize(key / 64.0);
  return m_sized.emplace(key, f).first->second;
}

// The result is in pixels at the rounded size, from unhinted design metrics, unlike Advance, which
// returns the metadata's staff spaces.
double CMusicFont::FontAdvance(uint32_t glyphIndex, double pixelSize) const {
  const QRawFont& f = RawFont(pixelSize);
  if (!f.isValid()) return 0;
  const quint32 idx = glyphIndex;
  const QList<QPointF> adv = f.advancesForGlyphIndexes(QList<quint32>{idx}, QRawFont::UseDesignMetrics);
  return adv.isEmpty() ? 0 : adv.front().x();
}

bool CMusicFont::HasMetadata(const std::string& name) const {
  return m_boxes.count(name) != 0 && m_advances.count(name) != 0;
}

// An unknown name gives a default box; HasMetadata tells that apart from a recorded one.
SmuflBox CMusicFont::BBox(const std::string& name) const {
  auto it = m_boxes.find(name);
  return it == m_boxes.end() ? SmuflBox{} : it->second;
}

double CMusicFont::Advance(const std::string& name) const {
  auto it = m_advances.find(name);
  return it == m_advances.end() ? 0 : it->second;
}

// Leaves out untouched on failure; a null out merely tests whether the anchor exists.
bool CMusicFont::Anchor(const std::string& name, const std::string& anchor, SmuflPoint* out) const {
  auto it = m_anchors.find(name);
  if (it == m_anchors.end()) return false;
  auto jt = it->second.find(anchor);
  if (jt == it->second.end()) return false;
  if (out) *out = jt->second;
  return true;
}

}  // namespace cant::render
