#pragma once
// The notation view's print preview: the printed sheets of the score shown over the score
// window's client, with the print-preview bar's commands. Hand drags the sheets about, Zoom
// zooms in at a left click and out at a right click, Page Setup runs the score's page set-up
// and shows the sheets again, Main View leaves the preview for the score and the score
// window's bars.
#include <QPointer>
#include <QWidget>
#include <memory>

#include "app/framework/CmdTarget.h"

class QPrinter;
class QPrintPreviewWidget;
class CCantorelle4View;

namespace cant::view {

class CScorePrintPreview : public QWidget, public CCmdTarget {
  Q_OBJECT
 public:
  static constexpr UINT kCmdHand = 33207;
  static constexpr UINT kCmdZoom = 375;
  static constexpr UINT kCmdPageSetup = 32818;
  static constexpr UINT kCmdMainView = 33199;

  // Covers the client of the view's frame (made a child of that frame) and switches the
  // main frame to the print-preview bars.
  explicit CScorePrintPreview(CCantorelle4View* view);
  ~CScorePrintPreview() override;

  QPrintPreviewWidget* GetPreviewWidget() const { return m_preview; }
  QPrinter* GetPrinter() const { return m_printer.get(); }
  // The sheets the preview shows.
  int GetSheetCount() const;
  bool IsHandMode() const { return m_hand; }
  bool IsClosed() const { return m_closed; }
  // Main View: the preview goes, the score window's bars come back (forced past the
  // preview's layout) and the view takes the focus.
  void Close();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetHandMode(bool hand);
  void FollowClient();
  void OnPageSetup();

  QPointer<CCantorelle4View> m_view;
  QPointer<QWidget> m_client;
  std::unique_ptr<QPrinter> m_printer;
  QPrintPreviewWidget* m_preview = nullptr;
  bool m_hand = true;
  bool m_closed = false;
};

}  // namespace cant::view
