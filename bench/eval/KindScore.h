#pragma once
// Per-kind figures of the notes stage: how a recognised score reads the notes a page's truth
// tags with the kind of notation they test (tests/data/pages/README.md, "The kinds pages"),
// and the time signatures it reads.
//
// A truth note or rest may carry "tag" (tuplet, cross-staff, two-voice, double-stop,
// long-short, clef-change, octave-line, ...) and "tag_group" (the notes one clef change or one
// octave line governs); a tuplet other than 3:2 (its "tuplet") tagged "tuplet" counts under
// "tuplet-other" too. Per tag:
//   items   the tagged notes and rests; exact when a result note or rest of the same kind
//           lies in the same staff and (mapped) measure with the same onset, duration and, for
//           a note, MIDI key
//   notes   the tagged notes; on key when a result note lies in the same staff and measure
//           with the same MIDI key (whatever its rhythm)
//   groups  the tag groups; found when every note of the group is on key.
// A cross-staff note may be read on either staff of its system: for that tag the staff is
// left out of both matches. Grace and cue notes of the result are left out.
// Time signatures per staff, the truth's and the result's each taken as in force bar by bar
// (the result names the time in force in every bar): a truth bar whose time differs from the
// bar before (or its staff's first bar with one) prints one; it is read when the result has
// the same time in force there. A false time signature: a result bar whose time differs from its
// staff's bar before (or is its first with one) where the truth's does not, to a time other
// than the truth's in force (a truth change read a bar late is a miss, not a false one).
// Result measures map onto page measures as in NoteScore.h (by systems, else in order).
#include <QJsonObject>

#include <map>
#include <string>

namespace cant::eval {

struct TagCount {
  int items = 0, exact = 0;
  int notes = 0, onKey = 0;
  int groups = 0, groupsFound = 0;
  TagCount& operator+=(const TagCount& o) {
    items += o.items, exact += o.exact, notes += o.notes, onKey += o.onKey;
    groups += o.groups, groupsFound += o.groupsFound;
    return *this;
  }
};

struct KindScore {
  std::map<std::string, TagCount> tags;
  int timesPrinted = 0, timesRead = 0, timesFalse = 0;
  KindScore& operator+=(const KindScore& o);
};

// Scores `result` (corpus-truth/1) against the page JSON `page` (corpus-page/1 with "parts",
// "systems" and "measures"). False with a message when either side is malformed.
bool ScoreKinds(const QJsonObject& page, const QJsonObject& result, KindScore* score, std::string* error);

// The engraver's short name from a page JSON's "engraver" ("LilyPond", "MuseScore"; "other").
std::string EngraverName(const QJsonObject& page);

}  // namespace cant::eval
