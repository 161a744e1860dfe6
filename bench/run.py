#!/usr/bin/env python3
"""Times quillmarch against GNU gettext on the benchmark corpus, pair by pair.

Usage: bench/run.py [--reps N] [--corpus DIR] [--binary PATH]
Each command runs N times (default 5); the median wall time and the largest peak resident memory of each
side are printed with the ratio. The corpus is built first when missing (bench/make_corpus.py).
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


def measure(argv, cwd, prepare=None):
    """Runs argv once; returns (seconds, peak KiB, exit status)."""
    if prepare:
        prepare()
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    return elapsed, usage.ru_maxrss, proc.returncode


def series(argv, cwd, reps, prepare=None):
    runs = [measure(argv, cwd, prepare) for _ in range(reps)]
    return statistics.median(r[0] for r in runs), max(r[1] for r in runs), runs[-1][2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--reps', type=int, default=5)
    parser.add_argument('--corpus', default=os.path.join(ROOT, 'bench', 'corpus'))
    parser.add_argument('--binary', default=os.path.join(ROOT, 'build', 'release', 'quillmarch'))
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
    extract_po = os.path.join(corpus, 'extract.po')
    with open(extract_po, 'w', encoding='utf-8') as f:
        f.write('msgid ""\nmsgstr ""\n'
                '"Content-Type: text/plain; charset=UTF-8\\n"\n'
                '"X-Quillmarch-Basepath: .\\n"\n'
                '"X-Quillmarch-SearchPath-0: src\\n"\n'
                '"X-Quillmarch-KeywordsList: _;__\\n"\n')

    def fresh_copy():
        shutil.copyfile(catalog, scratch)

    keywords = ['-k_', '-k__']
    pairs = [
        ('rewrite', [q, '--rewrite', scratch], ['msgcat', '-o', os.path.join(work, 'out.po'), scratch], True),
        ('compile', [q, '--compile', scratch], ['msgfmt', '-o', os.path.join(work, 'gnu.mo'), scratch], True),
        ('stats', [q, '--stats', catalog], ['msgfmt', '--statistics', '-o', '/dev/null', catalog], False),
        ('lint', [q, '--lint', catalog], ['msgfmt', '-c', '-o', '/dev/null', catalog], False),
        ('merge', [q, '--merge', template, catalog, os.path.join(work, 'merged.po')],
         ['msgmerge', '--no-fuzzy-matching', '-q', '-o', os.path.join(work, 'gnu-merged.po'), catalog, template],
         False),
        ('extract', [q, '--extract', extract_po],
         ['xgettext', '-f', 'files.txt', '-o', os.path.join(work, 'x.pot'), '--from-code=UTF-8',
          '--add-comments=translators:'] + keywords, False),
    ]
    print('catalog: %.1f MB; %d repetitions, medians' % (size_kib / 1024, args.reps))
    print('%-8s %10s %10s %8s %12s %12s %8s' % ('command', 'ours s', 'GNU s', 'speedup', 'ours MiB',
                                                 'GNU MiB', 'mem/cat'))
    for name, ours, gnu, copy in pairs:
        prep = fresh_copy if copy else None
        if copy:
            fresh_copy()
        ot, om, ostatus = series(ours, corpus, args.reps, prep)
        gt, gm, _ = series(gnu, corpus, args.reps, prep)
        note = '' if ostatus in (0, 1) else '  (exit %d)' % ostatus
        print('%-8s %10.3f %10.3f %7.1fx %12.1f %12.1f %7.2fx%s' %
              (name, ot, gt, gt / ot if ot else float('inf'), om / 1024, gm / 1024, om / size_kib, note))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
