#pragma once
// Document templates: which document, frame and view classes serve a kind of file, and
// which files (by extension) they open.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/framework/CmdTarget.h"

class CDocument;
class CView;
class CMDIChildWnd;

class CDocTemplate : public CCmdTarget {
 public:
  // The fields of a document string, separated by '\n'.
  enum DocStringIndex { windowTitle, docName, fileNewName, filterName, filterExt, regFileTypeId, regFileTypeName };

  // How well a template fits a file; the numbers are the stored ones.
  enum Confidence {
    noAttempt = 0,
    maybeAttemptForeign = 1,
    maybeAttemptNative = 2,
    yesAttemptForeign = 3,
    yesAttemptNative = 4,
    yesAlreadyOpen = 5,
  };

  using DocFactory = std::function<std::unique_ptr<CDocument>()>;
  using FrameFactory = std::function<CMDIChildWnd*()>;
  using ViewFactory = std::function<CView*()>;

  // A factory may be empty while the classes it would build are not part of the program;
  // such a template matches files but reports that it cannot open them.
  CDocTemplate(UINT resourceId, std::string docString, DocFactory doc, FrameFactory frame, ViewFactory view);
  ~CDocTemplate() override;

  UINT GetResourceId() const { return m_resourceId; }
  const std::string& GetDocStringText() const { return m_docString; }
  // One field of the document string; false when the field is missing or empty.
  bool GetDocString(std::string& out, DocStringIndex index) const;
  bool IsAvailable() const { return m_docFactory && m_frameFactory && m_viewFactory; }

  // What a template without frame and view classes does with a file: its document reads
  // the file without a window, and the handler takes the read document over (it may close
  // it) and returns the document the user now works with, or null. Without a handler such
  // a template reports that it cannot open files.
  using ViewlessHandler = std::function<CDocument*(CDocument& opened)>;
  void SetViewlessHandler(ViewlessHandler handler) { m_viewlessHandler = std::move(handler); }

  virtual Confidence MatchDocType(const std::string& path, CDocument*& openDoc) const;

  // Opens the file in a new document (empty path: a new untitled document). Null on failure
  // (the failure has been reported to the user).
  virtual CDocument* OpenDocumentFile(const std::string& path, bool makeVisible = true);
  // A new untitled document filled by init instead of OnNewDocument; null (nothing left
  // open) when init fails.
  CDocument* OpenNewDocumentWith(const std::function<bool(CDocument&)>& init, bool makeVisible = true);
  // A further frame (with its views) on an open document.
  CMDIChildWnd* CreateNewFrame(CDocument* doc);
  void InitialUpdateFrame(CMDIChildWnd* frame, CDocument* doc, bool makeVisible);

  const std::vector<std::unique_ptr<CDocument>>& GetDocuments() const { return m_documents; }
  size_t GetDocumentCount() const { return m_documents.size(); }
  // Closes every document (without asking); used when the program ends.
  void CloseAllDocuments();
  bool SaveAllModified();
  // The untitled name of a new document: the document name and a number (also given to a
  // document that loses its file, as a recovered crash copy does).
  virtual void SetDefaultTitle(CDocument* doc);

 private:
  friend class CDocument;
  std::unique_ptr<CDocument> DetachDocument(CDocument* doc);
  // A new document of the template, kept in its list (null when the factory makes none).
  CDocument* AddNewDocument();
  void ReportNotAvailable(const std::string& path) const;
  CDocument* OpenWithoutView(const std::string& path);

  UINT m_resourceId;
  std::string m_docString;
  DocFactory m_docFactory;
  FrameFactory m_frameFactory;
  ViewFactory m_viewFactory;
  ViewlessHandler m_viewlessHandler;
  std::vector<std::unique_ptr<CDocument>> m_documents;
  int m_untitledCount = 0;
};

// The ordinary multi-document template: one filter extension.
class CMultiDocTemplate : public CDocTemplate {
 public:
  using CDocTemplate::CDocTemplate;
};

// A template whose filter extension field may list several extensions separated by ';'.
class CMultiExtDocTemplate : public CMultiDocTemplate {
 public:
  using CMultiDocTemplate::CMultiDocTemplate;
  Confidence MatchDocType(const std::string& path, CDocument*& openDoc) const override;
};
