#pragma once
// CMidiSyncObject, the MIDI side of the score/MIDI pairing, is declared with its score side.
#include "score/model/ScoreSyncObject.h"
