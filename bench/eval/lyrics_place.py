#!/usr/bin/env python3
"""Lyric syllables under the right note: truth page JSON against cant-recognize's JSON.
A truth syllable (verse, text) is placed when the result's note of the same staff, bar (by
position) and onset carries a syllable with letters in that verse, read when its text is the
same (extender/hyphen marks stripped); a result syllable with letters on a note whose truth has
none in that verse is misplaced. usage: lyrics_place.py TRUTH.json RESULT.json"""
import json, sys
from fractions import Fraction

def clean(t):
    return t.replace("_", "").replace("-", "").strip()

def syllables(doc):
    out = {}
    for pi, p in enumerate(doc["parts"]):
        for si, s in enumerate(p["staves"]):
            for mi, m in enumerate(s["measures"]):
                for n in m["notes"]:
                    if n.get("kind") != "note" or n.get("chord"):
                        continue
                    key = (pi, si, mi, Fraction(n.get("onset", "0")))
                    for l in n.get("lyrics", []):
                        out.setdefault(key, {})[str(l.get("number", "1"))] = clean(l.get("text", ""))
                    out.setdefault(key, {})
    return out

t = syllables(json.load(open(sys.argv[1])))
r = syllables(json.load(open(sys.argv[2])))
truth = placed = read = misplaced = 0
for key, verses in t.items():
    got = r.get(key, {})
    for v, text in verses.items():
        if not any(c.isalpha() for c in text):
            continue
        truth += 1
        g = got.get(v, "")
        if any(c.isalpha() for c in g):
            placed += 1
            read += g == text
for key, verses in r.items():
    want = t.get(key, {})
    for v, text in verses.items():
        if any(c.isalpha() for c in text) and not any(c.isalpha() for c in want.get(v, "")):
            misplaced += 1
print(f"{truth} {placed} {read} {misplaced}")
