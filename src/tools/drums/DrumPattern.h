#pragma once
// Drum styles: named drum patterns of one or more bars, each kept in its own ".kvd" file in a
// folder "Style" (the user's data folder first, then the program's data folder). A pattern
// also carries the measure range the automatic drum track places it on.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace drums {

// The last measure of a range that runs to the end of the score.
inline constexpr int32_t kToEnd = 0x7fffffff;
inline constexpr int32_t kStyleKindCount = 24;

struct DrumHit {
  uint16_t bar = 0;           // bar of the pattern
  uint8_t beat = 0;           // beat in the bar
  uint16_t beatFraction = 0;  // thousandths of a beat after it
  uint8_t key = 0;            // MIDI drum key
  uint16_t duration = 0;      // thousandths of a beat
  uint8_t velocity = 0;
  bool operator==(const DrumHit&) const = default;
};

// Style names become file names: a name with a path separator, a leading dot or a control
// character (or an empty one) is refused.
bool IsValidStyleName(std::string_view name);
// Folder "Style" of the user data folder or of the program's data folder, then name + ".kvd";
// the folder is made when `createFolder`.
std::string MakeDrumStylePath(std::string_view name, bool createFolder, bool userFolder);
std::string GetDrumStyleKindName(int32_t kind);

// Hit timing in a bar of `barTicks` with `beats` beats (ticks per beat = barTicks / beats).
void SetHitTiming(DrumHit& hit, int32_t start, int32_t length, int32_t barTicks, int32_t beats);
int32_t GetHitStartTicks(const DrumHit& hit, int32_t barTicks, int32_t beats);
// At least 1.
int32_t GetHitDurationTicks(const DrumHit& hit, int32_t barTicks, int32_t beats);

class CDrumPattern {
 public:
  const std::string& GetName() const { return m_name; }
  void SetName(std::string name) { m_name = std::move(name); }
  // The file name up to its first dot.
  void SetNameFromFileName(std::string_view fileName);
  bool IsSilence() const { return m_name.empty(); }
  bool HasHits() const { return !m_hits.empty(); }
  const std::vector<DrumHit>& GetHits() const { return m_hits; }
  // No name and no hits; the other fields stay.
  void Clear();
  // Appends; the bar and beat counts grow to hold the hit.
  void AddHit(const DrumHit& hit);
  void EnsureBarCount(int32_t count);

  uint8_t GetStyleKind() const { return m_styleKind; }
  void SetStyleKind(uint8_t kind) { m_styleKind = kind; }
  int32_t GetBarCount() const { return m_barCount; }
  int32_t GetBeatsPerBar() const { return m_beatsPerBar; }
  void SetBeatsPerBar(int32_t beats) { m_beatsPerBar = static_cast<uint16_t>(beats < 1 ? 1 : beats); }
  int32_t GetFirstMeasure() const { return m_firstMeasure; }
  int32_t GetLastMeasure() const { return m_lastMeasure; }
  void SetRange(int32_t first, int32_t last) {
    m_firstMeasure = first;
    m_lastMeasure = last;
  }
  void SetFirstMeasure(int32_t first) { m_firstMeasure = first; }
  void SetLastMeasure(int32_t last) { m_lastMeasure = last; }
  bool EndsAtEnd() const { return m_lastMeasure == kToEnd; }

  // Reads the style's file (the user's first); a silence, a refused name or a missing file
  // read as nothing and succeed. False for a file that is not a style file or is cut short;
  // what was read before stays.
  bool Load(bool withHits);
  // Writes the style's file in the user's folder; false (and no file left) when the name is
  // refused or the file cannot be written.
  bool Save() const;
  // The file's bytes, and reading them (as Load does from the file's content).
  std::string ToBytes() const;
  bool FromBytes(std::string_view bytes, bool withHits);

  // Enumerates the hits of the pattern bar that plays in the measure, in list order.
  void BeginBar(int32_t measure);
  const DrumHit* NextHit();

  // The list text of the range: "%3i - ...\t%s" when it runs to the end, else
  // "%3i - %-3i\t%s", with 1-based measures.
  std::string FormatRange() const;

  bool operator==(const CDrumPattern& other) const {
    return m_name == other.m_name && m_hits == other.m_hits && m_styleKind == other.m_styleKind &&
           m_barCount == other.m_barCount && m_beatsPerBar == other.m_beatsPerBar &&
           m_firstMeasure == other.m_firstMeasure && m_lastMeasure == other.m_lastMeasure;
  }

 private:
  std::vector<DrumHit> m_hits;
  std::string m_name;
  uint8_t m_styleKind = 0;
  uint16_t m_barCount = 1;
  uint16_t m_beatsPerBar = 1;
  int32_t m_firstMeasure = 0;
  int32_t m_lastMeasure = kToEnd;
  int32_t m_cursorBar = 0;
  size_t m_cursor = 0;
};

// True when the style's file is in the user's or the program's folder.
bool DrumStyleFileExists(const CDrumPattern& pattern);

}  // namespace drums
