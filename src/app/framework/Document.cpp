/*
 * Ties a document's life to its views and guards its file on disk. Views join through AddView and
 * leave through RemoveView; when the last one goes, the document closes and its template gives it
 * up to be destroyed. DoFileSave and DoFileSaveAs meet in DoSave, which checks the file against
 * m_diskStamp, has the derived class write it, then takes the path and a fresh stamp. The base
 * itself reads and writes nothing.
 */
#include "app/framework/Document.h"

#include <sys/stat.h>

#include <QFileDialog>
#include <algorithm>
#include <filesystem>

#include "base/StringTable.h"
#include "app/framework/DocTemplate.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/framework/MDIChildWnd.h"
#include "app/framework/MessageBox.h"
#include "app/framework/View.h"
#include "app/framework/WinApp.h"

CDocument::CDocument() = default;

CDocument::~CDocument() {
  // Views outlive a document only while it is being torn down; cut their link.
  for (CView* v : m_views) v->m_document = nullptr;
}

bool CDocument::OnNewDocument() {
  DeleteContents();
  m_pathName.clear();
  m_modified = false;
  return true;
}

bool CDocument::OnOpenDocument(const std::string&) { return false; }
bool CDocument::OnSaveDocument(const std::string&) { return false; }
void CDocument::DeleteContents() {}

void CDocument::OnCloseDocument() {
  if (m_closing) return;
  // Set before the frames go: each deleted view leaves the list, and the last would otherwise
  // start a second close from OnChangedViewList.
  m_closing = true;
  // Gathered first because deleting a frame changes m_views; a frame holding two views is listed
  // once, so it is deleted once.
  std::vector<CMDIChildWnd*> frames;
  for (CView* v : m_views)
    if (CMDIChildWnd* f = v->GetParentFrame(); f && std::find(frames.begin(), frames.end(), f) == frames.end())
      frames.push_back(f);
  for (CMDIChildWnd* f : frames) delete f;  // deletes the views, which leave m_views
  for (CView* v : m_views) v->m_document = nullptr;  // views that lived outside a frame
  m_views.clear();
  DeleteContents();
  if (m_template) {
    auto self = m_template->DetachDocument(this);
    return;  // self destroys the document here
  }
}

std::string CDocument::AskSavePath() {
  CWinApp* app = CWinApp::Get();
  QString name = QFileDialog::getSaveFileName(app ? app->GetMainWnd() : nullptr, QString(),
                                              QString::fromStdString(m_title), QString(), nullptr,
                                              QFileDialog::DontUseNativeDialog);
  return name.toStdString();
}

CDocument::DiskStamp CDocument::StampOf(const std::string& path) {
  DiskStamp stamp;
  // Set even when the path is empty or the file is missing, so absence counts as a remembered
  // state: a file that another program creates there later compares as changed.
  stamp.known = true;
  struct stat info;
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return stamp;
  stamp.exists = true;
  stamp.device = uint64_t(info.st_dev);
  stamp.inode = uint64_t(info.st_ino);
  stamp.size = int64_t(info.st_size);
  stamp.seconds = int64_t(info.st_mtim.tv_sec);
  stamp.nanoseconds = int64_t(info.st_mtim.tv_nsec);
  return stamp;
}

void CDocument::RememberDiskFile() { m_diskStamp = StampOf(m_pathName); }

bool CDocument::ConfirmSaveOverChangedFile(const std::string& path) {
  // Paths are compared as text, and before the first RememberDiskFile there is no stamp to compare
  // with.
  if (path.empty() || path != m_pathName || !m_diskStamp.known) return true;
  const DiskStamp now = StampOf(path);
  // A file that is gone loses nothing when it is written again.
  if (!now.exists || now == m_diskStamp) return true;
  const int answer = cant::fw::ShowMessageBox(
      cant::FormatString("The file %1 has been changed by another program since it was opened or last saved.\n"
                         "Do you want to save over it? The other program's changes will be lost.",
                         {path}),
      cant::fw::MB_YESNO | cant::fw::MB_ICONEXCLAMATION);
  // Only a plain Yes writes over the other program's work.
  return answer == cant::fw::IDYES;
}

bool CDocument::DoSave(const std::string& target) {
  const std::string path = target.empty() ? AskSavePath() : target;
  if (path.empty()) return false;
  if (!ConfirmSaveOverChangedFile(path)) return false;
  if (!OnSaveDocument(path)) return false;
  // Only after the write, so that the stamp taken in SetPathName describes the file just written;
  // a failed or cancelled save returns earlier and leaves path and modified flag to the old state.
  SetPathName(path);
  SetModifiedFlag(false);
  OnDocumentSaved(path);
  return true;
}

bool CDocument::DoFileSave() { return DoSave(SavesInPlace(m_pathName) ? m_pathName : std::string()); }

bool CDocument::DoFileSaveAs() { return DoSave(std::string()); }

void CDocument::OnDocumentSaved(const std::string&) {}

bool CDocument::SaveModified() {
  if (!IsModified()) return true;
  const std::string name = GetSaveQuestionName();
  int answer = cant::fw::ShowMessageBox(cant::FormatString("Save changes to %1?", {name}),
                                        cant::fw::MB_YESNOCANCEL | cant::fw::MB_ICONEXCLAMATION);
  // Only a plain No lets the changes go: a box closed without an answer keeps the document.
  if (answer == cant::fw::IDNO) return true;
  if (answer != cant::fw::IDYES) return false;
  // Cancelling the file dialog or failing to write also gives false, so the document stays open.
  return DoFileSave();
}

bool CDocument::ShowOwnWindow() {
  if (CView* own = GetOwnView()) {
    CMDIChildWnd* frame = own->GetParentFrame();
    if (frame) frame->ActivateFrame();
    // An own view without a frame gives false; no second window is made for it.
    return frame != nullptr;
  }
  CDocTemplate* docTemplate = GetDocTemplate();
  CMDIChildWnd* frame = docTemplate ? docTemplate->CreateNewFrame(this) : nullptr;
  if (!frame) return false;
  docTemplate->InitialUpdateFrame(frame, this, true);
  frame->ActivateFrame();
  return true;
}

void CDocument::UpdateAllViews(CView* sender, intptr_t hint, void* object) {
  // Iterates over a copy, since an update may add or remove views.
  auto views = m_views;
  for (CView* v : views)
    if (v != sender) v->OnUpdate(sender, hint, object);
}

void CDocument::SetPathName(const std::string& path, bool addToRecent) {
  m_pathName = path;
  // Reads m_pathName, so it must follow the assignment.
  RememberDiskFile();
  SetTitle(std::filesystem::path(path).filename().string());
  if (addToRecent)
    if (CWinApp* app = CWinApp::Get()) app->AddToRecentFileList(path);
}

void CDocument::SetTitle(const std::string& title) {
  // Stored first because the frames read the title back through GetTitle.
  m_title = title;
  for (CView* v : m_views)
    if (CMDIChildWnd* f = v->GetParentFrame()) f->OnUpdateFrameTitle(true);
}

void CDocument::AddView(CView* view) {
  if (!view || std::find(m_views.begin(), m_views.end(), view) != m_views.end()) return;
  m_views.push_back(view);
  view->m_document = this;
}

void CDocument::RemoveView(CView* view) {
  auto it = std::find(m_views.begin(), m_views.end(), view);
  if (it == m_views.end()) return;
  m_views.erase(it);
  view->m_document = nullptr;
  // Last, because losing the final view may destroy this document; the view's link is already cut
  // by then.
  OnChangedViewList();
}

void CDocument::OnChangedViewList() {
  if (m_views.empty() && !m_closing) OnCloseDocument();
}
