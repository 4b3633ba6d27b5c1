#pragma once
// Every event kind of a MIDI track, for the model, the file reader and the views.
#include "midi/events/MidiByteStream.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/events/MidiChannelEvents.h"
#include "midi/events/MidiNote.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiSysExEvents.h"
#include "midi/events/MidiParams.h"
#include "midi/events/EventSeams.h"
