#pragma once
// The two drum track dialogs without widgets: placing styles on measure ranges of a score
// ("Automatic Drum Track") and capturing recorded drum notes as a new style ("Generate
// Automatic Drumtrack Pattern").
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "score/tree/ScoreRecords.h"
#include "tools/drums/DrumStyleRanges.h"

namespace drums {

// A style file found in the "Style" folders.
struct FoundStyle {
  std::string name;
  int32_t beatsPerBar = 1;
  int32_t barCount = 1;
  int32_t styleKind = 0;
};

// The styles of the user's folder, then the program's, sorted by more beats first, then by
// name descending; a program style of a name the user has (compared without case) is left
// out.
std::vector<FoundStyle> FindDrumStyles();

class CSelectAutoDrumModel {
 public:
  static constexpr int kResultModify = 2125;
  static constexpr int kResultNewPattern = 2126;
  static constexpr int kMaxFromMeasure = 999;

  struct Controls {
    bool beginShown = false;
    bool endShown = false;
    int32_t begin = 0;  // 1-based
    int32_t end = 0;
    // Spin ranges as the dialog sets them (upper, lower).
    int32_t beginUpper = 0, beginLower = 0;
    int32_t endUpper = 0, endLower = 0;
    bool swapPrevEnabled = false;
    bool swapNextEnabled = false;
  };

  // The working copy of the score's ranges, the score's part names (in order) and the part
  // that has the drum track (-1: the first part).
  CSelectAutoDrumModel(const ::CDrumStyleRangeList& record, std::vector<std::string> partNames, int32_t drumPart,
                       std::vector<FoundStyle> styles);

  const std::vector<FoundStyle>& Styles() const { return m_styles; }
  // The style rows as shown: name, kind name, beats, measures.
  std::vector<std::vector<std::string>> StyleRows() const;
  // Column click: rows sorted by that column (names and kinds without case, numbers by value).
  void SortStyles(int column);

  std::vector<std::string> RangeLines() const;
  int32_t SelectedLine() const { return m_selectedLine; }
  void SelectLine(int32_t line);
  Controls GetControls() const;

  std::vector<std::string> PartLines() const;
  bool PartComboShown() const { return m_partNames.size() >= 2; }
  int32_t ChosenPart() const { return m_part; }
  void ChoosePart(int32_t index);

  // "Insert" with the selected style row (-1: none) and "from measure" (1-based; 0 is 1).
  void Insert(int32_t styleRow, int32_t fromMeasure);
  void InsertSilence(int32_t fromMeasure);
  void DeleteCurrent();
  void DeleteAll();
  void SwapWithPrev();
  void SwapWithNext();
  void EditBegin(int32_t begin);
  void EditEnd(int32_t end);
  // "Modify": the selected style with its hits; false without a selected row.
  bool Modify(int32_t styleRow, CDrumPattern& pattern) const;

  const CDrumTrackRanges& Ranges() const { return m_ranges; }
  ::CDrumStyleRangeList Result() const { return m_ranges.ToRecord(); }

 private:
  void Refresh(int32_t offset);

  CDrumTrackRanges m_ranges;
  std::vector<std::string> m_partNames;
  int32_t m_part = 0;
  std::vector<FoundStyle> m_styles;
  int32_t m_selectedLine = 0;
};

// ---- Capturing a style from recorded notes ----------------------------------------------------

// A system of the reference part, as the capture sees it.
struct CaptureSystem {
  int32_t startTicks = 0;
  int32_t lengthTicks = 0;  // one bar's ticks
  int32_t numerator = 4;
  int32_t firstBar = 0;
};

// A recorded note: its absolute time, its notated duration summed over its tie chain.
struct CaptureNote {
  int32_t time = 0;
  int32_t tiedDuration = 0;
  int32_t key = 0;
  int32_t velocity = 0;
  bool percussion = false;
  bool continuesTie = false;
};

class CDrumTrackCreateModel {
 public:
  enum class Outcome { kSaved, kNeedName, kBadName, kKeptExisting, kNoDrums, kSaveFailed };
  static constexpr uint32_t kMsgNeedName = 61467;
  static constexpr uint32_t kMsgOverwrite = 61468;
  static constexpr uint32_t kMsgNoDrums = 61469;

  explicit CDrumTrackCreateModel(std::vector<CaptureSystem> systems) : m_systems(std::move(systems)) {}

  // Beginning (1-based) and length cut to the measures there are.
  void Validate(int32_t& beginning, int32_t& length) const;
  int32_t MeasureCount() const { return static_cast<int32_t>(m_systems.size()); }

  // The first system and the last of the region, and the pattern the notes make (hits in
  // bars relative to the first system).
  CDrumPattern Capture(const std::vector<CaptureNote>& notes, int32_t beginning, int32_t length, uint8_t kind) const;
  // The region's start and end ticks.
  void Region(int32_t beginning, int32_t length, int32_t& start, int32_t& end) const;

  // "Generate >>>": an empty or refused name, a style of that name the user does not want
  // overwritten (`confirmOverwrite` is asked only then), a region without drum notes or a
  // file that cannot be written keep the dialog open; kSaved when the style file is written.
  // `failedPath` gets the path that could not be written.
  Outcome Generate(const std::string& name, uint8_t kind, const std::vector<CaptureNote>& notes, int32_t beginning,
                   int32_t length, const std::function<bool()>& confirmOverwrite,
                   std::string* failedPath = nullptr) const;

 private:
  std::vector<CaptureSystem> m_systems;
};

}  // namespace drums
