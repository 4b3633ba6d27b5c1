/*
 * Finds the library record for a chord symbol and writes it into the symbol, with a dialog as an
 * optional step. Matching and editing both run through Lookup and differ only in whether the
 * dialog's appearance override is written too. Calls that name no library use one shared library,
 * created on first use under a mutex, and the dialog is a function pointer that can be exchanged
 * at run time.
 */
#include "tools/ChordMatching.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "score/model/GuitarChordChunk.h"
#include "tools/GuchLibrary.h"
#include "tools/Transposer.h"

namespace {

// Readers load the pointer once into a local, so the null test and the call use the same runner
// even if it is exchanged in between.
std::atomic<GuitarChordDialogRunner> g_runner{nullptr};

std::mutex& LibraryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unique_ptr<CGuchLibrary>& LibraryHolder() {
  static std::unique_ptr<CGuchLibrary> library;
  return library;
}

int32_t Lookup(CUndoTransaction* transaction, CGuitarChordChunk& chord, int32_t mode, CGuchLibrary* library,
               bool withAppearance) {
  CGuchLibrary& chords = library ? *library : SharedChordLibrary();
  CGuitarChunkData data = chord.GetData();
  int32_t appearance = chord.GetAppearanceOverride();
  int32_t found = -1;
  int32_t result = -1;
  if (chords.GetChordCount() > 0) {
    found = chords.FindExact(chord);
    result = found;
    if (found < 0) {
      result = chords.FindChord(&chord, 0);
      if (result >= 0) chords.GetChord(result, data);
    }
  }
  if ((mode == 1 && result < 0) || mode == 2) {
    if (GuitarChordDialogRunner runner = g_runner.load()) {
      const int32_t chosen = runner(data, appearance, chords);
      if (chosen >= 0) result = chosen;
    }
  }
  if (found < 0 && result >= 0) {
    // Without withAppearance the symbol's present override is passed back, so a value changed in
    // the dialog is dropped.
    chord.ChangeDataUndoable(transaction, data, withAppearance ? appearance : chord.GetAppearanceOverride());
  }
  return result;
}

}  // namespace

GuitarChordDialogRunner SetGuitarChordDialogRunner(GuitarChordDialogRunner runner) { return g_runner.exchange(runner); }

int32_t RunGuitarChordDialog(CGuitarChunkData& chord, int32_t& appearance) {
  GuitarChordDialogRunner runner = g_runner.load();
  if (!runner) return -1;
  // The runner works on copies, so a cancelled dialog leaves the caller's record and override as
  // they were.
  CGuitarChunkData data = chord;
  int32_t display = appearance;
  const int32_t chosen = runner(data, display, SharedChordLibrary());
  if (chosen < 0) return -1;
  chord = data;
  appearance = display;
  return chosen;
}

CGuchLibrary& SharedChordLibrary() {
  std::lock_guard lock(LibraryMutex());
  std::unique_ptr<CGuchLibrary>& library = LibraryHolder();
  if (!library) {
    library = std::make_unique<CGuchLibrary>();
    library->LoadDefault();
  }
  return *library;
}

// Destroys the library object, so a reference obtained from SharedChordLibrary must not be used
// after this call.
void ReloadSharedChordLibrary() {
  std::lock_guard lock(LibraryMutex());
  LibraryHolder().reset();
}

int32_t MatchLibraryChord(CUndoTransaction* transaction, CGuitarChordChunk& chord, int32_t mode, CGuchLibrary* library) {
  return Lookup(transaction, chord, mode, library, false);
}

int32_t EditGuitarChordInDialog(CUndoTransaction* transaction, CGuitarChordChunk& chord, int32_t mode,
                                CGuchLibrary* library) {
  return Lookup(transaction, chord, mode, library, true);
}

void InstallChordLibraryLookups() {
  CGuitarChordChunk::SetLibraryLookups(
      [](CUndoTransaction* transaction, CGuitarChordChunk& chord, int32_t mode) {
        return MatchLibraryChord(transaction, chord, mode);
      },
      [](CUndoTransaction* transaction, CGuitarChordChunk& chord, int32_t mode) {
        return EditGuitarChordInDialog(transaction, chord, mode);
      });
}
