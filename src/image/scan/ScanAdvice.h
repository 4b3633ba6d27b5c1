#pragma once
// What the scan dialog decides without a window: the resolution and brightness bars, the
// resolution suggested from a preview, the advice after a page, the crop rectangle in the
// scanner's units, the crop rectangle's handles and the stored option flags.
#include <string>

#include "base/Geometry.h"

namespace cant {

// Scroll-bar codes.
enum : int { kScrollLineLeft = 0, kScrollLineRight = 1, kScrollPageLeft = 2, kScrollPageRight = 3,
             kScrollThumbPosition = 4, kScrollThumbTrack = 5 };

constexpr int kScanMinResolution = 150;
constexpr int kScanMaxResolution = 600;

int ScrollScanResolution(int code, int thumb, int current);
int ScrollScanBrightness(int code, int thumb, int current);
std::string FormatScanResolution(int dpi);    // "%u dpi"
std::string FormatScanBrightness(int value);  // "%+d %%", "0" for zero

// From the staff spacing of a preview: 2300 / s / 10 x 10 limited to 150..600; -1 without one.
int SuggestPreviewResolution(int spacing, int previewDpi = 100);
// After a page scanned at `resolution` with staff spacing `spacing`: the resolution to advise,
// or -1 when the spacing suits (none measured, or within 4 of 23).
int AdviseScanResolution(int resolution, int spacing);
// Whether the advice differs enough from the resolution scanned at to ask.
bool ScanAdviceWorthAsking(int advised, int resolution);

// Crop rectangle (preview-window pixels) into the scanner's area in inches: the preview's
// displayed size W x H, its reduction factor (image pixels per window pixel) and the preview's
// resolution give the glass.
struct ScanArea {
  double left = 0, top = 0, right = 0, bottom = 0;
};
ScanArea CropRectToInches(const CRect& crop, int displayedWidth, int displayedHeight, double reduction, double previewDpi);

// Crop rectangle handles: band width, and the edges hit by a point (1 left, 2 top, 4 right,
// 8 bottom) within a client area of the given size.
int CropHandleWidth(const CRect& rect);
int CropHitFlags(const CRect& rect, CPoint point, CSize client);
// Applies a drag to the rectangle: the edges in `edges` (right and bottom for 0) follow the
// point; the result is normalised.
CRect CropDrag(const CRect& rect, int edges, CPoint point);

// Option flags of setting 208 after closing: deskew 2, preview on opening 4, cropping 16,
// invert 32, automatic resolution 128; other bits kept.
int ScanFlagsAfterClose(int flags, bool deskew, bool previewOnOpen, bool cropping, bool invert, bool autoResolution);

// Final Scan's batch: whether the request is valid, then the batch total and the pages due.
bool ScanRequestValid(int pagesToScan);
int ScanBatchTotal(int pageCount, int pagesToScan);

}  // namespace cant
