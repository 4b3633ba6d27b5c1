/*
 * Turns a command id into a button image. CommandIcon tries the music glyph first and then the
 * theme icon name, so the theme lookup works only after SetUpIconTheme has set the search paths
 * and theme names. A glyph is read from the music font as an outline and kept in an icon engine
 * that scales it at paint time, which keeps it sharp at any button size. A second engine wraps a
 * finished icon and fades it for the disabled state. Failures such as a missing font, glyph or
 * image come back as null icons, so callers test isNull rather than handle errors.
 */
#include "app/shell/Icons.h"

#include <QApplication>
#include <QFont>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QRawFont>
#include <map>
#include <mutex>

#include "app/framework/CommandIds.h"
#include "platform/Paths.h"

namespace {

constexpr char kFallbackTheme[] = "breeze";

const std::map<UINT, const char*>& IconNames() {
  static const std::map<UINT, const char*> names = {
      {ID_FILE_NEW, "document-new"},
      {ID_FILE_OPEN, "document-open"},
      {ID_FILE_OPEN_ANY, "document-open"},
      {ID_FILE_SAVE, "document-save"},
      {ID_FILE_SAVE_AS, "document-save-as"},
      {ID_FILE_PRINT, "document-print"},
      {ID_EDIT_CUT, "edit-cut"},
      {ID_EDIT_COPY, "edit-copy"},
      {ID_EDIT_PASTE, "edit-paste"},
      {ID_EDIT_UNDO, "edit-undo"},
      {ID_EDIT_REDO, "edit-redo"},
      {ID_FILE_ACQUIRE, "scanner"},
      {ID_FILE_RECOGNIZE, "document-scan"},
      {ID_ZOOM, "zoom-in"},
      {ID_HAND, "transform-browse"},
      {ID_RESET_TOOLS_AND_PALETTES, "view-refresh"},
      {ID_WINDOW_TILE_HORZ, "view-split-top-bottom"},
      {ID_PREV_PAGE, "go-previous"},
      {ID_NEXT_PAGE, "go-next"},
      {ID_PLAYBACK_CONSOLE, "view-media-equalizer"},
      {ID_VST_EDITOR, "audio-card"},
      {ID_SAVE_OPEN_MUSICXML, "document-export"},
      {ID_PAGE_SETUP, "document-properties"},
      {ID_PRINT_PREVIEW, "document-print-preview"},
      {ID_MIDI_INPUT, "input-keyboard"},
      {ID_MIDI_VIEW, "audio-midi"},
      {ID_KARAOKE_VIEW, "view-media-lyrics"},
      {ID_RETURN_TO_MAIN_VIEW, "go-home"},
      {ID_PROPERTIES, "document-properties"},
      {ID_SELECT, "edit-select"},
      // Insert puts any notation object in: a plus, not a text tool's picture.
      {ID_INSERT, "list-add"},
      {ID_DELETE_BY_GROUP, "edit-delete"},
      {ID_AUTO_SPACING, "format-justify-fill"},
      {ID_TOOL_TEXT, "draw-text"},
      {ID_TOOL_LYRIC, "view-media-lyrics"},
      {ID_TOOL_GUITAR_CHORD, "format-text-symbol"},
      {ID_HIDDEN_SYMBOLS, "view-hidden"},
      {ID_PROGRAM_CHANGE, "audio-x-generic"},
      {ID_IMAGE_CROP, "transform-crop"},
      {ID_IMAGE_DESKEW, "transform-rotate"},
      {ID_IMAGE_SELECTION, "select-rectangular"},
      {ID_IMAGE_INVERT, "edit-select-invert"},
      {ID_IMAGE_DELETE_PAGE, "edit-delete"},
      {ID_IMAGE_BRUSH, "draw-brush"},
      {ID_IMAGE_LINE, "draw-line"},
      {ID_IMAGE_LINE_WIDTH, "format-stroke-color"},
      {ID_IMAGE_BW_TOGGLE, "color-mode-invert-image"},
      {ID_IMAGE_ROTATE_LEFT, "object-rotate-left"},
      {ID_IMAGE_ROTATE_RIGHT, "object-rotate-right"},
      {ID_IMAGE_CONVERT_BW, "color-mode-black-white"},
      {ID_MIDI_OVERVIEW, "view-preview"},
      {ID_MIDI_PIANO_ROLL, "view-grid"},
      {ID_MIDI_EVENT_LIST, "view-list-text"},
      {ID_MIDI_SHUTTLE, "media-seek-forward"},
      {ID_MIDI_RECORD, "media-record"},
      {ID_MIDI_RECORD_NEW_TRACK, "media-record"},
      {ID_MIDI_DELETE_TRACK, "edit-delete"},
      {ID_TRANSPORT_TO_BEGINNING, "media-skip-backward"},
      {ID_TRANSPORT_STOP, "media-playback-stop"},
      {ID_TRANSPORT_PLAY_PAUSE, "media-playback-start"},
      {ID_TRANSPORT_RECORD, "media-record"},
      {ID_APP_EXIT, "application-exit"},
      {ID_APP_ABOUT, "help-about"},
      {ID_HELP_QUICK_REFERENCE, "help-contents"},
  };
  // Several commands may share one picture, but an id has one entry. An id that also stood in
  // Glyphs would lose its name here, because CommandIconName looks there first.
  return names;
}

// Buttons that stand for a music symbol (SMuFL code points).
const std::map<UINT, char32_t>& Glyphs() {
  static const std::map<UINT, char32_t> glyphs = {
      {ID_UNIFY_SIGNATURES, 0xE08A},    // timeSigCommon
      {ID_SYSTEM_MANAGER, 0xE050},      // gClef
      {ID_SCORE_STRUCTURE, 0xE000},     // brace
      {ID_VOICE_VISIBILITY, 0xE0A4},    // noteheadBlack
      {ID_TRANSPOSE, 0xE262},           // accidentalSharp
      {ID_AUTO_BEAMING, 0xECA7},        // metNote8thUp
      {ID_TEMPO, 0xECA5},               // metNoteQuarterUp
      {ID_VELOCITY, 0xE522},            // dynamicForte
      {ID_AUTO_DRUM_TRACK, 0xE069},     // unpitchedPercussionClef1
      {ID_MIDI_VIRTUAL_DRUM_KIT, 0xE069},
  };
  return glyphs;
}

// Held by GlyphIcon while it loads the font and takes the outline, so two threads do not do this
// at once. Painting needs no lock, since the engine owns its copy of the path.
std::mutex g_fontMutex;

QString MusicFontPath() { return QString::fromStdString((cant::ProgramDataDir() / "fonts/bravura/bravura.otf").string()); }

// QApplication::palette needs a QApplication. With a plainer application object, or none, the cast
// gives null and black is used instead.
QColor TextColour() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) return QApplication::palette().color(QPalette::ButtonText);
  return Qt::black;
}

}  // namespace

void SetUpIconTheme() {
  // Some platforms (the headless one among them) look only inside the program: the desktop's
  // icon folders are added in the order the freedesktop icon-theme rules give.
  QStringList paths = QIcon::themeSearchPaths();
  // Candidates in order of preference: the user's data folder first, then the system ones. A
  // relative XDG_DATA_HOME is ignored in favour of .local/share in the home folder.
  QStringList wanted;
  const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  wanted << (dataHome.startsWith('/') ? dataHome : QDir::homePath() + "/.local/share") + "/icons";
  QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dataDirs.isEmpty()) dataDirs = "/usr/local/share:/usr/share";
  // Empty and relative entries are dropped: "/opt/share::share:/usr/share" yields /opt/share/icons
  // and /usr/share/icons. The default list applies only when the variable is empty, not when its
  // entries are all dropped.
  for (const QString& d : dataDirs.split(':', Qt::SkipEmptyParts))
    if (d.startsWith('/')) wanted << d + "/icons";
  // New folders go behind the paths already set, so those keep their precedence. Testing against
  // the growing list also removes duplicates within the candidates.
  for (const QString& p : wanted)
    if (!paths.contains(p) && QDir(p).exists()) paths << p;
  QIcon::setThemeSearchPaths(paths);
  QIcon::setFallbackThemeName(kFallbackTheme);
  const QString current = QIcon::themeName();
  // "hicolor" is the base theme of the freedesktop rules, so it counts as no choice of theme.
  // Another theme name is left as it is.
  if (current.isEmpty() || current == "hicolor") QIcon::setThemeName(kFallbackTheme);
}

QString CommandIconName(UINT id) {
  if (Glyphs().count(id)) return {};
  auto it = IconNames().find(id);
  return it == IconNames().end() ? QString() : QString(it->second);
}

// Zero doubles as "no glyph", which lets CommandIcon use the result directly as its condition.
char32_t CommandGlyph(UINT id) {
  auto it = Glyphs().find(id);
  return it == Glyphs().end() ? 0 : it->second;
}

namespace {

// Draws a music-font glyph at whatever size the button asks for, greyed when disabled.
class CGlyphIconEngine : public QIconEngine {
 public:
  // An invalid colour is stored as it is and resolved in paint, so the icon follows a later change
  // of the palette.
  CGlyphIconEngine(QPainterPath path, QColor colour) : m_path(std::move(path)), m_colour(std::move(colour)) {}

  void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    const QRectF box = m_path.boundingRect();
    // A path or target without area would give a division by zero or nothing to draw.
    if (box.isEmpty() || rect.isEmpty()) return;
    // The glyph fills at most 86 percent of the shorter side and keeps its proportions. In a 22 by
    // 22 button the side is 18.92; an outline 10 wide and 40 high gets the scale min(1.892, 0.473)
    // = 0.473 and is drawn about 4.7 by 18.9.
    const double side = std::min(rect.width(), rect.height()) * 0.86;
    const double scale = std::min(side / box.width(), side / box.height());
    QColor c = m_colour.isValid() ? m_colour : TextColour();
    if (mode == QIcon::Disabled) c.setAlpha(90);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // Painter transforms reach the points in reverse order: the outline's centre moves to the
    // origin, is scaled there, and then moves to the middle of the button. Centring on the
    // bounding box matters because font outlines are placed relative to a baseline.
    p->translate(QRectF(rect).center());
    p->scale(scale, scale);
    p->translate(-box.center());
    p->fillPath(m_path, c);
    p->restore();
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pm(size);
    // A new pixmap's contents are undefined, so it must be cleared before the glyph is painted
    // over it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return pm;
  }

  QIconEngine* clone() const override { return new CGlyphIconEngine(m_path, m_colour); }
  QString key() const override { return "cantorelle-glyph"; }

 private:
  QPainterPath m_path;
  QColor m_colour;
};

}  // namespace

QIcon GlyphIcon(char32_t codePoint, const QColor& colour) {
  std::lock_guard lock(g_fontMutex);
  // The size of 64 only sets the units of the outline, since paint rescales it. The font is loaded
  // anew for each call, so callers should keep the icon they get.
  QRawFont font(MusicFontPath(), 64);
  if (!font.isValid()) return {};
  const char32_t cp[1] = {codePoint};
  const QList<quint32> glyphs = font.glyphIndexesForString(QString::fromUcs4(cp, 1));
  // Index 0 is the font's "missing glyph" box; returning a null icon keeps that box off the
  // buttons.
  if (glyphs.isEmpty() || glyphs.front() == 0) return {};
  QPainterPath path = font.pathForGlyph(glyphs.front());
  if (path.isEmpty()) return {};
  // The icon takes ownership of the engine.
  return QIcon(new CGlyphIconEngine(std::move(path), colour));
}

QIcon VoiceIcon(int voice) {
  // This test must precede the digit range: kAllVoices is 5, so 5 yields the word and not the
  // digit. Voice 3, for example, goes on to code point 0xE083.
  if (voice == kAllVoices) {
    // All voices: the word in the program's own font, drawn like the glyphs.
    QPainterPath path;
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPointSize(32);
    path.addText(0, 0, font, QStringLiteral("All"));
    return QIcon(new CGlyphIconEngine(std::move(path), QColor()));
  }
  if (voice < 0 || voice > 9) return {};
  return GlyphIcon(0xE080 + static_cast<char32_t>(voice));  // timeSig0 .. timeSig9
}

QIcon CommandIcon(UINT id) {
  if (char32_t g = CommandGlyph(id)) {
    QIcon icon = GlyphIcon(g);
    // When the font is missing, control falls through to the theme. CommandIconName is empty for
    // glyph commands, so the result is then a null icon.
    if (!icon.isNull()) return icon;
  }
  const QString name = CommandIconName(id);
  return name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
}

QIcon ProgramIcon() {
  // Worked out on the first call and kept for the whole run, so an image installed later is not
  // noticed. The file test is needed because an icon made from a path loads on demand and would
  // not be null for a missing file.
  static const QIcon icon = [] {
    const QString path = QString::fromStdString((cant::ProgramDataDir() / "icons/cantorelle.svg").string());
    return QFile::exists(path) ? QIcon(path) : QIcon();
  }();
  return icon;
}

namespace {
// Draws an icon as it is, and faded when disabled.
class CFadedDisabledEngine : public QIconEngine {
 public:
  explicit CFadedDisabledEngine(const QIcon& icon) : m_icon(icon) {}
  QIconEngine* clone() const override { return new CFadedDisabledEngine(m_icon); }
  QString iconName() override { return m_icon.name(); }
  bool isNull() override { return m_icon.isNull(); }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return m_icon.actualSize(size, Shown(mode), state);
  }
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    painter->save();
    // Multiplies the painter's own opacity instead of replacing it: a painter at 0.5 draws the
    // disabled icon at 0.15.
    if (mode == QIcon::Disabled) painter->setOpacity(painter->opacity() * kFade);
    m_icon.paint(painter, rect, Qt::AlignCenter, Shown(mode), state);
    painter->restore();
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    const QPixmap shown = m_icon.pixmap(size, scale, Shown(mode), state);
    if (mode != QIcon::Disabled || shown.isNull()) return shown;
    QPixmap faded(shown.size());
    // The copy must have the same pixel ratio as its source. At 22 by 22 and scale 2 both have 44
    // by 44 pixels; with a ratio of 1 the picture would fill only the top left quarter.
    faded.setDevicePixelRatio(shown.devicePixelRatio());
    faded.fill(Qt::transparent);
    QPainter p(&faded);
    p.setOpacity(kFade);
    p.drawPixmap(0, 0, shown);
    return faded;
  }

 private:
  static constexpr qreal kFade = 0.3;
  // Asks the wrapped icon for its normal image when disabled, so that the style's own greying is
  // not added to the fade.
  static QIcon::Mode Shown(QIcon::Mode mode) { return mode == QIcon::Disabled ? QIcon::Normal : mode; }
  QIcon m_icon;
};
}  // namespace

QIcon WithFadedDisabledImage(const QIcon& icon) {
  // A null icon stays unwrapped, so there is no engine around an empty image.
  return icon.isNull() ? icon : QIcon(new CFadedDisabledEngine(icon));
}
