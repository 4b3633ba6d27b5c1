#pragma once
// The main frame's status bar as the image side writes it, and CWaitStatus, the scoped wait
// cursor around every long image operation.
#include <string>

namespace cant {

// Writes pane `index` of the main frame's status bar: 0 the message area, 2 the page,
// 3 the position, 4 the size, 10 the zoom. The text is also kept for GetImageStatusPane
// (without a main frame only there).
void SetImageStatusPane(int index, const std::string& text);
std::string GetImageStatusPane(int index);

// Construction: the wait cursor, and "Please Wait..." in pane 0 or the given text in pane 3.
// Destruction: "Ready" in pane 0, the cursor restored.
class CWaitStatus {
 public:
  CWaitStatus();
  explicit CWaitStatus(const std::string& text);
  ~CWaitStatus();
  CWaitStatus(const CWaitStatus&) = delete;
  CWaitStatus& operator=(const CWaitStatus&) = delete;

 private:
  bool m_cursor = false;
};

}  // namespace cant
