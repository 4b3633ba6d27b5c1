#pragma once
// Pixel operations of the image library: thresholds, depth conversion, inversion, small
// utilities, reduction and rotation. New images are made into an empty record supplied by
// the caller (ImageNew) or into a new record. Library convention: a set 1-bit pixel is black;
// grey 0 is black, 255 white.
#include <cstdint>

#include "image/ImageLib.h"

namespace cant {

// Threshold level from the correlation between the page and its best two-level version,
// plus 20 and never above 254. -4 for an image that is not 8-bit.
int ComputeAutoThreshold(const ImageBuffer* image);
// New 1-bit image: a grey pixel below the threshold becomes a set (black) pixel.
int ImageGreyToBilevel(ImageBuffer* target, const ImageBuffer* grey, int threshold);
// New 8-bit grey image: set pixels 0, clear pixels 255.
int ImageBilevelToGrey(ImageBuffer* target, const ImageBuffer* bilevel);
int ImageRgbToGrey(ImageBuffer* target, const ImageBuffer* rgb);     // (b + g + r) / 3
int ImageRgbxToGrey(ImageBuffer* target, const ImageBuffer* rgbx);   // the same over 32-bit pixels
int ImageWordToGrey(ImageBuffer* target, const ImageBuffer* words);  // first byte of each pixel
// Converts a 24-bit image into a new 8-bit one; the input (data and record) is freed always.
ImageBuffer* ImageReplaceByGrey(ImageBuffer* rgb);
// In place: the record is refilled, its old data freed. 0 or -1.
int ImageConvertToBilevel(ImageBuffer* image, int threshold);
int ImageConvertToGrey(ImageBuffer* image);

int ImageInvert(ImageBuffer* image);      // always 0
int InvertImageData(ImageBuffer* image);  // 0, or -4 for types other than 1-bit and 8-bit grey
int ImageFillBits(ImageBuffer* image, int x, int y, int width, int height, int set);
bool ImageIsUniform(const ImageBuffer* image);
// Set bits over the whole bytes of each row (a last partial byte is not counted).
double ImageBlackRatio(const ImageBuffer* image);
int ImageCrop(ImageBuffer* target, const ImageBuffer* image, int x, int y, int width, int height);

// 8-bit grey image of the given size by area average of a 1-bit image.
int ImageReduceToGrey(ImageBuffer* target, const ImageBuffer* bilevel, int width, int height);
ImageBuffer* ImageScaleBilevel(const ImageBuffer* bilevel, int width, int height, int threshold);

// Rotation about the centre (positive degrees counter-clockwise) into a new image.
int RotateImage(ImageBuffer* target, const ImageBuffer* image, double degrees, int fill);
int ImageRotateInPlace(ImageBuffer* image, double degrees);
// Three-shear rotation of the image's own pixels, size unchanged; 1 when done, 0 when not.
int ImageShearRotate(ImageBuffer* image, double degrees, int enable);
// The same on a bare packed DIB: `pixels` null means the rows right behind header and palette.
void DibShearRotate(BITMAPINFOHEADER* header, uint8_t* pixels, double degrees);
// The same on packed 1-bit rows (bottom-up, padded to four bytes) of the given size and
// resolution (pixels per metre).
void PackedBilevelShearRotate(uint8_t* pixels, int width, int height, int32_t xPelsPerMeter, int32_t yPelsPerMeter,
                              double degrees);

}  // namespace cant
