/*
 * Owns the document templates and the recent-file list, and turns the New, Open and recent-file
 * commands into opened documents. The constructor maps the commands; the Open dialog, the
 * recent-file entries and the command line all meet in the virtual OpenDocumentFile, so an
 * override there catches all three. That function picks a template, then either shows the window
 * of a document that already holds the path or has the template open it. New goes straight to the
 * first template.
 */
#include "app/framework/WinApp.h"

#include <QFileDialog>
#include <QStringList>

#include "app/framework/CommandIds.h"
#include "app/framework/Document.h"
#include "app/framework/MDIChildWnd.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/framework/View.h"

namespace {
CWinApp* g_winApp = nullptr;
}

CWinApp::CWinApp() {
  g_winApp = this;
  MapCommand(ID_FILE_NEW, [this](UINT) { OnFileNew(); });
  MapCommand(ID_FILE_OPEN, [this](UINT) { OnFileOpen(); });
  MapCommandRange(
      ID_FILE_MRU_FILE1, ID_FILE_MRU_LAST, [this](UINT id) { OnOpenRecentFile(id); },
      [this](CCmdUI& ui) {
        int index = static_cast<int>(ui.GetId() - ID_FILE_MRU_FILE1);
        // Slots without a file are hidden; with no file at all the first one stands, greyed,
        // as "Recent File".
        if (!m_recent || index >= m_recent->GetCount()) {
          ui.Enable(false);
          ui.SetVisible(index == 0 && (!m_recent || m_recent->GetCount() == 0));
          if (index == 0) ui.SetText("Recent File");
          ui.SetToolTip(std::string());
          return;
        }
        ui.SetVisible(true);
        ui.SetText(m_recent->GetMenuText(index));
        // The menu text may be shortened; the tool tip carries the whole path.
        ui.SetToolTip((*m_recent)[index]);
      });
}

CWinApp::~CWinApp() {
  // Documents go before the templates that own them and before the frame that shows them.
  CloseAllDocuments();
  m_templates.clear();
  // Cleared after the documents are closed, because a view's destructor reaches the main window
  // through Get().
  if (g_winApp == this) g_winApp = nullptr;
}

CWinApp* CWinApp::Get() { return g_winApp; }

CDocTemplate* CWinApp::AddDocTemplate(std::unique_ptr<CDocTemplate> tmpl) {
  m_templates.push_back(std::move(tmpl));
  return m_templates.back().get();
}

CDocTemplate* CWinApp::FindTemplateForPath(const std::string& path, CDocument** alreadyOpen) const {
  if (alreadyOpen) *alreadyOpen = nullptr;
  for (const auto& t : m_templates) {
    CDocument* open = nullptr;
    CDocTemplate::Confidence c = t->MatchDocType(path, open);
    // The first acceptable match wins, not the best one, so the order of the AddDocTemplate calls
    // decides between templates that both accept a path.
    if (c > CDocTemplate::yesAttemptForeign) {
      if (alreadyOpen) *alreadyOpen = open;
      return t.get();
    }
  }
  // With this fallback alreadyOpen stays null, as set on entry.
  return m_templates.empty() ? nullptr : m_templates.front().get();
}

CDocument* CWinApp::OpenDocumentFile(const std::string& path) {
  CDocument* open = nullptr;
  CDocTemplate* t = FindTemplateForPath(path, &open);
  if (!t) return nullptr;
  if (open) {
    open->ShowOwnWindow();
    return open;
  }
  return t->OpenDocumentFile(path, true);
}

CView* CWinApp::GetActiveView() const { return m_mainWnd ? m_mainWnd->GetActiveView() : nullptr; }

void CWinApp::LoadStdProfileSettings(int recentCount) {
  m_recent = std::make_unique<CRecentFileList>(recentCount);
  m_recent->ReadList();
}

void CWinApp::AddToRecentFileList(const std::string& path) {
  // Until LoadStdProfileSettings has run there is no list, and the call does nothing.
  if (!m_recent) return;
  m_recent->Add(path);
  m_recent->WriteList();
}

void CWinApp::RemoveFromRecentFileList(const std::string& path) {
  if (!m_recent || !m_recent->Remove(path)) return;
  m_recent->WriteList();
  if (m_mainWnd) m_mainWnd->UpdateAllActions();
}

bool CWinApp::SaveAllModified() {
  // Stops at the first template that reports a cancel; the ones after it are not asked.
  for (const auto& t : m_templates)
    if (!t->SaveAllModified()) return false;
  return true;
}

void CWinApp::CloseAllDocuments() {
  for (const auto& t : m_templates) t->CloseAllDocuments();
}

bool CWinApp::AnyDocumentHasView() const {
  for (const auto& t : m_templates)
    for (const auto& d : t->GetDocuments())
      if (!d->GetViews().empty()) return true;
  return false;
}

bool CWinApp::ProcessShellCommand(const std::string& path) {
  // A start without a file counts as success.
  if (path.empty()) return true;
  return OpenDocumentFile(path) != nullptr;
}

void CWinApp::OnFileNew() {
  // The empty path stands for a new document, which has no file yet.
  if (!m_templates.empty()) m_templates.front()->OpenDocumentFile(std::string(), true);
}

void CWinApp::OnFileOpen() {
  // The filter lists every template's extensions, then all files.
  QStringList filters;
  for (const auto& t : m_templates) {
    std::string name, ext;
    if (!t->GetDocString(name, CDocTemplate::filterName) || !t->GetDocString(ext, CDocTemplate::filterExt)) continue;
    QString patterns;
    for (const QString& e : QString::fromStdString(ext).split(';', Qt::SkipEmptyParts)) patterns += " *" + e;
    // A name that carries its patterns already ("RUZ Files (*.ruz)") keeps them once.
    QString label = QString::fromStdString(name).trimmed();
    // With extensions ".abc;.abd" the patterns are "*.abc *.abd", so a template named "Scores" is
    // offered as "Scores (*.abc *.abd)".
    QString f = label.endsWith(')') ? label : label + " (" + patterns.trimmed() + ")";
    if (!filters.contains(f)) filters << f;
  }
  filters << "All files (*)";
  QString file = QFileDialog::getOpenFileName(m_mainWnd, QString(), QString(), filters.join(";;"), nullptr,
                                              QFileDialog::DontUseNativeDialog);
  // The dialog returns an empty name when the user cancels.
  if (!file.isEmpty()) OpenDocumentFile(file.toStdString());
}

void CWinApp::OnOpenRecentFile(UINT id) {
  if (!m_recent) return;
  int index = static_cast<int>(id - ID_FILE_MRU_FILE1);
  if (index < 0 || index >= m_recent->GetCount()) return;
  // A copy, because opening a file can reorder the list through AddToRecentFileList, and a
  // reference would then name another entry.
  std::string path = (*m_recent)[index];
  if (!OpenDocumentFile(path)) {
    // The path may have moved while the document tried to open; remove it by name.
    m_recent->Remove(path);
    m_recent->WriteList();
    // The menu shows the change at once, not at the next idle update.
    if (m_mainWnd) m_mainWnd->UpdateAllActions();
  }
}
