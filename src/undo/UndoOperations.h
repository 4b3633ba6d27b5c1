#pragma once
// Installs the factories through which the score objects, the score tree and the MIDI model
// record their undo operations. Called once at start-up (and by tests); safe to call again.
void InstallUndoOperations();
