#pragma once
// The score window's dialog commands: "Go To..." (32876), "Score Header..." (32888),
// "Format Score" (32947) and "Unify Signatures" (32853). Each opens its dialog on the active
// score view and applies the answer: the go-to moves the view, the others change the score in
// one undo step.
#include <cstdint>

class CWinApp;
class CCantorelle4View;
struct CUnifyScoreDlgModel;
class CPart;
class CUndoTransaction;
class CSystem;

// Maps the four commands on the application (they act on the active score view).
void InstallScoreDialogCommands(CWinApp* app);

// The commands on a view; each returns the dialog's result.
int RunGoTo(CCantorelle4View& view);
int RunScoreHeader(CCantorelle4View& view);
int RunFormatScore(CCantorelle4View& view);
int RunUnifyScore(CCantorelle4View& view);

// The unification of one part as the dialog's options ask: repeated key signatures and clefs
// go first, then the key signatures (every staff like its first visible bar, or every bar
// column like its topmost visible bar), time signatures equal to the one in force, clefs
// (every staff restarting from its first visible bar's clef; with `parseChanges` the changes
// inside the staff stay), and the spacing of every bar column like the model column's.
void UnifyPart(CPart& part, const CUnifyScoreDlgModel& options, const CSystem* spacingModel,
               CUndoTransaction* transaction);
