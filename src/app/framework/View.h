#pragma once
// Base of every view: a widget that shows one document inside a child frame.
#include <QWidget>
#include <cstdint>

#include "app/framework/CmdTarget.h"

class CDocument;
class CMDIChildWnd;

class CView : public QWidget, public CCmdTarget {
  Q_OBJECT
 public:
  explicit CView(QWidget* parent = nullptr);
  ~CView() override;

  CDocument* GetDocument() const { return m_document; }
  CMDIChildWnd* GetParentFrame() const;

  // The kind of view as a template mask: notation view 0x1, MIDI views 0x1E, image view
  // 0x20; 0 for views of no such kind.
  virtual UINT GetViewKindMask() const { return 0; }

  // Called once after the frame and all its views exist.
  virtual void OnInitialUpdate();
  // Called by the document's UpdateAllViews.
  virtual void OnUpdate(CView* sender, intptr_t hint, void* object);
  // Called when the view becomes (activate true) or stops being the active view.
  virtual void OnActivateView(bool activate, CView* activated, CView* deactivated);

 private:
  friend class CDocument;
  CDocument* m_document = nullptr;
};
