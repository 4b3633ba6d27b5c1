#!/usr/bin/python3
"""Engraves music written by others into the page sets real-tune and real-heldout.

    real_sets.py --data tests/data/pages [--work DIR] [NAME...]

The pieces (PIECES below) are LilyPond sources of the Mutopia Project, each public domain or
under Creative Commons Attribution 4.0, kept in DATA/sources/real/ with README.md naming where
each came from. For every piece (all, or those named):
  1. real_music.py reads the source's music through LilyPond (events of every voice) and writes
     its first measures as MusicXML, DATA/sources/real/NAME.xml, with a system break every so
     many measures, and their truth.
  2. LilyPond: musicxml2ly and engrave.py: DATA/engraved-real/SET/lp-NAME-p1.{tif,json}.
  3. MuseScore 3: DATA/engraved-real/SET/ms-NAME-p1.{tif,json}.
  4. Checks, before the truth goes to both page JSONs: each engraver set one page with the
     systems asked for; the notes LilyPond read from musicxml2ly's output (notes_truth.py's
     listener) are the truth's, staff by staff and measure by measure; and the MusicXML that
     MuseScore writes back after reading the file prints the truth's notes and rests and no
     others. A piece that fails is tried with fewer measures or systems, then refused.
Then the index lists the sets' pages with kind `engraved-real` and their set.

The measures and systems per page are chosen from the music's density alone, so that no page
of the held-out set is looked at while it is made: the script prints one line per piece.

Needs Debian packages lilypond, musescore3, librsvg2-bin, netpbm, python3-numpy, python3-pil.
Not run by CI.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import engrave  # noqa: E402
import engrave_kinds  # noqa: E402
import engrave_sets  # noqa: E402
import kinds  # noqa: E402
import notes_truth  # noqa: E402
import real_music  # noqa: E402

MUTOPIA = "MutopiaProject/MutopiaProject"

# name, source file (DATA/sources/real/), title, composer, set, where it came from, licence
PIECES = [
    ("heidenroeslein", "SchubertF-D257-Heidenroeslein.ly", "Heidenröslein", "Franz Schubert", "real-tune",
     "ftp/SchubertF/D257/SchubertF-D257-Heidenroeslein/SchubertF-D257-Heidenroeslein.ly@5c6d4a30cf3e9a03876698bbc24f14c34b98d701",
     "Public Domain"),
    ("greis", "HaydnFJ-Greis.ly", "Der Greis", "Joseph Haydn", "real-tune",
     "ftp/HaydnFJ/Greis/Greis.ly@1a02c8a9f6775495523a0e7763caf1269cb31897",
     "Creative Commons Attribution 4.0 (Klaus Rettinghaus)"),
    ("moments3", "SchubertF-D780-MomentsNo3.ly", "Moments musicaux No. 3", "Franz Schubert", "real-tune",
     "ftp/SchubertF/D780/MomentsNo3/MomentsNo3.ly@93dfdeccf583dadc3b865a23cf60733cefd89ae0", "Public Domain"),
    ("quartet-op1no1-i", "HaydnFJ-Op1No1-i.ly", "String Quartet Op. 1 No. 1", "Joseph Haydn", "real-tune",
     "ftp/HaydnFJ/O1/op1_1/op1_1-lys/{defs,vl_i_a,vl_ii_a,vla_a,vc_a}.ily@c8d562ee6ebd6347c38741a675a86afc417f9bf3",
     "Creative Commons Attribution 4.0 (Urs Metzger)"),
    ("quartet-op1no1-ii", "HaydnFJ-Op1No1-ii.ly", "String Quartet Op. 1 No. 1, Menuet", "Joseph Haydn", "real-heldout",
     "ftp/HaydnFJ/O1/op1_1/op1_1-lys/{defs,vl_i_b,vl_ii_b,vla_b,vc_b}.ily@c8d562ee6ebd6347c38741a675a86afc417f9bf3",
     "Creative Commons Attribution 4.0 (Urs Metzger)"),
    ("austria", "HaydnFJ-Austria.ly", "Austria", "Joseph Haydn", "real-heldout",
     "ftp/HaydnFJ/Austria/Austria.ly@7d62932a4285e6d7b1ebfc5ffa527f23fdae55fc", "Public Domain"),
    ("bwv512", "BachJS-BWV512.ly", "Gib dich zufrieden und sei stille", "Johann Sebastian Bach", "real-heldout",
     "ftp/BachJS/BWV512/BWV-512/BWV-512.ly@7d44b92b0a8142d980e62be10fc69489c0068e64", "Public Domain"),
    ("wiegenlied", "SchubertF-D498-Wiegenlied.ly", "Wiegenlied", "Franz Schubert", "real-heldout",
     "ftp/SchubertF/D498/schubert_wiegen_lied/schubert_wiegen_lied.ly@5c6d4a30cf3e9a03876698bbc24f14c34b98d701",
     "Public Domain"),
    # Added later, in the order they were chosen (by kind, in pairs), the first of each pair
    # to real-tune and the second to real-heldout, fixed before any of their pages was made.
    ("brichan", "BachJS-BWV248-BrichAn.ly", "Brich an, o schönes Morgenlicht", "Johann Sebastian Bach", "real-tune",
     "ftp/BachJS/BWV248/Bach_BrichAn/Bach_BrichAn.ly@011a9698027d158a7b61d59839bb0c3e3db64fd9",
     "Creative Commons Attribution-ShareAlike 4.0 (Joram Berger)"),
    ("choral-op68no4", "SchumannR-Op68No4-Choral.ly", "Ein Choral", "Robert Schumann", "real-heldout",
     "ftp/SchumannR/O68/schumann-op68-04-choral/schumann-op68-04-choral.ly@9743e4379b2e12d0763b216e01abb92e2057853d",
     "Creative Commons Attribution-ShareAlike 2.5 (Philippe Hézaine)"),
    ("andiemusik", "SchubertF-D547-AnDieMusik.ly", "An die Musik", "Franz Schubert", "real-tune",
     "ftp/SchubertF/D547/AnDieMusik/AnDieMusik.ly@4e20fb4defbb91242356b1d5706efe6664f9e26f", "Public Domain"),
    ("hollyivy", "Traditional-HollyAndIvy.ly", "The Holly and the Ivy", "Traditional", "real-heldout",
     "ftp/Traditional/thehollyandtheivy/thehollyandtheivy.ly@9743e4379b2e12d0763b216e01abb92e2057853d",
     "Public Domain"),
    ("quartet-op1no2-i", "HaydnFJ-Op1No2-i.ly", "String Quartet Op. 1 No. 2", "Joseph Haydn", "real-tune",
     "ftp/HaydnFJ/O1/op1_2/op1_2-lys/{defs,vl_i_a,vl_ii_a,vla_a,vc_a}.ily@4b253f81444d291032d54c1b6c547beb7607d255",
     "Creative Commons Attribution 4.0 (Urs Metzger)"),
    ("quartet-op1no2-ii", "HaydnFJ-Op1No2-ii.ly", "String Quartet Op. 1 No. 2, Menuetto", "Joseph Haydn", "real-heldout",
     "ftp/HaydnFJ/O1/op1_2/op1_2-lys/{defs,vl_i_b,vl_ii_b,vla_b,vc_b}.ily@3b0511aceb6501adc193008bca07283f15eeccee",
     "Creative Commons Attribution 4.0 (Urs Metzger)"),
    ("menuet-anh114", "BachJS-BWVAnh114-Menuet.ly", "Menuet in G", "Johann Sebastian Bach", "real-tune",
     "ftp/BachJS/BWVAnh114/anna-magdalena-04/anna-magdalena-04.ly@7b5b8ec4f473316f49604c7d5c1d985a823407a2",
     "Public Domain"),
    ("melodie-op68no1", "SchumannR-Op68No1-Melodie.ly", "Melodie", "Robert Schumann", "real-heldout",
     "ftp/SchumannR/O68/schumann-op68-01-melodie/schumann-op68-01-melodie.ly@9743e4379b2e12d0763b216e01abb92e2057853d",
     "Creative Commons Attribution-ShareAlike 2.5 (Philippe Hézaine)"),
    ("sonatina-op36no1-i", "ClementiM-Op36No1-i.ly", "Sonatina Op. 36 No. 1", "Muzio Clementi", "real-tune",
     "ftp/ClementiM/O36/sonatina-1/sonatina-1.ly@531a2e19b3327526dd0ae8e66db2069d49a3b627", "Public Domain"),
    ("sonatina-op36no1-ii", "ClementiM-Op36No1-ii.ly", "Sonatina Op. 36 No. 1, Andante", "Muzio Clementi", "real-heldout",
     "ftp/ClementiM/O36/sonatina-1/sonatina-1.ly@531a2e19b3327526dd0ae8e66db2069d49a3b627", "Public Domain"),
    ("wtk1-prelude1", "BachJS-BWV846-Prelude.ly", "Das Wohltemperierte Clavier I, Prelude 1", "Johann Sebastian Bach",
     "real-tune", "ftp/BachJS/BWV846/wtk1-prelude1/wtk1-prelude1.ly@9283d9228694f7b85d6302dc51376397d16363ca",
     "Public Domain"),
    ("marche-op68no2", "SchumannR-Op68No2-Marche.ly", "Soldatenmarsch", "Robert Schumann", "real-tune",
     "ftp/SchumannR/O68/schumann-op68-02-marche-militaire/schumann-op68-02-marche-militaire.ly@9743e4379b2e12d0763b216e01abb92e2057853d",
     "Creative Commons Attribution-ShareAlike 2.5 (Philippe Hézaine)"),
    ("landmann-op68no10", "SchumannR-Op68No10-Landmann.ly", "Fröhlicher Landmann", "Robert Schumann", "real-heldout",
     "ftp/SchumannR/O68/schumann-op68-10-gai-laboureur/schumann-op68-10-gai-laboureur.ly@9743e4379b2e12d0763b216e01abb92e2057853d",
     "Creative Commons Attribution-ShareAlike 2.5 (Philippe Hézaine)"),
]
# Pieces set on more than one page: each page holds the measures after the page before.
PAGES = {"andiemusik": 2, "quartet-op1no2-i": 2, "quartet-op1no2-ii": 2, "sonatina-op36no1-i": 2,
         "sonatina-op36no1-ii": 2, "wtk1-prelude1": 2, "choral-op68no4": 2}
# A later page is made only while this many measures are left for it.
MIN_LATER_PAGE = 8
SETS = ("real-tune", "real-heldout")


def layouts(ev, first=0):
    """(measures, systems) to try for a page that starts at measure index first, densest first
    guess, from the music alone."""
    mu = real_music.Music(ev)
    nbars = len(mu.bars)
    # Measures shorter than their time inside the piece (a second pickup after a repeat) are
    # counted by each engraver in its own way: the excerpt ends before the first.
    for i in range(max(1, first), len(mu.bars) - 1):
        t = mu.state(0, mu.bars[i][0])[2]
        if t and mu.bars[i][2] != Fraction(t[0], t[1]):
            nbars = i
            break
    onsets = {}
    for n in ev["notes"]:
        if n["grace"] == 0:
            onsets.setdefault((n["staff"], mu.measure_of(n["main"])), set()).add(n["main"])
    nbars -= first
    if nbars <= 0:
        return []
    dens = [max([len(onsets.get((s, first + i), ())) for s in range(mu.nstaves)] or [1])
            for i in range(min(nbars, 16))]
    d = max(1.0, sum(dens) / max(1, len(dens)))
    verses = {}
    for l in ev["lyrics"]:
        if l["kind"] == "lyric":
            verses.setdefault(l["lyrics"], 1)
    sys_h = mu.nstaves * 1.9 + len(verses) * 0.55 + 1.2
    mps0 = max(1, min(6, round(24 / d)))
    nsys0 = max(2, min(8, int(26 / sys_h)))
    grace_first = set()
    for n in ev["notes"]:
        if n["grace"] != 0 and n["main"] == mu.bars[mu.measure_of(n["main"])][0]:
            grace_first.add(mu.measure_of(n["main"]) - first)
    seen, out = set(), []
    for dm, ds in ((0, 0), (0, -1), (-1, 0), (-1, -1), (-1, -2), (-2, -1), (-2, -2)):
        mps, nsys = mps0 + dm, nsys0 + ds
        if mps < 1 or nsys < 1:
            continue
        total = min(nbars, mps * nsys)
        nsys = -(-total // mps)
        systems = [total // nsys + (1 if k < total % nsys else 0) for k in range(nsys)]
        systems = grace_free_breaks(systems, grace_first)
        key = tuple(systems)
        if key not in seen:
            seen.add(key)
            out.append((total, systems))
    return out


def grace_free_breaks(systems, grace_first):
    """Moves a system break off a measure that opens with grace notes (LilyPond, breaking only
    where asked, would set those grace notes on a line of their own): to the nearest measure
    before it that does not, else after it."""
    systems = list(systems)
    start = 0
    for k in range(len(systems) - 1):
        start += systems[k]
        while start in grace_first and systems[k] > 1:
            systems[k] -= 1
            systems[k + 1] += 1
            start -= 1
        while start in grace_first and systems[k + 1] > 1:
            systems[k] += 1
            systems[k + 1] -= 1
            start += 1
    return systems


def musicxml_notes(path):
    """Per staff of the file (parts in order, their staves in order): the printed notes and rests
    (measure, onset, duration, MIDI key or None) and the hidden ones apart."""
    import xml.etree.ElementTree as ET
    root = ET.parse(path).getroot()
    steps = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
    staves, base = {}, 0
    for part in root.findall("part"):
        div, nst = 1, 1
        for mi, meas in enumerate(part.findall("measure")):
            cursor, last_onset = Fraction(0), Fraction(0)
            for el in meas:
                if el.tag == "attributes":
                    if el.find("divisions") is not None:
                        div = int(el.find("divisions").text)
                    if el.find("staves") is not None:
                        nst = int(el.find("staves").text)
                elif el.tag == "backup":
                    cursor -= Fraction(int(el.find("duration").text), div * 4)
                elif el.tag == "forward":
                    cursor += Fraction(int(el.find("duration").text), div * 4)
                elif el.tag == "note":
                    if el.find("grace") is not None:
                        continue
                    dur = Fraction(int(el.find("duration").text), div * 4)
                    chord = el.find("chord") is not None
                    onset = last_onset if chord else cursor
                    st = int(el.find("staff").text) if el.find("staff") is not None else 1
                    p = el.find("pitch")
                    midi = None
                    if p is not None:
                        alter = p.find("alter")
                        midi = (int(p.find("octave").text) + 1) * 12 + steps[p.find("step").text] + (
                            int(round(float(alter.text))) if alter is not None else 0)
                    shown = el.get("print-object") != "no"
                    staves.setdefault(base + st - 1, []).append((mi, onset, dur, midi, shown))
                    if not chord:
                        last_onset = cursor
                        cursor += dur
        base += nst
    return [staves.get(k, []) for k in range(base)]


def truth_items(truth):
    out = []
    for part in truth["parts"]:
        for st in part["staves"]:
            items = []
            for mi, m in enumerate(st["measures"]):
                for n in m["notes"]:
                    if n.get("grace"):
                        continue
                    items.append((mi, Fraction(n["onset"]), Fraction(n["dur"]), n.get("midi") if n["kind"] == "note" else None))
            out.append(sorted(items, key=str))
    return out


def check_musescore(xml, truth, work):
    rt = os.path.join(work, "roundtrip.xml")
    engrave_kinds.run(["mscore3", "-o", rt, xml], env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    got = musicxml_notes(rt)
    want = truth_items(truth)
    if len(got) != len(want):
        raise SystemExit("MuseScore: %d staves, the truth %d" % (len(got), len(want)))
    for s, (g, w) in enumerate(zip(got, want)):
        shown = sorted(((mi, on, d, m) for mi, on, d, m, sh in g if sh), key=str)
        if shown != w:
            extra = [x for x in shown if x not in w][:3]
            missed = [x for x in w if x not in shown][:3]
            raise SystemExit("MuseScore prints other notes on staff %d: extra %s, missed %s" % (s + 1, extra, missed))


def check_lilypond(ly, truth, work):
    os.makedirs(work, exist_ok=True)
    bars, staves = notes_truth.notes_truth(os.path.abspath(ly), work)
    want = truth_items(truth)
    if len(staves) != len(want):
        raise SystemExit("LilyPond: %d staves, the truth %d" % (len(staves), len(want)))
    starts = [b[0] for b in bars]
    # The listener numbers staves as their first notes come, so staves are matched by content.
    gots = []
    for events, _ in staves:
        got = []
        for e in events:
            if e["grace"] != 0 or e["kind"] != "note":
                continue
            mi = max(i for i, t in enumerate(starts) if t <= e["main"])
            got.append((mi, e["main"] - starts[mi], e["dur"], e["midi"]))
        gots.append(sorted(got, key=str))
    wants = [sorted([x for x in w if x[3] is not None], key=str) for w in want]
    for s, wn in enumerate(wants):
        if wn not in gots:
            near = min(gots, key=lambda g: len(set(g) ^ set(wn)))
            extra = [x for x in near if x not in wn][:3]
            missed = [x for x in wn if x not in near][:3]
            raise SystemExit("LilyPond reads other notes on staff %d: extra %s, missed %s" % (s + 1, extra, missed))


def only_asked_breaks(ly):
    """LilyPond breaks lines where the MusicXML asks and nowhere else (as MuseScore does while
    the measures fit), so that both pages hold the same measures per system."""
    with open(ly, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r'(\\version "[^"]*"\n)', r'\1\\layout { \\context { \\Score '
                  r'\\override NonMusicalPaperColumn.line-break-permission = ##f } }\n', text, count=1)
    with open(ly, "w", encoding="utf-8") as f:
        f.write(text)


def check_inside(page_path):
    """Refuses a page whose systems run past the right margin (more music than the line holds:
    LilyPond, breaking only where asked, draws it past the page's edge)."""
    with open(page_path, encoding="utf-8") as f:
        page = json.load(f)
    staves = page["geometry"]["staves"]
    left = min(s["left"] for s in staves)
    right = max(s["right"] for s in staves)
    if right > page["width_px"] - left + 0.02 * page["width_px"]:
        raise SystemExit("%s: a system runs past the right margin" % os.path.basename(page_path))


def make(piece, data, work_root, dpi):
    """Engraves the piece's pages (PAGES, one unless named there), each page the measures that
    follow the page before; a later page that fails leaves the pages before it."""
    name, src, title, composer, set_name, origin, licence = piece
    src_dir = os.path.join(data, "sources", "real")
    out_dir = os.path.join(data, "engraved-real", set_name)
    os.makedirs(out_dir, exist_ok=True)
    for f in os.listdir(out_dir):
        if re.match(r"(lp|ms)-%s-p\d+\.(tif|json)$" % re.escape(name), f):
            os.remove(os.path.join(out_dir, f))
    for f in os.listdir(src_dir):
        if re.match(r"%s(-p\d+)?\.xml$" % re.escape(name), f):
            os.remove(os.path.join(src_dir, f))
    work = os.path.join(work_root, name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    ev = real_music.extract(os.path.join(src_dir, src), os.path.join(work, "events"))
    npages = PAGES.get(name, 1)
    first, made = 0, []
    for page in range(1, npages + 1):
        if page > 1 and max([t for t, _ in layouts(ev, first)] or [0]) < MIN_LATER_PAGE:
            print("%s %s p%d: fewer than %d measures left" % (set_name, name, page, MIN_LATER_PAGE))
            break
        nbars = make_page(ev, piece, page, npages, first, data, work, dpi)
        if not nbars:
            break
        made.append(nbars)
        first += nbars
    return bool(made)


def make_page(ev, piece, page, npages, first, data, work_root, dpi):
    """Page `page` of the piece from measure index first: the measures it holds, or 0."""
    name, src, title, composer, set_name, origin, licence = piece
    src_dir = os.path.join(data, "sources", "real")
    out_dir = os.path.join(data, "engraved-real", set_name)
    # Engraved under a name of its own (the engraving tools name a file's pages from 1), then
    # given the page's number.
    stem = name if page == 1 else "%s-p%d" % (name, page)
    work = os.path.join(work_root, "p%d" % page)
    os.makedirs(work, exist_ok=True)
    xml = os.path.join(src_dir, stem + ".xml")
    what = "the first measures" if page == 1 else "page %d (measures from index %d)" % (page, first)
    meta = {stem + ".xml": {"file": "sources/real/%s.xml" % stem,
                            "origin": "%s of %s (%s, %s)" % (what, src, MUTOPIA, origin),
                            "licence": licence}}
    meta[stem + ".ly"] = dict(meta[stem + ".xml"])
    why = []
    label = name if npages == 1 else "%s p%d" % (name, page)

    def clear():
        for f in os.listdir(out_dir):
            if re.match(r"(lp|ms)-%s-p%d\.(tif|json)$" % (re.escape(name), page), f) or \
                    re.match(r"(lp|ms)-%s-p\d+\.(tif|json)$" % re.escape(stem), f):
                os.remove(os.path.join(out_dir, f))

    for nbars, systems in layouts(ev, first):
        clear()
        try:
            text, truth = real_music.excerpt(ev, nbars, systems, title, composer, first=first,
                                             last=page == npages)
            with open(xml, "w", encoding="utf-8") as f:
                f.write(text)
            tpath = os.path.join(work, stem + ".truth.json")
            with open(tpath, "w", encoding="utf-8") as f:
                json.dump(truth, f, indent=1, ensure_ascii=False)
            p = {"systems": systems}
            ly = os.path.join(work, stem + ".ly")
            engrave_kinds.lilypond_source(xml, ly)
            only_asked_breaks(ly)
            check_lilypond(ly, truth, os.path.join(work, "lpcheck"))
            check_musescore(xml, truth, work)
            lpwork = os.path.join(work, "lp")
            shutil.rmtree(lpwork, ignore_errors=True)
            stems = engrave.engrave(os.path.abspath(ly), out_dir, lpwork, dpi, meta)
            if len(stems) != 1:
                raise SystemExit("LilyPond set %d pages" % len(stems))
            pages = [os.path.join(out_dir, stems[0] + ".json")]
            engrave_kinds.check_systems(pages[0], p)
            check_inside(pages[0])
            for f in os.listdir(work):
                if re.match(r"ms-%s-\d+\.(svg|png)$" % re.escape(stem), f):
                    os.remove(os.path.join(work, f))
            msp, _ = engrave_kinds.musescore_page(os.path.abspath(xml), out_dir, work, dpi,
                                                  len(truth["parts"]), meta)
            engrave_kinds.check_systems(msp, p)
            pages.append(msp)
            for path in pages:
                kinds.attach(path, tpath)
                with open(path, encoding="utf-8") as f:
                    j = json.load(f)
                j["set"] = set_name
                if page > 1:
                    j["page"] = page
                    kind = os.path.basename(path)[:2]
                    final = os.path.join(out_dir, "%s-%s-p%d" % (kind, name, page))
                    os.replace(path[:-len(".json")] + ".tif", final + ".tif")
                    os.remove(path)
                    j["image"] = os.path.basename(final) + ".tif"
                    path = final + ".json"
                with open(path, "w", encoding="utf-8") as f:
                    json.dump(j, f, indent=1, ensure_ascii=False)
                    f.write("\n")
            print("%s %s: %d measures in %d systems%s" % (set_name, label, nbars, len(systems),
                                                        " (tried: %s)" % "; ".join(why) if why else ""))
            return nbars
        except SystemExit as e:
            why.append("%d measures %s: %s" % (nbars, systems, str(e).splitlines()[-1] if str(e) else ""))
    clear()
    if os.path.exists(xml):
        os.remove(xml)
    print("%s %s: refused (%s)" % (set_name, label, "; ".join(why)))
    return 0


def write_index(data):
    engrave_sets.write_set_index(data, "engraved-real", "engraved-real", SETS)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", required=True)
    ap.add_argument("--work", default="/tmp/cant-engrave-real")
    ap.add_argument("--dpi", type=int, default=300)
    ap.add_argument("names", nargs="*")
    a = ap.parse_args()
    for piece in PIECES:
        if a.names and piece[0] not in a.names:
            continue
        make(piece, a.data, a.work, a.dpi)
    write_index(a.data)


if __name__ == "__main__":
    main()
