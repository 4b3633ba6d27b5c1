/*
 * Takes one page through the recognition stages and owns the tables those stages share.
 * RecognizePage derives the page's lengths from its header; BuildRunLengths then encodes the
 * bitmap, allocates the tables and goes straight on to stave detection, and RunStagesAfterStaves
 * calls one service after another for the rest. Each stage ends in StageDone, whose false return
 * stops the page. The services receive the context itself and work on its public tables, which
 * hold good only until ReleasePageTables runs at the end of the page.
 */
#include "recog/driver/PageContext.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "recog/driver/PagePreparation.h"

namespace cant::recog {

const char* RecogStageName(RecogStage stage) {
  switch (stage) {
    case RecogStage::RunLengths: return "runLengths";
    case RecogStage::Staves: return "staves";
    case RecogStage::BeginPage: return "beginPage";
    case RecogStage::Barlines: return "barlines";
    case RecogStage::Systems: return "systems";
    case RecogStage::BarlineItems: return "barlineItems";
    case RecogStage::RefineStaves: return "refineStaves";
    case RecogStage::Symbols: return "symbols";
  }
  // Reached only by a value outside the enumeration; with no default label, a compiler can warn
  // about a stage missing from the switch.
  return "?";
}

const char* RecogStageStatusName(RecogStageStatus status) {
  switch (status) {
    case RecogStageStatus::Succeeded: return "succeeded";
    case RecogStageStatus::Failed: return "failed";
    case RecogStageStatus::NotAvailable: return "not available";
    case RecogStageStatus::Stopped: return "stopped";
  }
  return "?";
}

// The run tables and the stave cursor are given addresses of members, not values, because the
// format, lengths and stave table are filled in only when a page starts. Those addresses belong to
// this object, which is why a context cannot be copied.
CRecogPageContext::CRecogPageContext(const RecogPageServices& services)
    : runLengths(&pageFormat, &sixthInch, &sixtyFourthInch),
      staveCursor(&staveTable),
      services_(services) {}

CRecogPageContext::~CRecogPageContext() { ReleasePageTables(); }

// Without a message service the text is dropped and recognition carries on as before.
void CRecogPageContext::ShowMessage(uint32_t textId, uint32_t captionId, RecogMessageIcon icon) {
  if (!services_.messages) return;
  RecogMessage m;
  m.textId = textId;
  m.captionId = captionId;
  m.icon = icon;
  services_.messages->ShowMessage(m);
}

// False means either that the stage did not succeed or that the observer asked to stop; only the
// second sets stopped_. The outcome is written first, so an observer that reads LastOutcome sees
// the stage just ended. Failed and unavailable stages are shown to the observer too.
bool CRecogPageContext::StageDone(RecogStage stage, RecogStageStatus status) {
  outcome_.lastStage = stage;
  outcome_.lastStatus = status;
  if (services_.observer && !services_.observer->AfterStage(stage, status, *this)) {
    stopped_ = true;
    return false;
  }
  return status == RecogStageStatus::Succeeded;
}

// The result is 1 only when symbol recognition reports success. A page sent back for rotation also
// returns 0, so the caller has to look at retryRequested in LastOutcome to tell it from a failure.
int CRecogPageContext::RecognizePage(RecogPageRequest& request, IRecogProgress* progress) {
  outcome_ = RecogPageOutcome{};
  stopped_ = false;
  dibHeader = request.dibHeader;
  greyImage = request.greyImage;
  // BuildRunLengths is public and can leave tables behind when called on its own, so leftovers go
  // before the new page starts.
  ReleasePageTables();

  const int res = PageResolutionFromHeader(dibHeader.xPelsPerMeter, dibHeader.yPelsPerMeter);
  resolution = static_cast<int16_t>(res);
  // At 300 dpi this gives 300 >> 6 = 4 pixels, and the sixth of an inch below gives 50. Under 128
  // dpi it is held at 1, since the shift would reach 0 below 64 dpi and turn tolerances built on
  // it into nothing.
  sixtyFourthInch = static_cast<int16_t>(res >= 128 ? res >> 6 : 1);
  sixthInch = static_cast<int16_t>(res / 6);

  pageFormat = RecogPageFormat{};
  pageFormat.width = dibHeader.width;
  pageFormat.height = dibHeader.height;
  pageFormat.stride = PackedStride(dibHeader.width);
  pageFormat.byteSize = pageFormat.stride * dibHeader.height;
  pageFormat.blackIsZero = 1;
  // An inch is 25.4 x 360 = 9144 units of 1/360 mm, so 2480 pixels at 300 dpi become 75590. The
  // product is taken in 64 bits because the page's size is checked only later, in BuildRunLengths.
  // The divisor cannot be 0: PageResolutionFromHeader puts 300 in place of an unusable value.
  pageSize.width = static_cast<int>(static_cast<long long>(dibHeader.width) * 9144 / res);
  pageSize.height = static_cast<int>(static_cast<long long>(dibHeader.height) * 9144 / res);

  int result = 0;
  if (BuildRunLengths(dibHeader.bits) != 0 && !stopped_) {
    // A slope on the first attempt ends the page here, before any score page is begun, and goes
    // back to the caller in request.skew. On the retry firstAttempt is 0, so a slope that remains
    // is accepted and the page cannot ask for rotation again.
    if (staveTable->skew != 0 && request.firstAttempt) {
      request.skew = staveTable->skew;
      outcome_.retryRequested = true;
    } else {
      ReportStavesFound();
      result = RunStagesAfterStaves(request, progress);
    }
  }

  // Every begun page is ended, also when a later stage failed or was stopped, and while the tables
  // still exist.
  if (outcome_.pageBegun && services_.pageBuilder) services_.pageBuilder->EndPage();
  ReleasePageTables();
  outcome_.result = result;
  return result;
}

// Runs the stages in a fixed order, each building on what earlier ones left in the context. A
// missing service is recorded as NotAvailable for its stage and ends the page with 0.
int CRecogPageContext::RunStagesAfterStaves(RecogPageRequest& request, IRecogProgress* progress) {
  if (!services_.pageBuilder) {
    StageDone(RecogStage::BeginPage, RecogStageStatus::NotAvailable);
    return 0;
  }
  services_.pageBuilder->BeginPage(request, request.pageNumber, pageSize, resolution);
  // Set before StageDone, so that a page the observer stops right here still gets its EndPage.
  outcome_.pageBegun = true;
  if (!StageDone(RecogStage::BeginPage, RecogStageStatus::Succeeded)) return 0;

  if (!services_.barlines) {
    StageDone(RecogStage::Barlines, RecogStageStatus::NotAvailable);
    return 0;
  }
  const int barlines = services_.barlines->DetectBarlines(*this);
  // Measures are built even when barline detection returned 0, before that result is judged.
  services_.pageBuilder->BuildMeasures(*staveTable);
  if (!StageDone(RecogStage::Barlines, barlines ? RecogStageStatus::Succeeded : RecogStageStatus::Failed)) return 0;

  if (!services_.systems) {
    StageDone(RecogStage::Systems, RecogStageStatus::NotAvailable);
    return 0;
  }
  const int grouped = services_.systems->GroupSystems(*this);
  if (!StageDone(RecogStage::Systems, grouped ? RecogStageStatus::Succeeded : RecogStageStatus::Failed)) return 0;

  if (!services_.barlineItems) {
    StageDone(RecogStage::BarlineItems, RecogStageStatus::NotAvailable);
    return 0;
  }
  // The number of items handed over is not judged: a page without barline entries passes this
  // stage as well.
  HandBarlinesToLocaliser();
  if (!StageDone(RecogStage::BarlineItems, RecogStageStatus::Succeeded)) return 0;

  if (!services_.symbols) {
    // The missing service is booked on the stage that would have run next, which depends on the
    // refinement setting.
    StageDone(settings_.refineStaves ? RecogStage::RefineStaves : RecogStage::Symbols, RecogStageStatus::NotAvailable);
    return 0;
  }
  if (settings_.refineStaves) {
    services_.symbols->RefineStaves(*this, request, progress);
    if (!StageDone(RecogStage::RefineStaves, RecogStageStatus::Succeeded)) return 0;
  }
  const int symbols = services_.symbols->RecognizeSymbols(*this, request, progress);
  // Nothing follows this stage, so an observer's stop here does not change the page's result.
  StageDone(RecogStage::Symbols, symbols ? RecogStageStatus::Succeeded : RecogStageStatus::Failed);
  return symbols != 0 ? 1 : 0;
}

// Passes each stave's barlines to the item service, together with those entries of the second
// table whose left edge lies close to a barline's. At 300 dpi the tolerance is 2 x 4 = 8 pixels: a
// barline at 100 takes entries from 92 to 108.
int CRecogPageContext::HandBarlinesToLocaliser() {
  const int near = 2 * sixtyFourthInch;
  const int staves = std::clamp<int>(staveTable->staveCount, 0, kMaxStaves);
  int inserted = 0;
  for (int j = 0; j < staves; ++j) {
    const RecogBarlineRecord& bars = (*barlineTable)[static_cast<size_t>(j)];
    const RecogBarlineRecord& gaps = (*spaceBarlineTable)[static_cast<size_t>(j)];
    const int n = bars.EntryCount();
    const int m = gaps.EntryCount();
    // Entries are numbered from 1 to EntryCount, unlike the staves, which count from 0.
    for (int k = 1; k <= n; ++k) {
      const RecogBarlineEntry& b = bars.Entry(k);
      services_.barlineItems->InsertItemSorted(j, b.left, b.top, b.right, b.bottom, 1, 1);
      ++inserted;
      for (int i = 1; i <= m; ++i) {
        const RecogBarlineEntry& g = gaps.Entry(i);
        // Leaving the loop here relies on the entries running from left to right; in an unordered
        // table, later matches would be lost.
        if (g.left > b.left + near) break;
        if (std::abs(g.left - b.left) <= near) {
          services_.barlineItems->InsertItemSorted(j, g.left, g.top, g.right, g.bottom, 1, 1);
          ++inserted;
        }
      }
    }
  }
  return inserted;
}

// Needs pageFormat to be filled in already, as RecognizePage does. On success it does not stop at
// the tables but returns the result of DetectStaves, so 0 can also mean that no staves were found.
int CRecogPageContext::BuildRunLengths(const uint8_t* pixels) {
  const RecogPageFormat& f = pageFormat;
  // The stride is compared only when the pixels are the header's own; any other buffer is taken to
  // be packed at pageFormat.stride.
  if (!pixels || f.width <= 0 || f.height <= 0 || f.width > kMaxPageSide || f.height > kMaxPageSide ||
      (dibHeader.bits == pixels && dibHeader.stride != f.stride)) {
    // Not a page the run tables can hold; nothing to show the user beyond the failed page.
    StageDone(RecogStage::RunLengths, RecogStageStatus::Failed);
    return 0;
  }
  runLengths.Release();
  if (!runLengths.EncodePage(f, pixels)) {
    // Only these two errors are shown to the user; other encoding errors just fail the stage.
    if (runLengths.LastError() == RecogEncodeError::OutOfMemory) {
      ShowMessage(kStrRleAlloc, kStrMessageCaption, RecogMessageIcon::None);
    } else if (runLengths.LastError() == RecogEncodeError::GrowFailed) {
      ShowMessage(kStrRleGrow, kStrError, RecogMessageIcon::None);
    }
    StageDone(RecogStage::RunLengths, RecogStageStatus::Failed);
    return 0;
  }
  try {
    // A table still held from an earlier call is reused, so it must be emptied before detection
    // counts staves in it.
    if (!staveTable) staveTable = new RecogStaveTable();
    staveTable->Clear();
  } catch (const std::bad_alloc&) {
    ShowMessage(kStrMemory, 0, RecogMessageIcon::None);
    StageDone(RecogStage::RunLengths, RecogStageStatus::Failed);
    return 0;
  }
  try {
    if (!barlineTable) barlineTable = std::make_unique<RecogBarlineTable>();
    if (!spaceBarlineTable) spaceBarlineTable = std::make_unique<RecogBarlineTable>();
    *barlineTable = RecogBarlineTable{};
    *spaceBarlineTable = RecogBarlineTable{};
  } catch (const std::bad_alloc&) {
    ShowMessage(kStrMemory, 0, RecogMessageIcon::None);
    StageDone(RecogStage::RunLengths, RecogStageStatus::Failed);
    return 0;
  }
  if (!StageDone(RecogStage::RunLengths, RecogStageStatus::Succeeded)) return 0;
  return DetectStaves();
}

// Runs the detector the settings choose, with tracking as a second try after projection. It
// succeeds only if the detector returns non-zero and the table holds at least one stave.
int CRecogPageContext::DetectStaves() {
  IRecogStaffDetection* detector = settings_.trackStaves ? services_.staffByTracking : services_.staffByProjection;
  if (!detector || !staveTable) {
    StageDone(RecogStage::Staves, RecogStageStatus::NotAvailable);
    return 0;
  }
  auto detect = [&](IRecogStaffDetection* by) {
    const int n = by->DetectStaves(*this);
    // Later loops index the stave and barline tables by this count, so it is held within their
    // capacity whatever the detector wrote.
    staveTable->staveCount = std::clamp<int32_t>(staveTable->staveCount, 0, kMaxStaves);
    return n;
  };
  int found = detect(detector);
  bool told = false;
  // Projection misses pages whose staves all end left of the page's middle (a short piece,
  // an incipit): on a page with ink that it finds nothing on, tracking gets its turn.
  if (services_.trackingFallback && !settings_.trackStaves && (found == 0 || staveTable->staveCount == 0) && services_.staffByTracking &&
      services_.staffByTracking != detector && PageHasInk()) {
    // Projection can return 0 and still leave staves in the table; they must not mix with what
    // tracking finds.
    staveTable->Clear();
    found = detect(services_.staffByTracking);
    if (found != 0 && staveTable->staveCount > 0) {
      outcome_.stavesByTrackingFallback = true;
      AddPageMessage("No staves found by projection; " + std::to_string(staveTable->staveCount) +
                     " found by line tracking");
    } else {
      AddPageMessage("No staves found by projection nor by line tracking");
    }
    told = true;
  }
  // A page without staves has nothing for the later stages; it ends here, no score page begun.
  const bool ok = found != 0 && staveTable->staveCount > 0;
  // Say why a page gives nothing, and when the staves found leave most of the page's ink
  // outside their reach (staves missed: a blurred or broken stave, a scan's faint lines).
  if (!ok && !told) AddPageMessage(PageHasInk() ? "No staves found" : "The page is blank: nothing to recognize");
  if (!StageDone(RecogStage::Staves, ok ? RecogStageStatus::Succeeded : RecogStageStatus::Failed)) return 0;
  return found;
}

// The cross-check is skipped after the fallback, because projection has already been seen to find
// nothing on this page.
void CRecogPageContext::ReportStavesFound() {
  if (!staveTable || staveTable->staveCount <= 0) return;
  IRecogStaffDetection* detector = settings_.trackStaves ? services_.staffByTracking : services_.staffByProjection;
  if (services_.crossCheckStaves && detector && !outcome_.stavesByTrackingFallback) CrossCheckStaves(detector);
  const InkCoverage c = StaveInkCoverage();
  if (2 * c.covered < c.inkRows)
    AddPageMessage("The " + std::to_string(staveTable->staveCount) + (staveTable->staveCount == 1 ? " stave" : " staves") +
                   " found cover less than half of the page's ink (" + std::to_string(c.covered) + " of " +
                   std::to_string(c.inkRows) + " rows): staves may be missing");
}

// The second detection works on the live stave table, so the table is copied first and put back
// afterwards. A check that finds no staves, or the same number, adds nothing to the report.
void CRecogPageContext::CrossCheckStaves(IRecogStaffDetection* detector) {
  const bool byTracking = detector == services_.staffByTracking;
  IRecogStaffDetection* other = byTracking ? services_.staffByProjection : services_.staffByTracking;
  if (!other || other == detector) return;
  const int count = staveTable->staveCount;
  auto kept = std::make_unique<RecogStaveTable>(*staveTable);
  const size_t said = outcome_.messages.size();
  staveTable->Clear();
  const int found = other->DetectStaves(*this);
  // Must be read before the kept copy overwrites the table.
  const int otherCount = found != 0 ? std::clamp<int32_t>(staveTable->staveCount, 0, kMaxStaves) : 0;
  // What the other algorithm would have said is not this page's report.
  outcome_.messages.resize(said);
  *staveTable = *kept;
  staveTable->SelectStave(0);
  if (otherCount <= 0 || otherCount == count) return;
  const std::string mine = byTracking ? "line tracking" : "projection";
  const std::string theirs = byTracking ? "projection" : "line tracking";
  AddPageMessage(std::to_string(count) + (count == 1 ? " stave" : " staves") + " found by " + mine + ", " +
                 std::to_string(otherCount) + " by " + theirs + ": a stave may be missing");
}

// Stops at the first row with a black pixel; only a blank page costs a pass over all rows.
bool CRecogPageContext::PageHasInk() const {
  const int rows = runLengths.Rows().LineCount();
  for (int y = 0; y < rows; ++y)
    if (CRecogRunLengths::CountBlackOnLine(runLengths.Rows().Record(y), 0, pageFormat.width) > 0) return true;
  return false;
}

CRecogPageContext::InkCoverage CRecogPageContext::StaveInkCoverage() const {
  InkCoverage c;
  const int rows = runLengths.Rows().LineCount();
  if (!staveTable || rows <= 0) return c;
  // One mark per row, so a row within reach of two neighbouring staves is counted once.
  std::vector<uint8_t> reach(static_cast<size_t>(rows), 0);
  for (int i = 0; i < std::min<int>(staveTable->staveCount, kMaxStaves); ++i) {
    const RecogStaveRecord& s = staveTable->staves[i];
    // Start values that no line has touched leave bottom below top, and such a stave is skipped.
    int top = rows, bottom = -1;
    for (int k = 0; k < std::min<int>(s.sampleCount, kMaxStaveSamples); ++k) {
      const CStaveLineSet& l = s.samples[k];
      for (int j = 0; j < std::min<int>(l.lineCount, kMaxStaveLines); ++j) {
        top = std::min(top, l.lineY[j]);
        bottom = std::max(bottom, l.lineY[j]);
      }
    }
    if (bottom < top) continue;
    // With lines from 1000 to 1080 and a spacing of 20, the reach is rows 920 to 1160, cut to the
    // page.
    const int margin = 4 * std::max(s.lineSpacing, 1);
    for (int y = std::max(top - margin, 0); y <= std::min(bottom + margin, rows - 1); ++y) reach[static_cast<size_t>(y)] = 1;
  }
  // A row with ink: more than a scan's specks across the width (1/128 of it, 19 pixels at A4
  // and 300 dpi).
  const int least = std::max(8, pageFormat.width / 128);
  for (int y = 0; y < rows; ++y) {
    if (CRecogRunLengths::CountBlackOnLine(runLengths.Rows().Record(y), 0, pageFormat.width) < least) continue;
    ++c.inkRows;
    c.covered += reach[static_cast<size_t>(y)];
  }
  return c;
}

// Samples every line of each stave across its width and keeps the staves that lie on ink often
// enough, closing the gaps in the table as it goes.
int CRecogPageContext::DropStavesOffInk() {
  const int columns = runLengths.Columns().LineCount();
  int kept = 0, dropped = 0;
  const int count = std::min<int>(staveTable->staveCount, kMaxStaves);
  for (int i = 0; i < count; ++i) {
    const RecogStaveRecord& s = staveTable->staves[i];
    // Every line at columns a spacing apart: ink within two rows of it (a thin line at a
    // slight slope between two samples keeps to that).
    const int step = std::max(s.lineSpacing, 4);
    int probes = 0, onInk = 0;
    for (int x = std::max(s.left, 0); x < std::min(s.right, columns); x += step) {
      CStaveLineSet at;
      at.x = x;
      CStaveLineSet::Interpolate(at, s);
      const uint16_t* column = runLengths.Columns().Record(x);
      for (int j = 0; j < std::min<int>(at.lineCount, kMaxStaveLines); ++j) {
        ++probes;
        // The end is exclusive: a line at row 100 is looked for in rows 98 to 102.
        onInk += CRecogRunLengths::CountBlackOnLine(column, at.lineY[j] - 2, at.lineY[j] + 3) > 0;
      }
    }
    // Of 500 probes, 375 on ink keep the stave and 374 drop it. A stave without any probe is kept,
    // as nothing speaks against it.
    if (probes > 0 && 4 * onInk < 3 * probes) {
      ++dropped;
      continue;
    }
    // kept never runs ahead of i, so a record is overwritten only after it has been looked at.
    if (kept != i) staveTable->staves[kept] = s;
    ++kept;
  }
  if (dropped > 0) {
    // Records may have moved, so the selection returns to the first slot; that slot is a valid
    // address even when no stave is left.
    staveTable->staveCount = kept;
    staveTable->currentStave = 0;
    staveTable->currentRecord = &staveTable->staves[0];
  }
  return dropped;
}

void CRecogPageContext::ReleaseTextRecognizer() {
  if (services_.symbols) services_.symbols->ReleaseTextRecognizer();
}

void CRecogPageContext::WarnStaveLimit() {
  if (!services_.messages) return;
  RecogMessage m;
  // The placeholder stays in the text and the number travels in args, leaving the substitution to
  // the message service.
  m.text = "This version recognize up to %d staves on page.";
  m.args = {std::to_string(kMaxStaves)};
  m.caption = "WARNING";
  m.icon = RecogMessageIcon::Warning;
  services_.messages->ShowMessage(m);
}

// Can be called repeatedly, and the destructor relies on it too. Swapping with an empty vector
// gives the memory back, where clear() would keep the capacity that HoldsPageMemory tests. The
// barline cursor is reset along with the table so that it cannot outlive it.
void CRecogPageContext::ReleasePageTables() {
  runLengths.Release();
  delete staveTable;
  staveTable = nullptr;
  std::vector<int16_t>().swap(staveWork);
  std::vector<int16_t>().swap(projectionBuffer);
  barlineTable.reset();
  barlineCursor = nullptr;
  spaceBarlineTable.reset();
}

bool CRecogPageContext::HoldsPageMemory() const {
  return runLengths.HasTables() || staveTable != nullptr || barlineTable || spaceBarlineTable ||
         staveWork.capacity() != 0 || projectionBuffer.capacity() != 0;
}

// A rect wholly off the page comes out with its edges crossed or touching and is reported as
// empty. In that case out has already been written; only an empty input leaves it alone.
bool CRecogPageContext::ClipShortRectToPage(ShortRect& out, const ShortRect& in) const {
  if (IsShortRectEmpty(in)) return false;
  SetShortRect(out, std::max<int>(in.left, 0), std::max<int>(in.top, 0), std::min<int>(in.right, pageFormat.width),
               std::min<int>(in.bottom, pageFormat.height));
  return !IsShortRectEmpty(out);
}

bool CRecogPageContext::InflateRectClipped(ShortRect& r, int dx, int dy) const {
  // The sums are formed as int, so an edge near the 16-bit limit does not wrap before it is
  // clipped. A left edge of 10 grown by 20 becomes -10, is stored as 0, and makes the result
  // false.
  const int l = r.left - dx, t = r.top - dy, rr = r.right + dx, b = r.bottom + dy;
  const int cl = std::max(l, 0), ct = std::max(t, 0);
  const int cr = std::min(rr, pageFormat.width), cb = std::min(b, pageFormat.height);
  SetShortRect(r, cl, ct, cr, cb);
  return cl == l && ct == t && cr == rr && cb == b;
}

}  // namespace cant::recog
