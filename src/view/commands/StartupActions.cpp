#include "view/commands/StartupActions.h"

#include <QApplication>
#include <QMainWindow>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <QWidget>
#include <algorithm>

#include "app/framework/CommandIds.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/Globals.h"
#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "base/WinTypes.h"
#include "score/tree/Part.h"
#include "score/tree/PartPageImages.h"
#include "score/tree/Score.h"
#include "view/Cantorelle4Doc.h"
#include "view/commands/CommandSettings.h"

namespace cant::view {

namespace {

CStartupActions::SummaryDialog g_summaryDialog = nullptr;
CStartupActions::ImageFileOpener g_imageOpener = nullptr;
CStartupActions::PresetsHint g_presetsHint = nullptr;
CStartupActions::PluginPlayerQuery g_pluginPlayer = nullptr;
CStartupActions::PluginPlayerWindow g_playerWindow;

constexpr unsigned kStrVoice = 24696;
constexpr unsigned kStrAllVoices = 24755;
constexpr unsigned kPrefAllVoicesColour = 1552;
constexpr unsigned kPrefFirstVoiceColour = 1553;
constexpr int kAllVoicesItem = 5;

}  // namespace

void CStartupActions::SetSummaryDialog(SummaryDialog dialog) { g_summaryDialog = dialog; }
void CStartupActions::SetImageFileOpener(ImageFileOpener opener) { g_imageOpener = opener; }
void CStartupActions::SetPresetsHint(PresetsHint hint) { g_presetsHint = hint; }
void CStartupActions::SetPluginPlayerQuery(PluginPlayerQuery query) { g_pluginPlayer = query; }

std::vector<std::string> CStartupActions::SourceImageFiles(const CScore& score) {
  std::vector<std::string> files;
  std::string previous;
  for (const CPart* part : score.GetParts()) {
    const CPartPageImageList& images = part->GetPageImages();
    for (int32_t slot = 0; slot < images.GetCount(); ++slot) {
      std::string file;
      int32_t page = 0;
      if (!images.Get(slot, file, page) || file.empty() || file == previous) continue;
      previous = file;
      files.push_back(file);
    }
  }
  return files;
}

void CStartupActions::Run(CCantorelle4Doc& doc, const Hooks& hooks) {
  const bool recovered = doc.IsFromRecoveryFile();
  // A recognised score whose summary waits (the recovery offer came instead) or a saved score
  // with a plug-in player to play it: the hint on the player's presets may follow.
  const bool player = g_pluginPlayer && g_pluginPlayer();
  const bool presetsCase =
      (player && !doc.GetPathName().empty()) || (recovered && doc.IsCreatedByRecognition() && !doc.IsSummaryShown());
  if (recovered) {
    // A recovered copy is on screen: the next crash copy is offered now (one at a time, each
    // after the window of the one before has opened). No summary for it.
    doc.ClearFromRecoveryFile();
    if (hooks.offerRecovery) hooks.offerRecovery();
  } else {
    ShowRecognitionSummary(doc, hooks);
  }
  if (!AppPrefBool(kPrefKeepConsoleOpen, false)) return;
  if (presetsCase) {
    // (Without a plug-in player there is no player window to show.)
    ShowPlaybackWindows(doc, true, player);
    IPropertiesOwner* app = cant::GetAppProperties();
    if (g_presetsHint && app && app->GetBool(kSetShowPresetsHint)) {
      bool dontShowAgain = false;
      const int result = g_presetsHint(dontShowAgain);
      app->SetBool(kSetShowPresetsHint, !dontShowAgain);
      // Unless the hint was taken, the windows it was shown with go again.
      if (result != 1) {
        if (CCantorelle4Doc::IMidiCompanions* companions = CCantorelle4Doc::GetMidiCompanions())
          companions->DestroyConsole();
        if (g_playerWindow.isShown && g_playerWindow.isShown() && g_playerWindow.hide) g_playerWindow.hide();
      }
    }
  }
  // Without a plug-in player the console alone keeps the score company.
  if (!player) ShowPlaybackWindows(doc, true, false);
}

void CStartupActions::ShowRecognitionSummary(CCantorelle4Doc& doc, const Hooks& hooks) {
  if (!doc.IsCreatedByRecognition() || doc.IsSummaryShown()) return;
  // Marked before the report's own event loop runs, so a start-up action handled inside it
  // does not open the report a second time.
  doc.SetSummaryShown();
  IPropertiesOwner* app = cant::GetAppProperties();
  if (AppPrefBool(kPrefShowSummary, false) && g_summaryDialog) {
    bool dontShowAgain = false;
    const RecognitionSummary summary = doc.GetRecognitionSummary();
    const int result = g_summaryDialog(summary, dontShowAgain);
    if (result == kSummaryOpenImageEditor && doc.GetScore() && g_imageOpener)
      for (const std::string& file : SourceImageFiles(*doc.GetScore())) g_imageOpener(file);
    if (result == kSummaryOpenSystemManager && hooks.sendCommand) hooks.sendCommand(hooks.view, kCmdSystemManager);
    if (dontShowAgain && app) app->SetPrefBool(kPrefShowSummary, false);
  }
  if (AppPrefBool(kPrefUnifyAfterRecognition, false) && hooks.unify) hooks.unify(hooks.view);
}

void CStartupActions::SetPluginPlayerWindow(const PluginPlayerWindow& window) { g_playerWindow = window; }

QPoint CStartupActions::ConsolePlace(const QRect& workArea, const QRect& frame, int clientTop, int& below) {
  const QPoint place(workArea.right() + 1 - kSystemEdge - frame.width(), clientTop);
  below = place.y() + frame.height() + kSystemEdge;
  return place;
}

namespace {

// The screen top of the main window's client area: under its menu bar and the tool bars
// docked at its top (the console must leave them free); the work area's top without a main
// window.
int MainClientTop(const QRect& workArea) {
  QMainWindow* main = g_app ? g_app->GetMainWnd() : nullptr;
  if (!main) return workArea.top();
  int top = main->mapToGlobal(QPoint(0, 0)).y();
  if (const QWidget* bar = main->menuWidget(); bar && bar->isVisible()) top += bar->height();
  for (const QToolBar* bar : main->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
    if (bar->isVisible() && !bar->isFloating() && main->toolBarArea(const_cast<QToolBar*>(bar)) == Qt::TopToolBarArea)
      top = std::max(top, bar->mapToGlobal(QPoint(0, bar->height())).y());
  if (const QWidget* client = main->centralWidget(); client && client->isVisible())
    top = std::max(top, client->mapToGlobal(QPoint(0, 0)).y());
  return std::max(top, workArea.top());
}

// The document the console opens for when `doc`'s window asks for it. The console keeps the
// active score window company: a start-up that comes late (another score window was activated
// after this one opened, or opened after it) must not take it from the window the user chose.
CCantorelle4Doc& ConsoleDocument(CCantorelle4Doc& doc) {
  CMDIFrameWnd* main = g_app ? g_app->GetMainWnd() : nullptr;
  auto* active = main ? dynamic_cast<CCantorelle4Doc*>(main->GetActiveDocument()) : nullptr;
  return active && active->GetMidi() ? *active : doc;
}

// Moves the console (its size and stacking stay) beside the main window; returns the y under it.
std::optional<int> PlaceConsole(QWidget* window) {
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  const QRect work = screen->availableGeometry();
  int below = 0;
  const QPoint place = CStartupActions::ConsolePlace(work, window->frameGeometry(), MainClientTop(work), below);
  window->move(place);
  return below;
}

}  // namespace

void CStartupActions::ShowPlaybackWindows(CCantorelle4Doc& doc, bool console, bool player) {
  // The console this call shows goes again when the posted command is handled.
  if (!console)
    if (CMDIFrameWnd* main = g_app ? g_app->GetMainWnd() : nullptr) main->PostCommand(ID_PLAYBACK_CONSOLE);
  // Created on first use, re-targeted otherwise: at this document's song, or at the active
  // score's when another window has taken the activation since.
  CCantorelle4Doc::IMidiCompanions* companions = CCantorelle4Doc::GetMidiCompanions();
  if (companions) companions->ReopenConsoleFor(ConsoleDocument(doc));
  std::optional<int> playerTop;
  if (QWidget* window = console && companions ? companions->GetConsoleWindow() : nullptr)
    playerTop = PlaceConsole(window);
  const bool shown = g_playerWindow.isShown && g_playerWindow.isShown();
  if (player && !shown && g_playerWindow.show) g_playerWindow.show(playerTop);
  if (!player && shown && g_playerWindow.hide) g_playerWindow.hide();
}

QImage PrepareMagnifierImage(const QImage& piece, bool bilevel) {
  if (!bilevel) return piece;
  // The piece shows its ink dark and its paper light: ink black, paper light yellow.
  QImage mono = piece.convertToFormat(QImage::Format_Mono);
  QList<QRgb> colours = mono.colorTable();
  for (QRgb& c : colours) c = qGray(c) < 128 ? qRgb(0, 0, 0) : kMagnifierPaper;
  mono.setColorTable(colours);
  return mono;
}

QString VoiceMenuText(int item) {
  if (item == kAllVoicesItem) return QString::fromStdString(cant::LoadString(kStrAllVoices));
  return QString::asprintf(cant::LoadString(kStrVoice).c_str(), item + 1);
}

QColor VoiceMenuColour(int item) {
  const unsigned id = item == kAllVoicesItem ? kPrefAllVoicesColour : kPrefFirstVoiceColour + unsigned(item + 1);
  IPropertiesOwner* app = cant::GetAppProperties();
  const CPropertySet* set = app ? app->GetPreferenceSet() : nullptr;
  const COLORREF c = set && set->FindItem(id) ? app->GetPrefDword(id) : 0;
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

void DrawVoiceMenuItem(QPainter& painter, const QRect& rect, int item, bool selected, bool checked) {
  const QPalette palette = QApplication::palette();
  painter.fillRect(rect, selected ? palette.highlight() : palette.base());
  painter.setPen(selected ? palette.highlightedText().color() : palette.text().color());
  const int h = rect.height();
  if (checked) {
    // A check mark in the left square.
    const QRect box(rect.left() + 2, rect.top() + 2, h - 4, h - 4);
    painter.drawLine(box.left(), box.center().y(), box.center().x(), box.bottom());
    painter.drawLine(box.center().x(), box.bottom(), box.right(), box.top());
  }
  painter.drawText(rect.adjusted(h + 2, 0, -h - 4, 0), Qt::AlignVCenter | Qt::AlignLeft, VoiceMenuText(item));
  // The voice's colour in a sunken square as high as the item.
  const QRect square(rect.right() - h + 1, rect.top(), h, h);
  painter.fillRect(square.adjusted(2, 2, -2, -2), VoiceMenuColour(item));
  painter.setPen(palette.dark().color());
  painter.drawLine(square.topLeft(), square.topRight());
  painter.drawLine(square.topLeft(), square.bottomLeft());
  painter.setPen(palette.light().color());
  painter.drawLine(square.bottomLeft(), square.bottomRight());
  painter.drawLine(square.topRight(), square.bottomRight());
}

}  // namespace cant::view
