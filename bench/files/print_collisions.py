#!/usr/bin/env python3
"""Collisions on the printed pages of two builds, side by side in one run.

    print_collisions.py OLD_BUILD NEW_BUILD OUT.md [--jobs N] [--timeout S] [--only NAME ...]

A build is a build folder holding bench/files/cant-print-collisions (or the tool itself). Every
MusicXML, NIFF and MIDI file the project has (the MIDI files converted with one voice and with
four; the MIDI fuzz inputs of tests/ as a set of their own) goes through each build's tool alone (a file that crashes or hangs a build costs only its
own row; TIMEOUT seconds each, 600 unless given), and OUT.md gets one table per input class, one
row per file (pages and collisions by kind, "old → new" where the builds differ), the totals of
each set, and the totals of the held-out sets (measured, never listed file by file). The raw
rows of both builds go to OUT.md's folder as print_collisions_old.tsv and _new.tsv.
"""
import argparse
import concurrent.futures
import glob
import hashlib
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
CORPUS = '/work/shared/corpus'

KINDS = ['notes', 'slurs/ties', 'dynamics', 'hairpins', 'words/tempo', 'rehearsal', 'pedal', 'octave lines',
         'verses', 'chord names', 'fingerings', 'title/credits', 'other']
# Fingerings have no object of their own in the score: the column stays 0 and is left out.
SHOWN = [k for k in KINDS if k != 'fingerings']

# Held out: measured, their totals given, never looked at file by file while the layout changes.
# The recognition pages' held-out sets (tests/data/pages/README.md) are held out here too.
REAL_HELD_OUT = ['wiegenlied', 'bwv512', 'austria', 'quartet-op1no1-ii', 'choral-op68no4', 'hollyivy',
                 'quartet-op1no2-ii', 'quartet-op1no2-ii-p2', 'melodie-op68no1', 'sonatina-op36no1-ii',
                 'sonatina-op36no1-ii-p2', 'landmann-op68no10']
HELD_OUT_SETS = {
    'MusicXML held out (pages/sources/sets/heldout)': ('xml', ['tests/data/pages/sources/sets/heldout/*.xml']),
    'MusicXML held out (pages/sources/real, real-heldout)':
        ('xml', ['tests/data/pages/sources/real/%s.xml' % n for n in REAL_HELD_OUT]),
    'MIDI held out (bench/midiscore/heldout)': ('mid', ['bench/midiscore/heldout/*.mid']),
}


def is_musicxml(path):
    try:
        with open(path, 'rb') as f:
            head = f.read(4096)
    except OSError:
        return False
    return b'<score-partwise' in head or b'<score-timewise' in head or (
        head.lstrip().startswith(b'<') and b'score-' in head) or head[:2] == b'PK'


def collect(patterns, test=None, seen=None):
    """Files matching the patterns (relative to the tree or absolute), each content once (once over
    all calls sharing SEEN)."""
    seen, out = set() if seen is None else seen, []
    for pattern in patterns:
        full = pattern if os.path.isabs(pattern) else os.path.join(ROOT, pattern)
        for path in sorted(glob.glob(full, recursive=True)):
            if not os.path.isfile(path) or (test and not test(path)):
                continue
            with open(path, 'rb') as f:
                digest = hashlib.sha1(f.read()).hexdigest()
            if digest in seen:
                continue
            seen.add(digest)
            out.append(path)
    return out


def file_sets():
    held = set()
    for kind, patterns in HELD_OUT_SETS.values():
        for pattern in patterns:
            held.update(os.path.realpath(p) for p in glob.glob(os.path.join(ROOT, pattern)))
    xml = [p for p in collect(['tests/**/*.xml', 'tests/**/*.musicxml', 'bench/**/*.xml', CORPUS + '/**/*.xml'],
                              is_musicxml) if os.path.realpath(p) not in held]
    niff = collect(['tests/**/*.nif', 'bench/**/*.nif', CORPUS + '/**/*.nif'])
    midi_seen = set()
    midi = [p for p in collect(['tests/data/midi/**/*.mid', 'bench/midiscore/songs/*.mid', CORPUS + '/midi/*.mid'],
                               seen=midi_seen) if os.path.realpath(p) not in held]
    # The fuzz inputs apart: two of them convert to nearly 3,000 pages and would drown the songs' totals.
    fuzz = collect(['tests/**/*.mid'], seen=midi_seen)
    sets = [('MusicXML', xml, 1), ('NIFF', niff, 1), ('MIDI, one voice', midi, 1), ('MIDI, four voices', midi, 4),
            ('MIDI fuzz inputs, one voice', fuzz, 1), ('MIDI fuzz inputs, four voices', fuzz, 4)]
    held_sets = []
    for label, (kind, patterns) in HELD_OUT_SETS.items():
        paths = collect(patterns)
        if kind == 'mid':
            held_sets.append((label + ', one voice', paths, 1))
            held_sets.append((label + ', four voices', paths, 4))
        else:
            held_sets.append((label, paths, 1))
    return sets, held_sets


def tool(build):
    return build if os.path.isfile(build) else os.path.join(build, 'bench', 'files', 'cant-print-collisions')


def measure(build, path, voices, timeout):
    args = [tool(build)] + (['--voices', str(voices)] if path.endswith('.mid') else []) + [path]
    try:
        run = subprocess.run(args, capture_output=True, text=True, timeout=timeout,
                             env=dict(os.environ, QT_QPA_PLATFORM='offscreen'))
    except subprocess.TimeoutExpired:
        return {'failed': 'hangs'}, ''
    line = run.stdout.strip().split('\n')[0] if run.stdout.strip() else ''
    fields = line.split('\t')
    if run.returncode < 0:
        return {'failed': 'crashes'}, line
    if len(fields) < 3 + len(KINDS) + 3:
        return {'failed': 'not read' if 'not opened' in line else 'fails'}, line
    values = {'pages': int(fields[2])}
    for i, kind in enumerate(KINDS):
        values[kind] = int(fields[3 + i])
    values['all'] = int(fields[3 + len(KINDS)])
    values['disagree'] = float(fields[4 + len(KINDS)])
    return values, line


def cell(old, new, key):
    if 'failed' in old or 'failed' in new:
        o = old.get('failed', old.get(key))
        n = new.get('failed', new.get(key))
        return str(o) if o == n else '%s → %s' % (o, n)
    return str(old[key]) if old[key] == new[key] else '%s → %s' % (old[key], new[key])


def totals(results, paths, voices, side):
    sums = {k: 0 for k in ['pages'] + KINDS + ['all']}
    failed = 0
    for path in paths:
        r = results[(path, voices, side)]
        if 'failed' in r:
            failed += 1
            continue
        for k in sums:
            sums[k] += r[k]
    sums['failed'] = failed
    return sums


def name_of(path):
    return os.path.relpath(path, ROOT) if path.startswith(ROOT) else path.replace(CORPUS, 'corpus')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('old')
    ap.add_argument('new')
    ap.add_argument('out')
    ap.add_argument('--jobs', type=int, default=4)
    ap.add_argument('--timeout', type=int, default=600)
    ap.add_argument('--only', nargs='*')
    args = ap.parse_args()
    sets, held_sets = file_sets()
    if args.only:
        keep = lambda paths: [p for p in paths if os.path.basename(p) in args.only]
        sets = [(l, keep(p), v) for l, p, v in sets]
        held_sets = [(l, keep(p), v) for l, p, v in held_sets]
    work = sorted({(path, voices) for _, paths, voices in sets + held_sets for path in paths})
    results, lines = {}, {'old': [], 'new': []}
    start = time.time()
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {pool.submit(measure, build, path, voices, args.timeout): (path, voices, side)
                   for path, voices in work for side, build in (('old', args.old), ('new', args.new))}
        for future in concurrent.futures.as_completed(futures):
            key = futures[future]
            results[key], line = future.result()
            lines[key[2]].append('%s\t%d\t%s' % (key[0], key[1], line))
    elapsed = time.time() - start
    folder = os.path.dirname(os.path.abspath(args.out))
    for side in ('old', 'new'):
        with open(os.path.join(folder, 'print_collisions_%s.tsv' % side), 'w') as f:
            f.write('\n'.join(sorted(lines[side])) + '\n')

    out = []
    heads = ['pages'] + SHOWN + ['all']
    for label, paths, voices in sets:
        out.append('### %s (%d files)\n' % (label, len(paths)))
        out.append('| file | ' + ' | '.join(heads) + ' |')
        out.append('|' + '---|' * (1 + len(heads)))
        for path in paths:
            old, new = results[(path, voices, 'old')], results[(path, voices, 'new')]
            out.append('| %s | %s |' % (name_of(path), ' | '.join(cell(old, new, k) for k in heads)))
        out.append('')
    out.append('### Totals\n')
    out.append('| set | files | build | ' + ' | '.join(heads) + ' | failed |')
    out.append('|' + '---|' * (4 + len(heads)))
    for label, paths, voices in sets + held_sets:
        for side, build in (('old', 'bff59187'), ('new', 'today')):
            t = totals(results, paths, voices, side)
            out.append('| %s | %d | %s | %s | %d |' % (label, len(paths), build,
                                                       ' | '.join(str(t[k]) for k in heads), t['failed']))
    worse = []
    for label, paths, voices in sets:
        for path in paths:
            old, new = results[(path, voices, 'old')], results[(path, voices, 'new')]
            if 'failed' in old or 'failed' in new:
                continue
            if new['all'] > old['all'] or new['pages'] > old['pages']:
                worse.append('%s (%s)' % (name_of(path), label))
    held_worse = sum(1 for label, paths, voices in held_sets for path in paths
                     if 'failed' not in results[(path, voices, 'old')] and 'failed' not in results[(path, voices, 'new')]
                     and (results[(path, voices, 'new')]['all'] > results[(path, voices, 'old')]['all'] or
                          results[(path, voices, 'new')]['pages'] > results[(path, voices, 'old')]['pages']))
    disagree = [(name_of(p), v, s, r['disagree']) for (p, v, s), r in results.items()
                if 'failed' not in r and r['disagree'] > 0]
    out.append('')
    out.append('More collisions or pages than bff59187: %s' % (', '.join(worse) or 'none'))
    out.append('')
    out.append('Held-out files with more collisions or pages: %d' % held_worse)
    out.append('')
    out.append('Prints that disagree on ink: %s' % (', '.join('%s (%d voices, %s: %.1f per 10,000)' % d
                                                              for d in disagree) or 'none'))
    out.append('')
    out.append('%d runs in %.0f s (%d at a time).' % (len(futures), elapsed, args.jobs))
    with open(args.out, 'w') as f:
        f.write('\n'.join(out) + '\n')
    print('\n'.join(out[-7:]))


if __name__ == '__main__':
    sys.exit(main())
