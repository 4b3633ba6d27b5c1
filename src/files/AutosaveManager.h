#pragma once
// Auto-save of one score document: counts the document's edits (undo and redo included)
// and, every so many of them, saves the document to a crash copy "recoverNNNN.ruz" of its
// own in the auto-save folder; edits that wait for the count are written too once the user
// pauses (no edit for a few seconds). The copy is deleted when the document goes away, so a copy
// still there at start-up was left by a run that ended abnormally (see Recovery.h). While
// the manager lives its copy is claimed: this run never offers it for recovery.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

class IPropertiesOwner;

// The document's side. Filled by the score document (CScoreDocument::SaveToPath): writes
// the document to the path without changing its own path, title or modified flag.
class IAutosaveDocument {
 public:
  virtual ~IAutosaveDocument() = default;
  virtual bool SaveToPath(const std::string& path) = 0;
  // Writes the crash copy. On failure `why` says why the score cannot be written; it stays
  // empty when the document cannot be written just now (a job works on it) and a later
  // chance will do.
  virtual bool SaveCrashCopy(const std::string& path, std::string& why) {
    (void)why;
    return SaveToPath(path);
  }
  // The crash copy holds the document as it is now.
  virtual void CrashCopyWritten() {}
  // The crash copy could not be written (`why` as above); told once until a copy is written
  // again. `kept`: the copy written before is still on disk.
  virtual void CrashCopyFailed(const std::string& why, bool kept) {
    (void)why;
    (void)kept;
  }
  // What the crash copy is labelled with: the document's title and the file it came from or
  // was last saved to (either may be empty).
  virtual std::string GetAutosaveTitle() const { return {}; }
  virtual std::string GetAutosaveSourcePath() const { return {}; }
  // The title the score itself carries (printed above its first page); may be empty.
  virtual std::string GetAutosaveScoreTitle() const { return {}; }
};

// The label kept beside a crash copy ("recoverNNNN.ruz.name"): whose copy it is, so that
// recovery can say which score it offers and bring it back under its own document's title.
struct RecoveryLabel {
  std::string title;       // the document's title
  std::string source;      // the file it came from or was last saved to
  std::string scoreTitle;  // the score's own title
  bool operator==(const RecoveryLabel&) const = default;
};
std::string RecoveryLabelPath(const std::string& copyPath);
bool WriteRecoveryLabel(const std::string& copyPath, const RecoveryLabel& label);
// An empty label when there is none or it cannot be read.
RecoveryLabel ReadRecoveryLabel(const std::string& copyPath);
// Deletes a crash copy with its label; failures are not reported.
void RemoveRecoveryCopy(const std::string& copyPath);

class AutosaveManager {
 public:
  // Internal setting: the last crash-copy number handed out (0..9999).
  static constexpr uint32_t kSettingLastNumber = 1537;
  // Preferences: auto-save mode (1 or 2 save) and the number of edits between saves.
  static constexpr uint32_t kPrefMode = 112;
  static constexpr uint32_t kPrefInterval = 118;
  static constexpr int32_t kDefaultMode = 1;
  static constexpr int32_t kDefaultInterval = 10;
  static constexpr int32_t kNumbers = 10000;
  // The pause after the last edit that writes the edits the count has not written yet.
  static constexpr int kDefaultPauseMs = 3000;
  // Milliseconds of a steady clock.
  using Clock = std::function<int64_t()>;

  // Takes the next free number from the settings (the application's when null).
  explicit AutosaveManager(IAutosaveDocument* owner, IPropertiesOwner* settings = nullptr);
  // Deletes the crash copy.
  ~AutosaveManager();
  AutosaveManager(const AutosaveManager&) = delete;
  AutosaveManager& operator=(const AutosaveManager&) = delete;

  void SetOwner(IAutosaveDocument* owner) { m_owner = owner; }
  // One edit: saves when the count reaches the interval and the mode asks for saving.
  void CountEdit();
  // Saves the owner to the crash copy and labels the copy with the owner's title; true when
  // the copy was written.
  bool SaveNow();
  // Milliseconds until the pause after the last edit is long enough to write the edits that
  // no copy holds yet: 0 when due now, -1 when nothing waits (or crash copies are off).
  int64_t PauseCopyDueIn() const;
  // Writes the copy when PauseCopyDueIn says it is due; true when it was written.
  bool SaveIfPaused();
  // Counted edits that no crash copy holds.
  int32_t GetUnsavedEdits() const { return m_unsaved; }
  // The last try found that the document cannot be written (the owner was told).
  bool IsFailing() const { return m_failureTold; }
  int GetPauseMs() const { return m_pauseMs; }
  void SetPauseMs(int ms) { m_pauseMs = ms; }
  // The pause managers made from now on start with (tests shorten it).
  static void SetDefaultPauseMs(int ms);
  void SetClock(Clock clock) { m_clock = std::move(clock); }
  // Writes the label again when the copy exists and the owner's title or file changed.
  void RefreshLabel();
  // Whether the preferences ask for crash copies (mode 1 or 2).
  bool IsOn() const;
  // Saves at once when crash copies are on: a document whose content cost the user work
  // (a conversion, a recognition) is kept from its first moment.
  void SaveNowIfOn();
  std::string GetFilePath() const;
  const std::string& GetFileName() const { return m_fileName; }
  int32_t GetFileNumber() const { return m_number; }
  int32_t GetEditCount() const { return m_editCount; }

 private:
  int PrefOr(uint32_t id, int fallback) const;

  IAutosaveDocument* m_owner;
  IPropertiesOwner* m_settings;
  int32_t m_editCount = 0;
  int32_t m_number = 0;
  std::string m_fileName;
  RecoveryLabel m_written;  // the label on disk, to write it only when it changes
  bool m_labelWritten = false;
  int32_t m_unsaved = 0;     // counted edits no copy holds
  int64_t m_lastEdit = 0;    // clock time of the last counted edit
  int m_pauseMs;
  Clock m_clock;
  bool m_failureTold = false;  // the owner was told the copy cannot be written
};

// "recover%04d.ruz".
std::string AutosaveFileName(int32_t number);
// True for the names of crash copies only ("recover" four digits ".ruz").
bool IsRecoveryFileName(const std::string& name);
// The auto-save folder, created when missing (a failure is not reported), with a trailing
// separator.
std::string GetAutosaveFolder();
