#pragma once
// Makes the text and mark classes known to the score-file reader and to the operations that
// create chunks by tag: texts, dynamics, expressions, breath and rehearsal marks, pedal marks.
void RegisterTextMarkClasses();
