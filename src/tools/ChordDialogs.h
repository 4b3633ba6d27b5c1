#pragma once
// The Guitar Chord dialog and the chord edit sheet as state without widgets: choosing a
// chord by its name parts, browsing and maintaining the library, and editing a diagram
// with the marker tools.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "score/model/GuitarChordChunk.h"
#include "tools/GuchLibrary.h"

class IPropertiesOwner;

namespace chords {

// The "Ready" notice's time: below 100 ms gives 100, above 4999 gives 5000.
int ReadyNoticeMilliseconds(int milliseconds);
// Shows the notice (the user interface installs it); returns its result.
using ReadyNoticeHook = int (*)(int milliseconds);
ReadyNoticeHook SetReadyNoticeHook(ReadyNoticeHook hook);
int ShowReadyNotice(int milliseconds);

// The chord the dialog remembers between uses; "undefined" in its added text until a chord
// has been chosen.
CGuitarChordChunk& LastGuitarChord();
bool LastChordUndefined();

const std::vector<std::string>& AugmentationChoices();

class CGuchMainModel {
 public:
  static constexpr uint32_t kSettingLongNames = 8196;
  static constexpr uint32_t kSettingScale = 8203;

  struct Controls {
    bool sliderEnabled = false;
    int sliderMin = -1, sliderMax = -1, sliderPos = -1;
    bool spinEnabled = false;
    int spinMin = 0, spinMax = 0, spinPos = 0;
    std::string indexLabel;     // "&Index (1..n)"
    std::string variantsLabel;  // "place/total"
    bool primaryChecked = false, primaryEnabled = false;
    bool changeEnabled = false, deleteEnabled = false, reorderEnabled = false;
    bool hasDiagram = false;  // else the control shows the no-entry text
  };

  explicit CGuchMainModel(IPropertiesOwner* settings = nullptr);

  CGuitarChordChunk& Chord() { return m_chord; }
  CGuchLibrary& Library() { return m_library; }
  int Index() const { return m_index; }
  bool LibraryChanged() const { return m_changed; }
  void MarkChanged() { m_changed = true; }
  // The record of a symbol becomes the dialog's chord (matching and editing callers).
  int SetChordRecord(const CGuitarChunkData& data);

  void InitDialog();
  Controls GetControls() const;

  // The name controls changed: root/bass bytes and the three texts.
  void ChangeName(uint8_t root, uint8_t bass, const std::string& quality, const std::string& extension,
                  const std::string& added);
  // The slider moved (endOfDrag: the drag ended there).
  void Slide(int position, bool endOfDrag);
  // A number typed into the index edit (shown from 1); the number the edit should show.
  int TypeIndex(int number);
  // A scale typed (clamped to 10..500): setting 8203, and the chord's own scale (at most 100).
  int TypeScale(int percent);
  // The chord symbols' scale in percent (setting 8203; 100 without settings).
  int Scale() const;

  // After the Add sheet closed with its chord.
  void AfterAdd(const CGuitarChunkData& sheetChord);
  // Change: the record at the index takes the diagram edited.
  void Change(const CGuitarChunkData& sheetChord);
  void Delete();
  void Reorder();
  void SetPrimary(bool on);
  // After the Advanced dialog ended with its result (2 import, 3 reset, 4 clear, -1).
  void AfterFile(int result);
  // OK and Cancel: the library saved when changed, the chord remembered.
  void Close();

 private:
  void TakeRecord(int index);

  IPropertiesOwner* m_settings;
  CGuitarChordChunk m_chord;
  CGuchLibrary m_library;
  int m_index = -1;
  bool m_changed = false;
};

// One diagram being edited: the Frets page, its marker tools and the diagram clipboard.
class CGuchFretsModel {
 public:
  enum Tool { kStringMarker = 1024, kMuteMarker = 1025, kBarreMarker = 1026 };

  explicit CGuchFretsModel(CGuitarChordChunk& chord) : m_chord(chord) {}

  // "Strings × Frets:" and "Position Selector:" items.
  static const std::vector<std::pair<std::string, uint8_t>>& GridItems();
  static const std::vector<std::pair<std::string, int>>& PositionItems();
  int GridItem() const;      // -1 when the chord's grid is not listed
  int PositionItem() const;  // -1 likewise
  void SelectGridItem(int item);
  void SelectPositionItem(int item);

  void SelectTool(int tool) { m_tool = tool; }
  int GetTool() const { return m_tool; }
  bool DrawingBarre() const { return m_barreStart >= 0; }

  // The string and row under a point, from the strings' x and the rows' y the drawer gave.
  static std::pair<int, int> HitTest(int x, int y, const std::vector<int>& stringXs, const std::vector<int>& rowYs);
  void LeftDown(int string, int row);
  void Move(int string);
  void LeftUp();
  void RightClick(int string);

  void ClearAll();
  void Copy();
  void Paste();
  static bool CanPaste();

 private:
  CGuitarChordChunk& m_chord;
  int m_tool = kStringMarker;
  int m_barreStart = -1;
};

// The Add sheet's OK ("Add"): enabled while the library has no equal record; adding a name
// that exists with another diagram asks the question (message 104) first.
class CGuchAddModel {
 public:
  using Question = std::function<bool(const std::string& text)>;
  CGuchAddModel(CGuitarChordChunk& chord, CGuchLibrary& library) : m_chord(chord), m_library(library) {}
  bool OkEnabled() const;
  // True when the chord was appended.
  bool Add(const Question& askYesNo);

 private:
  CGuitarChordChunk& m_chord;
  CGuchLibrary& m_library;
};

}  // namespace chords
