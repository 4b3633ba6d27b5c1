/*
 * Carries the logic behind the two drum track dialogs, apart from any window code. One part lists
 * the style files found on disk and edits the score's style ranges; the other cuts a stretch of
 * recorded notes into a new style and saves it. The range model pairs a selected line with the
 * list's current range, and its edits end in Refresh or SelectLine so that both stay equal.
 * Measures are 1-based in what the dialogs show and pass in, and 0-based in the ranges.
 */
#include "tools/drums/DrumTrackDialogs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "base/FileHelpers.h"

namespace drums {

namespace {

std::string Lower(std::string text) {
  // The cast is required: std::tolower is undefined for negative values other than EOF, which a
  // signed char can hold.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::vector<FoundStyle> FindDrumStyles() {
  std::vector<FoundStyle> found;
  for (const bool user : {true, false}) {
    // Any name would do here, since only the folder part of the path is kept.
    const std::filesystem::path folder = std::filesystem::path(MakeDrumStylePath("x", false, user)).parent_path();
    std::error_code ec;
    std::vector<std::string> files;
    // With the error code a missing folder gives an empty iteration instead of an exception, so
    // either folder may be absent.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::string file = entry.path().filename().string();
      if (file.size() > 4 && Lower(file.substr(file.size() - 4)) == ".kvd") files.push_back(file);
    }
    // Directory order is unspecified; sorting makes the choice repeatable when names differ only
    // in case.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
      CDrumPattern pattern;
      pattern.SetNameFromFileName(file);
      if (!IsValidStyleName(pattern.GetName())) continue;
      // Reads just the header, enough for the list. The result is ignored, so a file that is not a
      // style is still listed, with the default 1 beat and 1 bar.
      pattern.Load(false);
      found.push_back({pattern.GetName(), pattern.GetBeatsPerBar(), pattern.GetBarCount(), pattern.GetStyleKind()});
    }
  }
  // The user's come first: a later style of a name already seen is left out.
  std::vector<FoundStyle> unique;
  for (const FoundStyle& style : found) {
    const std::string key = Lower(style.name);
    if (std::none_of(unique.begin(), unique.end(), [&](const FoundStyle& s) { return Lower(s.name) == key; }))
      unique.push_back(style);
  }
  // More beats come first, and within equal beats the names run backwards.
  std::stable_sort(unique.begin(), unique.end(), [](const FoundStyle& a, const FoundStyle& b) {
    if (a.beatsPerBar != b.beatsPerBar) return a.beatsPerBar > b.beatsPerBar;
    return a.name > b.name;
  });
  return unique;
}

// Members are initialised in declaration order, so m_partNames has to be declared before m_part,
// which reads its size. A drum part out of range falls back to the first.
CSelectAutoDrumModel::CSelectAutoDrumModel(const ::CDrumStyleRangeList& record, std::vector<std::string> partNames,
                                           int32_t drumPart, std::vector<FoundStyle> styles)
    : m_ranges(CDrumTrackRanges::FromRecord(record)),
      m_partNames(std::move(partNames)),
      m_part(drumPart >= 0 && drumPart < static_cast<int32_t>(m_partNames.size()) ? drumPart : 0),
      m_styles(std::move(styles)) {
  m_ranges.Normalize(true);
  Refresh(0);
}

std::vector<std::vector<std::string>> CSelectAutoDrumModel::StyleRows() const {
  std::vector<std::vector<std::string>> rows;
  for (const FoundStyle& s : m_styles) {
    // The column order here is the one SortStyles takes as its column number, 0 to 3.
    rows.push_back({s.name, GetDrumStyleKindName(s.styleKind), std::to_string(s.beatsPerBar), std::to_string(s.barCount)});
  }
  return rows;
}

// Reorders m_styles itself, so row numbers given to Insert and Modify refer to the newly sorted
// list and rows fetched earlier no longer match. Being stable, a sort by name followed by one by
// beats leaves names ordered within equal beats.
void CSelectAutoDrumModel::SortStyles(int column) {
  std::stable_sort(m_styles.begin(), m_styles.end(), [column](const FoundStyle& a, const FoundStyle& b) {
    switch (column) {
      case 0: return Lower(a.name) < Lower(b.name);
      case 1: return Lower(GetDrumStyleKindName(a.styleKind)) < Lower(GetDrumStyleKindName(b.styleKind));
      case 2: return a.beatsPerBar < b.beatsPerBar;
      default: return a.barCount < b.barCount;
    }
  });
}

std::vector<std::string> CSelectAutoDrumModel::RangeLines() const {
  std::vector<std::string> lines;
  for (const CDrumPattern& range : m_ranges.GetRanges()) lines.push_back(range.FormatRange());
  return lines;
}

void CSelectAutoDrumModel::Refresh(int32_t offset) {
  const int32_t last = m_ranges.GetCount() - 1;
  int32_t line = std::clamp(m_selectedLine, 0, std::max(last, 0));
  line = std::clamp(line + offset, 0, std::max(last, 0));
  m_selectedLine = line;
  m_ranges.SetCurrent(line);
}

void CSelectAutoDrumModel::SelectLine(int32_t line) {
  if (line < 0 || line >= m_ranges.GetCount()) return;
  m_selectedLine = line;
  m_ranges.SetCurrent(line);
}

CSelectAutoDrumModel::Controls CSelectAutoDrumModel::GetControls() const {
  Controls c;
  const CDrumPattern* current = m_ranges.GetCurrent();
  // A silence or no current range returns the controls in their default state.
  if (!current || current->IsSilence()) return c;
  c.beginShown = true;
  c.beginUpper = m_ranges.GetPrevStyledStart() + 1;
  c.beginLower = m_ranges.GetNextLimit() + 1;
  // A range that runs to the end has no end value to show, and kToEnd + 1 would overflow.
  if (!current->EndsAtEnd()) {
    c.endShown = true;
    c.endUpper = current->GetFirstMeasure() + 1;
    c.endLower = m_ranges.GetNextLimit() + 1;
    c.end = current->GetLastMeasure() + 1;
  }
  c.begin = current->GetFirstMeasure() + 1;
  c.swapPrevEnabled = !m_ranges.IsCurrentFirst();
  c.swapNextEnabled = !m_ranges.IsCurrentLast();
  return c;
}

std::vector<std::string> CSelectAutoDrumModel::PartLines() const {
  std::vector<std::string> lines;
  for (size_t i = 0; i < m_partNames.size(); ++i) {
    // An unnamed part shows just its number, a named one appears as "3: Name".
    lines.push_back(m_partNames[i].empty() ? std::to_string(i + 1) : std::to_string(i + 1) + ": " + m_partNames[i]);
  }
  return lines;
}

void CSelectAutoDrumModel::ChoosePart(int32_t index) {
  m_part = index >= 0 && index < static_cast<int32_t>(m_partNames.size()) ? index : 0;
}

void CSelectAutoDrumModel::Insert(int32_t styleRow, int32_t fromMeasure) {
  if (styleRow >= 0 && styleRow < static_cast<int32_t>(m_styles.size())) {
    // Measures below 1 are treated as 1. The selection stays on its line number and does not
    // follow the inserted range.
    m_ranges.InsertFrom(m_styles[static_cast<size_t>(styleRow)].name, std::max(fromMeasure, 1) - 1);
  }
  Refresh(0);
}

void CSelectAutoDrumModel::InsertSilence(int32_t fromMeasure) {
  m_ranges.InsertFrom(std::string(), std::max(fromMeasure, 1) - 1);
  Refresh(0);
}

void CSelectAutoDrumModel::DeleteCurrent() {
  m_ranges.DeleteCurrent();
  Refresh(0);
}

void CSelectAutoDrumModel::DeleteAll() {
  m_ranges.Clear();
  Refresh(0);
}

// The offset makes the selection follow the range to its new place; without a neighbour to swap
// with it stays.
void CSelectAutoDrumModel::SwapWithPrev() { Refresh(m_ranges.SwapWithPrev() ? -1 : 0); }

void CSelectAutoDrumModel::SwapWithNext() { Refresh(m_ranges.SwapWithNext() ? 1 : 0); }

// Moving the begin past the old end leaves a range of one measure. With X at 0..3 and Y at 4..end,
// begin 5 puts X at 4..4; Y also starts at 4, so it is pushed to 5, otherwise Normalize would let
// Y win and drop X. The result is silence 0..3, X at 4..4 and Y at 5..end.
void CSelectAutoDrumModel::EditBegin(int32_t begin) {
  CDrumPattern* current = m_ranges.GetCurrent();
  if (!current || begin < 1) return;
  const int32_t first = begin - 1;
  current->SetFirstMeasure(first);
  if (current->GetLastMeasure() < first) current->SetLastMeasure(first);
  const int32_t index = m_ranges.GetCurrentIndex();
  if (!m_ranges.IsCurrentLast()) {
    CDrumPattern* next = m_ranges.GetRange(index + 1);
    if (next->GetFirstMeasure() == first) next->SetFirstMeasure(begin);
  }
  m_ranges.Normalize(true);
  Refresh(0);
  // Filling a gap can shift the indexes, so the edited range is found again by its first measure.
  // If it merged into an earlier range nothing matches, and the line chosen by Refresh stands.
  const auto& ranges = m_ranges.GetRanges();
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i].GetFirstMeasure() == first) SelectLine(static_cast<int32_t>(i));
  }
}

void CSelectAutoDrumModel::EditEnd(int32_t end) {
  CDrumPattern* current = m_ranges.GetCurrent();
  if (!current || end < 1) return;
  const bool grew = end - 1 > current->GetLastMeasure();
  current->SetLastMeasure(end - 1);
  const int32_t index = m_ranges.GetCurrentIndex();
  // When the range grows, the next one must give way first, or Normalize would trim the growth off
  // again. With X at 0..3 and Y at 4..end, end 6 gives X 0..5 and Y 6..end. When it shrinks, the
  // freed measures become silence.
  if (grew && !m_ranges.IsCurrentLast()) {
    m_ranges.GetRange(index + 1)->SetFirstMeasure(end);
  }
  m_ranges.Normalize(true);
  Refresh(0);
}

bool CSelectAutoDrumModel::Modify(int32_t styleRow, CDrumPattern& pattern) const {
  if (styleRow < 0 || styleRow >= static_cast<int32_t>(m_styles.size())) return false;
  // Starting from a fresh pattern drops the caller's old hits, range and counts. The return value
  // reports a valid row, not whether the file could be read.
  pattern = CDrumPattern();
  pattern.SetName(m_styles[static_cast<size_t>(styleRow)].name);
  pattern.Load(true);
  return true;
}

// ---- Capture ----------------------------------------------------------------------------------

void CDrumTrackCreateModel::Validate(int32_t& beginning, int32_t& length) const {
  const int32_t n = MeasureCount();
  beginning = std::clamp(beginning, 1, std::max(n, 1));
  if (length < 1) length = 1;
  // Shortens the stretch to what remains: with 10 measures, beginning 8 and length 5 give length
  // 3. An empty song ends at beginning 1, length 1.
  if (beginning + length > n + 1) length = std::max(n - beginning + 1, 1);
}

// Gives a half-open tick span, from the start of the first measure to the end of the last. With
// bars of 1920 ticks from tick 0, beginning 2 and length 2 give 1920 to 5760. Both measures are
// clamped here too, so callers need not run Validate first.
void CDrumTrackCreateModel::Region(int32_t beginning, int32_t length, int32_t& start, int32_t& end) const {
  start = end = 0;
  if (m_systems.empty()) return;
  const int32_t last = MeasureCount() - 1;
  const int32_t first = std::clamp(beginning - 1, 0, last);
  const int32_t final = std::clamp(beginning - 1 + length - 1, first, last);
  const CaptureSystem& a = m_systems[static_cast<size_t>(first)];
  const CaptureSystem& b = m_systems[static_cast<size_t>(final)];
  start = a.startTicks;
  end = b.startTicks + b.lengthTicks;
}

CDrumPattern CDrumTrackCreateModel::Capture(const std::vector<CaptureNote>& notes, int32_t beginning, int32_t length,
                                            uint8_t kind) const {
  CDrumPattern pattern;
  pattern.SetStyleKind(kind);
  if (m_systems.empty()) return pattern;
  int32_t start = 0, end = 0;
  Region(beginning, length, start, end);
  const CaptureSystem& first = m_systems[static_cast<size_t>(std::clamp(beginning - 1, 0, MeasureCount() - 1))];
  pattern.SetBeatsPerBar(first.numerator);
  for (const CaptureNote& note : notes) {
    // A note belongs to the stretch by its start alone, so one that rings past the end is kept
    // with its full length. Tied continuations are skipped because the first note of the chain
    // already brings the tied duration.
    if (note.time < start || note.time >= end || note.continuesTie || !note.percussion) continue;
    // The system the note lies in.
    const CaptureSystem* system = &first;
    // Keeps the last system that starts at or before the note, which relies on the systems being
    // in time order.
    for (const CaptureSystem& s : m_systems) {
      if (s.startTicks <= note.time) system = &s;
    }
    DrumHit hit;
    // Bars count from the stretch's first bar, so the pattern starts at bar 0 wherever it was
    // recorded.
    hit.bar = static_cast<uint16_t>(std::max(system->firstBar - first.firstBar, 0));
    hit.key = static_cast<uint8_t>(note.key & 0x7F);
    hit.velocity = static_cast<uint8_t>(note.velocity & 0x7F);
    SetHitTiming(hit, note.time - system->startTicks, note.tiedDuration, system->lengthTicks, system->numerator);
    pattern.AddHit(hit);
  }
  // AddHit grows the count just to the last bar with a hit. This keeps empty bars at the end, so a
  // 4-bar stretch with its last hit in bar 2 still repeats every 4 bars.
  pattern.EnsureBarCount(length);
  return pattern;
}

CDrumTrackCreateModel::Outcome CDrumTrackCreateModel::Generate(const std::string& name, uint8_t kind,
                                                               const std::vector<CaptureNote>& notes, int32_t beginning,
                                                               int32_t length, const std::function<bool()>& confirmOverwrite,
                                                               std::string* failedPath) const {
  if (name.empty()) return Outcome::kNeedName;
  if (!IsValidStyleName(name)) return Outcome::kBadName;
  CDrumPattern probe;
  probe.SetName(name);
  // The check covers the program's folder too, so the question also comes up for a supplied style,
  // though Save writes to the user's folder and leaves that file alone. Without a callback an
  // existing style is kept.
  if (DrumStyleFileExists(probe) && !(confirmOverwrite && confirmOverwrite())) return Outcome::kKeptExisting;
  CDrumPattern pattern = Capture(notes, beginning, length, kind);
  // Returning before Save leaves an existing file untouched, even after the user agreed to
  // overwrite it.
  if (!pattern.HasHits()) return Outcome::kNoDrums;
  // Capture returns a nameless pattern, and Save refuses an empty name.
  pattern.SetName(name);
  if (!pattern.Save()) {
    if (failedPath) *failedPath = MakeDrumStylePath(name, false, true);
    return Outcome::kSaveFailed;
  }
  return Outcome::kSaved;
}

}  // namespace drums
