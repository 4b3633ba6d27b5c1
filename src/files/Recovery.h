#pragma once
// Recovery of the crash copies that a run ended abnormally left in the auto-save folder:
// at start-up the shell queues OfferRecovery on the main window; it asks once per run
// whether to retrieve the latest work, then opens the copies one after another (each as an
// untitled, modified document) or deletes one copy and leaves the others for the next start.
// Only "recoverNNNN.ruz" files are touched; a copy that fails to open is kept as
// "<name>.failed" and the next one is offered.
#include <functional>
#include <string>
#include <vector>

struct RecoveryHooks {
  // Shows the question (Yes/No); true for Yes. Filled by the shell (a message box).
  std::function<bool(const std::string& question)> ask;
  // Opens the copy as an untitled, modified document; false when that failed. Filled by the
  // score document's recovery open.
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
// Crash copies in the auto-save folder, by name.
std::vector<std::string> FindRecoveryFiles();
bool HasRecoveryFiles();
// Queues the next offer (nothing when no poster is installed).
void PostRecoveryMessage();
// One offer: the first crash copy, asked about at most once per run.
void OfferRecovery();
// The copy being opened; empty outside an offer.
const std::string& GetRecoveryPath();
// True while a crash copy is being opened (documents opened then are recovered copies).
bool IsRecovering();
// Forgets the answer of this run (a new run; for tests).
void ResetRecoveryAnswer();
