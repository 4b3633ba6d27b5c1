#!/usr/bin/env python3
"""Converted MIDI files laid out by two builds, side by side in one run: every MIDI file the
project has (tests/data/midi, tests/data/fuzz-repro, bench/midiscore/songs and the songs of
Debian's openttd-openmsx package), one voice and four voices, through each build's
midi_layout_table. Prints a Markdown table, the tuned files one row each, and the totals of
the tuned and of the held-out files apart (the held-out rows only with --held-out-rows).

    layout_table.py OLD_BUILD NEW_BUILD [--held-out-rows] [--only NAME ...] [--jobs N]

A build is a build folder holding bench/midiscore/midi_layout_table (or the tool itself).
"""
import argparse
import concurrent.futures
import glob
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
OPENMSX = '/usr/share/games/openttd/baseset/openmsx'
# Measured, never looked at file by file while the layout was changed: the files of heldout/,
# music by others exported to MIDI by MuseScore 3, LilyPond and abc2midi (another source than
# our own songs and the openttd-openmsx package). They are found by their folder.
HELD_OUT_DIR = os.path.join(HERE, 'heldout')
HELD_OUT = {os.path.basename(p) for p in glob.glob(os.path.join(HELD_OUT_DIR, '*.mid'))}
COLUMNS = ['pages', 'systems', 'bars/line', 'fewest', 'most', 'top mm', 'roomy', 'clef changes', 'shortest',
           'short runs', 'touch', 'exact', 'notes']


def files():
    found = {}
    for pattern in ('tests/data/midi/*.mid', 'tests/data/fuzz-repro/*.mid', 'bench/midiscore/songs/*.mid',
                    'bench/midiscore/heldout/*.mid'):
        for path in sorted(glob.glob(os.path.join(ROOT, pattern))):
            found.setdefault(os.path.basename(path), path)
    for path in sorted(glob.glob(os.path.join(OPENMSX, '*.mid'))):
        found.setdefault(os.path.basename(path), path)
    return found


def tool(build):
    return build if os.path.isfile(build) else os.path.join(build, 'bench', 'midiscore', 'midi_layout_table')


def measure(build, path, voices):
    run = subprocess.run([tool(build), '--voices', str(voices), path], capture_output=True, text=True,
                         env=dict(os.environ, QT_QPA_PLATFORM='offscreen'))
    lines = run.stdout.strip().split('\n')
    if run.returncode != 0 or len(lines) < 2:
        return None
    header, values = lines[0].split('\t'), lines[1].split('\t')
    return {h: (float(v) if '.' in v else int(v)) for h, v in zip(header[2:], values[2:])}


def cell(old, new, key):
    if old is None or new is None:
        return 'fails'
    o, n = old[key], new[key]
    show = (lambda v: '%.1f' % v) if isinstance(o, float) or isinstance(n, float) else str
    return show(o) if o == n else '%s → %s' % (show(o), show(n))


def row(name, results, keys, label=None):
    cells = []
    for voices in (1, 4):
        old, new = results[(name, voices, 'old')], results[(name, voices, 'new')]
        for key in keys:
            if key == 'exact':
                cells.append('fails' if old is None or new is None else
                             '%s/%s' % (cell(old, new, 'exact'), new['notes']))
            elif key == 'bars/line':
                cells.append('fails' if old is None or new is None else
                             '%s (%s)' % (cell(old, new, 'bars/line'),
                                          cell({'r': '%d–%d' % (old['fewest'], old['most'])},
                                               {'r': '%d–%d' % (new['fewest'], new['most'])}, 'r')))
            else:
                cells.append(cell(old, new, key))
    return '| %s | %s |' % (label or name, ' | '.join(cells))


def totals(names, results, side, voices):
    sums = {k: 0 for k in ('pages', 'systems', 'clef changes', 'short runs', 'touch', 'exact', 'notes', 'roomy')}
    bars = 0
    worst_top = 0
    failed = 0
    for name in names:
        r = results[(name, voices, side)]
        if r is None:
            failed += 1
            continue
        for k in sums:
            sums[k] += r[k]
        bars += r['bars/line'] * r['systems']
        worst_top = max(worst_top, r['top mm'])
    sums['bars/line'] = bars / sums['systems'] if sums['systems'] else 0
    sums['top mm'] = worst_top
    sums['failed'] = failed
    return sums


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('old')
    ap.add_argument('new')
    ap.add_argument('--held-out-rows', action='store_true')
    ap.add_argument('--only', nargs='*')
    ap.add_argument('--jobs', type=int, default=3)
    args = ap.parse_args()
    paths = files()
    if args.only:
        paths = {n: p for n, p in paths.items() if n in args.only}
    work = [(name, voices, side, build) for name in paths for voices in (1, 4)
            for side, build in (('old', args.old), ('new', args.new))]
    results = {}
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {pool.submit(measure, build, paths[name], voices): (name, voices, side)
                   for name, voices, side, build in work}
        for future in concurrent.futures.as_completed(futures):
            results[futures[future]] = future.result()
    keys = ['pages', 'systems', 'bars/line', 'top mm', 'clef changes', 'shortest', 'short runs', 'touch', 'exact']
    heads = ['pages', 'systems', 'bars a line (fewest–most)', 'lowest first staff, mm', 'clef changes',
             'shortest clef run', 'clef runs of 1–2 bars', 'staves that touch', 'notes exact']
    print('| file | ' + ' | '.join('%s (1 voice)' % h for h in heads) + ' | ' +
          ' | '.join('%s (4 voices)' % h for h in heads) + ' |')
    print('|' + '---|' * (1 + 2 * len(keys)))
    tuned = sorted(n for n in paths if n not in HELD_OUT)
    held = sorted(n for n in paths if n in HELD_OUT)
    for name in tuned + (held if args.held_out_rows else []):
        print(row(name, results, keys, name + (' (held out)' if name in HELD_OUT else '')))
    print()
    print('| set | voices | build | files | pages | systems | bars a line | lowest first staff, mm | '
          'pages with room for the next line | clef changes | clef runs of 1–2 bars | staves that touch | '
          'notes exact | failed |')
    print('|---|---|---|---|---|---|---|---|---|---|---|---|---|---|')
    for label, names in (('tuned', tuned), ('held out', held)):
        for voices in (1, 4):
            for side in ('old', 'new'):
                t = totals(names, results, side, voices)
                print('| %s | %d | %s | %d | %d | %d | %.2f | %.0f | %d | %d | %d | %d | %d/%d | %d |' % (
                    label, voices, side, len(names), t['pages'], t['systems'], t['bars/line'], t['top mm'],
                    t['roomy'], t['clef changes'], t['short runs'], t['touch'], t['exact'], t['notes'],
                    t['failed']))
    # Files that take more pages than in the old build.
    more = [(n, v) for n in tuned + held for v in (1, 4)
            if results[(n, v, 'old')] and results[(n, v, 'new')] and
            results[(n, v, 'new')]['pages'] > results[(n, v, 'old')]['pages']]
    print()
    print('More pages than the old build: %s' % (', '.join(
        '%s%s (%d voice%s)' % ('held-out file' if n in HELD_OUT and not args.held_out_rows else n, '', v,
                               '' if v == 1 else 's') for n, v in more) or 'none'))


if __name__ == '__main__':
    sys.exit(main())
