#pragma once
// The framework part of the application object: the document templates, the main window,
// the recent-file list and the File New / Open / recent-file commands.
#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "app/framework/CmdTarget.h"
#include "app/framework/DocTemplate.h"
#include "app/framework/RecentFileList.h"

class CMDIFrameWnd;
class CView;

class CWinApp : public QObject, public CCmdTarget {
  Q_OBJECT
 public:
  CWinApp();
  ~CWinApp() override;

  // The one application object, null before it is built and after it is destroyed.
  static CWinApp* Get();

  CDocTemplate* AddDocTemplate(std::unique_ptr<CDocTemplate> tmpl);
  const std::vector<std::unique_ptr<CDocTemplate>>& GetTemplates() const { return m_templates; }

  // The first registered template whose match is better than yes-attempt-foreign, else the
  // first registered template; null when none is registered. alreadyOpen receives the
  // document that holds the path, when one does.
  CDocTemplate* FindTemplateForPath(const std::string& path, CDocument** alreadyOpen = nullptr) const;

  virtual CDocument* OpenDocumentFile(const std::string& path);

  CMDIFrameWnd* GetMainWnd() const { return m_mainWnd; }
  void SetMainWnd(CMDIFrameWnd* frame) { m_mainWnd = frame; }
  CView* GetActiveView() const;

  void LoadStdProfileSettings(int recentCount = 4);
  CRecentFileList* GetRecentFileList() const { return m_recent.get(); }
  void AddToRecentFileList(const std::string& path);
  // Takes the path off the recent-file list (a file that is gone for good).
  void RemoveFromRecentFileList(const std::string& path);

  // Asks to save every modified document; false when the user cancelled.
  bool SaveAllModified();
  void CloseAllDocuments();
  // True when some open document still has a view.
  bool AnyDocumentHasView() const;

  // The framework's handling of a command-line file: open it. False when it failed.
  bool ProcessShellCommand(const std::string& path);

  void OnFileNew();
  void OnFileOpen();

 private:
  void OnOpenRecentFile(UINT id);

  std::vector<std::unique_ptr<CDocTemplate>> m_templates;
  CMDIFrameWnd* m_mainWnd = nullptr;
  std::unique_ptr<CRecentFileList> m_recent;
};
