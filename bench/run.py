#!/usr/bin/env python3
"""Times quillmarch against GNU gettext on the benchmark corpus, pair by pair.

Usage: bench/run.py [--reps N] [--corpus DIR] [--binary PATH] [--only NAME,...]
Each command runs N times (default 5), the two sides taking turns; the median wall time and the largest
peak resident memory of each side are printed with the speed-up, the memory as a multiple of the catalog's
size, and whether the targets hold (catalog commands at least 10 times faster than GNU and at most 4 times
the catalog's size in memory; extraction at least as fast as xgettext). The corpus is built first when
missing (bench/make_corpus.py). Exit status 1 when a command of ours failed.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SPEED_TARGET = 10.0
MEMORY_TARGET = 4.0


def measure(argv, cwd, prepare=None):
    """Runs argv once; returns (seconds, peak KiB, exit status)."""
    if prepare:
        prepare()
    # Whatever the preparation wrote goes to the disk now, not in the measured run: a command that flushes its
    # output (ours does, before replacing a file) would otherwise wait for the copy made just before it too.
    os.sync()
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    return elapsed, usage.ru_maxrss, os.waitstatus_to_exitcode(status)


def summary(runs):
    return statistics.median(r[0] for r in runs), max(r[1] for r in runs), [r[2] for r in runs]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--reps', type=int, default=5)
    parser.add_argument('--corpus', default=os.path.join(ROOT, 'bench', 'corpus'))
    parser.add_argument('--binary', default=os.path.join(ROOT, 'build', 'release', 'quillmarch'))
    parser.add_argument('--only', default='', help='comma-separated command names')
    args = parser.parse_args()

    corpus = os.path.abspath(args.corpus)
    if not os.path.exists(os.path.join(corpus, 'catalog.po')):
        subprocess.run([sys.executable, os.path.join(ROOT, 'bench', 'make_corpus.py'), corpus], check=True)
    q = os.path.abspath(args.binary)
    if not os.access(q, os.X_OK):
        sys.exit('build the release binary first: scripts/run.sh --version')

    catalog = os.path.join(corpus, 'catalog.po')
    template = os.path.join(corpus, 'template.pot')
    size_kib = os.path.getsize(catalog) / 1024
    work = tempfile.mkdtemp(prefix='quillmarch-bench-')
    scratch = os.path.join(work, 'catalog.po')
    extract_po = os.path.join(work, 'extract.po')
    with open(extract_po, 'w', encoding='utf-8') as f:
        f.write('msgid ""\nmsgstr ""\n'
                '"Content-Type: text/plain; charset=UTF-8\\n"\n'
                '"X-Quillmarch-Basepath: %s\\n"\n'
                '"X-Quillmarch-SearchPath-0: src\\n"\n'
                '"X-Quillmarch-KeywordsList: _;__\\n"\n' % corpus)
    extract_copy = os.path.join(work, 'extract.orig')
    shutil.copyfile(extract_po, extract_copy)

    def fresh_catalog():
        shutil.copyfile(catalog, scratch)

    def fresh_extract():
        shutil.copyfile(extract_copy, extract_po)

    keywords = ['-k_', '-k__']
    # (name, ours, GNU, preparation before each run, is a catalog command)
    pairs = [
        ('rewrite', [q, '--rewrite', scratch], ['msgcat', '-o', os.path.join(work, 'out.po'), scratch],
         fresh_catalog, True),
        ('compile', [q, '--compile', scratch], ['msgfmt', '-o', os.path.join(work, 'gnu.mo'), scratch],
         fresh_catalog, True),
        ('stats', [q, '--stats', catalog], ['msgfmt', '--statistics', '-o', '/dev/null', catalog], None, True),
        ('lint', [q, '--lint', catalog], ['msgfmt', '-c', '-o', '/dev/null', catalog], None, True),
        ('merge', [q, '--merge', template, catalog, os.path.join(work, 'merged.po')],
         ['msgmerge', '--no-fuzzy-matching', '-q', '-o', os.path.join(work, 'gnu-merged.po'), catalog, template],
         None, True),
        ('extract', [q, '--extract', extract_po],
         ['xgettext', '-f', 'files.txt', '-o', os.path.join(work, 'x.pot'), '--from-code=UTF-8',
          '--add-comments=translators:'] + keywords, fresh_extract, False),
    ]
    only = set(filter(None, args.only.split(',')))
    print('catalog: %.1f MiB; %d repetitions, medians' % (size_kib / 1024, args.reps))
    print('%-8s %9s %9s %8s %9s %9s %8s  %s' % ('command', 'ours s', 'GNU s', 'speedup', 'ours MiB', 'GNU MiB',
                                             'mem/cat', 'targets'))
    failed = False
    for name, ours, gnu, prepare, is_catalog in pairs:
        if only and name not in only:
            continue
        if not shutil.which(gnu[0]):
            print('%-8s skipped: %s is missing' % (name, gnu[0]))
            continue
        our_runs, gnu_runs = [], []
        for _ in range(args.reps):
            our_runs.append(measure(ours, corpus, prepare))
            gnu_runs.append(measure(gnu, corpus, prepare))
        ot, om, ostatus = summary(our_runs)
        gt, gm, _ = summary(gnu_runs)
        # --lint and --stats end with 1 when they report problems; anything else is a failure.
        if any(s not in (0, 1) for s in ostatus) or (name not in ('lint', 'stats') and any(ostatus)):
            failed = True
            print('%-8s FAILED (exit statuses %s)' % (name, ostatus))
            continue
        speedup = gt / ot if ot else float('inf')
        memory = om / size_kib
        if is_catalog:
            ok = speedup >= SPEED_TARGET and memory <= MEMORY_TARGET
        else:
            ok = speedup >= 1.0
        print('%-8s %9.3f %9.3f %7.1fx %9.1f %9.1f %7.2fx  %s' %
              (name, ot, gt, speedup, om / 1024, gm / 1024, memory, 'met' if ok else 'MISSED'))
    shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
