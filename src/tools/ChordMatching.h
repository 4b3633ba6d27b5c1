#pragma once
// Giving a chord symbol the diagram the chord library has for its name, and editing it in
// the Guitar Chord dialog.
#include <cstdint>

class CUndoTransaction;
class CGuitarChordChunk;
class CGuchLibrary;
struct CGuitarChunkData;

// Shows the Guitar Chord dialog on the chord record (and the appearance override) with the
// library; the library index chosen on OK, -1 on Cancel. Installed by the user interface;
// without one no dialog is shown.
using GuitarChordDialogRunner = int32_t (*)(CGuitarChunkData& chord, int32_t& appearance, CGuchLibrary& library);
GuitarChordDialogRunner SetGuitarChordDialogRunner(GuitarChordDialogRunner runner);
// The Guitar Chord dialog on the record with the shared library: the index chosen on OK (the
// record and the override then hold the choice), -1 on Cancel or without a dialog.
int32_t RunGuitarChordDialog(CGuitarChunkData& chord, int32_t& appearance);

// The library the chord symbols are matched against: the user's (or the program's) loaded
// once on first use.
CGuchLibrary& SharedChordLibrary();
// Forgets the shared library, so the next use loads it again (after the dialog saved it).
void ReloadSharedChordLibrary();

// Looks the symbol up by name and diagram, else by name (taking that record). Mode 1 asks
// the dialog when nothing was found, mode 2 always. When no exact record was found but a
// chord was obtained, the symbol gets it as a recorded change. The library index, or -1.
int32_t MatchLibraryChord(CUndoTransaction* transaction, CGuitarChordChunk& chord, int32_t mode,
                          CGuchLibrary* library = nullptr);
// The same lookup, the dialog's appearance override included in the change.
int32_t EditGuitarChordInDialog(CUndoTransaction* transaction, CGuitarChordChunk& chord, int32_t mode,
                                CGuchLibrary* library = nullptr);

// Makes CGuitarChordChunk::MatchLibraryChord and EditInDialog use the lookups above with the
// shared library.
void InstallChordLibraryLookups();
