#pragma once
// Conversions between the score and its MIDI form: score durations to ticks, pitch spelling
// of a MIDI key in a key signature, and the beat grouping of a time signature.
#include <cstdint>

// Fills the pitch-spelling and meter-beat tables and installs the spelling for the notes.
// Idempotent.
void InitMidiConversionTable();

// A duration in score units (whole note 172032) as ticks of a song with `division` ticks per
// quarter; 64-bit so that long multi-bar rests do not overflow.
int64_t ScoreUnitsToTicks(int64_t units, int32_t division);

// Key-signature kind bytes of the score.
constexpr int32_t kKeyKindFlats = 0x20;
constexpr int32_t kKeyKindSharps = 0x80;

// Spelling of a MIDI key: octave, diatonic step (0 C .. 6 B) and the score's accidental value
// (48 double flat, 32 flat, 0 none, 128 sharp, 192 double sharp). The octave is the one that
// sounds the key (B sharp of 72 is in octave 5). Counts outside 0..7 and keys outside 0..127
// are clamped.
void SpellPitch(int32_t key, int32_t keyKind, int32_t keyCount, int32_t* octave, int32_t* step, int32_t* accidental);

// Denominator units that make one beat of the time signature.
int32_t LookupMeterBeat(int32_t numerator, int32_t denominator);

// Key value of a key-signature chunk's kind and count: +count for sharps, -count for flats,
// 0 otherwise; clamped to -7..7.
int32_t KeyValueOfSignature(int32_t kind, int32_t count);
