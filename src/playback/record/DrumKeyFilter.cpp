#include "playback/record/DrumKeyFilter.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "playback/record/DrumKitKeyMap.h"

bool CDrumKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
    return QObject::eventFilter(watched, event);
  CVDrumKitKeyMap* map = CVDrumKitKeyMap::Current();
  // Only recording takes keys here (a taken key goes no further); the drum kit dialog
  // sounds its keys itself.
  if (!map || !map->IsEnabled() || !map->IsRecordingMode() || !watched->isWidgetType())
    return QObject::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  DrumKeyMessage message;
  message.virtualKey = VirtualKeyOfQtKey(key->key());
  message.shift = key->modifiers().testFlag(Qt::ShiftModifier);
  message.ctrl = key->modifiers().testFlag(Qt::ControlModifier);
  message.autoRepeat = key->isAutoRepeat();
  if (message.virtualKey == 0) return false;
  const bool take = message.virtualKey != kVirtualKeySpace;
  if (type == QEvent::ShortcutOverride) {
    // Keep the keys from the menus' shortcuts while recording from them.
    if (take) event->accept();
    return take;
  }
  // The window system repeats a held key as release and press pairs: the press carries the
  // repeat flag, the release is none.
  if (type == QEvent::KeyRelease && message.autoRepeat) return take;
  message.kind = type == QEvent::KeyPress ? DrumKeyMessage::Kind::KeyDown : DrumKeyMessage::Kind::KeyUp;
  return map->FilterMessage(message);
}

void InstallDrumKeyFilter() {
  static CDrumKeyFilter* filter = nullptr;
  if (filter || !QCoreApplication::instance()) return;
  filter = new CDrumKeyFilter(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(filter);
}
