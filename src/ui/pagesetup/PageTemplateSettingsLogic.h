#pragma once
// The logic of the "Page Margins" dialog (template 131), without a window: one page
// template's paper, orientation, size, margins and name, shown in inches or centimetres,
// and the margin lines dragged on the scaled page picture.
#include <array>
#include <cstdint>
#include <string>

#include "render/PageTemplate.h"

// The scaled page picture's geometry: a page centred in the control's client area.
struct PagePreviewGeometry {
  int32_t pageWidth = 1, pageHeight = 1;
  // Page rectangle inside a client area of the size given, and the scale (pixels per unit).
  struct Rect {
    int32_t left = 0, top = 0, width = 0, height = 0;
  };
  Rect GetPageRect(int32_t clientWidth, int32_t clientHeight, double* scale) const;
  // Client point to page units (truncated).
  void ClientToPage(int32_t clientWidth, int32_t clientHeight, int32_t x, int32_t y, int32_t* px, int32_t* py) const;
};

class CPageTemplateSettingsLogic {
 public:
  enum Field : int32_t { kWidth, kHeight, kLeft, kRight, kTop, kBottom, kFieldCount };
  // Edit ids (the spins are edit + 16).
  static constexpr int32_t kEditIds[kFieldCount] = {1152, 1153, 1154, 1155, 1156, 1157};
  static constexpr int32_t kPaperCombo = 1137;
  static constexpr int32_t kOrientationCombo = 1138;
  static constexpr int32_t kNameEdit = 1185;
  static constexpr int32_t kPreview = 1091;
  // Drag mode bits.
  static constexpr uint32_t kDragBottom = 0x01, kDragRight = 0x02, kDragTop = 0x10, kDragLeft = 0x20;
  enum class Cursor { Default, NorthSouth, WestEast, NwSe, NeSw };

  CPageTemplate page;
  // Preference 48: 0 inches, otherwise centimetres.
  int32_t lengthUnit = 0;

  // Controls as shown.
  std::array<std::string, kFieldCount> texts;
  std::array<int32_t, kFieldCount> spin{};
  std::array<int32_t, kFieldCount> spinMin{}, spinMax{};
  int32_t paperSelection = -1, orientationSelection = -1;
  std::string name;
  bool sizeEnabled = false;
  uint32_t dragMode = 0;

  int32_t Unit() const;
  std::string UnitText() const;
  static const std::array<std::string, 4>& PaperItems();
  static const std::array<std::string, 2>& OrientationItems();

  void Open() { RefreshFields(); }
  void RefreshFields();
  // The user typed into a value edit.
  void OnEditText(Field field, const std::string& text);
  // A spin button stepped by step tenths.
  void OnSpin(Field field, int32_t step);
  void OnPaperChosen(int32_t index);
  void OnOrientationChosen(int32_t index);
  // OK: the name from its edit.
  void OnOK() { page.name = name; }

  uint32_t HitTestMargins(int32_t x, int32_t y) const;
  static Cursor CursorFor(uint32_t mode);
  // Mouse over the preview at a page point; inside tells whether the point lies in the
  // control. Returns true when a margin changed.
  bool OnMouseMove(int32_t x, int32_t y, bool inside, bool leftButton);
  PagePreviewGeometry Geometry() const { return {page.width, page.height}; }

 private:
  int32_t& Value(Field field);
  void Show(Field field);
  void Orient();
  bool m_writing = false;  // the dialog itself is writing an edit's text
};
