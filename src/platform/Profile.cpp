/*
 * Turns each profile call into one QSettings operation made under a process-wide lock. A call
 * borrows the store that a ProfilePass has opened on its thread, or opens one for itself and
 * closes it on return. Writers and removal sync and read the status before the lock is released,
 * so their result covers the file and not just memory.
 */
#include "platform/Profile.h"

#include <memory>
#include <mutex>
#include <optional>

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>

#include "platform/Paths.h"

namespace cant {
namespace {

// QSettings objects are not shared between threads; one lock keeps read-modify-write of
// the file consistent when several threads touch the profile.
std::mutex& ProfileLock() {
  static std::mutex m;
  return m;
}

// The slash is QSettings' group separator: "Settings" and "Zoom" give "Settings/Zoom". Lengths are
// passed because a string_view need not end in a zero byte.
QString Key(std::string_view section, std::string_view entry) {
  return QString::fromUtf8(section.data(), static_cast<qsizetype>(section.size())) + QLatin1Char('/') +
         QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size()));
}

// The store a ProfilePass keeps open on this thread (null outside a pass), and how deep the
// passes nest.
thread_local std::unique_ptr<QSettings> t_passStore;
thread_local int t_passDepth = 0;

// The profile store for one call, made while ProfileLock() is held: the thread's pass store,
// or a fresh one closed when the call ends.
class OpenProfile {
 public:
  // Outside a pass the path is looked up again for each call; inside one, the path found by the
  // outermost pass stays in use.
  OpenProfile() {
    if (!t_passStore) own_.emplace(QString::fromStdString(ProfilePath().string()), QSettings::IniFormat);
  }
  QSettings* operator->() { return t_passStore ? t_passStore.get() : &*own_; }

 private:
  std::optional<QSettings> own_;
};

bool Store(std::string_view section, std::string_view entry, const QVariant& v) {
  std::lock_guard lock(ProfileLock());
  OpenProfile s;
  // setValue only changes memory. sync() writes the file, so the status is read after it.
  s->setValue(Key(section, entry), v);
  s->sync();
  return s->status() == QSettings::NoError;
}

}  // namespace

ProfilePass::ProfilePass() {
  std::lock_guard lock(ProfileLock());
  // Only the step from 0 to 1 opens a store; inner passes just count.
  if (t_passDepth++ == 0)
    t_passStore = std::make_unique<QSettings>(QString::fromStdString(ProfilePath().string()), QSettings::IniFormat);
}

ProfilePass::~ProfilePass() {
  // Destroying a QSettings writes what is still pending, so closing needs the lock as well.
  std::lock_guard lock(ProfileLock());
  if (--t_passDepth == 0) t_passStore.reset();
}

int GetProfileInt(std::string_view section, std::string_view entry, int def) {
  QVariant v;
  {
    std::lock_guard lock(ProfileLock());
    OpenProfile s;
    v = s->value(Key(section, entry));
  }
  if (!v.isValid()) return def;
  bool ok = false;
  const qlonglong n = v.toString().trimmed().toLongLong(&ok);
  // 4294967295 passes and comes back as -1; 4294967296 and text such as "12x" give def.
  if (!ok || n < INT32_MIN || n > static_cast<qlonglong>(UINT32_MAX)) return def;
  // Going through uint32_t keeps the bit pattern: 4278190080 (0xFF000000) becomes -16777216.
  return static_cast<int>(static_cast<uint32_t>(n));
}

bool WriteProfileInt(std::string_view section, std::string_view entry, int value) {
  return Store(section, entry, QVariant(value));
}

std::string GetProfileString(std::string_view section, std::string_view entry, std::string_view def) {
  std::lock_guard lock(ProfileLock());
  OpenProfile s;
  QVariant v = s->value(Key(section, entry));
  // An entry that is present but empty returns "", not def.
  if (!v.isValid()) return std::string(def);
  return v.toString().toStdString();
}

bool WriteProfileString(std::string_view section, std::string_view entry, std::string_view value) {
  return Store(section, entry, QVariant(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()))));
}

std::optional<std::string> GetProfileBinary(std::string_view section, std::string_view entry) {
  std::lock_guard lock(ProfileLock());
  OpenProfile s;
  QVariant v = s->value(Key(section, entry));
  if (!v.isValid()) return std::nullopt;
  QByteArray b = v.toByteArray();
  // The explicit size keeps zero bytes inside the data.
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

bool WriteProfileBinary(std::string_view section, std::string_view entry, const void* data, size_t length) {
  return Store(section, entry,
               QVariant(QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(length))));
}

bool HasProfileEntry(std::string_view section, std::string_view entry) {
  std::lock_guard lock(ProfileLock());
  OpenProfile s;
  return s->contains(Key(section, entry));
}

bool RemoveProfileEntry(std::string_view section, std::string_view entry) {
  std::lock_guard lock(ProfileLock());
  OpenProfile s;
  // QSettings also removes keys nested below this one.
  s->remove(Key(section, entry));
  s->sync();
  return s->status() == QSettings::NoError;
}

}  // namespace cant
