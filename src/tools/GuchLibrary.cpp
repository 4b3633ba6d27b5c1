/*
 * Keeps an ordered vector of chord records, compares them by name and diagram, and moves them
 * between memory, library files and a built-in byte resource. Lookups, variant counts, the primary
 * mark and sorting rest on the same name comparison, so a change to CompareChordNames changes
 * which records count as one chord. Default loading goes from the user's file to the program's,
 * and a file with a wrong tag or version brings in the built-in list. Load remembers the path of
 * such a file, and Save uses it to set that file aside before writing.
 */
#include "tools/GuchLibrary.h"

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/FileHelpers.h"
#include "base/StringTable.h"
#include "tools/BuiltInChords.h"

namespace {

constexpr uint8_t kAccidentalBits = 0xC0;
constexpr uint8_t kPrimaryBit = 0x80;
constexpr size_t kHeaderSize = 12;
constexpr size_t kOldRecordSize = 70;
constexpr size_t kOldRecordSkip = 14;

template <size_t N>
QString FieldText(const std::array<char, N>& field) {
  return QString::fromUtf8(field.data(), static_cast<qsizetype>(strnlen(field.data(), N)));
}

int Sign(int value) { return (value > 0) - (value < 0); }

// Assembles the value low byte first, so the result does not depend on the machine's byte order.
// The top byte is widened to unsigned before the shift because as an int it could reach the sign
// bit.
uint32_t Read32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

std::mutex& NotifierMutex() {
  static std::mutex mutex;
  return mutex;
}

CGuchLibrary::Notifier& CurrentNotifier() {
  static CGuchLibrary::Notifier notifier;
  return notifier;
}

bool SameName(const CGuitarChunkData& a, const CGuitarChunkData& b) { return CompareChordNames(a, b) == 0; }

}  // namespace

// ---- Comparisons -----------------------------------------------------------------------------

int CompareChordAccidentals(uint8_t a, uint8_t b) {
  if ((a & kAccidentalBits) == (b & kAccidentalBits)) return int(a) - int(b);
  return int(a & kAccidentalBits) - int(b & kAccidentalBits);
}

int CompareChordNames(const CGuitarChunkData& a, const CGuitarChunkData& b) {
  if (int d = CompareChordAccidentals(a.root, b.root)) return d;
  const QString qa = QString::fromStdString(NormalizeChordQuality(FieldText(a.quality).toStdString(), true));
  const QString qb = QString::fromStdString(NormalizeChordQuality(FieldText(b.quality).toStdString(), true));
  // An empty quality equals "maj" only while neither chord has an extension or added tone: with
  // the extension "7" on both, the two stay different names.
  const bool plainTriads = a.extension[0] == 0 && b.extension[0] == 0 && a.added[0] == 0 && b.added[0] == 0 &&
                           ((qa.isEmpty() && qb == "maj") || (qb.isEmpty() && qa == "maj"));
  if (!plainTriads) {
    if (int d = QString::localeAwareCompare(qa, qb)) return Sign(d);
  }
  if (int d = QString::localeAwareCompare(FieldText(a.extension), FieldText(b.extension))) return Sign(d);
  if (int d = QString::localeAwareCompare(FieldText(a.added).toCaseFolded(), FieldText(b.added).toCaseFolded()))
    return Sign(d);
  return CompareChordAccidentals(a.bass, b.bass);
}

int CompareChordDiagrams(const CGuitarChunkData& a, const CGuitarChunkData& b) {
  // Only the low four bits are compared, which keeps the primary mark from making two equal
  // diagrams differ.
  if (int d = (a.baseFret & 0x0F) - (b.baseFret & 0x0F)) return d;
  if (int d = a.StringCount() - b.StringCount()) return d;
  if (int d = a.FretCount() - b.FretCount()) return d;
  const int strings = std::min(a.StringCount(), 16);
  for (int s = 0; s < strings; ++s)
    if (int d = int(a.strings[size_t(s)]) - int(b.strings[size_t(s)])) return d;
  return 0;
}

int CompareChordsForSort(const CGuitarChunkData& a, const CGuitarChunkData& b) {
  if (int d = CompareChordNames(a, b)) return d;
  const bool pa = (a.baseFret & kPrimaryBit) != 0;
  const bool pb = (b.baseFret & kPrimaryBit) != 0;
  if (pa != pb) return pa ? -1 : 1;
  return CompareChordDiagrams(a, b);
}

// ---- Records ---------------------------------------------------------------------------------

void ChordRecordToBytes(const CGuitarChunkData& chord, uint8_t* out) {
  // The layout takes 56 bytes: root and bass at 0 and 1, the texts at 2, 6 and 12, grid and base
  // fret at 22 and 23, then 16 string entries from 24, low byte first. ChordRecordFromBytes reads
  // the same offsets, so both must change together.
  out[0] = chord.root;
  out[1] = chord.bass;
  std::memcpy(out + 2, chord.quality.data(), 4);
  std::memcpy(out + 6, chord.extension.data(), 6);
  std::memcpy(out + 12, chord.added.data(), 10);
  out[22] = chord.grid;
  out[23] = chord.baseFret;
  for (size_t s = 0; s < 16; ++s) {
    out[24 + 2 * s] = uint8_t(chord.strings[s] & 0xFF);
    out[25 + 2 * s] = uint8_t(chord.strings[s] >> 8);
  }
}

CGuitarChunkData ChordRecordFromBytes(const uint8_t* bytes) {
  CGuitarChunkData chord;
  chord.root = bytes[0];
  chord.bass = bytes[1];
  std::memcpy(chord.quality.data(), bytes + 2, 4);
  std::memcpy(chord.extension.data(), bytes + 6, 6);
  std::memcpy(chord.added.data(), bytes + 12, 10);
  // A text filling its whole field keeps its last byte as the terminator.
  chord.quality.back() = 0;
  chord.extension.back() = 0;
  chord.added.back() = 0;
  chord.grid = bytes[22];
  chord.baseFret = bytes[23];
  for (size_t s = 0; s < 16; ++s) chord.strings[s] = uint16_t(bytes[24 + 2 * s] | (bytes[25 + 2 * s] << 8));
  return chord;
}

std::string GetUserChordLibraryPath() { return MakeUserDataPath("Cantorelle.GCL"); }

std::string GetDefaultChordLibraryPath() { return MakeProgramFilePath("chords.dat"); }

// ---- CGuchLibrary ----------------------------------------------------------------------------

CGuchLibrary::Notifier CGuchLibrary::SetNotifier(Notifier notifier) {
  std::lock_guard lock(NotifierMutex());
  std::swap(CurrentNotifier(), notifier);
  return notifier;
}

void CGuchLibrary::Notify(uint32_t id, const std::string& text) {
  Notifier notifier;
  {
    // The notifier is copied under the lock and called after its release, so it may itself call
    // SetNotifier without a deadlock.
    std::lock_guard lock(NotifierMutex());
    notifier = CurrentNotifier();
  }
  if (notifier) notifier(id, text);
  else qWarning("%s", text.c_str());
}

bool CGuchLibrary::GetChord(int32_t index, CGuitarChunkData& chord) const {
  if (index < 0 || index >= GetChordCount()) return false;
  chord = m_chords[size_t(index)];
  return true;
}

int32_t CGuchLibrary::GetChord(int32_t index, CGuitarChordChunk& chord) const {
  if (index < 0 || index >= GetChordCount()) return -1;
  chord.SetData(m_chords[size_t(index)]);
  return index;
}

int32_t CGuchLibrary::SetChord(int32_t index, const CGuitarChordChunk& chord) {
  if (index < 0 || index >= GetChordCount()) return -1;
  m_chords[size_t(index)] = chord.GetData();
  return index;
}

int32_t CGuchLibrary::AddChord(const CGuitarChordChunk& chord) { return AddChord(chord.GetData()); }

int32_t CGuchLibrary::AddChord(const CGuitarChunkData& chord) {
  m_chords.push_back(chord);
  return GetChordCount() - 1;
}

void CGuchLibrary::RemoveAt(int32_t index, int32_t count) {
  if (index < 0 || count <= 0 || index >= GetChordCount()) return;
  // A count running past the end is clipped: with 5 records, index 3 and count 10, records 3 and 4
  // go.
  const int32_t end = std::min(GetChordCount(), index + count);
  m_chords.erase(m_chords.begin() + index, m_chords.begin() + end);
}

// A negative start counts as 0. Passing the last result plus 1 as the next start walks through the
// records of the name, whether the library is sorted or not.
int32_t CGuchLibrary::FindChord(const CGuitarChordChunk* chord, int32_t start) const {
  if (!chord) return -1;
  for (int32_t i = std::max(start, 0); i < GetChordCount(); ++i)
    if (SameName(m_chords[size_t(i)], chord->GetData())) return i;
  return -1;
}

int32_t CGuchLibrary::FindExact(const CGuitarChordChunk& chord) const {
  for (int32_t i = 0; i < GetChordCount(); ++i) {
    const CGuitarChunkData& record = m_chords[size_t(i)];
    if (SameName(record, chord.GetData()) && CompareChordDiagrams(record, chord.GetData()) == 0) return i;
  }
  return -1;
}

// The parameter index is both input and output. For names A, B, A, A and index 2 the loop counts
// three A records, one of them before index 2, so it returns 3 and sets index to 1.
int32_t CGuchLibrary::CountVariants(int32_t& index) const {
  if (index < 0 || index >= GetChordCount()) {
    index = -1;
    return 0;
  }
  const CGuitarChunkData& own = m_chords[size_t(index)];
  int32_t count = 0, place = 0;
  for (int32_t i = 0; i < GetChordCount(); ++i) {
    if (!SameName(m_chords[size_t(i)], own)) continue;
    if (i < index) ++place;
    ++count;
  }
  index = place;
  return count;
}

int32_t CGuchLibrary::SetPrimary(int32_t index) {
  if (index < 0 || index >= GetChordCount()) return 0;
  const CGuitarChunkData own = m_chords[size_t(index)];
  int32_t count = 0;
  for (int32_t i = 0; i < GetChordCount(); ++i) {
    CGuitarChunkData& record = m_chords[size_t(i)];
    if (!SameName(record, own)) continue;
    ++count;
    if (i == index) record.baseFret |= kPrimaryBit;
    else record.baseFret &= uint8_t(~kPrimaryBit);
  }
  return count;
}

// Records that compare equal keep their relative order. An index obtained before the call may
// point at another record afterwards.
void CGuchLibrary::Sort() {
  std::stable_sort(m_chords.begin(), m_chords.end(),
                   [](const CGuitarChunkData& a, const CGuitarChunkData& b) { return CompareChordsForSort(a, b) < 0; });
}

void CGuchLibrary::ShiftBarreFrets(int32_t rows) {
  for (CGuitarChunkData& chord : m_chords) {
    const int strings = std::min(chord.StringCount(), 16);
    for (int s = 0; s < strings; ++s) {
      uint16_t& entry = chord.strings[size_t(s)];
      const int row = (entry >> 8) & 0x0F;
      // Bit 0x80 flags a barre entry and bits 8 to 11 hold its row; row 0 is left alone. With rows
      // -1 the entry 0x0380 becomes 0x0280, and the clamp below keeps the row within its four
      // bits.
      if (!(entry & 0x80) || row == 0) continue;
      const int moved = std::clamp(row + rows, 0, 15);
      entry = uint16_t((entry & 0xF0FF) | (moved << 8));
    }
  }
}

int32_t CGuchLibrary::Load(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  uint8_t header[kHeaderSize];
  // A file that cannot be opened or is shorter than the header fails without a message and leaves
  // the present records in place.
  if (file.read(reinterpret_cast<char*>(header), kHeaderSize) != qint64(kHeaderSize)) return -1;
  const uint32_t version = Read32(header + 4);
  if (std::memcmp(header, "glib", 4) != 0 || version > kMaxVersion) {
    Notify(kMsgNotALibrary, cant::LoadString(kMsgNotALibrary));
    // The built-in list is in place although the result is -1, so LoadDefault still goes on to the
    // program's file; if that cannot be opened, this list stays.
    LoadBuiltIn(kBuiltInChordsId);
    m_unreadablePath = path;
    return -1;
  }
  if (m_unreadablePath == path) m_unreadablePath.clear();
  const uint32_t claimed = Read32(header + 8);
  const qint64 available = std::max<qint64>(0, file.size() - qint64(kHeaderSize));
  // Records before version 3 take 70 bytes: 14 that are skipped, then the present 56-byte layout.
  // With 150 bytes after the header and a claim of 5, two records are read.
  if (version < 3) {
    // Only the complete records the file holds, however many it claims.
    const size_t count = std::min<size_t>(claimed, size_t(available) / kOldRecordSize);
    m_chords.assign(count, CGuitarChunkData{});
    uint8_t record[kOldRecordSize];
    size_t read = 0;
    while (read < count && file.read(reinterpret_cast<char*>(record), kOldRecordSize) == qint64(kOldRecordSize))
      m_chords[read++] = ChordRecordFromBytes(record + kOldRecordSkip);
    m_chords.resize(read);
    if (version < 2) ShiftBarreFrets(-1);
    return GetChordCount();
  }
  // Version 3 is one block: a file shorter than its count claims gives an empty library.
  m_chords.clear();
  // The product is formed in 64 bits so that a huge count cannot wrap round and pass the test,
  // which comes before any memory is reserved. The result is 0 and not -1, so LoadDefault keeps
  // the empty library.
  if (uint64_t(claimed) * kChordRecordSize > uint64_t(available)) return 0;
  const QByteArray block = file.read(qint64(claimed) * qint64(kChordRecordSize));
  if (block.size() != qsizetype(claimed * kChordRecordSize)) return 0;
  m_chords.reserve(claimed);
  const auto* bytes = reinterpret_cast<const uint8_t*>(block.constData());
  for (uint32_t i = 0; i < claimed; ++i) m_chords.push_back(ChordRecordFromBytes(bytes + i * kChordRecordSize));
  return GetChordCount();
}

int32_t CGuchLibrary::Save(const std::string& path) {
  const QString name = QString::fromStdString(path);
  const std::string folder = ExtractFolder(path, false);
  if (!folder.empty()) CreateFolderPath(folder);
  if (!m_unreadablePath.empty() && m_unreadablePath == path && QFile::exists(name)) {
    // Keep the file this library could not read rather than writing over it.
    const QString kept = name + ".unreadable";
    // QFile::rename does not replace an existing file, so an earlier kept copy has to go first.
    QFile::remove(kept);
    QFile::rename(name, kept);
    m_unreadablePath.clear();
  }
  std::vector<uint8_t> bytes(kHeaderSize + m_chords.size() * kChordRecordSize);
  std::memcpy(bytes.data(), "glib", 4);
  Put32(bytes.data() + 4, kMaxVersion);
  Put32(bytes.data() + 8, uint32_t(m_chords.size()));
  for (size_t i = 0; i < m_chords.size(); ++i) ChordRecordToBytes(m_chords[i], bytes.data() + kHeaderSize + i * kChordRecordSize);
  QSaveFile file(name);
  // QSaveFile collects the data in a temporary file and commit puts it in place. As commit runs
  // only after a full write, a failed open or write leaves whatever is at the path.
  const bool ok = file.open(QIODevice::WriteOnly) &&
                  file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size()) &&
                  file.commit();
  if (!ok) {
    Notify(0, "The guitar chord library could not be saved to \"" + path + "\": " + file.errorString().toStdString());
    return -1;
  }
  return 0;
}

int32_t CGuchLibrary::LoadDefault() {
  const std::string user = GetUserChordLibraryPath();
  if (!user.empty()) {
    const int32_t count = Load(user);
    if (count >= 0) return count;
  }
  return LoadProgramDefault();
}

int32_t CGuchLibrary::LoadProgramDefault() {
  const std::string program = GetDefaultChordLibraryPath();
  if (program.empty()) return -1;
  const int32_t count = Load(program);
  if (count < 0) Notify(kMsgCantLoadResource, cant::LoadString(kMsgCantLoadResource));
  return count;
}

int32_t CGuchLibrary::LoadBuiltIn(int32_t resourceId) {
  const std::span<const unsigned char> data = BuiltInChordResource(resourceId);
  m_chords.clear();
  if (data.size() < 4) return 0;
  const uint32_t count = Read32(data.data());
  size_t at = 4;
  // Copies at most the field size minus one, so a zero ends the field, but moves past the whole
  // text and its terminator. The next field therefore starts at the right byte even when a long
  // text was cut.
  const auto text = [&](auto& field) {
    size_t end = at;
    while (end < data.size() && data[end] != 0) ++end;
    field.fill(0);
    std::memcpy(field.data(), data.data() + at, std::min(end - at, field.size() - 1));
    at = std::min(end + 1, data.size());
  };
  for (uint32_t i = 0; i < count && at + 2 <= data.size(); ++i) {
    CGuitarChunkData chord;
    chord.root = data[at++];
    chord.bass = data[at++];
    text(chord.quality);
    text(chord.extension);
    text(chord.added);
    if (at + 2 > data.size()) break;
    chord.grid = data[at++];
    chord.baseFret = data[at++];
    const size_t strings = std::min<size_t>(chord.grid >> 4, 16);
    // A record cut off by the end of the data is dropped, and the complete ones before it stay. A
    // grid of 0x65 calls for 6 entries, 12 bytes.
    if (at + 2 * strings > data.size()) break;
    for (size_t s = 0; s < strings; ++s, at += 2) chord.strings[s] = uint16_t(data[at] | (data[at + 1] << 8));
    m_chords.push_back(chord);
  }
  return GetChordCount();
}
