#!/usr/bin/env python3
"""The real program under Xvfb saving a large catalog while it is killed or another program writes the file.

  blackbox_writes.py kill BINARY CATALOG [TRIES]     (30 by default) type an edit, kill -9 while the autosave
      writes the PO (odd tries) or the MO beside it (even tries), then one normal start and quit: no
      .quillmarch-* file may be left, the PO must hold as many entries as CATALOG, the MO must read.
  blackbox_writes.py foreign BINARY CATALOG [TRIES]  (20 by default) type an edit and, while the autosave
      writes the PO, append an entry to it from here: the entry must still be on disk afterwards.

CATALOG is copied into a temporary folder and never written. The program runs with a temporary HOME and its
own settings file (autosave and compile on save on). BLACKBOX_SHOTS=FOLDER keeps a screenshot of each foreign
try there, to look for the external-change banner. One line per try, then a summary; exit status 1 when
anything was lost, broken or left behind. Entry counts and readability come from GNU gettext (msgcat, msgunfmt), not from us.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

SETTINGS = '[General]\nautoSave=true\nautoSaveDelay=0.9\ncompileOnSave=true\n'


def private_env(work):
    home = os.path.join(work, 'home')
    os.makedirs(os.path.join(home, 'run'), mode=0o700, exist_ok=True)
    return dict(HOME=home, XDG_CONFIG_HOME=home + '/.config', XDG_DATA_HOME=home + '/.local/share',
                XDG_CACHE_HOME=home + '/.cache', XDG_RUNTIME_DIR=home + '/run')


def entries(path):
    """Entries of a PO file as GNU msgcat reads it (the header aside), or None when it can't. Not msgfmt:
    a translation typed without the msgid's final newline is a fatal error to it, and not a broken file."""
    run = subprocess.run(['msgcat', path], capture_output=True)
    if run.returncode != 0:
        return None
    return sum(line.startswith((b'msgid ', b'#~ msgid ')) for line in run.stdout.splitlines()) - 1


def mo_reads(path):
    return subprocess.run(['msgunfmt', path, '-o', os.devnull], capture_output=True).returncode == 0


def leftovers(folder):
    return sorted(n for n in os.listdir(folder) if n.startswith('.quillmarch-'))


class Program:
    clicks = 0  # starts whose typed keys reached no field until it was clicked

    def __init__(self, binary, path, log):
        self.path, self.folder = path, os.path.dirname(path)
        # Settings as at a first start each time: a session remembered by the last start is not restored.
        config = os.path.join(os.environ['XDG_CONFIG_HOME'], 'Quillmarch')
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, 'Quillmarch.conf'), 'w') as f:
            f.write(SETTINGS)
        self.process = subprocess.Popen([binary, path], stdout=log, stderr=log)
        self.window = None
        deadline = time.monotonic() + 120  # a loaded machine may take long to show 240,000 entries
        while not self.window and time.monotonic() < deadline and self.process.poll() is None:
            self.window = (subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(self.process.pid),
                                           '--name', re.escape(os.path.basename(path))],
                                          capture_output=True, text=True).stdout.split() or [None])[0]
            time.sleep(0.1)
        if not self.window:
            status = self.process.poll()
            self.kill()
            log.flush()
            with open(log.name, 'rb') as f:
                said = f.read()[-2000:].decode('utf-8', 'replace')
            raise RuntimeError('no window showed the catalog (%s); the program said:\n%s' % (
                'exit status %s' % status if status is not None else 'still running', said))

    def type(self, text):
        subprocess.run(['xdotool', 'windowfocus', '--sync', self.window], capture_output=True)
        subprocess.run(['xdotool', 'type', '--delay', '20', text], capture_output=True)

    def writing(self):
        """What the program is writing beside the catalog: 'po' or 'mo' by the first bytes of the temporary
        file it holds open (unnamed, shown as "#inode (deleted)", or a named .quillmarch-* one), else None."""
        fds = '/proc/%d/fd' % self.process.pid
        try:
            names = os.listdir(fds)
        except OSError:
            return None
        for name in names:
            try:
                base = os.readlink(os.path.join(fds, name))[len(self.folder) + 1:]
                if '/' in base or not (base.startswith('#') or base.startswith('.quillmarch-')):
                    continue
                with open(os.path.join(fds, name), 'rb') as f:
                    magic = f.read(4)
            except OSError:
                continue
            if magic:
                return 'mo' if magic in (b'\xde\x12\x04\x95', b'\x95\x04\x12\xde') else 'po'
        return None

    def edit_until(self, phase, text, linger=0.0, seconds=180):
        """Types into the selected entry until a write of that phase is seen and, after up to `linger`
        seconds, is still under way (else types again for the next write); True when one was. Where the
        keys reach nothing, clicks into the translation field first, as a user would, and counts it."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self.process.poll() is None:
            self.type(text)
            typed = time.monotonic()
            while time.monotonic() < typed + 15:
                if self.writing() == phase:
                    time.sleep(random.uniform(0, linger))
                    # The catalog's file before this write replaces it, read before the check that the
                    # write is still under way, so that a replacement in between counts as done already.
                    self.replaced = os.stat(self.path).st_ino
                    if self.writing() == phase:
                        return True
                    break
            else:
                title = subprocess.run(['xdotool', 'getwindowname', self.window], capture_output=True,
                                       text=True).stdout.strip()
                if title.endswith(os.path.basename(self.path)):  # shown and unedited: the keys went nowhere
                    Program.clicks += 1
                    subprocess.run(['xdotool', 'mousemove', '1200', '430', 'click', '1'], capture_output=True)
        return False

    def quit(self):
        """Ctrl+Q as a user quits; False when the program is still running a minute later."""
        subprocess.run(['xdotool', 'windowfocus', '--sync', self.window, 'key', 'ctrl+q'], capture_output=True)
        try:
            self.process.wait(60)
            return True
        except subprocess.TimeoutExpired:
            self.kill()
            return False

    def kill(self):
        self.process.kill()
        self.process.wait()


def kill_tries(binary, path, tries, log):
    expected = entries(path)
    mo = os.path.splitext(path)[0] + '.mo'
    # A first start writes both files whole, so the kills interrupt replacements of existing files.
    program = Program(binary, path, log)
    program.edit_until('mo', 'k0')
    while program.writing() or not os.path.exists(mo):
        time.sleep(0.05)
    failures = 0 if program.quit() else 1
    in_flight = 0
    for attempt in range(1, tries + 1):
        program = Program(binary, path, log)
        want = 'po' if attempt % 2 else 'mo'
        # Somewhere inside the write (the PO takes about a second, the MO a tenth), not only at its start.
        hit = program.edit_until(want, 'k%d' % attempt, 0.5 if want == 'po' else 0.0)
        program.kill()
        in_flight += hit
        count = entries(path)
        mo_ok = mo_reads(mo)
        bad = count != expected or not mo_ok
        failures += bad
        print('kill %2d: %s; PO entries %s, MO %s, left now %d%s' % (
            attempt, 'during the %s write' % want.upper() if hit else 'NO WRITE SEEN', count,
            'reads' if mo_ok else 'BROKEN', len(leftovers(program.folder)), '  <- FAULT' if bad else ''),
              flush=True)
    # One normal start, which should take away what the kills left, and a quit from the keyboard.
    program = Program(binary, path, log)
    time.sleep(3)
    if not program.quit():
        print('the normal start did not quit on Ctrl+Q')
        failures += 1
    left = leftovers(program.folder)
    count = entries(path)
    mo_ok = mo_reads(mo)
    print('after a normal start: left %s; PO entries %s (CATALOG %s); MO %s' % (
        ' '.join(left) or 'nothing', count, expected, 'reads' if mo_ok else 'BROKEN'))
    print('kills during a write: %d of %d; clicks into the field needed: %d' % (in_flight, tries, Program.clicks))
    return failures + bool(left) + (count != expected) + (not mo_ok)


def foreign_tries(binary, catalog, path, tries, log):
    expected = entries(catalog) + 1
    shots = os.environ.get('BLACKBOX_SHOTS')
    failures, in_flight = 0, 0
    for attempt in range(1, tries + 1):
        shutil.copyfile(catalog, path)
        program = Program(binary, path, log)
        typed = 'qzfx%d' % attempt
        # At any point of the write, up to its last moments before the replacement.
        if not program.edit_until('po', typed, 0.5):
            print('try %2d: no PO write seen, not counted' % attempt, flush=True)
            program.kill()
            continue
        with open(path, 'a') as f:
            f.write('\nmsgid "foreign change %d"\nmsgstr "kept"\n' % attempt)
        # Still the same file after the append: it landed before the replacement (a swap back after it
        # restores that file too).
        before = os.stat(path).st_ino == program.replaced
        in_flight += before
        started = time.monotonic()
        while program.writing() and time.monotonic() < started + 60:
            time.sleep(0.02)
        time.sleep(4)  # past the watcher's delay and the next autosave's
        if shots:
            os.makedirs(shots, exist_ok=True)
            subprocess.run(['import', '-window', 'root', os.path.join(shots, 'try-%02d.png' % attempt)])
        program.kill()
        with open(path, encoding='utf-8', errors='replace') as f:
            text = f.read()
        kept = 'msgid "foreign change %d"' % attempt in text
        count = entries(path)
        bad = not kept or count != expected
        failures += bad
        print('try %2d: appended %s the replacement; foreign entry %s, edit %s on disk, PO entries %s%s' % (
            attempt, 'before' if before else 'after', 'kept' if kept else 'LOST',
            'also' if typed in text else 'not', count, '  <- FAULT' if bad else ''), flush=True)
    print('appends that landed while the PO write was in flight: %d of %d; clicks into the field needed: %d' % (
        in_flight, tries, Program.clicks))
    return failures + (in_flight == 0)


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ('kill', 'foreign'):
        sys.exit(__doc__)
    mode, binary, catalog = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    tries = int(sys.argv[4]) if len(sys.argv) > 4 else (30 if mode == 'kill' else 20)
    if not os.environ.get('BLACKBOX_WORK'):
        # Again under a private X server and session bus, both with the temporary HOME.
        work = tempfile.mkdtemp(prefix='blackbox-')
        env = dict(os.environ, BLACKBOX_WORK=work, **private_env(work))
        try:
            sys.exit(subprocess.call(['xvfb-run', '-a', '-s', '-screen 0 1600x1000x24', 'dbus-run-session', '--',
                                      sys.executable, os.path.abspath(__file__)] + sys.argv[1:], env=env))
        finally:
            shutil.rmtree(work, ignore_errors=True)
    work = os.environ['BLACKBOX_WORK']
    path = os.path.join(work, 'catalog.po')
    shutil.copyfile(catalog, path)
    with open(os.path.join(os.environ['HOME'], 'program.log'), 'ab') as log:
        if mode == 'kill':
            failures = kill_tries(binary, path, tries, log)
        else:
            failures = foreign_tries(binary, catalog, path, tries, log)
    print('failures: %d' % failures)
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
