/*
 * Creates, opens and closes the documents of one kind and owns them in m_documents. Opening a file
 * adds the document, builds its frame, loads the content, sets the path and then gives the views
 * their first update; a new document gets a default title and an init callback instead of the
 * load. If a step fails once the document is added, it is closed through OnCloseDocument and the
 * caller gets null. A template that is not available can still load a file through
 * m_viewlessHandler.
 */
#include "app/framework/DocTemplate.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "base/StringTable.h"
#include "app/framework/Document.h"
#include "app/framework/MDIChildWnd.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/framework/MessageBox.h"
#include "app/framework/View.h"
#include "app/framework/WinApp.h"

namespace {

// Comparing the sizes first keeps a mere prefix from matching, as strncasecmp looks at no more
// than the given length.
bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The extension from the last dot of the file name, including the dot; empty when none.
std::string ExtensionOf(const std::string& path) {
  // A dot before the last slash belongs to a directory, so "/a.b/file" has no extension.
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

}  // namespace

CDocTemplate::CDocTemplate(UINT resourceId, std::string docString, DocFactory doc, FrameFactory frame, ViewFactory view)
    : m_resourceId(resourceId),
      m_docString(std::move(docString)),
      m_docFactory(std::move(doc)),
      m_frameFactory(std::move(frame)),
      m_viewFactory(std::move(view)) {}

CDocTemplate::~CDocTemplate() { CloseAllDocuments(); }

// The fields are separated by newlines: in "A\nB\nC" index 1 is "B". An empty field returns false
// just as a missing one does.
bool CDocTemplate::GetDocString(std::string& out, DocStringIndex index) const {
  out.clear();
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    size_t nl = m_docString.find('\n', start);
    if (nl == std::string::npos) return false;
    start = nl + 1;
  }
  size_t end = m_docString.find('\n', start);
  out = m_docString.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return !out.empty();
}

// A document already open under this path wins over the extension. No path is refused: one without
// a matching extension still returns yesAttemptForeign.
CDocTemplate::Confidence CDocTemplate::MatchDocType(const std::string& path, CDocument*& openDoc) const {
  openDoc = nullptr;
  for (const auto& d : m_documents)
    if (EqualNoCase(d->GetPathName(), path)) {
      openDoc = d.get();
      return yesAlreadyOpen;
    }
  std::string exts;
  std::string ext = ExtensionOf(path);
  if (GetDocString(exts, filterExt) && !ext.empty() && EqualNoCase(ext, exts)) return yesAttemptNative;
  return yesAttemptForeign;
}

CDocTemplate::Confidence CMultiExtDocTemplate::MatchDocType(const std::string& path, CDocument*& openDoc) const {
  openDoc = nullptr;
  for (const auto& d : GetDocuments())
    if (EqualNoCase(d->GetPathName(), path)) {
      openDoc = d.get();
      return yesAlreadyOpen;
    }
  std::string exts;
  std::string ext = ExtensionOf(path);
  if (GetDocString(exts, filterExt) && !ext.empty()) {
    size_t start = 0;
    // The filter field is a list such as ".a;.b", tried piece by piece. An empty piece cannot
    // match because ext is not empty here.
    while (start <= exts.size()) {
      size_t semi = exts.find(';', start);
      std::string piece = exts.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
      if (EqualNoCase(piece, ext)) return yesAttemptNative;
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
  }
  return yesAttemptForeign;
}

void CDocTemplate::ReportNotAvailable(const std::string& path) const {
  std::string kind;
  GetDocString(kind, filterName);
  if (kind.empty()) GetDocString(kind, docName);
  std::string what = path.empty() ? "a new document" : "\"" + path + "\"";
  cant::fw::ShowMessageBox(cant::FormatString("Cannot open %1: documents of the kind \"%2\" are not available in this "
                                              "version of Cantorelle.",
                                              {what, kind}),
                           cant::fw::MB_OK | cant::fw::MB_ICONEXCLAMATION);
}

void CDocTemplate::SetDefaultTitle(CDocument* doc) {
  std::string name;
  if (!GetDocString(name, docName)) name = "Untitled";
  // A leading blank in the stored name is part of the resource, not of the title.
  size_t first = name.find_first_not_of(' ');
  if (first != std::string::npos) name.erase(0, first);
  // The counter belongs to the template and is never stepped back, so a new document whose init
  // fails still uses up its number.
  doc->SetTitle(name + std::to_string(++m_untitledCount));
}

CMDIChildWnd* CDocTemplate::CreateNewFrame(CDocument* doc) {
  CWinApp* app = CWinApp::Get();
  CMDIFrameWnd* main = app ? app->GetMainWnd() : nullptr;
  if (!IsAvailable() || !main || !doc) return nullptr;
  CMDIChildWnd* frame = m_frameFactory();
  if (!frame) return nullptr;
  main->AddChildFrame(frame);
  // On failure only the frame is deleted; the document stays with the caller, which has to close
  // it.
  if (!frame->OnCreateClient(doc, m_viewFactory)) {
    delete frame;
    return nullptr;
  }
  // Several frames of one document are numbered in their titles.
  int n = 0;
  // Finds the highest window number among the document's other frames, counting an unnumbered one
  // as 1. When a second frame joins, n is 1, the first frame is renumbered from 0 to 1 and the new
  // one gets 2.
  for (CView* v : doc->GetViews())
    if (CMDIChildWnd* f = v->GetParentFrame(); f && f != frame) n = std::max(n, std::max(1, f->GetWindowNumber()));
  if (n > 0) {
    for (CView* v : doc->GetViews())
      if (CMDIChildWnd* f = v->GetParentFrame(); f && f->GetWindowNumber() == 0) {
        f->SetWindowNumber(1);
        f->OnUpdateFrameTitle(true);
      }
    frame->SetWindowNumber(n + 1);
  }
  return frame;
}

// Only the views in this frame get the initial update, so views in the document's other frames are
// not initialised twice. The document must be loaded or initialised by now.
void CDocTemplate::InitialUpdateFrame(CMDIChildWnd* frame, CDocument* doc, bool makeVisible) {
  for (CView* v : doc->GetViews())
    if (v->GetParentFrame() == frame) v->OnInitialUpdate();
  frame->OnUpdateFrameTitle(true);
  if (makeVisible) frame->ActivateFrame();
}

CDocument* CDocTemplate::OpenWithoutView(const std::string& path) {
  CDocument* doc = AddNewDocument();
  if (!doc) return nullptr;
  if (!doc->OnOpenDocument(path)) {
    doc->OnCloseDocument();
    return nullptr;
  }
  doc->SetPathName(path);
  // The handler gets a loaded document with its path set, and what it returns is what the caller
  // of OpenDocumentFile receives.
  return m_viewlessHandler(*doc);
}

namespace {

// The window that was active before a new frame came, and whether it was maximised: the
// window area maximises the frame it activates and restores the one it leaves, so a document
// that does not open gives that window back as it stood.
class CActiveWindowKeeper {
 public:
  CActiveWindowKeeper() {
    CWinApp* app = CWinApp::Get();
    CMDIFrameWnd* main = app ? app->GetMainWnd() : nullptr;
    QMdiArea* area = main ? main->GetMdiArea() : nullptr;
    m_window = area ? area->activeSubWindow() : nullptr;
    m_maximised = m_window && m_window->isMaximized();
  }
  void Restore() {
    if (!m_window) return;
    // Activation comes first because it may change the window state; the maximised state is
    // checked and restored after it.
    if (QMdiArea* area = m_window->mdiArea()) area->setActiveSubWindow(m_window);
    if (m_maximised && !m_window->isMaximized()) m_window->showMaximized();
  }

 private:
  // A QPointer turns null if the window is deleted in the meantime, and Restore then does nothing.
  QPointer<QMdiSubWindow> m_window;
  bool m_maximised = false;
};

}  // namespace

CDocument* CDocTemplate::OpenDocumentFile(const std::string& path, bool makeVisible) {
  if (!IsAvailable()) {
    // Works only for an existing file; without a path there is nothing to load, and the user gets
    // the message instead.
    if (m_docFactory && m_viewlessHandler && !path.empty()) return OpenWithoutView(path);
    ReportNotAvailable(path);
    return nullptr;
  }
  if (path.empty()) return OpenNewDocumentWith([](CDocument& doc) { return doc.OnNewDocument(); }, makeVisible);
  // Has to be built before CreateNewFrame, which may change the active window.
  CActiveWindowKeeper active;
  CDocument* doc = AddNewDocument();
  if (!doc) return nullptr;
  CMDIChildWnd* frame = CreateNewFrame(doc);
  // Without a frame the file is not even read.
  if (!frame || !doc->OnOpenDocument(path)) {
    doc->OnCloseDocument();
    active.Restore();
    return nullptr;
  }
  doc->SetPathName(path);
  InitialUpdateFrame(frame, doc, makeVisible);
  return doc;
}

// The title and the frame are in place before init runs; a false result closes the document and
// restores the former window.
CDocument* CDocTemplate::OpenNewDocumentWith(const std::function<bool(CDocument&)>& init, bool makeVisible) {
  CActiveWindowKeeper active;
  CDocument* doc = IsAvailable() ? AddNewDocument() : nullptr;
  if (!doc) return nullptr;
  CMDIChildWnd* frame = CreateNewFrame(doc);
  if (!frame) {
    doc->OnCloseDocument();
    return nullptr;
  }
  SetDefaultTitle(doc);
  if (!init(*doc)) {
    doc->OnCloseDocument();
    active.Restore();
    return nullptr;
  }
  InitialUpdateFrame(frame, doc, makeVisible);
  return doc;
}

// The template keeps ownership, so the returned pointer is valid only until the document is
// detached or closed.
CDocument* CDocTemplate::AddNewDocument() {
  std::unique_ptr<CDocument> owned = m_docFactory();
  if (!owned) return nullptr;
  CDocument* doc = owned.get();
  doc->m_template = this;
  m_documents.push_back(std::move(owned));
  return doc;
}

// Hands ownership to the caller, so ignoring the result deletes the document. Returns null for a
// document this template does not hold.
std::unique_ptr<CDocument> CDocTemplate::DetachDocument(CDocument* doc) {
  auto it = std::find_if(m_documents.begin(), m_documents.end(), [doc](const auto& p) { return p.get() == doc; });
  if (it == m_documents.end()) return nullptr;
  std::unique_ptr<CDocument> owned = std::move(*it);
  m_documents.erase(it);
  owned->m_template = nullptr;
  return owned;
}

void CDocTemplate::CloseAllDocuments() {
  // Each pass has to shrink the list, so OnCloseDocument must end in the document being detached.
  // One that is already closing is not closed again but detached and deleted on the spot.
  while (!m_documents.empty()) {
    CDocument* d = m_documents.back().get();
    if (d->IsClosing())
      DetachDocument(d);
    else
      d->OnCloseDocument();
  }
}

bool CDocTemplate::SaveAllModified() {
  // Stops at the first document whose SaveModified returns false; those before it have already
  // been asked. The size is read again each round, so a list that changes meanwhile is not
  // overrun.
  for (size_t i = 0; i < m_documents.size(); ++i)
    if (!m_documents[i]->SaveModified()) return false;
  return true;
}
