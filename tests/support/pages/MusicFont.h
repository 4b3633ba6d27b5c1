#pragma once
// Rasterises SMuFL glyphs of a music font into a 1-bit test page. Needs a QGuiApplication.
// Not thread-safe: one object per thread.
#include <QRawFont>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/pages/PageBitmap.h"
#include "support/pages/PageTruth.h"

namespace cant::pages {

class MusicFont {
 public:
  // Loads an OpenType music font (e.g. <share>/fonts/bravura/bravura.otf).
  static std::optional<MusicFont> Load(const std::filesystem::path& otf, std::string* error = nullptr);

  // Code point of a SMuFL glyph name this equipment knows; nullopt for another name.
  static std::optional<char32_t> CodePoint(const std::string& name);
  static std::vector<std::string> KnownNames();

  // Draws glyph `name` with its origin at (ox, oy), one em = `em_px` pixels (a SMuFL em is
  // four staff spaces), optionally stretched vertically about the origin. The glyph is
  // filled with antialiasing and thresholded at half coverage, then ORed into the page.
  // Returns the ink box (empty box when the glyph drew nothing), nullopt for an unknown name.
  std::optional<Box> Draw(PageBitmap& page, const std::string& name, double em_px, double ox, double oy,
                          double stretch_y = 1.0);

  // Outline bounds of the glyph with its origin at (0, 0) (y downward), nullopt for an unknown name.
  std::optional<Box> Bounds(const std::string& name, double em_px);

 private:
  QRawFont font_;
};

}  // namespace cant::pages
