#pragma once
// Grace notes just left of a stem: a short stroke with a small head, handed to the page's
// grace-note manager as a stemless note of its own.
#include <functional>

#include "base/Geometry.h"

class CImage;

namespace cant::recog {

class CLocMgrGraceNotes;
class CLocStaveParams;
class CLocStem;
struct StemPageContext;

// Answers '0' (no grace note), '1' (a grace note with a slash), '2' (one without) or a space
// (no class) for a glyph whose ink is 1.
using GraceGlyphClassify = std::function<char(const CImage&)>;

// The ink of a rectangle of the page ([left, right) x [top, bottom)) as an image, ink 1.
CImage CutGlyph(const StemPageContext& page, const CRect& box);

// Looks left of `stem` (a stem of stave `staveIndex`) for a grace note; 1 when one was handed
// to `graces`, 0 otherwise. Without `classify` the stemless glyph classifier decides.
int FindGraceNote(const CLocStem& stem, int staveIndex, CLocMgrGraceNotes& graces, const CLocStaveParams& params,
                  const StemPageContext& page, const GraceGlyphClassify& classify = {});

}  // namespace cant::recog
