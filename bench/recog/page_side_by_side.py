#!/usr/bin/env python3
"""Two builds of cant-recognize side by side on one core: one thread, pinned to one CPU, the
two tools in turn, ROUNDS times; prints the median of each figure and the new build's change.

For the orchestra and dense pages: the job of the page alone (wall and CPU, which include the
thread's first-use set-up) and the page's own CPU when it comes second in a job of the page
twice (the steady cost of the page), with that page's CPU by stage. For the 12 corpus pages
and the first 55 committed pages: the job's wall and CPU, and the CPU of pages 2..N (the first
page of a job also sets up the thread's stages).

usage: bench/recog/page_side_by_side.py OLD_TOOL NEW_TOOL [ROUNDS] [CPU]
"""
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

JOB = re.compile(r"^(\d+) pages?, 1 thread: ([0-9.]+) s wall, ([0-9.]+) s CPU")
PAGE = re.compile(r"^  page (\d+)\s+([0-9.]+) ms CPU")
BY_STAGE = re.compile(r"^  first / later page by stage, ms CPU: (.*)$")


def pages_of(data):
    corpus = sorted(os.path.join(data, "corpus", "pages", f)
                    for f in os.listdir(os.path.join(data, "corpus", "pages")) if f.endswith(".tif"))
    index = json.load(open(os.path.join(data, "index.json")))
    committed = [os.path.splitext(os.path.join(data, p["json"]))[0] + ".tif" for p in index["pages"]]
    committed = [p for p in committed if os.path.exists(p)][:55]
    return corpus, committed


def run(tool, cpu, pages, out):
    """One job of the pages on one thread pinned to cpu: (wall ms, CPU ms, [page CPU ms], stages)."""
    cmd = ["taskset", "-c", str(cpu), tool, *pages, "--threads", "1", "--times", "-o", out]
    err = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True).stderr
    wall = cpu_ms = None
    page_cpu, stages = [], {}
    for line in err.splitlines():
        if m := JOB.match(line):
            wall, cpu_ms = 1000 * float(m[2]), 1000 * float(m[3])
        elif m := PAGE.match(line):
            page_cpu.append(float(m[2]))
        elif m := BY_STAGE.match(line):
            # "name first / later" triples; names may hold spaces ("end of page")
            for name, _, later in re.findall(r"([A-Za-z][A-Za-z ]*?) ([0-9.]+) / ([0-9.]+)", m[1]):
                stages[name.strip()] = float(later)
    if wall is None:
        raise SystemExit(f"no job line from {tool}:\n{err}")
    return wall, cpu_ms, page_cpu, stages


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    old, new = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    cpu = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    data = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data", "pages")
    corpus, committed = pages_of(data)
    engraved = os.path.join(data, "engraved")
    singles = {name: os.path.join(engraved, name + ".tif") for name in ("lp-own-orchestra-p1", "lp-own-dense-p1")}

    figures = {}  # (row, tool) -> list of values over the rounds

    def add(row, tool, value):
        figures.setdefault((row, tool), []).append(value)

    out = os.path.join(tempfile.mkdtemp(), "x.ruz")
    print(f"load before: {open('/proc/loadavg').read().split()[:3]}  cpu {cpu}  rounds {rounds}", flush=True)
    for _ in range(rounds):
        for tool, path in (("old", old), ("new", new)):
            for name, page in singles.items():
                wall, cpu_ms, _, _ = run(path, cpu, [page], out)
                add(f"{name} alone, job wall", tool, wall)
                add(f"{name} alone, job CPU", tool, cpu_ms)
                _, _, page_cpu, stages = run(path, cpu, [page, page], out)
                add(f"{name} second copy, page CPU", tool, page_cpu[1])
                for stage, ms in stages.items():
                    add(f"{name} second copy, {stage}", tool, ms)
            for label, pages in ((f"{len(corpus)} corpus pages", corpus), (f"{len(committed)} committed pages", committed)):
                wall, cpu_ms, page_cpu, _ = run(path, cpu, pages, out)
                add(f"{label}, job wall", tool, wall)
                add(f"{label}, job CPU", tool, cpu_ms)
                add(f"{label}, pages 2..N CPU", tool, sum(page_cpu[1:]))
    print(f"load after: {open('/proc/loadavg').read().split()[:3]}")
    rows = list(dict.fromkeys(row for row, _ in figures))
    print(f"{'figure (ms, median)':58} {'old':>9} {'new':>9} {'change':>8}")
    for row in rows:
        o = statistics.median(figures[(row, "old")])
        n = statistics.median(figures.get((row, "new"), [float("nan")]))
        change = f"{100 * (n - o) / o:+.1f}%" if o > 0 else "-"
        print(f"{row:58} {o:9.1f} {n:9.1f} {change:>8}")


if __name__ == "__main__":
    main()
