#pragma once
// A braced two-staff piano part built on the real score tree (clefs, key and time changes,
// chords with accidentals and dots, flags, stems both ways, rests of every duration, ledger
// lines, marks above and below, a first and second ending, repeat barlines, part names,
// title, composer, page numbers), paginated by the real pagination, and its first page
// drawn through the page, line and staff-row layouts.
#include <QImage>
#include <atomic>
#include <memory>

#include "base/PropertiesOwner.h"
#include "render/LayoutDrawHost.h"
#include "score/tree/Score.h"
#include "score/tree/ScoreRecords.h"

class CPart;
class CPageLayout;

namespace cant::render {
class CScorePainter;
class IDrawSurface;
}  // namespace cant::render

namespace cant::render::test {

class CPianoDocument : public IScoreDocument {
 public:
  CPianoDocument();
  std::atomic<uint32_t>* GetObjectIdCounter() override { return &counter; }
  IPropertiesOwner* GetProperties() override { return &m_settings; }
  CPaletteState* GetPaletteState() override { return &m_palette; }
  CMidiInstrumentList* GetInstrumentList() override { return nullptr; }
  IMidiDocument* GetMidiDocument() override { return nullptr; }
  std::atomic<uint32_t> counter{0};

 private:
  IPropertiesOwner m_settings;
  CPaletteState m_palette;
};

// Drawing as for output (the page as printed, full colour): no view, frame included.
class COutputHost : public ILayoutDrawHost {
 public:
  bool IsDrawingForOutput() const override { return true; }
  bool PrintsColours() const override { return true; }
  bool IsRowActive(const CStaffLayout*) const override { return true; }
  const CPageLayout* GetCurrentPage() const override { return nullptr; }
  const CSystemLayout* GetCurrentLine() const override { return nullptr; }
  const CStaffLayout* GetCurrentRow() const override { return nullptr; }
};

struct PianoScore {
  PianoScore();
  ~PianoScore();
  CPianoDocument document;
  CScore score;
  CPart* part = nullptr;
};

// Registers a laid-out part's pages on the painter at the zoom and draws page n on the
// surface, as for output.
void DrawPartPage(const CPart& part, CScorePainter& painter, IDrawSurface* surface, double zoom, size_t n = 0);
// Registers the score's pages on the painter at the zoom and draws page n on the surface.
void DrawPianoPage(const PianoScore& piano, CScorePainter& painter, IDrawSurface* surface, double zoom, size_t n = 0);
// Page n into an image of the page's device size (shadow included).
QImage PianoPageImage(const PianoScore& piano, double zoom, size_t n = 0);

}  // namespace cant::render::test
