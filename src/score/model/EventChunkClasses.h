#pragma once
// Makes the event, clef, signature and tempo classes known to the score-file object table
// and to the operations that create chunks by tag. Idempotent.
void RegisterEventChunkClasses();
