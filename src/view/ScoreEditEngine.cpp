/*
 * Keeps one notation view's place in a score and carries out drawing, selecting, text editing,
 * undo and clipboard work from there. The place is a page, part, line and staff row, held as
 * indexes and as pointers into the layout; EnsurePosition compares layout stamps and fetches the
 * pointers again when the score was laid out anew. Mouse points arrive both in view pixels and in
 * layout units, and the painter's page origins tie the two together. Edits run inside a
 * transaction step, after which the score is repaginated, its page list rebuilt and the host told
 * to update its views.
 */
#include "view/ScoreEditEngine.h"

#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "app/framework/MessageBox.h"
#include "base/PropertiesOwner.h"
#include "midi/events/MidiNote.h"
#include "playback/MidiPlayback.h"
#include "render/LayoutPools.h"
#include "render/PageLayout.h"
#include "render/QtDrawSurface.h"
#include "render/StaffLayout.h"
#include "score/model/TabulatureChunks.h"
#include "render/SystemLayout.h"
#include "score/model/HitPool.h"
#include "score/model/NoteChunk.h"
#include "score/model/TextChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/Barline.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/model/VerticalEventChunk.h"
#include "undo/ScoreClipboard.h"
#include "undo/UndoTransaction.h"
#include "view/EditSelection.h"
#include "view/palettes/PaletteManager.h"
#include "view/ScoreClipboardDesktop.h"
#include "view/ScorePass.h"
#include "view/TextEditor.h"
#include "view/edit/EditSteps.h"

namespace {

constexpr UINT kPrefLengthUnit = 48;
constexpr UINT kPrefShowActiveStaff = 65;
constexpr UINT kPrefPrintColours = 1539;
constexpr int kCaretTimer = 3;

// The item is looked up in the set first, so that a preference that was never stored yields the
// caller's fallback and not whatever GetPrefBool gives for an unknown id. The same fallback serves
// when there are no application properties.
bool AppPrefBool(UINT id, bool fallback) {
  IPropertiesOwner* app = cant::GetAppProperties();
  const CPropertySet* set = app ? app->GetPreferenceSet() : nullptr;
  return set && set->FindItem(id) ? app->GetPrefBool(id) : fallback;
}

int AppPrefInt(UINT id, int fallback) {
  IPropertiesOwner* app = cant::GetAppProperties();
  const CPropertySet* set = app ? app->GetPreferenceSet() : nullptr;
  return set && set->FindItem(id) ? app->GetPrefInt(id) : fallback;
}

// The time every bar of the score holds (ossia staves aside), taken before a paste so that the
// bars it fills past their time signature can be told afterwards.
using BarContents = std::map<const CMeasure*, uint32_t>;

BarContents ContentsOf(const CScore* score) {
  BarContents contents;
  if (!score) return contents;
  for (CPart* part : score->GetParts())
    for (CStaff* staff : part->GetSystemManager()->GetStaves()) {
      if (staff->IsOssia()) continue;
      for (int32_t i = 0; i < staff->GetMeasureCount(); ++i)
        if (const CMeasure* m = staff->GetMeasure(i)) contents[m] = m->GetContentDuration();
    }
  return contents;
}

// The first bar (in staff order) whose content the paste made longer than its time signature
// allows; null when every bar the paste reached still holds its time.
const CMeasure* FirstOverfilledBar(const CScore* score, const BarContents& before) {
  if (!score) return nullptr;
  for (CPart* part : score->GetParts())
    for (CStaff* staff : part->GetSystemManager()->GetStaves()) {
      if (staff->IsOssia()) continue;
      for (int32_t i = 0; i < staff->GetMeasureCount(); ++i) {
        const CMeasure* m = staff->GetMeasure(i);
        if (!m || m->IsRepeatLast()) continue;
        const uint32_t now = m->GetContentDuration();
        const auto was = before.find(m);
        // A bar the paste created is not in the snapshot and counts as having been empty, so any
        // content beyond its time is found.
        const uint32_t old = was == before.end() ? 0 : was->second;
        // Both tests are needed: a bar that was already too long before the paste is not blamed on
        // it. With a limit of 1920, growing from 1800 to 2000 is reported, while a bar that stood
        // at 2000 and still does is passed. The max with 0 keeps a negative duration from turning
        // into a huge unsigned limit.
        if (now > old && now > static_cast<uint32_t>(std::max(0, m->GetBarDuration()))) return m;
      }
    }
  return nullptr;
}

// Edges that merely touch do not count: 0..10 and 10..20 are apart. The band's page test in
// CollectInBand differs, as touching counts there.
bool Meets(const CRect& a, const CRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// "%.1lf" and the like in the C locale, whatever the user's locale is.
std::string FormatC(const char* format, double a, double b) {
  return QString::asprintf(format, a, b).toStdString();
}

}  // namespace

// A null score is accepted: the painter then starts without text styles, and the methods that need
// the score return early. The selection is created here so that callers find an empty one before
// anything has been selected.
CScoreEditEngine::CScoreEditEngine(CScore* score, CUndoTransaction* transaction, IEditEngineHost* host)
    : m_score(score),
      m_transaction(transaction),
      m_host(host),
      m_painter(score ? &score->GetTextStyles() : nullptr),
      m_selection(std::make_unique<CEditSelection>()) {
  // A dragged note sounds its new pitch for half its length on its own instrument.
  SetPitchPreviewer([](const CNoteBaseChunk& note) {
    // A note whose sync partner is not a MIDI note, or a playback that does not exist, makes the
    // drag silent.
    auto* midi = dynamic_cast<CMidiNote*>(note.GetSyncPartner());
    CMidiPlayback* playback = CMidiPlayback::Get(false);
    if (midi && playback) playback->PreviewNote(midi->GetPitch(), midi->GetDuration() / 2, midi->GetInstrument(), false);
  });
}

CScoreEditEngine::~CScoreEditEngine() {
  // An editor still open here was not written back by its view; it goes without writing.
  m_textEditor.reset();
  m_selection.reset();
  m_pendingSelection.reset();
  m_rubberBand.reset();
  FreePageImageCache();
}

// ---- Zoom and placement ------------------------------------------------------------------------

void CScoreEditEngine::SetZoom(double zoom) {
  m_zoom = zoom;
  m_painter.SetZoom(zoom);
  // Stamp 0 marks the position as stale, so the next EnsurePosition works it out again whatever
  // the score's own stamp is. The placement is rebuilt at once because the cached page images were
  // scaled for the previous zoom.
  m_layoutStamp = 0;
  RebuildPlacement();
}

void CScoreEditEngine::FreePageImageCache() { m_pageImageCache.clear(); }

size_t CScoreEditEngine::GetCachedImageCount() const {
  size_t n = 0;
  for (const auto& part : m_pageImageCache)
    for (const auto& image : part)
      if (image) ++n;
  return n;
}

void CScoreEditEngine::RebuildPlacement() {
  FreePageImageCache();
  m_painter.Reset(m_score ? m_score->GetViewMode() : 0);
  if (!m_score) return;
  cant::view::RegisterScorePages(m_painter, m_score->GetPages());
  // Slots are laid out per part and per page, all empty until DrawPageImages fills them. In a pane
  // that shows no images the cache has no slots, and the bounds test there then skips the loading.
  if (m_host && m_host->IsImagePane()) {
    for (CPart* part : m_score->GetParts()) m_pageImageCache.emplace_back(static_cast<size_t>(part->GetPageCount()));
  }
}

// ---- Position ----------------------------------------------------------------------------------

bool CScoreEditEngine::UpdateCurrentPosition() {
  if (!m_score) return false;
  const auto& pages = m_score->GetPages();
  const int32_t count = static_cast<int32_t>(pages.size());
  // An index past the end falls back to the last page, 7 of 5 pages becoming 4, which is why
  // NextPage may step on without a check. A negative index becomes 0 while there are pages and
  // stays -1 when there are none.
  if (m_pageIndex >= count) m_pageIndex = count - 1;
  if (m_pageIndex < 0) {
    m_pageIndex = count > 0 ? 0 : -1;
    if (m_pageIndex < 0) {
      m_page = nullptr;
      m_part = nullptr;
      m_line = nullptr;
      m_staffRow = nullptr;
      return false;
    }
  }
  m_page = pages[static_cast<size_t>(m_pageIndex)];
  m_part = m_page->GetPart();
  m_partIndex = m_part ? m_score->IndexOfPart(m_part) : 0;
  if (m_page->GetLineCount() == 0) return false;
  m_lineIndex = std::clamp(m_lineIndex, 0, m_page->GetLineCount() - 1);
  m_line = m_page->GetLine(m_lineIndex);
  // Unlike the line index this one is not raised to 0: -1 stands for no current row, and a line
  // without rows gives -1 as well.
  m_staffIndex = std::min(m_staffIndex, m_line->GetRowCount() - 1);
  m_staffRow = m_staffIndex >= 0 ? m_line->GetRow(m_staffIndex) : nullptr;
  // Catches a changed page count only. A re-pagination that keeps the count is covered by
  // DrawScore, which registers the pages on every pass.
  if (m_painter.GetPageCount() != count) RebuildPlacement();
  m_layoutStamp = m_score->GetLayoutStamp();
  // The touched hit record belongs to the layout as it was before, so it must not be followed once
  // the position has been taken from a new one.
  m_touched = nullptr;
  return true;
}

bool CScoreEditEngine::EnsurePosition() {
  if (!m_score) return false;
  // An unchanged stamp means the layout pointers still hold, and the call costs one comparison. A
  // stamp of 0 forces the update; SetZoom and the page-changing methods use that.
  if (m_layoutStamp != m_score->GetLayoutStamp() || m_layoutStamp == 0) return UpdateCurrentPosition();
  return m_page != nullptr;
}

// This and the getters after it refresh the position first, so the pointer returned fits the
// present layout. It should not be kept across an edit or a repagination, which may replace the
// layout objects.
CPart* CScoreEditEngine::GetPart() {
  EnsurePosition();
  return m_part;
}
CPageLayout* CScoreEditEngine::GetPage() {
  EnsurePosition();
  return m_page;
}
CSystemLayout* CScoreEditEngine::GetLine() {
  EnsurePosition();
  return m_line;
}
CStaffLayout* CScoreEditEngine::GetStaffRow() {
  EnsurePosition();
  return m_staffRow;
}

bool CScoreEditEngine::GetPageImage(std::string& path, int32_t& page) {
  EnsurePosition();
  if (!m_score || !m_page || m_pageIndex < 0) return false;
  // The score's pages run through its parts in order.
  int32_t first = 0;
  for (CPart* part : m_score->GetParts()) {
    const int32_t count = part ? part->GetPageCount() : 0;
    // With parts of 3 and 2 pages, score page 3 is passed by the first part and becomes page 0 of
    // the second. A null part has 0 pages and cannot match here, since the index is at least
    // first. An empty path counts as having no image.
    if (m_pageIndex < first + count) return part->GetPageImage(m_pageIndex - first, path, page) && !path.empty();
    first += count;
  }
  return false;
}

bool CScoreEditEngine::HasPageImage() {
  std::string path;
  int32_t page = 0;
  return GetPageImage(path, page);
}

// The result tells whether the current page changed, not whether a page was hit: a click on the
// page already current gives false, as does one beside the pages. SelectStaffAt therefore tests
// the page itself afterwards.
bool CScoreEditEngine::SelectPageAt(const EditPoint& point) {
  EnsurePosition();
  const int index = m_painter.PageIndexAt(CPoint{point.x, point.y});
  if (index < 0 || !m_score) return false;
  CPageLayout* before = m_page;
  if (index != m_pageIndex) {
    m_pageIndex = index;
    m_layoutStamp = 0;
    if (m_score->GetLayoutStamp() != 0) UpdateCurrentPosition();
  }
  return m_page != before;
}

bool CScoreEditEngine::SelectStaffAt(const EditPoint& point) {
  SelectPageAt(point);
  if (!m_page || m_painter.PageIndexAt(CPoint{point.x, point.y}) != m_pageIndex) return false;
  const CPoint origin = m_painter.GetPageOriginRaw(m_pageIndex);
  const int32_t y = point.y100 - origin.y;
  int32_t best = 0x7FFFFFFF;
  for (int32_t l = 0; l < m_page->GetLineCount(); ++l) {
    CSystemLayout* line = m_page->GetLine(l);
    for (int32_t r = 0; r < line->GetRowCount(); ++r) {
      CStaffLayout* row = line->GetRow(r);
      const int32_t top = line->GetStaffRowY(row);
      // The distance is measured to the band from the top line down four line distances, and is 0
      // inside it. With rows at 100..140 and 240..280, y = 180 is 40 from the first and 60 from
      // the second. At 190 both are 50 away and the earlier row stays, because the comparison is
      // strict. The x of the point plays no part.
      const int32_t bottom = top + 4 * std::max(1, row->GetLineDistance());
      const int32_t d = y < top ? top - y : (y > bottom ? y - bottom : 0);
      if (d < best) {
        best = d;
        m_lineIndex = l;
        m_staffIndex = r;
        m_line = line;
        m_staffRow = row;
      }
    }
  }
  return best != 0x7FFFFFFF;
}

void CScoreEditEngine::NextPage() {
  // May run past the last page for the moment; the stamp of 0 makes the next EnsurePosition pull
  // the index back into range.
  ++m_pageIndex;
  m_layoutStamp = 0;
}

void CScoreEditEngine::PrevPage() {
  if (m_pageIndex > 0) {
    --m_pageIndex;
    m_layoutStamp = 0;
  }
}

CPoint CScoreEditEngine::GetPageScrollOrigin() const {
  // Being const, this cannot refresh the position, so it checks the index against the pages the
  // painter has registered and gives the zero point when it does not fit.
  if (!m_score || m_pageIndex < 0 || m_pageIndex >= m_painter.GetPageCount()) return {};
  return m_painter.GetPageOriginScaled(m_pageIndex);
}

bool CScoreEditEngine::IsLastPage() {
  EnsurePosition();
  // Without a score, or with a score that has no pages, the answer is true, so a loop that steps
  // to the last page ends.
  return !m_score || m_pageIndex + 1 >= static_cast<int32_t>(m_score->GetPages().size());
}

int32_t CScoreEditEngine::GetPartCount() const { return m_score ? m_score->GetPartCount() : 0; }
int32_t CScoreEditEngine::GetPartIndex() {
  EnsurePosition();
  return m_partIndex;
}
int32_t CScoreEditEngine::GetPageNumber() {
  EnsurePosition();
  return m_part && m_page ? m_part->IndexOfPage(m_page) : 0;
}
int32_t CScoreEditEngine::GetPageCount() {
  EnsurePosition();
  return m_part ? m_part->GetPageCount() : 0;
}
std::string CScoreEditEngine::GetPageName() {
  EnsurePosition();
  return m_page ? m_page->GetTemplate().name : std::string("?");
}

CSize CScoreEditEngine::GetDocumentSize() {
  EnsurePosition();
  // The added 3600 units are a margin of one centimetre beyond the pages, by the scale
  // FormatPosition uses, taken before the zoom is applied.
  return {m_painter.Scale(m_painter.GetExtentX() + 3600), m_painter.Scale(m_painter.GetExtentY() + 3600)};
}

CPoint CScoreEditEngine::GetOrigin(bool scaled) {
  if (!EnsurePosition()) return {};
  return scaled ? m_painter.GetPageOriginScaled(m_pageIndex) : m_painter.GetPageOriginRaw(m_pageIndex);
}

int32_t CScoreEditEngine::GetRowStartX(const CStaffLayout* row) {
  const CSystemLayout* line = row ? row->GetLine() : nullptr;
  const CPageLayout* page = line ? line->GetPage() : nullptr;
  if (!page || !m_score) return 0;
  const int32_t index = m_score->IndexOfPage(page);
  // The result is in unzoomed layout units from the document's left edge, the same measure as x100
  // of a mouse point, so the two can be subtracted directly.
  return m_painter.GetPageOriginRaw(index).x + page->GetTemplate().leftMargin + line->GetLeftIndent();
}

CMeasure* CScoreEditEngine::FindMeasureAt(CStaffLayout* row, int32_t x, bool clamp, int32_t& xInMeasure) {
  if (!row || row->GetMeasures().empty()) return nullptr;
  // For a row starting at 1000 with bars 400 and 600 wide, x = 1500 gives r = 500, which is past
  // the first bar and 100 into the second. A point exactly on a boundary belongs to the bar on its
  // right.
  const int32_t r = x - GetRowStartX(row);
  const auto& measures = row->GetMeasures();
  if (r < 0) {
    if (!clamp) return nullptr;
    xInMeasure = r;
    return measures.front();
  }
  int32_t sum = 0;
  for (CMeasure* m : measures) {
    const int32_t w = m->GetSystemDisplayWidth();
    if (r < sum + w) {
      xInMeasure = r - sum;
      return m;
    }
    sum += w;
  }
  if (!clamp) return nullptr;
  // With clamp, a point outside the row still gets a bar, but its offset is not clamped: it is
  // negative on the left and may exceed the width on the right, as r = 1200 in that example gives
  // 800 in a bar 600 wide. PasteAtClick relies on this to tell such clicks. xInMeasure is left
  // alone when null is returned.
  xInMeasure = r - (sum - measures.back()->GetSystemDisplayWidth());
  return measures.back();
}

CPoint CScoreEditEngine::MapToSourceImage(CPoint point, int32_t& imageIndex) {
  // Stays -1 on each early return, where the point comes back unchanged; callers must look at the
  // index to know whether the point was mapped.
  imageIndex = -1;
  if (!EnsurePosition() || !m_staffRow || m_zoom <= 0) return point;
  int32_t xIn = 0;
  CMeasure* m = FindMeasureAt(m_staffRow, static_cast<int32_t>(point.x * 100 / m_zoom), true, xIn);
  if (!m) return point;
  const CPageRect& rect = m->GetRecogRect();
  if (!rect.HasPage()) return point;
  const CSystem* column = m->GetSystem();
  const int32_t width = column ? column->GetDisplayWidth() : 0;
  const int32_t space = std::max(1, m_staffRow->GetLineDistance());
  const CSystemLayout* line = m_staffRow->GetLine();
  const CPoint origin = m_painter.GetPageOriginRaw(m_pageIndex);
  const int32_t topUnits = origin.y + (line ? line->GetStaffRowY(m_staffRow) : 0);
  const int32_t y1 = m_painter.Scale(topUnits);
  const int32_t y0 = m_painter.Scale(topUnits + 4 * space);
  // A bar without width or a staff without height maps nothing.
  if (width == 0 || y0 == y1) return point;
  CPoint out;
  // Proportional within the bar's recognised rectangle: with a rectangle from 300 to 700 and a bar
  // 1000 wide, an offset of 250 maps to 300 + 400 * 250 / 1000 = 400.
  out.x = rect.Left() + static_cast<int32_t>(int64_t(rect.Right() - rect.Left()) * xIn / width);
  // Measured upwards from the bottom line. With the staff drawn from y1 = 50 to y0 = 90 and a
  // rectangle from 100 to 200, a point at 70 gives 200 - 100 * 20 / 40 = 150. Points above or
  // below the staff are carried on at the same scale and may fall outside the rectangle.
  out.y = rect.Bottom() - static_cast<int32_t>(int64_t(rect.Bottom() - rect.Top()) * (y0 - point.y) / (y0 - y1));
  imageIndex = rect.GetPage();
  return out;
}

std::string CScoreEditEngine::FormatPosition(int32_t x100, int32_t y100) {
  const CPoint origin = GetOrigin(false);
  // Distances are from the origin of the current page and without sign, so a point left of the
  // page reads like one to the right. An offset of 7200 units shows as 2.0 cm, and one of 9144 as
  // 1.00 inches.
  const double dx = std::abs(x100 - origin.x), dy = std::abs(y100 - origin.y);
  switch (AppPrefInt(kPrefLengthUnit, 1)) {
    case 1: return FormatC(" %.1lf,%.1lf cm", dx / 3600.0, dy / 3600.0);
    case 0: return FormatC(" %.2lf,%.2lf inches", dx / 9144.0, dy / 9144.0);
    default: return {};
  }
}

// ---- Drawing -----------------------------------------------------------------------------------

CRect CScoreEditEngine::ToPixels(const CRect& u) const {
  return {m_painter.Scale(u.left), m_painter.Scale(u.top), m_painter.Scale(u.right), m_painter.Scale(u.bottom)};
}

CRect CScoreEditEngine::PageRectPixels(int32_t index) const { return m_painter.GetPageRect(index); }

bool CScoreEditEngine::IsRowActive(const CStaffLayout* row) {
  const uint32_t mode = g_paletteManager.GetModeFlags();
  // The order of the tests matters: a temporary tool limits activity to the current row even when
  // the preference for showing the active staff is off. With the preference on, an open line
  // dialog makes its whole line active, and the hand, the zoom tool or playback makes every row
  // active.
  if ((mode & palette_mode::kTemporaryTool) && row != m_staffRow) return false;
  if (!AppPrefBool(kPrefShowActiveStaff, false)) return true;
  if (m_lineDialogOpen) return row && m_line && row->GetLine() == m_line;
  const bool handOrZoom = (mode & (palette_mode::kHand | palette_mode::kZoom)) != 0;
  const bool playing = m_host && m_host->IsMidiPlaying();
  if (!handOrZoom && !playing && row != m_staffRow) return false;
  return true;
}

void CScoreEditEngine::DrawPage(QPainter& p, CPageLayout* page, const CRect& clip, bool printing) {
  (void)p;
  // The painter is bound to the pass's surface: the page draws itself through its layout.
  const cant::view::CEngineDrawHost host(*this, printing, AppPrefBool(kPrefPrintColours, false));
  cant::view::DrawScorePage(m_painter, page, host, clip);
  if (printing) return;
  for (int32_t l = 0; l < page->GetLineCount(); ++l) {
    CSystemLayout* line = page->GetLine(l);
    // Inactive rows are merely noted here, after the page has been drawn; DrawScore empties the
    // list at the start of a pass, so it describes that pass alone.
    for (int32_t r = 0; r < line->GetRowCount(); ++r)
      if (!IsRowActive(line->GetRow(r))) m_fadedRows.push_back(line->GetRow(r));
  }
}

void CScoreEditEngine::DrawScore(QPainter& p, const CRect& clip, bool printing) {
  m_fadedRows.clear();
  if (!EnsurePosition() && m_painter.GetPageCount() == 0) return;
  // Colour is given up only on paper and only when the preference for printing colours is off; on
  // screen the pass is never monochrome.
  const bool monochrome = printing && !AppPrefBool(kPrefPrintColours, false);
  // Every pass registers the pages and rows again: a re-pagination since the last pass may
  // have kept the page count while replacing every page and row.
  m_painter.Reset(m_score->GetViewMode());
  cant::view::RegisterScorePages(m_painter, m_score->GetPages());
  cant::render::CQtDrawSurface surface(&p, !printing);
  m_painter.AttachDC(&surface, monochrome, printing);
  if (IPropertiesOwner* doc = m_score->GetProperties()) m_painter.SetRehearsalLetters(doc->GetPrefInt(8224) == 1);
  if (IPropertiesOwner* app = cant::GetAppProperties()) m_painter.SetVoiceColouring((app->GetDword(160) & 3) != 0);
  const auto& pages = m_score->GetPages();
  for (int32_t i = 0; i < static_cast<int32_t>(pages.size()) && i < m_painter.GetPageCount(); ++i) {
    const CRect rect = PageRectPixels(i);
    // The page's rectangle is grown by 5 pixels for the test alone, so that a clip covering
    // nothing but the strip at its right or bottom edge still has the page drawn.
    CRect shadowed = rect;
    shadowed.right += 5;
    shadowed.bottom += 5;
    if (!Meets(shadowed, clip)) continue;
    DrawPage(p, pages[static_cast<size_t>(i)], clip, printing);
  }
  // The current row's edit handles go over the score in Nudge mode.
  if (!printing && m_staffRow && (g_paletteManager.GetModeFlags() & palette_mode::kNudge)) m_staffRow->DrawHandles(m_painter);
  // The caret is left out of this pass; DrawOverlays draws the editor again with the caret as the
  // timer has it.
  if (m_textEditor) m_textEditor->Draw(&surface, &m_score->GetTextStyles(), false);
  // The surface is a local object, so the painter has to let go of it before the function returns.
  // A new early return after AttachDC would leave the painter holding a dead surface.
  m_painter.DetachDC();
}

void CScoreEditEngine::DrawPageImages(QPainter& p, const CRect& clip) {
  if (!m_score) return;
  EnsurePosition();
  const auto& parts = m_score->GetParts();
  int32_t scoreIndex = 0;
  for (size_t pi = 0; pi < parts.size(); ++pi) {
    CPart* part = parts[pi];
    // scoreIndex advances in the loop header, so that pages skipped by a continue are still
    // counted and the rectangles stay matched to their pages.
    for (int32_t page = 0; page < part->GetPageCount(); ++page, ++scoreIndex) {
      const CRect rect = PageRectPixels(scoreIndex);
      if (!Meets(rect, clip)) continue;
      p.fillRect(QRect(rect.left + 4, rect.top + 4, rect.Width(), rect.Height()), QColor(128, 128, 128));
      p.fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()), Qt::white);
      if (pi >= m_pageImageCache.size() || static_cast<size_t>(page) >= m_pageImageCache[pi].size()) continue;
      std::unique_ptr<QImage>& cached = m_pageImageCache[pi][static_cast<size_t>(page)];
      if (!cached) {
        const CPageLayout* layout = part->GetPage(page);
        QImage image = part->GetPageImages().GetPreview(page, 1, layout->GetPageWidth(), layout->GetPageHeight());
        // A preview that cannot be had is not remembered: the page stays white and the next paint
        // asks for it again.
        if (image.isNull()) continue;
        cached = std::make_unique<QImage>(image.scaled(rect.Width(), rect.Height(), Qt::IgnoreAspectRatio,
                                                       Qt::SmoothTransformation));
      }
      p.drawImage(rect.left, rect.top, *cached);
    }
  }
}

void CScoreEditEngine::RequestRect(const CRect& rect) {
  if (m_host) m_host->InvalidateDocRect(rect);
}

void CScoreEditEngine::DrawTouched(CHitRect* hit, bool highlight, bool withActiveStaff) {
  if (!hit) return;
  if (hit->owner) {
    if (highlight)
      hit->owner->Highlight();
    else
      hit->owner->Unhighlight();
  }
  if (m_host) m_host->InvalidateAll();
}

void CScoreEditEngine::DrawSelectionObject(CMeasure* measure, bool highlight) {
  if (!measure) return;
  if (highlight)
    measure->HighlightMeasure();
  else
    measure->UnhighlightMeasure();
  if (m_host) m_host->InvalidateAll();
}

CRect CScoreEditEngine::GetMeasureRect(const CMeasure* measure) {
  if (!measure || !EnsurePosition()) return {};
  const auto& pages = m_score->GetPages();
  for (size_t i = 0; i < pages.size(); ++i) {
    CPageLayout* page = pages[i];
    for (int32_t l = 0; l < page->GetLineCount(); ++l) {
      CSystemLayout* line = page->GetLine(l);
      for (int32_t r = 0; r < line->GetRowCount(); ++r) {
        CStaffLayout* row = line->GetRow(r);
        int32_t x = GetRowStartX(row);
        for (const CMeasure* m : row->GetMeasures()) {
          const int32_t w = m->GetSystemDisplayWidth();
          if (m == measure) {
            const int32_t top = m_painter.GetPageOriginRaw(static_cast<int>(i)).y + line->GetStaffRowY(row);
            // From the top line to the bottom line, whatever the staff's line count.
            return ToPixels({x, top, x + w, top + std::max(1, row->GetStaffHeight())});
          }
          x += w;
        }
      }
    }
  }
  return {};
}

void CScoreEditEngine::HighlightTieChain(CNoteBaseChunk* note, bool on) {
  if (!note) return;
  // The chain is first followed back to its beginning, so the whole of it is lit whichever of its
  // notes was passed in. The guard bounds both walks and ends them even if the ties should form a
  // ring.
  int guard = 0;
  while (CNoteBaseChunk* prev = note->GetTiedPrevNote()) {
    if (++guard > CNoteChunk::kMaxTieChain) break;
    note = prev;
  }
  guard = 0;
  for (CNoteBaseChunk* n = note; n && guard <= CNoteChunk::kMaxTieChain; n = n->GetTiedNextNote(), ++guard) {
    if (on) {
      n->Highlight();
      m_playHighlighted.push_back(n);
    } else {
      n->Unhighlight();
      // Erases every entry for the note, since lighting the same chain twice would have added it
      // twice.
      m_playHighlighted.erase(std::remove(m_playHighlighted.begin(), m_playHighlighted.end(), n),
                              m_playHighlighted.end());
    }
  }
  if (m_host) m_host->InvalidateAll();
}

void CScoreEditEngine::DrawOverlays(QPainter& p) {
  DrawInsertPreview(p);
  // The rubber band: a two-pixel frame.
  if (m_rubberBand && m_bandShown) {
    const CBandPoint& a = m_rubberBand->GetStart();
    const CBandPoint& b = m_rubberBand->GetCurrent();
    const QRect r(QPoint(std::min(a.x, b.x), std::min(a.y, b.y)), QPoint(std::max(a.x, b.x), std::max(a.y, b.y)));
    p.setPen(QPen(QColor(90, 90, 90), 2, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
  }
  if (m_textEditor && m_score) {
    cant::render::CQtDrawSurface surface(&p, true);
    m_textEditor->Draw(&surface, &m_score->GetTextStyles(), m_caretOn);
  }
}

void CScoreEditEngine::DrawInsertPreview(QPainter& p) {
  if (!m_previewShown || !m_staffRow) return;
  const UINT tool = PreviewTool();
  if (!tool) return;
  // The low 16 bits of the word are the step; the bits above them are kept apart and put back when
  // the snapped string step is turned into a y.
  const uint32_t word = StepAt(m_previewPoint.y);
  const auto step = static_cast<int32_t>(word & 0xFFFF);
  // The staff has to be selected before the staff space and StepToY are asked for, as they are
  // meant for this row.
  m_painter.SelectStaff(m_staffRow);
  const double space = std::max(4, m_painter.GetStaffSpace());
  const QColor grey(120, 120, 120, 190);
  // A free note is centred where the click puts its head; a note joining a touched object
  // starts at the preview point, beside that object's heads.
  const double rx = space * 0.65, ry = space * 0.45;
  const double x = m_previewSnapped ? m_previewPoint.x + rx : m_previewPoint.x;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(grey, std::max(1.0, space / 7)));
  const CStaff* staff = m_staffRow->GetStaff();
  if (staff && staff->IsTablatureStaff()) {
    // On tablature a note is a fret number on a string line, centred where the click puts its
    // event: a grey box with a 0 on the line of the string the click takes, shown only where a
    // click enters a note.
    const CMeasure* first = m_staffRow->GetFirstRowMeasure();
    const int32_t lines = first ? std::max(1, first->GetLineCount()) : 6;
    const int32_t bottom = first ? (TabBottomLine(first) & 0xFFFF) : 0x8005 - lines;
    // With 6 lines and a bottom step of 100, steps 100 to 110 are accepted. Step 103 gives string
    // 3 / 2 = 1 and is drawn on step 102, so a pointer between two lines takes the lower one.
    if (step >= bottom && step <= bottom + 2 * (lines - 1)) {
      const int32_t string = std::clamp((step - bottom) / 2, 0, lines - 1);
      const double half = space * 0.45;
      const double unit = std::max(1, m_staffRow->GetLineDistance()) * m_zoom / 100.0;
      const double cx = m_previewSnapped ? m_previewPoint.x + 4 * m_zoom / 100.0 + half : m_previewPoint.x - unit * 9 / 8;
      const QPointF centre(cx, m_painter.StepToY(static_cast<int>((word & ~0xFFFFu) | uint32_t(bottom + 2 * string))));
      const QRectF box(centre.x() - half, centre.y() - space * 0.5, 2 * half, space);
      p.setBrush(QColor(255, 255, 255, 220));
      p.drawRect(box);
      QFont font = p.font();
      font.setPixelSize(std::max(6, static_cast<int>(space * 0.8)));
      p.setFont(font);
      p.drawText(box, Qt::AlignCenter, QStringLiteral("0"));
    }
    p.restore();
    return;
  }
  const QPointF centre(x, m_painter.StepToY(static_cast<int>(word)));
  // Relies on the numeric order of the tool ids: the first three from kNoteBreve on are the hollow
  // heads. The cluster is excepted in the next line and is filled whatever its id.
  const bool hollow = tool <= CPaletteManager::kNoteBreve + 2;  // double whole, whole and half notes
  p.setBrush(hollow && tool != CPaletteManager::kCluster ? Qt::NoBrush : QBrush(grey));
  p.drawEllipse(centre, rx, ry);
  // A stem from the half note down to the shortest values (a cluster and the longer notes have none).
  if (tool >= CPaletteManager::kNoteBreve + 2 && tool <= CPaletteManager::kNote128th)
    p.drawLine(QPointF(centre.x() + rx, centre.y()), QPointF(centre.x() + rx, centre.y() - 3.5 * space));
  p.restore();
}

// ---- Rubber band and selection -----------------------------------------------------------------

void CScoreEditEngine::StartBand(const EditPoint& point, int kind) {
  if (!m_rubberBand) m_rubberBand = std::make_unique<CSelectionRect>();
  // A new object or measure band replaces the selection as soon as it starts; bands of other kinds
  // leave it standing.
  if (kind == kBandObjects || kind == kBandMeasures) DropSelection();
  m_rubberBand->Start(point.x, point.y, point.x100, point.y100);
  m_bandShown = true;
  m_bandKind = kind;
  m_pendingSelection.reset();
  RequestRect({point.x - 2, point.y - 2, point.x + 2, point.y + 2});
}

void CScoreEditEngine::MoveBand(const EditPoint& point) {
  if (!m_rubberBand) return;
  m_rubberBand->MoveTo(point.x, point.y, point.x100, point.y100);
  if (m_bandKind == kBandObjects || m_bandKind == kBandMeasures) {
    // Each move collects from scratch instead of adding to the last result, so that shrinking the
    // band releases what it no longer covers.
    auto fresh = std::make_unique<CEditSelection>();
    fresh->SetBand(m_rubberBand.get());
    const UINT tool = g_paletteManager.GetCheckedTool();
    if (m_bandKind == kBandMeasures)
      CollectInPart(*fresh);
    else if (m_dragKind == kDragRegion && (tool == 16526 || tool == 16527 || tool == 16552))
      CollectInRow(*fresh);  // a tempo change keeps to its own staff
    else
      CollectInPartFiltered(*fresh);
    // What the previous band covered and this one does not loses its highlight.
    std::vector<CChunk*> owners;
    for (CHitRect* hit : fresh->Hits())
      if (hit && hit->owner) owners.push_back(hit->owner);
    SetBandHighlights(owners);
    // Bars that dropped out are unlit before the new ones are lit and before the old selection is
    // replaced, because it is the only record of which bars were lit.
    if (m_pendingSelection) {
      for (CMeasure* m : m_pendingSelection->Measures())
        if (!fresh->ContainsMeasure(m)) m->UnhighlightMeasure();
    }
    for (CMeasure* m : fresh->Measures()) m->HighlightMeasure();
    m_pendingSelection = std::move(fresh);
    // The hit records may be rebuilt by the paints that follow: only what they led to is kept.
    m_pendingSelection->ClearHits();
  }
  if (m_host) m_host->InvalidateAll();
}

// Going from A, B to B, C unlights A and lights B and C; an empty list unlights whatever was left.
// The owners are remembered because the hit records they were found through do not last.
void CScoreEditEngine::SetBandHighlights(const std::vector<CChunk*>& owners) {
  for (CChunk* c : m_bandHighlighted)
    if (std::find(owners.begin(), owners.end(), c) == owners.end()) c->Unhighlight();
  for (CChunk* c : owners) c->Highlight();
  m_bandHighlighted = owners;
}

void CScoreEditEngine::EndBand(bool apply) {
  if (!m_rubberBand) return;
  const int kind = m_bandKind;
  // The preview lighting is taken off before CommitSelection marks anything, and the pending
  // selection is dropped so that CommitSelection has to collect anew. The band itself is released
  // last, since that collection still reads it. Without apply nothing is selected and only the
  // preview goes.
  SetBandHighlights({});
  if (m_pendingSelection)
    for (CMeasure* m : m_pendingSelection->Measures()) m->UnhighlightMeasure();
  // The selection is collected from the band as it stands now: hit records seen during the
  // drag may have been rebuilt since.
  m_pendingSelection.reset();
  if (apply && (kind == kBandObjects || kind == kBandMeasures)) {
    CommitSelection(kind == kBandObjects, kind == kBandMeasures);
    if (m_selection) m_selection->SetState(1);
  }
  m_bandShown = false;
  m_bandKind = 0;
  m_rubberBand.reset();
  if (m_host) m_host->InvalidateAll();
}

void CScoreEditEngine::DropSelection() {
  EnsurePosition();
  if (m_part) m_part->DeselectAll();
  if (m_selection)
    for (CMeasure* m : m_selection->Measures()) m->Unmark();
  // Replaced by an empty selection and not by null, which lets callers go on using it.
  m_selection = std::make_unique<CEditSelection>();
}

void CScoreEditEngine::CommitSelection(bool collect, bool measures) {
  EnsurePosition();
  // The old marks go before the new selection is marked. In the other order, objects that are in
  // both would end up unselected.
  if (m_selection) {
    if (m_part) m_part->DeselectAll();
    for (CMeasure* m : m_selection->Measures()) m->Unmark();
    m_selection->ClearHits();
  }
  // The two flags matter only when no pending selection exists. An empty result is not kept, so
  // m_selection is null for a moment and gets an empty object in the last branch.
  if (!m_pendingSelection) {
    auto fresh = std::make_unique<CEditSelection>();
    fresh->SetBand(m_rubberBand.get());
    if (collect) CollectInPartFiltered(*fresh);
    if (measures) CollectInPart(*fresh);
    if (!fresh->IsEmpty()) m_pendingSelection = std::move(fresh);
  }
  m_selection = std::move(m_pendingSelection);
  if (m_selection) {
    if (m_rubberBand) m_rubberBand->UpdateDirection();
    m_selection->CollectChunksForTool(g_paletteManager.GetModeFlags(),
                                      static_cast<int32_t>(g_paletteManager.GetCheckedTool()));
    m_selection->SelectAll();
    // Hit records live only until the next paint; the chunks and measures are the selection.
    m_selection->ClearHits();
  } else {
    m_selection = std::make_unique<CEditSelection>();
  }
  if (m_host) m_host->InvalidateAll();
}

void CScoreEditEngine::CollectInPartFiltered(CEditSelection& selection) { CollectInBand(selection, 0); }
void CScoreEditEngine::CollectInRow(CEditSelection& selection) { CollectInBand(selection, 1); }
// Bars are collected first and then completed to a rectangle over the part's grid. The number
// passed to CollectInBand chooses what is gathered: 0 hit objects in the whole part, 1 hit objects
// in the current row, 2 bars.
void CScoreEditEngine::CollectInPart(CEditSelection& selection) {
  CollectInBand(selection, 2);
  if (m_part && m_part->GetSystemManager()) selection.FillMeasureRectangle(*m_part->GetSystemManager());
}

namespace {
// A staff position (a step word with its staff bits) as the hit records hold it.
int32_t HitWord(int32_t position) { return static_cast<int32_t>(static_cast<uint32_t>(position & 0xFFFFFF) << 8); }
}  // namespace

void CScoreEditEngine::CollectInBand(CEditSelection& selection, int what) {
  if (!EnsurePosition() || !m_part || !m_score || m_zoom <= 0) return;
  // A band may be dragged in any direction, so its edges are sorted before they are compared with
  // anything.
  const CRect r = selection.GetBandRect();
  const CRect band{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                   std::max(r.top, r.bottom)};
  const uint32_t toolFlags = g_paletteManager.GetModeFlags() & palette_mode::kExclusiveMask;
  const auto toolId = static_cast<int32_t>(g_paletteManager.GetCheckedTool());
  const auto toLayout = [this](int32_t px) { return static_cast<int32_t>(px * 100 / m_zoom); };
  const auto& pages = m_score->GetPages();
  for (int32_t i = 0; i < static_cast<int32_t>(pages.size()) && i < m_painter.GetPageCount(); ++i) {
    CPageLayout* page = pages[static_cast<size_t>(i)];
    if (!page || page->GetPart() != m_part || !page->GetPools()) continue;
    const CRect pageRect = PageRectPixels(i);
    // Touching counts.
    if (band.right < pageRect.left || pageRect.right < band.left || band.bottom < pageRect.top ||
        pageRect.bottom < band.top)
      continue;
    // Kept on the page, the band's y stays within the range of staff steps.
    const int32_t top = std::clamp(band.top, pageRect.top, pageRect.bottom);
    const int32_t bottom = std::clamp(band.bottom, pageRect.top, pageRect.bottom);
    CHitPool& pool = page->GetPools()->hits;
    for (int32_t l = 0; l < page->GetLineCount(); ++l) {
      CSystemLayout* line = page->GetLine(l);
      for (int32_t k = 0; k < line->GetRowCount(); ++k) {
        CStaffLayout* row = line->GetRow(k);
        if (!row || (what == 1 && row != m_staffRow)) continue;
        m_painter.SelectStaff(row);
        CHitRect area;
        // Hit records count from the row's left edge in layout units: pixel 300 at 150 percent is
        // 200, and with the row starting at 50 the area begins at 150.
        area.left = toLayout(band.left) - row->GetLeftX();
        area.right = toLayout(band.right) - row->GetLeftX();
        // Vertically the records compare as step words moved up by 8 bits, so a word of 0x8003
        // becomes 0x800300. The top of the band gives the high end, since higher positions have
        // larger steps.
        area.high = HitWord(m_painter.FindStepAtY(top, 0, 0));
        area.low = HitWord(m_painter.FindStepAtY(bottom, 0, 0));
        if (what == 2) {
          int32_t x = 0;
          for (CMeasure* m : row->GetMeasures()) {
            CHitRect rect;
            rect.left = x;
            rect.right = x + m->GetSystemDisplayWidth();
            rect.low = HitWord(row->GetBottomPosition() | int32_t(CNoteChunk::kOwnStaff));
            rect.high = HitWord(row->GetTopPosition() | int32_t(CNoteChunk::kOwnStaff));
            // The containment test keeps a bar from entering the selection twice.
            if (rect.Overlaps(area) && !selection.ContainsMeasure(m)) selection.AddMeasure(m);
            x = rect.right;
          }
          continue;
        }
        // Only rows the last pass drew have their hit records; building them here could
        // grow the pool under the records already collected.
        if (!row->AreHitsBuilt()) continue;
        for (int32_t index : row->Hits()) {
          CHitRect* hit = pool.Get(index);
          // A record counts only if it has an owner, meets the band and accepts the tool in hand,
          // so the same band can pick different objects under different tools.
          if (hit && hit->owner && hit->Overlaps(area) && hit->AcceptsTool(toolFlags, toolId, 0))
            selection.AddHit(hit);
        }
      }
    }
  }
}

// ---- Text editor -------------------------------------------------------------------------------

namespace {
void StartCaretTimer(void* owner) {
  // The editor gets this plain function together with an untyped owner, so the owner handed over
  // with it must be the engine itself. Without a host there is no timer and the caret does not
  // blink.
  auto* engine = static_cast<CScoreEditEngine*>(owner);
  if (engine && engine->GetHost()) engine->GetHost()->StartEngineTimer(kCaretTimer, 500);
}
}  // namespace

void CScoreEditEngine::OpenTextEditorAt(const EditPoint& point, int kind) {
  SelectStaffAt(point);
  m_textKind = kind;
  int32_t y = point.y;
  // A new text is snapped to a staff step, and that step is remembered: CloseTextEditor inserts
  // the text on it instead of working it out from the editor's rectangle. Other kinds of text keep
  // the clicked y.
  if (kind == kTextNew && m_staffRow) {
    m_newTextPlacement = FixedStepAt(point.y, 0);
    y = m_painter.PitchExToY(m_newTextPlacement);
  }
  m_textEditor = std::make_unique<CTextEditor>(point.x, y, m_zoom * 100.0, this, &StartCaretTimer);
  m_textEditor->SetStandsOnAnchor(kind == kTextNew);
  m_caretOn = true;
  if (m_host) m_host->InvalidateAll();
}

void CScoreEditEngine::OpenTextChunkEditor(const EditPoint& point, CHitRect* hit) {
  auto* text = hit ? dynamic_cast<CTextChunk*>(hit->owner) : nullptr;
  if (!text || !m_staffRow) return;
  m_textKind = kTextExisting;
  m_editedText = text;
  // Paired with the SetBeingEdited(false) in CloseTextEditor. The chunk is held by plain pointer
  // in between, so it must not be deleted while its editor is open; UndoStep closes the editor
  // first for that reason.
  text->SetBeingEdited(true);
  m_painter.SelectStaff(m_staffRow);
  // The editor stands where the block is drawn: on its bottom-left.
  const CTextChunk::Box box = text->GetDrawnBox(hit->left, hit->GetUnitSize());
  const auto x = static_cast<int32_t>((m_staffRow->GetLeftX() + box.left) * m_zoom / 100);
  const int32_t y = m_painter.PitchExToY(box.low);
  m_textEditor = std::make_unique<CTextEditor>(x, y, m_zoom * 100.0, this, &StartCaretTimer);
  m_textEditor->SetStandsOnAnchor(true);
  const CTextLines lines = text->GetTextData();
  m_textEditor->SetLines(lines.GetLines());
  m_textEditor->SetStyle(lines.GetStyle());
  m_caretOn = true;
  if (m_score) {
    // Drawn once (on a scratch image) so that its rectangle fits the text, then the caret
    // goes where the click fell.
    QImage scratch(1, 1, QImage::Format_RGB32);
    QPainter p(&scratch);
    cant::render::CQtDrawSurface surface(&p, true);
    m_textEditor->Draw(&surface, &m_score->GetTextStyles(), false);
  }
  m_textEditor->HitTest({point.x, point.y}, true, m_score ? &m_score->GetTextStyles() : nullptr);
  if (m_host) m_host->InvalidateAll();
}

void CScoreEditEngine::CloseTextEditor(bool repaginate) {
  if (!m_textEditor) return;
  if (IsLyricKind(m_textKind) && m_lyricEvent) {
    // A lyric goes back into its event's verse.
    bool respaced = false;
    if (m_transaction) {
      m_transaction->Begin(edit_steps::kSetLyric);
      respaced = StoreLyric(0);
      EndLyricStep();
    }
    CloseLyricEditor();
    if (m_host) m_host->StopEngineTimer(kCaretTimer);
    // A lyric that changed the spacing brings about a repagination even when the caller did not
    // ask for one.
    if ((repaginate || respaced) && m_score && m_part) {
      m_score->Repaginate(m_part);
      m_score->RebuildPageList();
    }
    return;
  }
  // Moved into a local first, so that the calls below find no open editor and a nested
  // CloseTextEditor returns at once.
  std::unique_ptr<CTextEditor> editor = std::move(m_textEditor);
  m_textOpenedBy = nullptr;
  // A new text that was left empty is dropped without an insertion.
  if (m_textKind == kTextNew && !editor->IsEmpty() && m_zoom > 0) {
    const CRect& r = editor->GetRect();
    const auto x100 = static_cast<int32_t>(r.left * 100 / m_zoom);
    // The text stands where its editor stood: on the step it was begun on.
    InsertTextAt(x100, static_cast<uint32_t>(m_newTextPlacement), editor->GetLines(), editor->GetStyle());
  }
  if (m_textKind == kTextExisting && m_editedText) {
    // An emptied text goes; otherwise it takes the edited lines in one step.
    CTextChunk* text = m_editedText;
    text->SetBeingEdited(false);
    // Lit by the pointer before the click that opened it: drawn plain again.
    text->Unhighlight();
    if (m_transaction) {
      if (editor->IsEmpty()) {
        text->DeleteUndoable(m_transaction, 0);
      } else {
        CTextLines lines(editor->GetLines().front(), editor->GetStyle());
        for (size_t i = 1; i < editor->GetLines().size(); ++i) lines.AppendLine(editor->GetLines()[i]);
        // Unchanged lines are not written, so opening a text and closing it again adds no step to
        // the undo history.
        if (!(lines == text->GetTextData())) text->SetLinesUndoable(m_transaction, lines);
      }
    }
    m_touched = nullptr;
  }
  m_editedText = nullptr;
  m_textKind = 0;
  m_caretOn = false;
  if (m_host) {
    m_host->StopEngineTimer(kCaretTimer);
    m_host->UpdateAllViews();
    m_host->InvalidateAll();
  }
  if (repaginate && m_score && m_part) {
    m_score->Repaginate(m_part);
    m_score->RebuildPageList();
  }
}

void CScoreEditEngine::OnTimer(int id) {
  if (id == kCaretTimer && m_textEditor) {
    m_caretOn = !m_caretOn;
    if (m_host) m_host->InvalidateDocRect(m_textEditor->GetRect());
  }
  // Every id is passed on, the caret's included, so OnJobTimer has to pick out its own.
  OnJobTimer(id);
}

// ---- Clipboard ---------------------------------------------------------------------------------

CScoreClipboard& CScoreEditEngine::GetClipboard() {
  // A clipboard set on this engine takes precedence over the one the application shares. Copy
  // publishes to the desktop only in the shared case, so a private clipboard stays within the
  // program.
  return m_clipboard ? *m_clipboard : GetApplicationClipboard();
}

bool CScoreEditEngine::Copy() {
  if (!m_score) return false;
  // The selection must lie in exactly one part; none selected, or two, makes the copy fail and
  // leaves the clipboard as it was.
  if (CScoreClipboard::CountSelectedParts(*m_score) != 1) return false;
  CScoreClipboard& clipboard = GetClipboard();
  clipboard.Copy(m_score->GetFirstSelectedPart(), true, true);
  if (clipboard.IsEmpty()) return false;
  if (!m_clipboard) PublishToDesktop(clipboard);
  if (m_host) m_host->InvalidateAll();
  return true;
}

bool CScoreEditEngine::Cut() {
  // Nothing is deleted unless the copy succeeded, so a refused copy cannot lose the selected
  // music.
  if (!m_score || !Copy()) return false;
  DeleteSelected();
  return true;
}

bool CScoreEditEngine::DeleteSelection() {
  if (!m_score || !m_selection || m_selection->IsEmpty() || (m_host && m_host->IsMidiPlaying())) return false;
  DeleteSelected();
  return true;
}

void CScoreEditEngine::DeleteSelected() {
  // Begin and End enclose the whole deletion, so that one undo brings everything back. The page
  // work follows after End, as the layout is derived from the score and is not part of the step.
  if (m_transaction) m_transaction->Begin(kStepDeleteSelection);
  m_score->DeleteSelectionUndoable(m_transaction);
  if (m_transaction) m_transaction->End();
  DropSelection();
  m_score->Repaginate(nullptr);
  m_score->RebuildPageList();
  if (m_host) m_host->UpdateAllViews();
}

bool CScoreEditEngine::CanUndoStep(bool redo) const {
  const CUndoHistory* history = m_transaction ? m_transaction->GetHistory() : nullptr;
  return m_score && history && (redo ? history->CanRedo() : history->CanUndo());
}

bool CScoreEditEngine::UndoStep(bool redo) {
  if (!CanUndoStep(redo)) return false;
  // The selection, the open text and the fret being typed may name objects the step takes away.
  CloseTextEditor(false);
  DropSelection();
  HighlightTabNote(nullptr, 0);
  CUndoHistory* history = m_transaction->GetHistory();
  if ((redo ? history->Redo() : history->Undo()) == 0) return false;
  m_score->Repaginate(nullptr);
  m_score->Repaginate(nullptr);
  m_score->RebuildPageList();
  for (CPart* part : m_score->GetParts())
    if (CSystemManager* grid = part->GetSystemManager()) {
      // The vertical times are computed for the whole grid before the keys of its bars are
      // refreshed. Every part is gone through, because the history does not tell which of them the
      // step touched.
      grid->ComputeVerticalTimes();
      // A pitch the step took back leaves its note's stored key behind.
      for (CSystem* column : grid->GetSystems())
        for (CMeasure* measure : column->GetMeasures()) RefreshMidiKeys(measure);
    }
  if (m_host) {
    m_host->UpdateAllViews();
    m_host->InvalidateAll();
  }
  return true;
}

void CScoreEditEngine::AfterPaste() {
  if (!m_score) return;
  // Also called after a refused paste has been rolled back, since the layout has to follow the
  // score in both cases. Without a current part the call goes to the score as a whole.
  if (CPart* part = GetPart()) {
    m_score->Repaginate(part);
    m_score->Repaginate(part);
  } else {
    m_score->Repaginate(nullptr);
  }
  m_score->RebuildPageList();
  if (m_host) {
    m_host->UpdateAllViews();
    m_host->InvalidateAll();
  }
}

bool CScoreEditEngine::PasteAtObject(CChunk* chunk, bool replace) {
  CScoreClipboard& clipboard = GetClipboard();
  if (!chunk || clipboard.IsEmpty()) return false;
  bool pasted = false;
  const BarContents before = ContentsOf(m_score);
  // Asked now: a replacing paste may take the event away.
  const bool atBarline = dynamic_cast<CBarlineChunk*>(chunk) != nullptr;
  if (auto* barline = dynamic_cast<CBarlineChunk*>(chunk)) {
    // The column right of the barline, or the one after its left column.
    CSystem* right = barline->GetRightSystem();
    CSystem* left = barline->GetLeftSystem();
    CSystemManager* grid = right ? right->GetSystemManager() : left ? left->GetSystemManager() : nullptr;
    // This return and the one for a missing measure come before Begin, so that no step is left
    // open behind them.
    if (!grid) return false;
    // The copy goes in at the column right of the barline. At the end of the score there is none,
    // and a left column of index 3 gives 4, the place after it.
    const int32_t index = right ? grid->IndexOfSystem(right) : grid->IndexOfSystem(left) + 1;
    // The paste's own step goes inside one of ours, so that a paste that does not fit can be
    // taken back whole.
    if (m_transaction) m_transaction->Begin(CScoreClipboard::kStepPaste);
    // The staff whose barline was clicked takes the copy first.
    CStaff* clicked = m_staffRow ? m_staffRow->GetStaff() : nullptr;
    // Set for this one paste and put back to -1 right after, as the options belong to a clipboard
    // that other views may share. A clicked staff from another grid is not used, because its index
    // would mean nothing here.
    clipboard.GetOptions().firstRow = clicked && clicked->GetSystemManager() == grid ? grid->IndexOfStaff(clicked) : -1;
    pasted = clipboard.Paste(grid, index, m_transaction, replace ? 1 : 0);
    clipboard.GetOptions().firstRow = -1;
  } else if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk)) {
    auto* measure = dynamic_cast<CMeasure*>(event->GetMeasure());
    if (!measure) return false;
    if (m_transaction) m_transaction->Begin(CScoreClipboard::kStepPaste);
    pasted = clipboard.PasteDirect(measure, event->GetPosition(), m_transaction, replace ? 1 : 0);
  } else {
    return false;
  }
  // Has to come before End: only while the outer step is open can a paste that overfills a bar be
  // rolled back. On refusal End is skipped, because Rollback has dealt with the step.
  if (pasted && RefuseOverfilledPaste(before, atBarline)) return false;
  if (m_transaction) m_transaction->End();
  if (pasted) AfterPaste();
  return pasted;
}

bool CScoreEditEngine::RefuseOverfilledPaste(const std::map<const CMeasure*, uint32_t>& before, bool atBarline) {
  const CMeasure* bar = FirstOverfilledBar(m_score, before);
  if (!bar) return false;
  // The bar's number is read before the rollback, which may remove the very bar the message names.
  const int32_t number = bar->GetSystem() ? bar->GetSystem()->GetBarNumber() : 0;
  // Nothing of the paste stays: the bars keep what they held.
  if (m_transaction && m_transaction->GetNesting() > 0) {
    m_transaction->Rollback();
    AfterPaste();
  }
  char text[400];
  // At a barline the copy went in as whole bars already: what is left is to replace.
  std::snprintf(text, sizeof text,
                atBarline ? "The copy does not fit here: bar %d would hold more than its time signature allows.\n\n"
                            "Paste Replace puts the copy in place of what the bars hold, or click a barline "
                            "before empty bars."
                          : "The copy does not fit here: bar %d would hold more than its time signature allows.\n\n"
                            "Click where the bars have room for the copy, or click a barline to paste the copy as "
                            "whole bars.",
                number);
  cant::fw::ShowMessageBox(text, cant::fw::MB_OK | cant::fw::MB_ICONEXCLAMATION);
  return true;
}

bool CScoreEditEngine::PasteAt(const EditPoint& point, bool replace) {
  CScoreClipboard& clipboard = GetClipboard();
  if (clipboard.IsEmpty() || !SelectStaffAt(point)) return false;
  int32_t xIn = 0;
  // Asked without clamping: a point beside the bars pastes nothing here, whereas PasteAtClick
  // takes such points to the nearest barline before it comes to this.
  CMeasure* measure = FindMeasureAt(m_staffRow, point.x100, false, xIn);
  if (!measure) return false;
  const BarContents before = ContentsOf(m_score);
  if (m_transaction) m_transaction->Begin(CScoreClipboard::kStepPaste);
  const bool pasted = clipboard.PasteDirect(measure, measure->SplitPointOf(xIn), m_transaction, replace ? 1 : 0);
  if (pasted && RefuseOverfilledPaste(before)) return false;
  if (m_transaction) m_transaction->End();
  if (pasted) AfterPaste();
  return pasted;
}

bool CScoreEditEngine::PasteAtClick(const EditPoint& point, bool replace) {
  // The barline under the pointer (the hover found it) takes the copy as whole bars.
  CBarlineChunk* touchedBarline = m_touched ? dynamic_cast<CBarlineChunk*>(m_touched->owner) : nullptr;
  // SelectStaffAt may refresh the position, and that clears m_touched; the touched barline
  // therefore has to be read before this call.
  if (GetClipboard().IsEmpty() || !SelectStaffAt(point) || !m_staffRow) return false;
  if (touchedBarline) return PasteAtObject(touchedBarline, replace);
  int32_t xIn = 0;
  CMeasure* measure = FindMeasureAt(m_staffRow, point.x100, true, xIn);
  if (!measure || !measure->GetSystem()) return false;
  CSystem* column = measure->GetSystem();
  // At least 1, so that a column without width still leaves the comparisons below with a right
  // edge.
  const int32_t width = std::max(1, column->GetDisplayWidth());
  // A barline is grabbed within a twentieth of a bar on either side of it, and past the row's
  // last bar: a barline drawn at a bar's end lies inside that bar.
  if (xIn < 0 || xIn < width / 20) return PasteAtObject(column->GetLeftBarline(), replace);
  // For a bar 400 wide the margin is 20: offsets below 20 take the left barline, those from 380 on
  // the right one, and the rest paste into the bar. Below a width of 20 the margin is 0, and only
  // points outside the bar reach a barline.
  if (xIn >= width - width / 20) return PasteAtObject(column->GetRightBarline(), replace);
  return PasteAt(point, replace);
}
