#pragma once
// The score clipboard: what the user copied from the notation view, held as a private,
// complete part. The selected content of one part is written with the score file's writer,
// read back through the object factory into a private score, and trimmed. Paste copies that
// part into a target score through the copy operations of the tree, as one undo step.
//
// The copy also travels between processes: its bytes (a score file holding the copied part)
// are what the view puts on the desktop clipboard; bytes read back from there go through the
// file loader like any file from outside.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "score/tree/PasteAssociations.h"

class CPart;
class CScore;
class CScoreObject;
class CStaff;
class CMeasure;
class CSystemManager;
class CUndoTransaction;
class IPropertiesOwner;

class CScoreClipboard {
 public:
  // Undo step of every paste.
  static constexpr uint32_t kStepPaste = 44093;
  // Application setting: show the paste options dialog (together with the clipboard's flag).
  static constexpr uint32_t kSettingShowPasteDialog = 80;
  // MIME type of the copy on the desktop clipboard.
  static constexpr const char* kMimeType = "application/x-cantorelle-fragment";
  // Bytes of another process larger than this are not read.
  static constexpr size_t kMaxForeignBytes = 64u << 20;

  CScoreClipboard();
  ~CScoreClipboard();
  CScoreClipboard(const CScoreClipboard&) = delete;
  CScoreClipboard& operator=(const CScoreClipboard&) = delete;

  // ---- Copying -------------------------------------------------------------------------------
  // The notation view's copy of the part's saved selection: dangling marks go, then leading
  // and trailing empty columns (trimColumns) and empty staves (trimStaves). A copy left
  // without a staff or a column leaves the clipboard empty.
  void Copy(CPart* source, bool trimColumns, bool trimStaves);
  // One staff of the part (the index counted in the source grid).
  void CopyInternal(CPart* source, bool trimColumns, int32_t staffIndex);
  // Writes the source part's saved selection and reads it back as the private part; the
  // objects read are left in the list (with the source ids).
  void RebuildSelection(CPart* source, std::list<CScoreObject*>& objects);
  void Clear();
  // Every column of the copy counting several bars of rest becomes that many columns (no
  // undo: the copy is the clipboard's own).
  void ExpandMultiRests();
  // Every part of the score saves its selection; answers how many parts hold one.
  static int32_t CountSelectedParts(CScore& score);

  // The trimming steps (public for the tests; each works on the copied part).
  void TrimDanglingMarks();
  void TrimEmptyColumns(bool edgesOnly);
  void TrimEmptyStaves();
  void KeepOnlyStaff(int32_t index);
  void DropEmptyObjects();

  bool IsEmpty() const { return m_copiedPart == nullptr; }
  CPart* GetCopiedPart() const { return m_copiedPart; }
  CScore* GetPrivateScore() const { return m_privateScore.get(); }

  // ---- The desktop form ------------------------------------------------------------------------
  // The copy as the bytes of a score file ("RUZ ", 585, the score record, the part's
  // records); empty when the clipboard is empty.
  std::string GetBytes() const;
  // Replaces the copy with one read from bytes of outside origin (bounded like a file, every
  // id renumbered). False, with the clipboard left empty, when they are damaged.
  bool LoadFromBytes(const uint8_t* bytes, size_t length);

  // ---- Paste -----------------------------------------------------------------------------------
  // Who asks the paste options (the view installs the dialog); true for OK. Without one the
  // paste goes on with the options as they stand.
  using OptionsAsker = std::function<bool(CScoreClipboard& clipboard)>;
  void SetOptionsAsker(OptionsAsker asker) { m_asker = std::move(asker); }
  // The application settings read for setting 80 (null: the dialog is not shown).
  void SetApplicationSettings(IPropertiesOwner* settings) { m_settings = settings; }

  // Paste at a barline: the grid and the index of the column right of the barline. A
  // non-zero mode replaces the content of existing bars without asking; with mode 0 the
  // options decide (asked first when the dialog is on). False when nothing was pasted
  // (empty clipboard, cancelled).
  bool Paste(CSystemManager* grid, int32_t columnIndex, CUndoTransaction* transaction, int32_t mode);
  void PasteBars(CSystemManager* grid, int32_t columnIndex, CUndoTransaction* transaction, PasteOptions& options);
  // Paste into existing bars from a point inside a measure.
  bool PasteDirect(CMeasure* target, int32_t position, CUndoTransaction* transaction, int32_t replace);
  // The copy's first visible staff into the target staff (the caller owns the step).
  void PasteStaff(CStaff* target, CUndoTransaction* transaction, PasteOptions& options, int32_t index);

  bool GetShowDialog() const { return m_showDialog; }
  void SetShowDialog(bool show) { m_showDialog = show; }
  PasteOptions& GetOptions() { return m_options; }
  CPasteAssociationsMap& GetAssociations() { return m_associations; }

 private:
  class PrivateDocument;
  void EnsurePrivate();
  void FreshIds(const CPart* source);
  void CollectObjects(std::list<CScoreObject*>& objects) const;
  void PasteAtPosition(CMeasure* target, int32_t position, CUndoTransaction* transaction);
  // The style merge of one paste into a grid's score: the counts before and after it.
  struct StyleMerge {
    CScore* score = nullptr;
    int32_t before = 0;
    int32_t after = 0;
  };
  // Merges the copy's styles into the grid's score, clears the associations and points the
  // options at the maps; FinishStyles then drops the merged styles nothing pasted uses.
  StyleMerge PrepareStyles(CSystemManager* grid, CUndoTransaction* transaction, PasteOptions& options);
  void FinishStyles(const StyleMerge& merge, CSystemManager* grid, CUndoTransaction* transaction);
  // The instrument merge of a paste at a barline: the copy's instrument table joins the
  // target's (the options' instrument map filled); after the copy the merged entries no
  // pasted staff uses go again and the staves take the compacted indices.
  struct InstrumentMerge {
    CScore* score = nullptr;
    int32_t before = 0;
    int32_t after = 0;
  };
  InstrumentMerge MergeInstruments(CSystemManager* grid, CUndoTransaction* transaction, PasteOptions& options);
  void CompactInstruments(const InstrumentMerge& merge, CSystemManager* grid, CUndoTransaction* transaction,
                          const PasteOptions& options);
  // The style merge before a paste: returns the target's style count before it.
  int32_t MergeTextStyles(CScore& target, CUndoTransaction* transaction, int32_t& countAfter);
  // Pasted objects name the target's styles; merged styles no pasted object uses go again.
  void CompactTextStyles(CScore& target, CSystemManager* grid, CUndoTransaction* transaction, int32_t before,
                         int32_t after);

  CPasteAssociationsMap m_associations;
  bool m_showDialog = true;
  PasteOptions m_options;
  std::map<int32_t, int32_t> m_styleMap;
  std::set<int32_t> m_usedStyles;
  std::unique_ptr<PrivateDocument> m_privateDocument;
  std::unique_ptr<CScore> m_privateScore;
  CPart* m_copiedPart = nullptr;
  OptionsAsker m_asker;
  IPropertiesOwner* m_settings = nullptr;
};
