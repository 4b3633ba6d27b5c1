#pragma once
// The music font (Bravura, SMuFL) and its metadata: glyph indices by code point, and
// bounding boxes, advances and anchors by glyph name. Metadata values are in staff
// spaces with y pointing up (SMuFL convention; 1 em = 4 staff spaces).
#include <QRawFont>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace cant::render {

struct SmuflBox {
  double swX = 0, swY = 0, neX = 0, neY = 0;
  double Width() const { return neX - swX; }
  double Height() const { return neY - swY; }
};

struct SmuflPoint {
  double x = 0, y = 0;
};

class CMusicFont {
 public:
  // Loads bravura.otf and metadata.json from a folder. IsValid() tells whether both loaded.
  explicit CMusicFont(const std::string& folder);

  // The shared instance, loaded from <data folder>/fonts/bravura on first use.
  static CMusicFont& Shared();
  // Where Shared() looks (the application's data folder); takes effect for later loads.
  static void SetDataFolder(const std::string& dataFolder);
  static std::string DataFolder();

  bool IsValid() const { return m_valid; }
  const std::string& Folder() const { return m_folder; }

  // Glyph index of a code point in the font file; 0 when missing.
  uint32_t GlyphIndex(uint32_t codePoint) const;
  // The font at an em size in device units (cached).
  const QRawFont& RawFont(double pixelSize) const;
  // Advance width in device units at an em size, measured from the font file.
  double FontAdvance(uint32_t glyphIndex, double pixelSize) const;

  bool HasMetadata(const std::string& name) const;
  SmuflBox BBox(const std::string& name) const;  // zero box when unknown
  double Advance(const std::string& name) const;  // staff spaces; 0 when unknown
  // Anchor of a glyph ("stemUpNW", "repeatOffset", ...); false when absent.
  bool Anchor(const std::string& name, const std::string& anchor, SmuflPoint* out) const;

 private:
  bool m_valid = false;
  std::string m_folder;
  QByteArray m_fontData;
  QRawFont m_base;
  std::unordered_map<std::string, SmuflBox> m_boxes;
  std::unordered_map<std::string, double> m_advances;
  std::unordered_map<std::string, std::map<std::string, SmuflPoint>> m_anchors;
  mutable std::map<int, QRawFont> m_sized;  // by pixel size x 64
};

}  // namespace cant::render
