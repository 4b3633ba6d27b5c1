#pragma once
// The plain child frame of the main window (the score's split frame derives from it).
#include <string>

#include "app/framework/MDIChildWnd.h"

class CChildFrame : public CMDIChildWnd {
  Q_OBJECT
 public:
  // The frame carries the program's icon, not the toolkit's.
  CChildFrame();

  void OnUpdateFrameTitle(bool addToTitle) override;
  void SetTitleSuffix(std::string suffix) { m_titleSuffix = std::move(suffix); }
  const std::string& GetTitleSuffix() const { return m_titleSuffix; }

 private:
  std::string m_titleSuffix;
};
