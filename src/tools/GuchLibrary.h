#pragma once
// The guitar chord library: an ordered list of chord records (name and diagram), read from
// and written to ".GCL" files. The user's library is "Cantorelle.GCL" in the user data
// folder; the program ships "chords.dat" and a built-in list used when a file is damaged.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "score/model/GuitarChordChunk.h"

// Name order: roots, qualities (long forms; a plain triad with and without "maj" is the
// same chord), extensions, added tones (ignoring case), bass notes.
int CompareChordAccidentals(uint8_t a, uint8_t b);
int CompareChordNames(const CGuitarChunkData& a, const CGuitarChunkData& b);
// Position, strings, fret rows, then the string entries.
int CompareChordDiagrams(const CGuitarChunkData& a, const CGuitarChunkData& b);
// Names, a primary record before the others of its name, then diagrams.
int CompareChordsForSort(const CGuitarChunkData& a, const CGuitarChunkData& b);

constexpr size_t kChordRecordSize = 56;
// The record as stored in files (little-endian) and back.
void ChordRecordToBytes(const CGuitarChunkData& chord, uint8_t* out);
CGuitarChunkData ChordRecordFromBytes(const uint8_t* bytes);

std::string GetUserChordLibraryPath();
std::string GetDefaultChordLibraryPath();

class CGuchLibrary : public IGuitarChordLibrary {
 public:
  static constexpr uint32_t kMaxVersion = 3;
  static constexpr uint32_t kMsgCantLoadResource = 160;
  static constexpr uint32_t kMsgNotALibrary = 161;

  // Where the library's messages go (message id 0 for a message without one). The program
  // shows them in a box; the default writes them to the log.
  using Notifier = std::function<void(uint32_t id, const std::string& text)>;
  static Notifier SetNotifier(Notifier notifier);

  CGuchLibrary() = default;

  int32_t GetChordCount() const override { return static_cast<int32_t>(m_chords.size()); }
  bool GetChord(int32_t index, CGuitarChunkData& chord) const override;
  const std::vector<CGuitarChunkData>& Records() const { return m_chords; }
  CGuitarChunkData& At(int32_t index) { return m_chords[size_t(index)]; }

  // Copies record index into the symbol; index, or -1 when out of range.
  int32_t GetChord(int32_t index, CGuitarChordChunk& chord) const;
  // Replaces record index by the symbol's record; index, or -1.
  int32_t SetChord(int32_t index, const CGuitarChordChunk& chord);
  int32_t AddChord(const CGuitarChordChunk& chord);
  int32_t AddChord(const CGuitarChunkData& chord);
  void RemoveAt(int32_t index, int32_t count = 1);
  void RemoveAll() { m_chords.clear(); }

  // The first record at or after start named like the symbol; -1 when none or no symbol.
  int32_t FindChord(const CGuitarChordChunk* chord, int32_t start) const;
  // The first record equal to the symbol in name and diagram; -1 when none.
  int32_t FindExact(const CGuitarChordChunk& chord) const;
  // The number of records named like record index; index becomes its 0-based place among
  // them (-1 and 0 for an index out of range).
  int32_t CountVariants(int32_t& index) const;
  // Marks record index primary and the others of its name not; their number.
  int32_t SetPrimary(int32_t index);
  void Sort();
  // Moves every barre of the records by rows (files of version 1 count them one higher).
  void ShiftBarreFrets(int32_t rows);

  // Reads a library file: the number of records, -1 on failure. A file of another kind or
  // a later version is reported and the built-in list stands in (still -1). Never reads
  // more records than the file holds.
  int32_t Load(const std::string& path);
  // Writes the library (version 3) through a temporary file renamed over the old one. A file
  // this library could not read is kept beside it as "<name>.unreadable" first. 0, or -1
  // with a message naming the path.
  int32_t Save(const std::string& path);
  // The user library when it loads (also when empty), else "chords.dat".
  int32_t LoadDefault();
  int32_t LoadProgramDefault();
  // Replaces the library by the built-in list; its count, 0 when the resource is missing.
  int32_t LoadBuiltIn(int32_t resourceId);

 private:
  static void Notify(uint32_t id, const std::string& text);

  std::vector<CGuitarChunkData> m_chords;
  // The last file whose tag or version was not understood.
  std::string m_unreadablePath;
};
