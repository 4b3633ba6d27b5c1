/*
 * Holds the state behind choosing, browsing and editing guitar chords, free of any widgets. The
 * main model keeps a chord, a library and an index into it, with -1 for no matching record; a new
 * name, slider position or typed number sets the index, and TakeRecord then brings the chord's
 * diagram in line. InitDialog prepares library and index before use, and Close saves a changed
 * library and stores the chord in the process-wide last chord. The diagram and Add models work on
 * references, so the chord and library given to them must outlive them.
 */
#include "tools/ChordDialogs.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/PropertiesOwner.h"
#include "base/StringTable.h"

namespace chords {

namespace {

// This bit shares baseFret with the fret position in the low four bits, so code that changes one
// must preserve the other.
constexpr uint8_t kPrimaryBit = 0x80;
std::atomic<ReadyNoticeHook> g_notice{nullptr};

// Only the diagram part of this chord is used: grid, position and string entries.
CGuitarChunkData& DiagramClipboard() {
  // One clipboard serves every diagram in the process. Grid 0 marks it as empty, which is what
  // CanPaste tests.
  static CGuitarChunkData clipboard = [] {
    CGuitarChunkData empty;
    empty.grid = 0;
    return empty;
  }();
  return clipboard;
}

// The name parts stay as they are, so a chord without a library record keeps the name the user
// chose.
void ClearDiagram(CGuitarChunkData& data) {
  data.grid = 0;
  data.baseFret = 0;
  data.strings.fill(0);
}

void CopyDiagram(const CGuitarChunkData& from, CGuitarChunkData& to) {
  to.grid = from.grid;
  to.baseFret = from.baseFret;
  to.strings = from.strings;
}

// Sets the record as it is (a cleared diagram stays cleared).
void PutData(CGuitarChordChunk& chord, const CGuitarChunkData& data) {
  chord.SetData(data);
  if (data.grid == 0) chord.ClearGrid();
}

}  // namespace

int ReadyNoticeMilliseconds(int milliseconds) {
  if (milliseconds < 100) return 100;
  if (milliseconds > 4999) return 5000;
  return milliseconds;
}

// The previous hook is returned, so a caller can put it back later.
ReadyNoticeHook SetReadyNoticeHook(ReadyNoticeHook hook) { return g_notice.exchange(hook); }

int ShowReadyNotice(int milliseconds) {
  const int time = ReadyNoticeMilliseconds(milliseconds);
  // The hook is loaded once into a local, so replacing it on another thread cannot turn it null
  // between the test and the call. Without a hook the answer is 1.
  if (ReadyNoticeHook hook = g_notice.load()) return hook(time);
  return 1;
}

CGuitarChordChunk& LastGuitarChord() {
  // The chord is created on first use and not deleted, so the reference stays valid until the
  // process ends.
  static CGuitarChordChunk* last = [] {
    auto* chord = new CGuitarChordChunk();
    chord->SetNameParts(0, 0, nullptr, nullptr, "undefined");
    return chord;
  }();
  return *last;
}

bool LastChordUndefined() {
  const auto& added = LastGuitarChord().GetData().added;
  return std::strncmp(added.data(), "undefined", added.size()) == 0;
}

const std::vector<std::string>& AugmentationChoices() {
  static const std::vector<std::string> choices = {"",   "(b5)", "(b9)", "(#5)", "(add9)", "(add13)", "-5",
                                                   "+5", "#7",   "-9",   "+9",   "+11",    "#",       "b",
                                                   "sus", "(maj7)", "-", "+", "O"};
  return choices;
}

// ---- The Guitar Chord dialog ---------------------------------------------------------------

CGuchMainModel::CGuchMainModel(IPropertiesOwner* settings) : m_settings(settings) {
  m_chord.SetPropertiesOwner(settings);
}

int CGuchMainModel::SetChordRecord(const CGuitarChunkData& data) {
  // The index is left alone here; InitDialog, run afterwards, looks the record up in the library.
  PutData(m_chord, data);
  return 1;
}

void CGuchMainModel::TakeRecord(int index) {
  // The copy starts from the current chord, so if the library has no record at the index, the name
  // survives and just the diagram is cleared.
  CGuitarChunkData data = m_chord.GetData();
  if (m_library.GetChord(index, data)) {
    PutData(m_chord, data);
  } else {
    ClearDiagram(data);
    PutData(m_chord, data);
  }
}

void CGuchMainModel::InitDialog() {
  if (m_library.GetChordCount() == 0) m_library.LoadDefault();
  m_index = -1;
  const CGuitarChunkData& data = m_chord.GetData();
  // The low six bits of the root tell whether a root is set. A chord with a root but no diagram
  // keeps index -1, since there is nothing to match exactly.
  if ((data.root & 0x3F) != 0) {
    if (data.grid != 0) m_index = m_library.FindExact(m_chord);
  } else if (m_library.GetChordCount() > 0) {
    m_index = 0;
  }
  // As long as no chord has been remembered, record 1, the second counting from zero, replaces
  // whatever the chord held and becomes the remembered one.
  if (LastChordUndefined()) {
    CGuitarChunkData first;
    if (m_library.GetChord(1, first)) {
      LastGuitarChord().SetData(first);
      PutData(m_chord, first);
      m_index = m_library.FindExact(m_chord);
    }
  }
  m_index = std::min(m_index, m_library.GetChordCount() - 1);
}

CGuchMainModel::Controls CGuchMainModel::GetControls() const {
  Controls c;
  const int count = m_library.GetChordCount();
  c.sliderEnabled = c.spinEnabled = count > 0;
  // The slider works on the index itself, with -1 for no entry, while the spin control is shifted
  // by one. For index 4 of 10 records the slider stands at 4 in -1..9 and the spin at 5 in 0..10.
  c.sliderMin = -1;
  c.sliderMax = count - 1;
  c.sliderPos = std::min(m_index, count - 1);
  c.spinMin = 0;
  c.spinMax = count;
  c.spinPos = m_index + 1;
  c.indexLabel = "&Index (1.." + std::to_string(count) + ")";
  // A copy goes in as the index and is then read as the place among the chord's variants, counted
  // from zero: place 2 of 5 shows as 3/5.
  int place = m_index;
  const int total = m_library.CountVariants(place);
  c.variantsLabel = std::to_string(place + 1) + "/" + std::to_string(total);
  // The index test must come first, as -1 would reach outside the records.
  c.primaryChecked = m_index >= 0 && (m_library.Records()[size_t(m_index)].baseFret & kPrimaryBit) != 0;
  c.primaryEnabled = total > 1;
  c.changeEnabled = c.deleteEnabled = m_index >= 0;
  c.reorderEnabled = count > 1;
  c.hasDiagram = m_index >= 0;
  return c;
}

void CGuchMainModel::ChangeName(uint8_t root, uint8_t bass, const std::string& quality, const std::string& extension,
                                const std::string& added) {
  if (!m_chord.SetNameParts(root, bass, quality.c_str(), extension.c_str(), added.c_str())) return;
  // This search goes by name, not by diagram. If it finds nothing, TakeRecord clears the diagram
  // while the new name stays.
  m_index = m_library.FindChord(&m_chord, 0);
  TakeRecord(m_index);
}

void CGuchMainModel::Slide(int position, bool endOfDrag) {
  const int count = m_library.GetChordCount();
  position = std::clamp(position, -1, count - 1);
  // Positions from 0 up were already taken during the drag, so its end matters just at -1: the
  // slider then snaps to the first record, unless the library is empty.
  if (endOfDrag) {
    if (position >= 0) return;
    if (count == 0) return;
    position = 0;
  }
  m_index = position;
  TakeRecord(m_index);
}

int CGuchMainModel::TypeIndex(int number) {
  const int count = m_library.GetChordCount();
  // The number counts from 1: with 12 records, 3 selects index 2, 0 selects index 0 and 50 selects
  // index 11. An empty library gives index -1, so 0 is returned.
  m_index = count == 0 ? -1 : std::clamp(number - 1, 0, count - 1);
  TakeRecord(m_index);
  return m_index + 1;
}

int CGuchMainModel::TypeScale(int percent) {
  percent = std::clamp(percent, 10, 500);
  if (m_settings) m_settings->SetPrefInt(kSettingScale, percent);
  m_chord.SetScale(percent);
  return percent;
}

int CGuchMainModel::Scale() const {
  const int percent = m_settings ? m_settings->GetPrefInt(kSettingScale) : 0;
  // Zero or less counts as not set and gives 100, while a stored 5 is raised to 10.
  return percent > 0 ? std::clamp(percent, 10, 500) : 100;
}

void CGuchMainModel::AfterAdd(const CGuitarChunkData& sheetChord) {
  CGuitarChordChunk probe;
  probe.SetData(sheetChord);
  // Finding the record shows that the sheet's chord is in the library; otherwise chord, index and
  // changed flag stay as they were.
  const int found = m_library.FindExact(probe);
  if (found >= 0) {
    PutData(m_chord, sheetChord);
    m_changed = true;
    m_index = found;
  }
}

void CGuchMainModel::Change(const CGuitarChunkData& sheetChord) {
  if (m_index < 0 || m_library.GetChordCount() == 0) return;
  CGuitarChordChunk probe;
  probe.SetData(sheetChord);
  m_library.SetChord(m_index, probe);
  PutData(m_chord, sheetChord);
  m_changed = true;
}

void CGuchMainModel::Delete() {
  if (m_index < 0 || m_index >= m_library.GetChordCount()) return;
  m_library.RemoveAt(m_index, 1);
  m_changed = true;
  CGuitarChunkData data = m_chord.GetData();
  ClearDiagram(data);
  PutData(m_chord, data);
  // The name is still set, so another variant of the same chord is shown if one remains. If none
  // does, the index is -1 and the diagram stays cleared.
  m_index = m_library.FindChord(&m_chord, 0);
  if (m_index >= 0) TakeRecord(m_index);
}

void CGuchMainModel::Reorder() {
  if (m_library.GetChordCount() == 0) return;
  m_library.Sort();
  // Sorting moves records, so the old index may point to another chord; the current one is found
  // again by its content.
  m_index = m_library.FindExact(m_chord);
  m_changed = true;
  ShowReadyNotice(500);
}

void CGuchMainModel::SetPrimary(bool on) {
  if (m_index < 0) return;
  if (on) {
    m_library.SetPrimary(m_index);
    // The marked record is copied into the chord before Reorder, whose exact search would
    // otherwise compare against the chord without its mark.
    m_chord.SetData(m_library.Records()[size_t(m_index)]);
    Reorder();
  } else {
    // Just the mark is cleared and the position stays: 0x83 becomes 0x03.
    m_library.At(m_index).baseFret &= uint8_t(~kPrimaryBit);
    m_chord.SetData(m_library.Records()[size_t(m_index)]);
  }
  m_changed = true;
}

void CGuchMainModel::AfterFile(int result) {
  if (result != 2 && result != 3 && result != 4 && result != -1) return;
  m_changed = true;
  // The library's contents may have been replaced as a whole, so the old index means nothing and
  // browsing restarts at the first record.
  if (m_library.GetChordCount() > 0) {
    m_index = 0;
    TakeRecord(0);
  } else {
    m_index = -1;
    CGuitarChunkData data = m_chord.GetData();
    data.root = 1;
    data.bass = 0;
    PutData(m_chord, data);
  }
}

void CGuchMainModel::Close() {
  const std::string path = GetUserChordLibraryPath();
  // Without a path the changed flag stays set. The chord is remembered either way, and its scale
  // is copied separately from its record.
  if (m_changed && !path.empty()) {
    m_library.Save(path);
    m_changed = false;
  }
  LastGuitarChord().SetData(m_chord.GetData());
  LastGuitarChord().SetScale(m_chord.GetScale());
}

// ---- The Frets page ------------------------------------------------------------------------

const std::vector<std::pair<std::string, uint8_t>>& CGuchFretsModel::GridItems() {
  // The high four bits give the strings and the low four the frets plus one: 6 × 3 is 0x64 and 8 ×
  // 6 is 0x87.
  static const std::vector<std::pair<std::string, uint8_t>> items = {
      {"6 × 3", 0x64}, {"6 × 4", 0x65}, {"6 × 5", 0x66}, {"6 × 6", 0x67}, {"4 × 4", 0x45}, {"4 × 5", 0x46},
      {"4 × 6", 0x47}, {"5 × 4", 0x55}, {"5 × 5", 0x56}, {"5 × 6", 0x57}, {"7 × 4", 0x75}, {"7 × 5", 0x76},
      {"7 × 6", 0x77}, {"8 × 4", 0x85}, {"8 × 5", 0x86}, {"8 × 6", 0x87}};
  return items;
}

const std::vector<std::pair<std::string, int>>& CGuchFretsModel::PositionItems() {
  // The list skips 11, so an item's number cannot stand for its fret: item 10 means fret 12.
  static const std::vector<std::pair<std::string, int>> items = {
      {"Open", 1}, {"2 Fr", 2}, {"3 Fr", 3}, {"4 Fr", 4},  {"5 Fr", 5},  {"6 Fr", 6},
      {"7 Fr", 7}, {"8 Fr", 8}, {"9 Fr", 9}, {"10 Fr", 10}, {"12 Fr", 12}};
  return items;
}

int CGuchFretsModel::GridItem() const {
  const auto& items = GridItems();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].second == m_chord.GetData().grid) return int(i);
  return -1;
}

int CGuchFretsModel::PositionItem() const {
  const auto& items = PositionItems();
  // The mask drops the upper bits, among them the primary mark. A position missing from the list,
  // such as 0 or 11, gives -1.
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].second == (m_chord.GetData().baseFret & 0x0F)) return int(i);
  return -1;
}

void CGuchFretsModel::SelectGridItem(int item) {
  const auto& items = GridItems();
  CGuitarChunkData data = m_chord.GetData();
  // An item outside the list falls back to the first grid, 6 × 3.
  data.grid = items[size_t(item >= 0 && item < int(items.size()) ? item : 0)].second;
  m_chord.SetData(data);
}

void CGuchFretsModel::SelectPositionItem(int item) {
  const auto& items = PositionItems();
  CGuitarChunkData data = m_chord.GetData();
  // The bound 10 is the last of the eleven position items and must change along with the list.
  const int value = items[size_t(std::clamp(item, 0, 10))].second;
  // The upper bits are kept: choosing 5 Fr on 0x83 gives 0x85.
  data.baseFret = uint8_t((data.baseFret & 0xF0) | value);
  m_chord.SetData(data);
}

std::pair<int, int> CGuchFretsModel::HitTest(int x, int y, const std::vector<int>& stringXs,
                                              const std::vector<int>& rowYs) {
  const int strings = int(stringXs.size());
  const int rows = int(rowYs.size());
  // The border lies halfway between two strings: with strings at 10, 20 and 30, x 14 hits string 0
  // and x 15 string 1. Points beyond the outer strings count as those strings, and empty lists
  // give 0.
  int string = 0;
  while (string < strings - 1 && x >= (stringXs[size_t(string)] + stringXs[size_t(string) + 1]) / 2) ++string;
  // Row 0 lies above the first y. With 5, 15 and 25, y 3 gives row 0, y 5 row 1, and y 15 or more
  // row 2.
  int row = 0;
  while (row < rows - 1 && y >= rowYs[size_t(row)]) ++row;
  return {std::max(string, 0), std::max(row, 0)};
}

void CGuchFretsModel::LeftDown(int string, int row) {
  // A mute mark belongs to row 0; a click further down switches to the string marker, which stays
  // selected for later clicks.
  if (m_tool == kMuteMarker && row > 0) m_tool = kStringMarker;
  if (m_tool == kBarreMarker) {
    // Pressing starts a barre and puts a finger number on its first string; Move stretches it from
    // there and LeftUp ends it.
    m_barreStart = string;
    m_chord.SetFingerNumber(string, row);
    return;
  }
  m_chord.SetStringFret(string, row, m_tool == kMuteMarker ? 0x20 : 0x10);
  m_barreStart = -1;
}

void CGuchFretsModel::Move(int string) {
  // A barre grows toward higher strings from its start: begun on string 2, a move to string 1
  // changes nothing.
  if (m_barreStart < 0 || string < m_barreStart) return;
  m_chord.SetBarre(m_barreStart, string);
}

void CGuchFretsModel::LeftUp() {
  if (m_barreStart < 0) return;
  m_barreStart = -1;
  m_chord.ClearFingerMarks();
}

void CGuchFretsModel::RightClick(int string) {
  CGuitarChunkData data = m_chord.GetData();
  if (string < 0 || string >= 16) return;
  data.strings[size_t(string)] = 0;
  m_chord.SetData(data);
}

void CGuchFretsModel::ClearAll() {
  CGuitarChunkData data = m_chord.GetData();
  data.strings.fill(0);
  m_chord.SetData(data);
}

void CGuchFretsModel::Copy() { CopyDiagram(m_chord.GetData(), DiagramClipboard()); }

void CGuchFretsModel::Paste() {
  if (!CanPaste()) return;
  // The target's own data is the base, so pasting a diagram keeps the chord's name.
  CGuitarChunkData data = m_chord.GetData();
  CopyDiagram(DiagramClipboard(), data);
  m_chord.SetData(data);
}

bool CGuchFretsModel::CanPaste() { return DiagramClipboard().grid != 0; }

// ---- The Add sheet -------------------------------------------------------------------------

bool CGuchAddModel::OkEnabled() const { return m_library.FindExact(m_chord) < 0; }

bool CGuchAddModel::Add(const Question& askYesNo) {
  const std::string label = m_chord.GetChordNameDefault();
  if (label.empty()) return false;
  // The name exists with some diagram, so the user must agree to a further variant. Without a
  // callback the answer counts as no.
  if (m_library.FindChord(&m_chord, 0) >= 0) {
    const std::string text = cant::FormatString(cant::LoadStringView(104), {label});
    if (!askYesNo || !askYesNo(text)) return false;
  }
  // This model does not mark the library as changed; the main model's AfterAdd does so when it
  // finds the record.
  m_library.AddChord(m_chord);
  ShowReadyNotice(500);
  return true;
}

}  // namespace chords
