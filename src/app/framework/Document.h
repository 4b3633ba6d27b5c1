#pragma once
// Base of every document: its path, title, modified flag and views.
#include <cstdint>
#include <string>
#include <vector>

#include "app/framework/CmdTarget.h"

class CView;
class CDocTemplate;
class CMDIChildWnd;

class CDocument : public CCmdTarget {
 public:
  CDocument();
  ~CDocument() override;

  // Called for File New after the document's first frame exists; false abandons it.
  virtual bool OnNewDocument();
  // Reads the file; false abandons the document (the reader reports the reason).
  virtual bool OnOpenDocument(const std::string& path);
  // Writes the file; false when saving failed (the writer reports the reason).
  virtual bool OnSaveDocument(const std::string& path);
  // Closes every frame that shows the document, empties it and removes it from its
  // template, which destroys it: nothing may touch the document after this returns.
  virtual void OnCloseDocument();
  // Frees the document's content (before a close or a reuse).
  virtual void DeleteContents();
  // Asks to save a modified document: false when the user cancelled (or saving failed).
  virtual bool SaveModified();
  // The name the save question gives the document: its path, else its title.
  virtual std::string GetSaveQuestionName() const { return m_pathName.empty() ? m_title : m_pathName; }
  // Saves under the document's path, or asks for one when there is none or when the path
  // names a file the document does not write (an imported file is never overwritten).
  bool DoFileSave();
  // Asks for a path and saves there (Save As).
  bool DoFileSaveAs();
  // Saves under the path (empty: asks for one); on success the document takes the path,
  // is no longer modified and OnDocumentSaved runs.
  bool DoSave(const std::string& path);
  // The path to save under, asked from the user; empty when the user cancelled.
  virtual std::string AskSavePath();
  // Whether saving may write over the file at the path the document was opened from.
  virtual bool SavesInPlace(const std::string& path) const { return !path.empty(); }
  // Before writing over the document's own file: when the file on disk is no longer the one
  // the document opened or last saved (another program wrote, replaced or made it since), the
  // user is asked whether to save over it. False when the user did not answer Yes: nothing
  // may be written then. True at once for any other path, or when the file is as it was.
  bool ConfirmSaveOverChangedFile(const std::string& path);
  // Notes the file at the document's path as the one it now holds (after an open or a save).
  void RememberDiskFile();

  void UpdateAllViews(CView* sender, intptr_t hint = 0, void* object = nullptr);

  const std::string& GetPathName() const { return m_pathName; }
  // Sets the path and the title (the file name); adds it to the recent-file list.
  virtual void SetPathName(const std::string& path, bool addToRecent = true);
  const std::string& GetTitle() const { return m_title; }
  virtual void SetTitle(const std::string& title);

  bool IsModified() const { return m_modified; }
  void SetModifiedFlag(bool modified = true) { m_modified = modified; }

  CDocTemplate* GetDocTemplate() const { return m_template; }
  const std::vector<CView*>& GetViews() const { return m_views; }
  CView* GetFirstView() const { return m_views.empty() ? nullptr : m_views.front(); }
  // The view that stands for the document in its own window (the first view by default); null
  // when only windows of other kinds (views a document opens beside its own) show it.
  virtual CView* GetOwnView() const { return GetFirstView(); }
  // Brings the document's own window to the front, making one from its template when none is
  // open (its other windows stay as they are). False when no window could be shown.
  bool ShowOwnWindow();
  bool IsClosing() const { return m_closing; }

  void AddView(CView* view);
  void RemoveView(CView* view);

 protected:
  // After a successful save under the path (the document has taken it already).
  virtual void OnDocumentSaved(const std::string& path);
  // After a view left: a document without views closes itself (which destroys it), unless
  // it is closing already.
  virtual void OnChangedViewList();

 private:
  friend class CDocTemplate;
  // What identifies one state of a file on disk: its device and inode (a program that saves
  // by writing a new file and renaming it over the old one changes them), size and time of
  // last change, to the nanosecond.
  struct DiskStamp {
    bool known = false;   // a path was taken and looked at
    bool exists = false;
    uint64_t device = 0, inode = 0;
    int64_t size = 0, seconds = 0, nanoseconds = 0;
    bool operator==(const DiskStamp&) const = default;
  };
  static DiskStamp StampOf(const std::string& path);

  std::string m_pathName;
  DiskStamp m_diskStamp;
  std::string m_title;
  bool m_modified = false;
  bool m_closing = false;
  CDocTemplate* m_template = nullptr;
  std::vector<CView*> m_views;
};
