#pragma once
// What a score window does once its document is ready (the recovery offer or the
// recognition summary, then the playback console), the magnifier's page colours, and the
// owner-drawn items of the voice menu.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <optional>
#include <string>
#include <vector>

class QPainter;
class CScore;
class CCantorelle4Doc;
struct RecognitionSummary;

namespace cant::view {

class CStartupActions {
 public:
  // Results of the recognition summary ("System Report").
  static constexpr int kSummaryOpenImageEditor = 3;
  static constexpr int kSummaryOpenSystemManager = 4;
  static constexpr unsigned kCmdSystemManager = 32819;
  static constexpr unsigned kPrefKeepConsoleOpen = 83;
  static constexpr unsigned kPrefShowSummary = 8249;
  static constexpr unsigned kPrefUnifyAfterRecognition = 530;

  // Seams: the "System Report" dialog (returns its result; `dontShowAgain` its check box),
  // the image editor opening one file, Unify Signatures, a command sent to the view.
  using SummaryDialog = int (*)(const RecognitionSummary& summary, bool& dontShowAgain);
  using ImageFileOpener = void (*)(const std::string& path);
  static void SetSummaryDialog(SummaryDialog dialog);
  static void SetImageFileOpener(ImageFileOpener opener);
  // The sample player's presets hint (its result, 1 for OK; `dontShowAgain` its check box),
  // and whether an instrument plug-in player is open.
  using PresetsHint = int (*)(bool& dontShowAgain);
  using PluginPlayerQuery = bool (*)();
  static void SetPresetsHint(PresetsHint hint);
  static void SetPluginPlayerQuery(PluginPlayerQuery query);
  static constexpr unsigned kSetShowPresetsHint = 546;

  // The source image files of the score in page order, a file repeated on the next page named
  // once.
  static std::vector<std::string> SourceImageFiles(const CScore& score);

  // Everything after the document became ready: the recovery offer (`offerRecovery` makes
  // it) or the summary, then the playback console under preference 83. `sendCommand` sends a
  // command to the view, `unify` runs Unify Signatures.
  struct Hooks {
    void (*offerRecovery)() = nullptr;
    void (*sendCommand)(void* view, unsigned id) = nullptr;
    void (*unify)(void* view) = nullptr;
    void* view = nullptr;
  };
  static void Run(CCantorelle4Doc& doc, const Hooks& hooks);
  // Only for a document made by recognition whose summary was not shown yet.
  static void ShowRecognitionSummary(CCantorelle4Doc& doc, const Hooks& hooks);
  // The document's console opened (created, or re-targeted at its song) and shown; when
  // another score window has taken the activation since, the console opens for that one's
  // song instead (the window the user chose keeps the console). Without
  // the console flag Show/Hide Playback Console (32872) is posted to the main window, which
  // hides it again. With the player flag the plug-in player's window is shown unless it is,
  // without it a shown one is hidden.
  // With the console flag the console stands at the work area's right edge, its top level with
  // the main window's client area, and the player's window goes just below it.
  static void ShowPlaybackWindows(CCantorelle4Doc& doc, bool console, bool player);
  // Where the console's frame goes (its top left) inside `workArea`, for a frame of `frame`'s
  // size and a main window client area starting at `clientTop`; `below` is the y under it
  // where the player's window starts. The system's thin edge is kept free at the right.
  static constexpr int kSystemEdge = 2;
  static QPoint ConsolePlace(const QRect& workArea, const QRect& frame, int clientTop, int& below);
  // The instrument plug-in player's window (none until the player installs it). `show` takes
  // the top of the window when the console above it was placed.
  struct PluginPlayerWindow {
    bool (*isShown)() = nullptr;
    void (*show)(std::optional<int> top) = nullptr;
    void (*hide)() = nullptr;
  };
  static void SetPluginPlayerWindow(const PluginPlayerWindow& window);
};

// A 1-bit page piece for the magnifier: ink black, paper light yellow.
constexpr QRgb kMagnifierPaper = qRgb(255, 255, 192);
QImage PrepareMagnifierImage(const QImage& piece, bool bilevel);

// The voice menu: item n (0 to 3) is "Voice n+1", item 5 "All"; the square at its right in
// the voice's colour (preference colour 1553 + voice, 1552 for all voices).
QString VoiceMenuText(int item);
QColor VoiceMenuColour(int item);
void DrawVoiceMenuItem(QPainter& painter, const QRect& rect, int item, bool selected, bool checked);

}  // namespace cant::view
