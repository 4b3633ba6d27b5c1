#pragma once
// A braced two-staff piano page of three lines drawn through the painter's operations in
// the order the page, line and staff layouts and the chunks call them: page frame, title,
// composer and page number, brace and part names, staff lines and bar lines, clefs, key
// and time signatures (with changes), chords with accidentals and dots, stems both ways
// with flags, rests of every duration, ledger lines, articulations above and below, a
// first and second ending and repeat bar lines.
#include <QSize>

#include "render/ScorePainter.h"
#include "render/TextDataDrawer.h"

namespace cant::render::test {

// The text styles of the sample document (Default, Lyric, Title, Composer, Part names).
const ITextStyleTable& SampleTextStyles();

// Device size of the sample page at a zoom (page and shadow).
QSize SamplePageSize(double zoom);

// Registers the sample page on the painter (made with SampleTextStyles) at the zoom and
// draws it on the surface. The painter is detached afterwards.
void DrawSamplePage(CScorePainter& painter, IDrawSurface* surface, double zoom, bool monochrome = false,
                    bool printing = false);

// The zoom of a device of the given resolution (dots per inch) at a view zoom in percent.
inline double ZoomForDpi(double dpi, double viewPercent = 100) { return dpi * viewPercent / 9144.0; }

}  // namespace cant::render::test
