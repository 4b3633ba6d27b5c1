#!/usr/bin/env python3
"""How converted MIDI files read and print, two builds side by side in one run: every MIDI file
the project has (tests/data/midi with layout/, tests/data/fuzz-repro, tests/fuzz/midifile/corpus,
bench/midiscore/songs and heldout/, Debian's openttd-openmsx; each content once), one voice and
four voices. Per file and build:

  - midi_layout_table (the file converted with the dialog's defaults and laid out): the staves
    under each brace, clef changes and clef runs of one or two bars, notes on three ledger lines
    or more (as drawn), bars read in another clef than a bar of the same notes, notes exact;
  - cant-print-collisions (bench/files; the file converted as the program converts it and
    printed through the program's print path): pages, and objects that run into another staff,
    its marks or a text block on the printed pages.

    notation_table.py OLD_BUILD NEW_BUILD [--held-out-rows] [--only NAME ...] [--jobs N] [--timeout S]
    notation_table.py --raw ROWS [--held-out-rows]

A build is a build folder holding bench/midiscore/midi_layout_table and
bench/files/cant-print-collisions. Prints a Markdown table, the tuned files one row each
("old → new" where the builds differ), the totals of the songs, of the MIDI fuzz inputs
(tests/data/fuzz-repro, tests/fuzz/midifile/corpus: a few of them convert to thousands of pages)
and of the held-out files (heldout/: measured, never looked at file by file) apart, and the files
that read or print worse than in the old build. The raw rows go to standard error; --raw ROWS
makes the tables again from the raw rows of an earlier run instead of running the builds.
"""
import ast
import argparse
import concurrent.futures
import glob
import hashlib
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
OPENMSX = '/usr/share/games/openttd/baseset/openmsx'
HELD_OUT_DIR = os.path.join(HERE, 'heldout')


def files():
    found, seen = {}, set()
    patterns = [os.path.join(ROOT, p) for p in ('tests/data/midi/*.mid', 'tests/data/midi/layout/*.mid',
                                                 'tests/data/fuzz-repro/*.mid', 'tests/fuzz/midifile/corpus/*.mid',
                                                 'bench/midiscore/songs/*.mid', 'bench/midiscore/heldout/*.mid')]
    patterns.append(os.path.join(OPENMSX, '*.mid'))
    for pattern in patterns:
        for path in sorted(glob.glob(pattern)):
            with open(path, 'rb') as f:
                digest = hashlib.sha1(f.read()).hexdigest()
            if digest in seen:
                continue
            seen.add(digest)
            name = os.path.basename(path)
            if name in found:
                name = os.path.relpath(path, ROOT)
            found[name] = path
    return found


def held_out(path):
    return os.path.dirname(os.path.abspath(path)) == HELD_OUT_DIR


FUZZ_DIRS = [os.path.join(ROOT, 'tests', 'data', 'fuzz-repro'), os.path.join(ROOT, 'tests', 'fuzz', 'midifile', 'corpus')]


def fuzz_input(path):
    return os.path.dirname(os.path.abspath(path)) in FUZZ_DIRS


def run(args, timeout):
    try:
        done = subprocess.run(args, capture_output=True, text=True, timeout=timeout,
                              env=dict(os.environ, QT_QPA_PLATFORM='offscreen'))
    except subprocess.TimeoutExpired:
        return None, 'hangs'
    if done.returncode < 0:
        return None, 'crashes'
    return done, ''


def layout(build, path, voices, timeout):
    done, why = run([os.path.join(build, 'bench', 'midiscore', 'midi_layout_table'), '--voices', str(voices), path],
                    timeout)
    if not done:
        return {'failed': why}
    lines = done.stdout.strip().split('\n')
    if done.returncode != 0 or len(lines) < 2:
        return {'failed': 'fails'}
    header, values = lines[0].split('\t'), lines[1].split('\t')
    out = {}
    for h, v in zip(header[2:], values[2:]):
        try:
            out[h] = float(v) if '.' in v else int(v)
        except ValueError:
            out[h] = v
    return out


def printed(build, path, voices, timeout):
    done, why = run([os.path.join(build, 'bench', 'files', 'cant-print-collisions'), '--voices', str(voices), path],
                    timeout)
    if not done:
        return {'failed': why}
    fields = done.stdout.strip().split('\n')[0].split('\t') if done.stdout.strip() else []
    if len(fields) < 18:
        return {'failed': 'fails'}
    return {'pages': int(fields[2]), 'collisions': int(fields[16])}


def measure(build, path, voices, timeout):
    r = layout(build, path, voices, timeout)
    p = printed(build, path, voices, timeout)
    r['printed'] = p
    return r


def value(r, key):
    if key in ('pages', 'collisions'):
        p = r['printed']
        return p.get('failed', p.get(key))
    if key == 'exact':
        return r.get('failed') or '%s/%s' % (r['exact'], r['notes'])
    return r.get('failed', r.get(key))


def cell(old, new, key):
    o, n = value(old, key), value(new, key)
    return str(o) if o == n else '%s → %s' % (o, n)


KEYS = ['braces', 'clef changes', 'short runs', 'far', 'other clef', 'pages', 'collisions', 'exact']
HEADS = ['braces', 'clef changes', 'clef runs of 1–2 bars', 'notes on 3+ ledger lines',
         'bars in another clef than the same notes', 'pages (printed)', 'collisions (printed)', 'notes exact']
SUMMED = ['clef changes', 'short runs', 'far', 'other clef', 'pages', 'collisions', 'exact', 'notes']


def totals(names, paths, results, side, voices):
    sums = {k: 0 for k in SUMMED}
    failed, braced = 0, 0
    for name in names:
        r = results[(name, voices, side)]
        if 'failed' in r or 'failed' in r['printed']:
            failed += 1
        if 'failed' not in r:
            for k in ('clef changes', 'short runs', 'far', 'other clef', 'exact', 'notes'):
                sums[k] += r[k]
            braced += r['braces'] != '-'
        if 'failed' not in r['printed']:
            sums['pages'] += r['printed']['pages']
            sums['collisions'] += r['printed']['collisions']
    sums['failed'] = failed
    sums['braced'] = braced
    return sums


def run_builds(args, paths):
    results = {}
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {pool.submit(measure, build, paths[name], voices, args.timeout): (name, voices, side)
                   for name in paths for voices in (1, 4) for side, build in (('old', args.old), ('new', args.new))}
        for future in concurrent.futures.as_completed(futures):
            key = futures[future]
            results[key] = future.result()
            print('%s\t%d\t%s\t%s' % (key[0], key[1], key[2], results[key]), file=sys.stderr, flush=True)
    return results


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('old', nargs='?')
    ap.add_argument('new', nargs='?')
    ap.add_argument('--raw')
    ap.add_argument('--held-out-rows', action='store_true')
    ap.add_argument('--only', nargs='*')
    ap.add_argument('--jobs', type=int, default=3)
    ap.add_argument('--timeout', type=int, default=1800)
    args = ap.parse_args()
    paths = files()
    if args.only:
        paths = {n: p for n, p in paths.items() if n in args.only}
    results = {}
    if args.raw:
        with open(args.raw) as f:
            for line in f:
                name, voices, side, row = line.rstrip('\n').split('\t', 3)
                if name in paths:
                    results[(name, int(voices), side)] = ast.literal_eval(row)
        paths = {n: p for n, p in paths.items() if all((n, v, s) in results for v in (1, 4) for s in ('old', 'new'))}
    elif not (args.old and args.new):
        ap.error('two builds, or --raw ROWS')
    else:
        results = run_builds(args, paths)
    songs = sorted(n for n in paths if not held_out(paths[n]) and not fuzz_input(paths[n]))
    fuzz = sorted(n for n in paths if fuzz_input(paths[n]))
    tuned = songs + fuzz
    held = sorted(n for n in paths if held_out(paths[n]))
    print('| file | ' + ' | '.join('%s (1 voice)' % h for h in HEADS) + ' | ' +
          ' | '.join('%s (4 voices)' % h for h in HEADS) + ' |')
    print('|' + '---|' * (1 + 2 * len(HEADS)))
    for name in tuned + (held if args.held_out_rows else []):
        cells = [cell(results[(name, v, 'old')], results[(name, v, 'new')], k) for v in (1, 4) for k in KEYS]
        print('| %s | %s |' % (name + (' (held out)' if name in held else ''), ' | '.join(cells)))
    print()
    print('| set | voices | build | files | files with a brace | clef changes | clef runs of 1–2 bars | '
          'notes on 3+ ledger lines | bars in another clef than the same notes | pages (printed) | '
          'collisions (printed) | notes exact | failed |')
    print('|' + '---|' * 13)
    for label, names in (('songs', songs), ('fuzz inputs', fuzz), ('held out', held)):
        for voices in (1, 4):
            for side, build in (('old', 'bff59187'), ('new', 'today')):
                t = totals(names, paths, results, side, voices)
                print('| %s | %d | %s | %d | %d | %d | %d | %d | %d | %d | %d | %d/%d | %d |' % (
                    label, voices, build, len(names), t['braced'], t['clef changes'], t['short runs'], t['far'],
                    t['other clef'], t['pages'], t['collisions'], t['exact'], t['notes'], t['failed']))
    print()
    checks = (('notes on 3+ ledger lines', lambda r: r.get('far')), ('clef runs of 1–2 bars', lambda r: r.get('short runs')),
              ('pages', lambda r: r['printed'].get('pages')), ('collisions', lambda r: r['printed'].get('collisions')),
              ('notes not exact', lambda r: r['notes'] - r['exact'] if 'exact' in r else None))
    for what, get in checks:
        worse = []
        for name in tuned:
            for v in (1, 4):
                o, n = get(results[(name, v, 'old')]), get(results[(name, v, 'new')])
                if o is not None and n is not None and n > o:
                    worse.append('%s (%d voice%s: %s → %s)' % (name, v, '' if v == 1 else 's', o, n))
        held_worse = sum(1 for name in held for v in (1, 4)
                         if None not in (get(results[(name, v, 'old')]), get(results[(name, v, 'new')]))
                         and get(results[(name, v, 'new')]) > get(results[(name, v, 'old')]))
        print('More %s than bff59187: %s; held out: %d of %d.' % (what, ', '.join(worse) or 'none', held_worse,
                                                                 2 * len(held)))
        print()


if __name__ == '__main__':
    sys.exit(main())
