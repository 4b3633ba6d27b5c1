/*
 * Copies a rectangle of a stored image into a QImage that owns its pixels, so the source may
 * change or go afterwards. The bit count picks the format, the palette becomes the colour table,
 * then rows are copied from the top down. The one-argument overload passes the full rectangle and
 * turns a null or empty image into a null QImage.
 */
#include "image/ImageQt.h"

#include <algorithm>
#include <cstring>

namespace cant {

QImage ImageToQImage(const ImageBuffer* image, const QRect& part) {
  const int bpp = ImageGetBitCount(image);
  QImage::Format format;
  switch (bpp) {
    case 1: format = QImage::Format_Mono; break;
    case 8: format = QImage::Format_Indexed8; break;
    case 24: format = QImage::Format_BGR888; break;
    case 32: format = QImage::Format_RGB32; break;
    default: return {};
  }
  QImage out(part.width(), part.height(), format);
  if (out.isNull()) return out;
  if (bpp <= 8) {
    const RGBQUAD* pal = ImageGetPalette(image);
    const int entries = std::min<int>(static_cast<int>(ImageGetHeader(image)->biClrUsed), 1 << bpp);
    QList<QRgb> table;
    for (int i = 0; i < entries; ++i) table.push_back(qRgb(pal[i].rgbRed, pal[i].rgbGreen, pal[i].rgbBlue));
    while (table.size() < (1 << bpp)) table.push_back(qRgb(0, 0, 0));
    out.setColorTable(table);
  }
  for (int y = 0; y < part.height(); ++y) {
    const uint8_t* src = ImageGetRow(image, part.top() + y);
    uchar* dst = out.scanLine(y);
    if (bpp == 1) {
      for (int x = 0; x < part.width(); ++x) {
        const int sx = part.left() + x;
        // With left = 3 and x = 7, sx is 10: bit 5 of source byte 1 goes to bit 0 of output byte
        // 0.
        const bool bit = (src[sx >> 3] >> (7 - (sx & 7))) & 1;
        // Both values are written because a new QImage starts uninitialised.
        if (bit) dst[x >> 3] |= static_cast<uchar>(0x80 >> (x & 7));
        else dst[x >> 3] &= static_cast<uchar>(~(0x80 >> (x & 7)));
      }
    } else {
      const int bytes = bpp / 8;
      std::memcpy(dst, src + static_cast<size_t>(part.left()) * bytes, static_cast<size_t>(part.width()) * bytes);
    }
  }
  return out;
}

QImage ImageToQImage(const ImageBuffer* image) {
  if (!image || !image->dib) return {};
  return ImageToQImage(image, QRect(0, 0, ImageGetWidth(image), ImageGetHeight(image)));
}

}  // namespace cant
