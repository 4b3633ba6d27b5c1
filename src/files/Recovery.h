#pragma once
// Recovery of the crash copies that a run ended abnormally left in the auto-save folder:
// at start-up the shell queues OfferRecovery on the main window; it asks once per run
// whether to retrieve the latest work, then opens the copies one after another (each as an
// untitled, modified document) or deletes one copy and leaves the others for the next start.
// A question nobody answered (no user to ask) keeps every copy. An opened copy stays on disk
// until its document is saved or closed, so that a second crash does not lose it; this run
// never offers it again. Only "recoverNNNN.ruz" files are touched (with the label beside each,
// which names the copy's document); a copy that fails to open is kept as "<name>.failed" and
// the next one is offered.
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct RecoveryHooks {
  // Shows the question (Yes/No): true for Yes, false for No, nothing when nobody answered.
  // Filled by the shell (a message box).
  std::function<std::optional<bool>(const std::string& question)> ask;
  // Opens the copy as an untitled, modified document that keeps the copy until it is saved
  // or closed (and then deletes it and releases its claim); false when that failed. Filled
  // by the score document's recovery open.
  std::function<bool(const std::string& path)> open;
  // Runs OfferRecovery again later on the user-interface thread (a queued call to the main
  // window). Filled by the shell.
  std::function<void()> post;
  // Set when an opened copy's own window queues the next offer once it is shown (the score
  // view's start-up actions): a successful open then posts nothing itself.
  bool openedCopyPostsNext = false;
  // The program's full display name, put into the question.
  std::string appName = "Cantorelle";
};

void SetRecoveryHooks(RecoveryHooks hooks);
// Crash copies in the auto-save folder, the most recently written first, without those this
// run claimed.
std::vector<std::string> FindRecoveryFiles();
// A crash copy this run writes (a document's own) or keeps for an open document: it is
// never offered while claimed. Release drops the claim (the file is not touched).
void ClaimRecoveryFile(const std::string& path);
void ReleaseRecoveryFile(const std::string& path);
bool IsRecoveryFileClaimed(const std::string& path);
bool HasRecoveryFiles();
// Queues the next offer (nothing when no poster is installed).
void PostRecoveryMessage();
// One offer: the first crash copy, asked about at most once per run. The question names the
// score the copy holds (DescribeRecoveryCopies).
void OfferRecovery();
// What the question says after its own text about the copies it is asked for (the first is
// the one offered; Yes opens the others too): the score's title and the file it belongs to,
// from each copy's label.
std::string DescribeRecoveryCopies(const std::vector<std::string>& copies);
// The copy being opened; empty outside an offer.
const std::string& GetRecoveryPath();
// True while a crash copy is being opened (documents opened then are recovered copies).
bool IsRecovering();
// Forgets the answer of this run (a new run; for tests).
void ResetRecoveryAnswer();

// The temporary file of a score-file save ("<name>.ruz.tmp<pid>-<n>", written beside its
// target and renamed over it when complete) whose process is gone: what a save killed
// midway leaves behind. Answers the name's process id, 0 for any other name.
int StaleSaveTemporaryPid(const std::string& fileName);
// Removes such leftovers from the folder, of processes that no longer run; answers how many
// went. Files of running processes (this one included) and other files are left alone.
int RemoveStaleSaveTemporaries(const std::string& folder);
