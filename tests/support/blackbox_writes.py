#!/usr/bin/env python3
"""The real program under Xvfb writing a large catalog while other programs and the user get in its way.

  blackbox_writes.py foreign BINARY CATALOG [TRIES]  (20 by default) another program appends an entry while
      the autosave writes the catalog; every appended entry must still be in the file afterwards.
  blackbox_writes.py kill BINARY CATALOG [KILLS]  (30 by default) kill -9 while the program writes the PO
      or the MO, then one normal start: no temporary file may be left beside them, the entry count must be
      unchanged and the MO must read (msgunfmt).

CATALOG is copied into a temporary folder first and never written. Each start has a temporary HOME and
settings (autosave and compile on save on, as by default). BLACKBOX_SHOT=FILE.png keeps a picture of the
screen after the first foreign try. One line per try, then a summary; exit status 1 when anything was lost
or left behind.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time


def private_home(work):
    home = os.path.join(work, 'home')
    os.makedirs(os.path.join(home, 'run'), mode=0o700, exist_ok=True)
    return dict(HOME=home, XDG_CONFIG_HOME=home + '/.config', XDG_DATA_HOME=home + '/.local/share',
                XDG_CACHE_HOME=home + '/.cache', XDG_RUNTIME_DIR=home + '/run')


def run_under_display():
    # The session bus and the services it starts (the key store) get the temporary home too.
    work = tempfile.mkdtemp()
    env = dict(os.environ, BLACKBOX_INNER='1', BLACKBOX_WORK=work, **private_home(work))
    argv = ['xvfb-run', '-a', '-s', '-screen 0 1600x1000x24', 'dbus-run-session', '--',
            sys.executable, os.path.abspath(__file__)] + sys.argv[1:]
    try:
        status = subprocess.call(argv, env=env)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(status)


class Program:
    def __init__(self, binary, path, home, log):
        self.path = path
        self.folder = os.path.dirname(path)
        self.home = home
        self.process = subprocess.Popen([binary, path], stdout=log, stderr=log)
        self.window = None
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and self.process.poll() is None:
            found = subprocess.run(['xdotool', 'search', '--all', '--onlyvisible', '--pid', str(self.process.pid),
                                    '--name', re.escape(os.path.basename(path))],
                                   capture_output=True, text=True).stdout.split()
            if found:
                self.window = found[0]
                break
            time.sleep(0.05)
        if not self.window:
            raise RuntimeError('no window showed the catalog')

    def type(self, text):
        subprocess.run(['xdotool', 'windowfocus', '--sync', self.window], capture_output=True)
        subprocess.run(['xdotool', 'type', '--delay', '10', text], capture_output=True)

    def writing(self):
        """A file of the catalog's folder the program holds open other than the catalog itself: its
        temporary file (named or not) while it writes the PO or the MO."""
        fds = '/proc/%d/fd' % self.process.pid
        try:
            names = os.listdir(fds)
        except OSError:
            return None
        for name in names:
            try:
                link = os.readlink(os.path.join(fds, name))
            except OSError:
                continue
            if link.startswith(self.folder + '/') and link != self.path and not link.startswith(self.home):
                return link
        return None

    def wait_writing(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            seen = self.writing()
            if seen:
                return seen
        return None

    def edit_until_writing(self, text, seconds=180):
        """Types into the selected entry until a write begins (keys typed before the catalog is shown
        are lost, and a loaded machine may take a while to show it); the file seen open, or None."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self.process.poll() is None:
            time.sleep(1)
            self.type(text)
            seen = self.wait_writing(10)
            if seen:
                return seen
        return None

    def kill(self):
        self.process.kill()
        self.process.wait()


def entries(binary, path):
    out = subprocess.run([binary, '--stats', path], capture_output=True, text=True).stdout
    found = re.search(r'total: (\d+)', out)
    return int(found.group(1)) if found else None


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ('foreign', 'kill'):
        sys.exit(__doc__)
    if not os.environ.get('BLACKBOX_INNER'):
        run_under_display()
    mode, binary, catalog = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    tries = int(sys.argv[4]) if len(sys.argv) > 4 else (20 if mode == 'foreign' else 30)
    work = os.environ['BLACKBOX_WORK']
    os.environ.update(private_home(work))
    home = os.environ['HOME']
    path = os.path.join(work, 'c.po')
    log = open(os.path.join(home, 'program.log'), 'ab')
    failures = 0
    counted = 0
    try:
        shutil.copyfile(catalog, path)
        before = entries(binary, path)
        if mode == 'foreign':
            for attempt in range(1, tries + 1):
                shutil.copyfile(catalog, path)
                if os.path.exists(os.path.join(work, 'c.mo')):
                    os.remove(os.path.join(work, 'c.mo'))
                program = Program(binary, path, home, log)
                seen = program.edit_until_writing('x%d' % attempt)
                if not seen:
                    print('try %d: no write seen, not counted' % attempt, flush=True)
                    program.kill()
                    continue
                counted += 1
                with open(path, 'a') as f:
                    f.write('\nmsgid "foreign change %d"\nmsgstr "kept"\n' % attempt)
                deadline = time.monotonic() + 30
                while program.writing() and time.monotonic() < deadline:
                    time.sleep(0.02)
                time.sleep(5)  # the document looks at the file once its write is done
                if counted == 1 and os.environ.get('BLACKBOX_SHOT'):
                    subprocess.run(['import', '-window', 'root', os.environ['BLACKBOX_SHOT']])
                program.kill()
                with open(path, encoding='utf-8', errors='replace') as f:
                    kept = 'msgid "foreign change %d"' % attempt in f.read()
                print('try %d: %s (appended while %s was open)' % (attempt, 'kept' if kept else 'LOST',
                                                                   os.path.basename(seen)), flush=True)
                failures += 0 if kept else 1
        else:
            for attempt in range(1, tries + 1):
                program = Program(binary, path, home, log)
                seen = program.edit_until_writing('k%d' % attempt)
                if seen:
                    time.sleep(random.uniform(0, 0.4))
                program.kill()
                print('kill %d: %s' % (attempt, 'while %s was open' % os.path.basename(seen) if seen
                                       else 'no write seen'), flush=True)
            program = Program(binary, path, home, log)  # a normal start, with no edit
            time.sleep(3)
            program.process.terminate()
            program.process.wait(60)
            left = [n for n in os.listdir(work) if n.startswith('.quillmarch-')]
            after = entries(binary, path)
            print('temporary files left: %d %s' % (len(left), ' '.join(left)))
            print('entries before: %s, after: %s' % (before, after))
            failures += (1 if left else 0) + (0 if after == before else 1)
            mo = os.path.join(work, 'c.mo')
            if os.path.exists(mo):
                reads = subprocess.run(['msgunfmt', mo, '-o', os.devnull]).returncode == 0
                print('MO reads' if reads else 'MO BROKEN')
                failures += 0 if reads else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if mode == 'foreign':
        print('tries with a write under way: %d' % counted)
        failures += 0 if counted else 1
    print('failures: %d' % failures)
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
