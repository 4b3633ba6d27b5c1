#include "app/shell/ChildFrame.h"

#include "app/framework/Document.h"
#include "app/shell/Icons.h"

CChildFrame::CChildFrame() {
  if (const QIcon icon = ProgramIcon(); !icon.isNull()) setWindowIcon(icon);
}

void CChildFrame::OnUpdateFrameTitle(bool addToTitle) {
  if (!addToTitle) return;
  constexpr size_t kMaxTitle = 516;
  CDocument* doc = GetActiveDocument();
  std::string title = doc ? doc->GetTitle() : windowTitle().toStdString();
  if (title.size() > kMaxTitle) title.resize(kMaxTitle);
  if (GetWindowNumber() > 0) {
    std::string num = ":" + std::to_string(GetWindowNumber());
    if (title.size() + num.size() <= kMaxTitle) title += num;
  }
  title += m_titleSuffix;
  setWindowTitle(QString::fromStdString(title));
}
