#pragma once
// Page images as QImage, for drawing and the clipboard: a top-down copy with the image's own
// palette (1-bit Format_Mono, 8-bit Format_Indexed8, 24-bit BGR888, 32-bit RGB32; other depths
// give a null QImage).
#include <QImage>
#include <QRect>

#include "image/ImageLib.h"

namespace cant {

QImage ImageToQImage(const ImageBuffer* image);
// Only the part (in image pixels, y = 0 the top row); the part must lie inside the image.
QImage ImageToQImage(const ImageBuffer* image, const QRect& part);

}  // namespace cant
