// Transposition arithmetic: intervals of each kind and direction, and how moved notes are
// spelled against the key and the accidentals met earlier in the bar.
#include <gtest/gtest.h>

#include "tools/TransposeContext.h"

using namespace transpose;

namespace {

// A source and a target context for one bar, set up as a run sets them at a bar start.
struct Bar {
  CTransposeContext source, target;
  Bar(int kind, int key, int value, int direction, int sourceClef = 1, int targetClef = 1) {
    source.kind = target.kind = kind;
    source.clef = sourceClef;
    target.clef = kind == kClef ? targetClef : sourceClef;
    const int change = kind == kKey ? value : 0;
    source.oldKey = target.oldKey = key;
    source.newKey = target.newKey = key + change;
    target.spellKey = NormalizeKey(key + change);
    target.ComputeInterval(source, direction, value);
    source.ResetAccidentals(key);
    target.ResetAccidentals(target.newKey);
  }
  // (position, accidental) of the respelled note.
  std::pair<int, int> Move(int position, int code, int strategy = kLinkAccidentalsToKey) {
    const uint32_t r = target.Respell(position, code, source, strategy);
    return {int(r & 0xFF), int((r >> 8) & 0xFF)};
  }
};

using Note = std::pair<int, int>;

}  // namespace

TEST(TransposeContext, TablesFollowTheCircleOfFifths) {
  EXPECT_EQ(KeyScale(0, 3), 5);
  EXPECT_EQ(KeyScale(1, 3), 6);    // G major sharpens F
  EXPECT_EQ(KeyScale(-1, 6), 10);  // F major flattens B
  EXPECT_EQ(KeyScale(-7, 0), -1);  // C flat
  EXPECT_EQ(KeyScale(7, 6), 12);   // B sharp
  EXPECT_EQ(TonicSemitone(-3), -9);
  EXPECT_EQ(TonicStep(-3), -5);
  EXPECT_EQ(NormalizeKey(9), -3);
  EXPECT_EQ(NormalizeKey(-9), -9);
  for (int code : {0, 8, 0x20, 0x30, 0x80, 0xC0}) {
    const int offset = AccidentalOffset(code);
    EXPECT_EQ(AccidentalCode(offset), code == 0 ? 8 : code);
  }
  CTransposeContext treble;
  EXPECT_EQ(treble.DiatonicIndex(126), 35);
  EXPECT_EQ(treble.PitchAt(126), 60);
}

TEST(TransposeContext, IntervalsByKindAndDirection) {
  struct Case {
    const char* what;
    int kind, key, value, direction, sourceClef, targetClef;
    int semitones, steps;
  } cases[] = {
      {"C to F down", kKey, 0, -1, kDown, 1, 1, -7, -4},
      {"C to D up", kKey, 0, 2, kUp, 1, 1, 2, 1},
      {"C to Db up", kKey, 0, -5, kUp, 1, 1, 1, 1},
      {"C to C up: an octave", kKey, 0, 0, kUp, 1, 1, 12, 7},
      {"C to C closest: nothing", kKey, 0, 0, kClosest, 1, 1, 0, 0},
      {"C to G, notes stay", kKey, 0, 1, kStay, 1, 1, 0, 0},
      {"C to F closest", kKey, 0, -1, kClosest, 1, 1, 5, 3},
      {"C to G closest", kKey, 0, 1, kClosest, 1, 1, -5, -3},
      {"alto to treble", kClef, 0, 0, kStay, 4, 1, 10, -6},
      {"alto to treble, up an octave", kClef, 0, 1, kStay, 4, 1, 22, 1},
      {"treble to bass", kClef, 0, 0, kStay, 1, 2, -20, 12},
      {"pitch -2", kChangePitch, 0, -2, kStay, 1, 1, -2, -1},
      {"pitch +3", kChangePitch, 0, 3, kStay, 1, 1, 3, 2},
      {"pitch +12", kChangePitch, 0, 12, kStay, 1, 1, 12, 7},
      {"pitch -10", kChangePitch, 0, -10, kStay, 1, 1, -10, -6},
  };
  for (const Case& c : cases) {
    Bar bar(c.kind, c.key, c.value, c.direction, c.sourceClef, c.targetClef);
    EXPECT_EQ(bar.target.semitoneShift, c.semitones) << c.what;
    EXPECT_EQ(bar.target.stepShift, c.steps) << c.what;
  }
  // Five sharps plus four: nine sharps, wrapped round to three flats.
  Bar wrapped(kKey, 5, 4, kStay);
  EXPECT_EQ(wrapped.target.newKey, -3);
  EXPECT_EQ(wrapped.source.newKey, -3);
  EXPECT_LT(wrapped.target.spellKey, 0);  // chord roots spelled with flats
}

TEST(TransposeContext, KeyChangeMovesAndRespellsNotes) {
  // C major to F major, down: C4 to F3, E4 to A3, F sharp 4 to B natural 3.
  Bar f(kKey, 0, -1, kDown);
  EXPECT_EQ(f.Move(126, 0), Note(122, 0));
  EXPECT_EQ(f.Move(128, 0), Note(124, 0));
  EXPECT_EQ(f.Move(129, 0x80), Note(125, 8));
  // C major to D flat major, up: A4 to B flat 4, which the key gives.
  Bar dFlat(kKey, 0, -5, kUp);
  EXPECT_EQ(dFlat.Move(131, 0), Note(132, 0));
  // C to G with the notes staying: F needs a natural once per bar and place.
  Bar g(kKey, 0, 1, kStay);
  EXPECT_EQ(g.Move(129, 0), Note(129, 8));
  EXPECT_EQ(g.Move(129, 0), Note(129, 0));
  EXPECT_EQ(g.Move(136, 0), Note(136, 8));
  // C to D up: F sharp becomes G sharp.
  Bar d(kKey, 0, 2, kUp);
  EXPECT_EQ(d.Move(129, 0x80), Note(130, 0x80));
}

TEST(TransposeContext, ClefChangeKeepsTheSoundingPitch) {
  Bar same(kClef, 0, 0, kStay, 4, 1);
  EXPECT_EQ(same.Move(132, 0), Note(126, 0));
  Bar octave(kClef, 0, 1, kStay, 4, 1);
  EXPECT_EQ(octave.Move(132, 0), Note(133, 0));
  Bar bass(kClef, 0, 0, kStay, 1, 2);
  EXPECT_EQ(bass.Move(126, 0), Note(138, 0));
}

TEST(TransposeContext, ChangePitchSpellsByStrategy) {
  // -2 in C major: C4 to B flat 3; F4 to E flat 4, and the next F4 of the bar needs no flat.
  Bar down(kChangePitch, 0, -2, kStay);
  EXPECT_EQ(down.Move(126, 0), Note(125, 0x20));
  EXPECT_EQ(down.Move(129, 0), Note(128, 0x20));
  EXPECT_EQ(down.Move(129, 0), Note(128, 0));
  // +1 on F sharp 4.
  Bar keep(kChangePitch, 0, 1, kStay);
  EXPECT_EQ(keep.Move(129, 0x80, kKeepLineSpace), Note(129, 0xC0));
  Bar link(kChangePitch, 0, 1, kStay);
  EXPECT_EQ(link.Move(129, 0x80, kLinkAccidentalsToKey), Note(130, 0));
  // +3: C to E flat.
  Bar third(kChangePitch, 0, 3, kStay);
  EXPECT_EQ(third.Move(126, 0), Note(128, 0x20));
  // In a flat key a sharp goes the other way: C +1 is D flat, not C sharp.
  Bar flatKey(kChangePitch, -2, 1, kStay);
  EXPECT_EQ(flatKey.Move(126, 0, kLinkAccidentalsToKey), Note(127, 0x20));
  EXPECT_EQ(flatKey.Move(133, 0, kKeepLineSpace), Note(133, 0x80));  // C5 to C sharp 5
  // A double sharp under "Link Accidentals to Key" moves to the next letter.
  Bar none(kChangePitch, 0, 0, kStay);
  EXPECT_EQ(none.Move(129, 0xC0, kLinkAccidentalsToKey), Note(130, 0));
  EXPECT_FALSE(none.target.failed);
}

TEST(TransposeContext, PitchesOutsideTheBarTableFailWithoutTouchingIt) {
  Bar far(kChangePitch, 0, 2, kStay);
  const auto before = far.target.accidentals;
  far.Move(250, 0x80);  // diatonic index 159
  EXPECT_TRUE(far.target.failed || far.source.failed);
  EXPECT_EQ(far.target.accidentals, before);
  Bar low(kChangePitch, 0, -12, kStay);
  low.Move(92, 0);  // index 1, moved seven steps below the table
  EXPECT_TRUE(low.target.failed);
}

TEST(TransposeContext, ChordRootsFollowTheKeysSpelling) {
  EXPECT_EQ(TransposeChordNote(0x06, 1, -5), 0x87);  // A up a semitone in a flat key: B flat
  EXPECT_EQ(TransposeChordNote(0x06, 1, 2), 0x46);   // in a sharp key: A sharp
  EXPECT_EQ(TransposeChordNote(0x41, -1, 0), 0x01);  // C sharp down: C
  EXPECT_EQ(TransposeChordNote(0x81, 0, 0), 0x07);   // C flat is B
  EXPECT_EQ(TransposeChordNote(0, 5, 0), 0);
}
