#pragma once
// Imports a NIFF file into a new part of a score: its systems become bar columns, its staves
// staff rows, and the symbols of every staff the score's clefs, signatures, barlines, notes,
// rests and marks.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/musicxml/MusicXmlMarks.h"
#include "files/niff/NiffRead.h"

class CScore;
class CPart;
class CSystem;
class CSystemManager;
class CMeasure;
class CStaff;
class CNoteChunk;
class CStemChunk;
class CDurationChunk;
class CVerticalEventChunk;
class CUndoTransaction;

// A chord name split as the guitar-chord chunk keeps it.
struct NiffChordName {
  uint8_t root = 0;
  std::string quality;
  std::string extension;
  std::string rest;
  uint8_t bass = 0;
};

class CNiffImport {
 public:
  explicit CNiffImport(CScore* score);
  ~CNiffImport();
  CNiffImport(const CNiffImport&) = delete;
  CNiffImport& operator=(const CNiffImport&) = delete;

  // 1 when the file was imported; 0 with GetMessageId / GetError saying why.
  int32_t Import(CUndoTransaction* transaction, const std::string& path);
  int32_t ImportBytes(CUndoTransaction* transaction, std::string bytes, const std::string& path);
  uint32_t GetMessageId() const { return m_message; }
  const std::string& GetError() const { return m_error; }
  CPart* GetPart() const { return m_part; }

  // Barline kind of a NIFF stroke code (thin 2/8/32, thick 4/16/64, dots after 128, before 1).
  static int32_t NiffBarlineKind(int32_t strokes);
  // "F#m7/A#": root, quality, extension, remaining text and bass.
  static NiffChordName ParseChordName(std::string text);
  // A guitar grid's string text applied to the chord's string entries.
  static void ApplyGridText(ImportedGuitarChord& chord, int32_t strings, const std::string& text);

 private:
  // A bar column counted as a multi-bar rest where a staff plays becomes one bar.
  void KeepNotesBesideMultiBarRests(CSystemManager& grid);
  struct StaffContext;
  int32_t Run();
  bool CheckLimits();
  void CreatePart();
  // Every NIFF font maps to an equal text style of the score, else to one appended.
  void ImportFonts();
  // Per page a recognised page template of its size, its margins from its systems.
  void SetupPageTemplates();
  // Barline groups found at measure starts move between the last note before and the first
  // one after them, taken over every staff of the system.
  void CorrectBarPositions(const CNiffRead::System& system, std::vector<int32_t>& groupX) const;
  CSystem* BeginSystem(int32_t index);
  CStaff* EnsureStaffRow(int32_t row);
  bool ImportSystem(int32_t system, CSystem* firstColumn, size_t columnCount);
  bool ImportBarlines(const CNiffRead::Staff& staff, size_t systemColumn);
  // One pass over a staff's symbols; the normal pass answers whether grace stems were met.
  bool ImportStaff(const CNiffRead::Staff& staff, int32_t row, size_t systemColumn, bool gracePass);
  int32_t Scale(int32_t value) const;
  // The column of the current system holding x (page units from the system's left edge) and
  // the position in its bar; null beyond the last column.
  CSystem* ColumnAt(size_t firstColumn, int32_t x, int32_t& position) const;
  void CreatePendingTies();

  CScore* m_score;
  CPart* m_part = nullptr;
  CUndoTransaction* m_transaction = nullptr;
  CNiffRead m_reader;
  std::string m_path;
  uint32_t m_message = 0;
  std::string m_error;
  int32_t m_scale = 1;
  std::vector<size_t> m_systemColumns;  // index of each imported system's first column
  // Ties begun at a note: its arc side (-1 below, 1 above, 0 as the note's default) and
  // whether it is hidden; made once every note is in.
  struct PendingTie {
    CNoteChunk* note = nullptr;
    int32_t direction = 0;
    bool hidden = false;
  };
  std::vector<PendingTie> m_pendingTies;
  std::map<int32_t, std::string> m_lyrics;
  std::vector<int32_t> m_fontStyles;
  // Per page its left and right margin in page units.
  std::vector<std::pair<int32_t, int32_t>> m_pageMargins;
};
