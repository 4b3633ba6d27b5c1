#!/usr/bin/python3
"""Seeded music for test pages that no recognition change was tuned on.

    seeded.py SEED [SEED...]          prints each seed's piece in the notation of kinds.py

piece(seed) returns a piece in the form of kinds.PIECES (kinds.py writes its MusicXML and its
truth): one or two staves, a key, a time (changing now and then), two to four bars a system,
and bars of these sorts, every sort on every page that can hold it:
  plain       quarters, eighths and sixteenths beamed by the beat, halves, wholes, dotted
              values, rests of every such value, chords of three and four notes
  tuplet      3:2, 5:4, 6:4 and 7:8 groups with and without a bracket (tags tuplet for 3:2,
              tuplet-other for the rest)
  short       32nds, 64ths and 128ths, dotted 32nds and 64ths, their rests (tag long-short)
  long        a bar of 4/2: a breve, a breve rest, a dotted whole note or rest (tag long-short)
  clef        a clef change inside the bar or at its start, to one of treble, bass, alto,
              tenor, mezzo-soprano, treble 8vb, treble 8va, bass 8vb (tag clef-change)
  octave      an 8va line over a treble staff or an 8vb line under a bass staff, across a
              barline now and then (tag octave-line)
  voices      two voices in one staff with their own rhythms (tag two-voice)
  cross       a grand staff's beams running between the staves (tag cross-staff)
One-staff pieces carry a verse (sometimes two) with hyphens and extender lines.
The same seed always gives the same piece (random.Random(seed), nothing else).
"""

import random
import sys
from fractions import Fraction as F

STEP_NAMES = "CDEFGAB"
SHARP_ORDER = "FCGDAEB"
FLAT_ORDER = "BEADGCF"
# The diatonic index (octave * 7 + step) of each clef's middle line.
CLEF_MIDDLE = {"G2": 34, "F4": 22, "C3": 28, "C4": 26, "C2": 30, "G2-8": 27, "G2+8": 41, "F4-8": 15}
CHANGE_CLEFS = ["G2", "F4", "C3", "C4", "C2", "G2-8", "G2+8", "F4-8"]
VALUES = {F(2): "b", F(1): "1", F(1, 2): "2", F(1, 4): "4", F(1, 8): "8", F(1, 16): "16", F(1, 32): "32",
          F(1, 64): "64", F(1, 128): "128"}
SYLLABLES = ["la", "so", "mi", "ra", "ne", "to", "ki", "va", "lo", "di", "me", "sa", "ru", "fe", "no", "ta",
             "li", "mo", "ca", "be"]
TITLES = ["Study", "Little Song", "Air", "Etude", "Dance", "Piece", "Invention", "Round", "Prelude", "Tune"]


def value_text(d):
    """A duration as the kinds notation writes it: "4", "8.", "2.."."""
    for dots, factor in ((0, F(1)), (1, F(3, 2)), (2, F(7, 4))):
        base = d / factor
        if base in VALUES:
            return VALUES[base] + "." * dots
    raise ValueError("no note value for %s" % d)


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)
        self.seed = seed

    # ------------------------------------------------------------ pitches
    def name(self, d):
        step = STEP_NAMES[d % 7]
        octave = d // 7
        acc = ""
        if self.fifths > 0 and step in SHARP_ORDER[:self.fifths]:
            acc = "#"
        elif self.fifths < 0 and step in FLAT_ORDER[:-self.fifths]:
            acc = "b"
        # Now and then a note leaves the key (an accidental printed).
        if self.r.random() < 0.06:
            acc = {"": "b" if step in "EB" else "#", "#": "", "b": ""}[acc]
        return "%s%s%d" % (step, acc, octave)

    def pitch(self, middle, lo=-6, hi=6):
        """A step or a leap from the last pitch, kept within lo..hi of the middle line."""
        last = getattr(self, "last", None)
        if last is None or not middle + lo <= last <= middle + hi or self.r.random() < 0.15:
            d = middle + self.r.randint(lo, hi)
        else:
            d = last + self.r.choice((-1, -1, 1, 1, -2, 2, -3, 3, 0, 4, -4))
            d = min(max(d, middle + lo), middle + hi)
        self.last = d
        return d

    def chord(self, middle, size):
        root = self.pitch(middle, -5, 1)
        return "+".join(self.name(root + 2 * k) for k in range(size))

    # ------------------------------------------------------------ rhythms
    def cells(self, unit, kind):
        """Durations filling one beat `unit`."""
        r = self.r
        if kind == "short":
            q = unit
            pats = [[q / 8] * 8, [q / 16] * 8 + [q / 2], [q / 32] * 8 + [q / 4, q / 2],
                    [q * 3 / 16, q / 16] * 2 + [q / 2], [q / 4, q / 8, q / 8, q / 2],
                    [q * 3 / 32, q / 32] * 2 + [q / 4, q / 2]]
            return r.choice([p for p in pats if all(value_ok(d) for d in p)])
        if unit == F(3, 8):
            pats = [[F(3, 8)], [F(1, 4), F(1, 8)], [F(1, 8)] * 3, [F(1, 8), F(1, 16), F(1, 16), F(1, 8)],
                    [F(3, 16), F(1, 16), F(1, 8)], [F(1, 16)] * 6]
        elif unit == F(1, 2):
            pats = [[F(1, 2)], [F(1, 4)] * 2, [F(3, 8), F(1, 8)], [F(1, 4), F(1, 8), F(1, 8)], [F(1, 8)] * 4]
        elif unit == F(1, 8):
            pats = [[F(1, 8)], [F(1, 16)] * 2, [F(3, 32), F(1, 32)]]
        else:
            pats = [[F(1, 4)], [F(1, 4)], [F(1, 8)] * 2, [F(1, 8), F(1, 16), F(1, 16)], [F(1, 16)] * 4,
                    [F(3, 16), F(1, 16)], [F(1, 16), F(1, 16), F(1, 8)]]
        return r.choice(pats)

    def rhythm(self, length, unit, kind="plain"):
        """Groups of durations (one group a beat or a longer value) filling a bar."""
        r, groups, left = self.r, [], length
        while left > 0:
            longer = [d for d in (unit * 2, unit * 3, unit * 4) if d <= left and d in self.long_ok(unit)]
            if kind == "plain" and longer and r.random() < 0.3:
                d = r.choice(longer)
                if d == unit * 4 and r.random() < 0.5:
                    groups.append([unit * 3, unit])
                else:
                    groups.append([d])
                left -= sum(groups[-1])
                continue
            if kind == "plain" and unit == F(1, 4) and left >= F(1, 2) and r.random() < 0.1:
                groups.append([F(7, 16), F(1, 16)])   # a double-dotted quarter
                left -= F(1, 2)
                continue
            groups.append(self.cells(unit, kind))
            left -= unit
        return groups

    @staticmethod
    def long_ok(unit):
        ok = set()
        for d in (unit * 2, unit * 3, unit * 4):
            try:
                value_text(d)
                ok.add(d)
            except ValueError:
                pass
        return ok

    def voice_text(self, groups, middle, rest_p=0.15, chord_p=0.0, tag=None, lo=-6, hi=6, stave_of=None):
        """One voice's tokens for rhythm groups; each group of notes shorter than a quarter is beamed."""
        r, out = self.r, []
        if tag:
            out.append("#" + tag)
        for g in groups:
            evs = []
            for d in g:
                if r.random() < rest_p:
                    evs.append(("r", d))
                elif chord_p and d >= F(1, 8) and r.random() < chord_p:
                    evs.append((self.chord(middle, r.choice((3, 3, 4))), d))
                else:
                    p = self.pitch(middle, lo, hi)
                    evs.append(((stave_of(p) if stave_of else "") + self.name(p), d))
            out.extend(self.beamed(evs))
        if tag:
            out.append("#-")
        return " ".join(out)

    @staticmethod
    def beamed(evs):
        """Tokens of events with runs of two or more beamable notes (no rest between) beamed."""
        out, run = [], []

        def flush():
            if len(run) >= 2:
                out.append("[")
                out.extend(run)
                out.append("]")
            else:
                out.extend(run)
            run.clear()

        for p, d in evs:
            tok = "%s/%s" % (p, value_text(d))
            if p != "r" and d < F(1, 4):
                run.append(tok)
            else:
                flush()
                out.append(tok)
        flush()
        return out

    def tuplet_groups(self, length):
        """Tokens of a bar of simple time made of tuplets and plain beats (quarter beats)."""
        r, out, left = self.r, [], length
        # (actual, normal, value, span): span = the time the group takes.
        kinds = [(3, 2, F(1, 8), F(1, 4)), (3, 2, F(1, 4), F(1, 2)), (3, 2, F(1, 16), F(1, 8)),
                 (5, 4, F(1, 16), F(1, 4)), (5, 4, F(1, 8), F(1, 2)), (6, 4, F(1, 16), F(1, 4)),
                 (7, 8, F(1, 32), F(1, 4)), (7, 8, F(1, 16), F(1, 2))]
        made = 0
        while left > 0:
            fit = [k for k in kinds if k[3] <= left and (k[3] >= F(1, 4) or left - k[3] >= F(1, 8))]
            if fit and (made == 0 or r.random() < 0.7):
                a, n, v, span = r.choice(fit)
                bracket = r.random() < 0.5 if v < F(1, 4) else r.random() < 0.8
                tag = "tuplet" if (a, n) == (3, 2) else "tuplet-other"
                notes = []
                for k in range(a):
                    if k == 0 and r.random() < 0.15:
                        notes.append("r/%s" % value_text(v))
                    else:
                        notes.append("%s/%s" % (self.name(self.pitch(self.middle)), value_text(v)))
                inner = "%d:%d%s %s %s" % (a, n, "{" if bracket else "(", " ".join(notes), "}" if bracket else ")")
                beam = v < F(1, 4) and not notes[0].startswith("r")
                out.append("#%s %s #-" % (tag, "[ " + inner + " ]" if beam else inner))
                made += 1
                left -= span
                if span == F(1, 8):
                    out.append(" ".join(self.beamed([(self.name(self.pitch(self.middle)), F(1, 8))])))
                    left -= F(1, 8)
            else:
                out.append(self.voice_text([self.cells(F(1, 4), "plain")], self.middle))
                left -= F(1, 4)
        return " ".join(out)


def piece(seed):
    g = Gen(seed)
    r = g.r
    layout = r.choice(["solo", "solo", "piano"]) if seed % 2 else r.choice(["piano", "solo"])
    g.fifths = r.randint(-5, 5)
    time = r.choice([(4, 4), (4, 4), (3, 4), (2, 4), (6, 8), (2, 2), (3, 8), (4, 2)])
    staves = 1 if layout == "solo" else 2
    clefs = [r.choice(["G2", "G2", "F4", "C3", "C4"])] if staves == 1 else ["G2", "F4"]
    # Sorts of bars: every page gets each sort it can hold at least once.
    sorts = ["tuplet", "short", "long", "clef", "octave", "voices", "clef"]
    sorts += ["tuplet"] if staves == 1 else ["cross"]
    r.shuffle(sorts)
    plan = ["plain"]
    for s in sorts:
        plan.append(s)
        if r.random() < 0.25:
            plan.append("plain")
    staff_mm = r.choice(["6", "6.5", "7", "7", "7.5"])
    current = list(clefs)
    measures, weights = [], []
    cur_time = base_time = time
    ottava_open = None
    for mi, sort in enumerate(plan):
        m = {}
        want_time = base_time
        if sort == "long":
            want_time = (4, 2)
        elif sort == "tuplet" and base_time[1] == 8:
            want_time = r.choice([(2, 4), (4, 4)])
        elif mi > 0 and r.random() < 0.07 and sort == "plain" and ottava_open is None:
            base_time = want_time = r.choice([(3, 4), (2, 4), (4, 4), (6, 8)])
        if want_time != cur_time:
            m["time"] = want_time
            cur_time = want_time
        length = F(cur_time[0], cur_time[1])
        compound = cur_time[1] == 8 and cur_time[0] % 3 == 0
        unit = F(3, 8) if compound else F(1, cur_time[1])
        weight = 0
        for s in range(1, staves + 1):
            key = "%d.%d" % (s, 1 if s == 1 else 5)
            middle = CLEF_MIDDLE[current[s - 1]]
            g.middle = middle
            top = s == 1
            if sort == "tuplet" and top:
                text = g.tuplet_groups(length)
            elif sort == "short" and top:
                text = g.voice_text(g.rhythm(length, F(1, 4) if not compound else F(1, 8), "short"), middle,
                                    rest_p=0.12, tag="long-short")
            elif sort == "long" and top:
                text = r.choice(["#long-short %s/b #-", "#long-short r/b #-", "#long-short %s/1. #- %s/2",
                                 "#long-short r/1. #- %s/2", "%s/2 #long-short %s/1. #-"])
                text = text.replace("%s", "{}").format(*[g.name(g.pitch(middle)) for _ in range(2)])
            elif sort == "clef" and (top or staves == 1 or r.random() < 0.5):
                new = r.choice([c for c in CHANGE_CLEFS if c != current[s - 1]])
                groups = g.rhythm(length, unit)
                cut = r.randint(0, max(0, len(groups) - 1))
                before = g.voice_text(groups[:cut], middle, rest_p=0.1) if cut else ""
                current[s - 1] = new
                after = g.voice_text(groups[cut:], CLEF_MIDDLE[new], rest_p=0.1, tag="clef-change")
                text = (before + " clef=%s " % new + after).strip()
            elif sort == "octave" and (top or (current[s - 1] in ("G2", "F4") and r.random() < 0.5)):
                prefix = ""
                if current[s - 1] not in ("G2", "F4"):
                    current[s - 1] = "G2"
                    middle = CLEF_MIDDLE["G2"]
                    prefix = "clef=G2 "
                up = current[s - 1] == "G2"
                shift = 7 if up else -7
                mark = "8va" if up else "8vb"
                groups = g.rhythm(length, unit)
                evs = []
                for grp in groups:
                    for d in grp:
                        p = g.pitch(middle, -2, 6) if up else g.pitch(middle, -6, 2)
                        evs.append((g.name(p + shift), d))
                toks = g.beamed(evs)
                across = mi + 1 < len(plan) and plan[mi + 1] == "plain" and r.random() < 0.5
                text = prefix + "%s( %s" % (mark, " ".join(toks))
                if across:
                    ottava_open = (s, mark, shift)
                else:
                    text += " %s)" % mark
            elif sort == "voices" and (top or staves == 1):
                m["%d.%d" % (s, 2 if s == 1 else 6)] = g.voice_text(g.rhythm(length, unit), middle, rest_p=0.1,
                                                                   tag="two-voice", lo=-6, hi=0)
                text = g.voice_text(g.rhythm(length, unit), middle, rest_p=0.1, tag="two-voice", lo=0, hi=6)
            elif sort == "cross" and top:
                evs = []
                for _ in range(int(length / F(1, 8))):
                    p = r.randint(20, 36)   # B2 .. A4 in diatonic steps
                    evs.append((("s2:" if p < 28 else "") + g.name(p), F(1, 8)))
                toks = []
                for k in range(0, len(evs), 2 if not compound else 3):
                    part = evs[k:k + (2 if not compound else 3)]
                    toks.extend(g.beamed(part) if len(part) > 1 else g.beamed(part))
                text = "#cross-staff " + " ".join(toks) + " #-"
            elif ottava_open and ottava_open[0] == s:
                _, mark, shift = ottava_open
                groups = g.rhythm(length, unit)
                evs = []
                for grp in groups:
                    for d in grp:
                        p = g.pitch(middle, -2, 6) if shift > 0 else g.pitch(middle, -6, 2)
                        evs.append((g.name(p + shift), d))
                text = " ".join(g.beamed(evs)) + " %s)" % mark
                ottava_open = None
            elif s == 2 and sort == "cross":
                text = "%s/%s" % (g.name(g.pitch(CLEF_MIDDLE[current[1]], -7, -4)), value_text(length)) \
                    if value_ok(length) else g.voice_text(g.rhythm(length, unit), CLEF_MIDDLE[current[1]] - 3, lo=-4, hi=0)
            else:
                text = g.voice_text(g.rhythm(length, unit), middle, rest_p=0.12 if top else 0.08,
                                    chord_p=0.2 if (s == 2 or r.random() < 0.3) else 0.0, tag=None)
            m[key] = text
            weight = max(weight, len(text.split()))
        measures.append(m)
        weights.append(weight)
    # Systems: as many bars as fit a line's worth of tokens, two to four.
    budget = {"6": 34, "6.5": 31, "7": 28, "7.5": 26}[staff_mm]
    systems, run, acc = [], 0, 0
    for w in weights:
        if run and (run == 4 or acc + w > budget):
            systems.append(run)
            run, acc = 0, 0
        run += 1
        acc += w
    systems.append(run)
    if len(systems) > 1 and systems[-1] == 1:
        systems[-2] -= 1
        systems[-1] += 1
        if systems[-2] == 0:
            systems.pop(-2)
    lyrics = None
    if staves == 1:
        lyrics = {"1": [verse(r, count_notes(measures)) for _ in range(r.choice((1, 1, 2)))]}
    title = "%s %d" % (r.choice(TITLES), seed)
    return {"name": "gen-%d" % seed, "title": title, "staves": staves, "clefs": clefs, "time": time,
            "key": g.fifths, "measures": measures, "systems": systems, "lyrics": lyrics or {}, "staff_mm": staff_mm}


def value_ok(d):
    try:
        value_text(d)
        return True
    except ValueError:
        return False


def count_notes(measures):
    n = 0
    for m in measures:
        for tok in m.get("1.1", "").split():
            if "/" in tok and not tok.startswith("r/"):
                n += 1
    return n


def verse(r, notes):
    """Syllables for `notes` notes: words of one to three syllables joined by hyphens, now and
    then a word's last syllable held over the next notes with an extender line."""
    out = []
    while len(out) < notes:
        n = r.choice((1, 1, 2, 2, 3))
        word = [r.choice(SYLLABLES) for _ in range(n)]
        for k, s in enumerate(word):
            out.append(s + ("-" if k + 1 < n else ""))
        if r.random() < 0.2 and len(out) + 2 <= notes:
            out[-1] += "__"
            out.extend(["_"] * r.choice((1, 2)))
    out = out[:notes]
    # No hyphen or extender may point past the last note.
    out[-1] = out[-1].rstrip("_").rstrip("-") or "la"
    return out


if __name__ == "__main__":
    import json
    for a in sys.argv[1:]:
        print(json.dumps(piece(int(a)), indent=1))
