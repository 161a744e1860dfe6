#!/usr/bin/env python3
"""Times the window's start on a small and a large catalog, from outside, under Xvfb.

Usage: bench/startup.py [--runs N] [--binary PATH] [--small PO] [--large PO] [--bus on|off|both]

Each catalog is opened N times (default 5) by the real executable on an X server of its own, with a fresh
HOME each time. An X client watches the server: "window" is the process start to the main window's first
paint, "document" the process start to the first paint once the window's title names the file (the
document is shown). `--stats` of the same file is timed N times in the same run, and the document's median
is printed as a multiple of it. The small catalog defaults to `msgunfmt` of Debian's apt.mo for uk, the large
one to the benchmark corpus's catalog; both are copied into a temporary folder first, since the program may
write what it opens. Medians with the lowest and highest run; exit status 1 when a run showed no document.
"""
import argparse
import ctypes
import ctypes.util
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Xlib through ctypes: the few calls and event layouts the watch needs.
CreateNotify, MapNotify, PropertyNotify = 16, 19, 28
SubstructureNotifyMask, PropertyChangeMask = 1 << 19, 1 << 22


class XEvent(ctypes.Union):
    _fields_ = [('type', ctypes.c_int), ('pad', ctypes.c_long * 24)]


class XAnyEvent(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong)]


class XCreateWindowEvent(ctypes.Structure):
    _fields_ = XAnyEvent._fields_[:4] + [
        ('parent', ctypes.c_ulong), ('window', ctypes.c_ulong), ('x', ctypes.c_int), ('y', ctypes.c_int),
        ('width', ctypes.c_int), ('height', ctypes.c_int), ('border_width', ctypes.c_int),
        ('override_redirect', ctypes.c_int)]


class XMapEvent(ctypes.Structure):
    _fields_ = XAnyEvent._fields_[:4] + [
        ('event', ctypes.c_ulong), ('window', ctypes.c_ulong), ('override_redirect', ctypes.c_int)]


class XTextProperty(ctypes.Structure):
    _fields_ = [('value', ctypes.c_void_p), ('encoding', ctypes.c_ulong), ('format', ctypes.c_int),
                ('nitems', ctypes.c_ulong)]


def load_xlib():
    x11 = ctypes.CDLL(ctypes.util.find_library('X11'))
    damage = ctypes.CDLL(ctypes.util.find_library('Xdamage'))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetTextProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XTextProperty),
                                     ctypes.c_ulong]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XSetErrorHandler.restype = ctypes.c_void_p
    damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                             ctypes.POINTER(ctypes.c_int)]
    damage.XDamageCreate.restype = ctypes.c_ulong
    damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
    damage.XDamageSubtract.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    return x11, damage


ERROR_HANDLER_TYPE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
# Windows may be gone before the watch asks about them; their errors are expected and ignored.
IGNORE_ERRORS = ERROR_HANDLER_TYPE(lambda display, error: 0)


class Watch:
    """Follows one program's top-level windows on a display: when the first is mapped, when it first paints,
    when its title first contains a text and when it first paints after that."""

    def __init__(self, display_name, title_part):
        self.x11, self.damage = load_xlib()
        self.x11.XSetErrorHandler(IGNORE_ERRORS)
        self.display = self.x11.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError('cannot open display ' + display_name)
        self.root = self.x11.XDefaultRootWindow(self.display)
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not self.damage.XDamageQueryExtension(self.display, ctypes.byref(event_base), ctypes.byref(error_base)):
            raise RuntimeError('the X server has no DAMAGE extension')
        self.damage_notify = event_base.value  # XDamageNotify is the extension's first event
        self.net_wm_name = self.x11.XInternAtom(self.display, b'_NET_WM_NAME', 0)
        self.wm_name = self.x11.XInternAtom(self.display, b'WM_NAME', 0)
        self.title_part = title_part
        self.x11.XSelectInput(self.display, self.root, SubstructureNotifyMask)
        self.x11.XSync(self.display, 0)
        self.candidates = set()
        self.main = None
        self.damages = {}
        self.mapped = self.painted = self.titled = self.document = None
        self.paints = []

    def title(self, window):
        for atom in (self.net_wm_name, self.wm_name):
            prop = XTextProperty()
            if self.x11.XGetTextProperty(self.display, window, ctypes.byref(prop), atom) and prop.value:
                text = ctypes.string_at(prop.value, prop.nitems).decode('utf-8', 'replace')
                self.x11.XFree(prop.value)
                return text
        return ''

    def check_title(self, window, now):
        if self.titled is None and window == self.main and self.title_part in self.title(window):
            self.titled = now

    def pump(self, timeout):
        """Handles events for up to `timeout` seconds or until the document's paint was seen."""
        end = time.monotonic() + timeout
        fd = self.x11.XConnectionNumber(self.display)
        event = XEvent()
        while self.document is None:
            while self.x11.XPending(self.display):
                self.x11.XNextEvent(self.display, ctypes.byref(event))
                now = time.monotonic()
                self.handle(event, now)
                if self.document is not None:
                    return
            left = end - time.monotonic()
            if left <= 0:
                return
            select.select([fd], [], [], left)

    def handle(self, event, now):
        kind = event.type
        if kind == CreateNotify:
            created = ctypes.cast(ctypes.byref(event), ctypes.POINTER(XCreateWindowEvent)).contents
            if created.parent == self.root and not created.override_redirect:
                self.candidates.add(created.window)
                self.x11.XSelectInput(self.display, created.window, PropertyChangeMask)
                # Made at once: a window may paint right after it is mapped.
                self.damages[created.window] = self.damage.XDamageCreate(self.display, created.window, 3)
                self.x11.XFlush(self.display)
        elif kind == MapNotify:
            mapped = ctypes.cast(ctypes.byref(event), ctypes.POINTER(XMapEvent)).contents
            if self.main is None and mapped.window in self.candidates and not mapped.override_redirect:
                self.main = mapped.window
                self.mapped = now
                self.check_title(self.main, now)
        elif kind == PropertyNotify:
            window = ctypes.cast(ctypes.byref(event), ctypes.POINTER(XAnyEvent)).contents.window
            self.check_title(window, now)
        elif kind == self.damage_notify:
            drawable = ctypes.cast(ctypes.byref(event), ctypes.POINTER(XAnyEvent)).contents.window
            handle = self.damages.get(drawable)
            if handle:
                self.damage.XDamageSubtract(self.display, handle, 0, 0)
            if drawable == self.main and self.mapped is not None:
                self.paints.append(now)
                if self.painted is None:
                    self.painted = now
                if self.titled is not None:
                    self.document = now

    def close(self):
        self.x11.XCloseDisplay(self.display)


def start_xvfb():
    read, write = os.pipe()
    server = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'],
                              pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b''
    while not number.endswith(b'\n'):
        chunk = os.read(read, 16)
        if not chunk:
            raise RuntimeError('Xvfb did not start')
        number += chunk
    os.close(read)
    return server, ':' + number.decode().strip()


def start_bus(environment):
    out = subprocess.run(['dbus-daemon', '--session', '--fork', '--print-address=1', '--print-pid=1'],
                         env=environment, capture_output=True, text=True, check=True).stdout.split()
    return out[0], int(out[1])


def fresh_home(work):
    home = tempfile.mkdtemp(prefix='home-', dir=work)
    environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, '.config'),
                       XDG_DATA_HOME=os.path.join(home, '.local', 'share'),
                       XDG_CACHE_HOME=os.path.join(home, '.cache'), XDG_RUNTIME_DIR=os.path.join(home, 'run'))
    os.makedirs(environment['XDG_RUNTIME_DIR'], mode=0o700)
    for name in ('WAYLAND_DISPLAY', 'QT_QPA_PLATFORM', 'DBUS_SESSION_BUS_ADDRESS'):
        environment.pop(name, None)
    return environment


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def open_once(binary, catalog, with_bus, work, timeout):
    """One start of the window on the catalog; (window s, document s) from the process start, None where
    not seen."""
    server, display = start_xvfb()
    bus_pid = None
    environment = fresh_home(work)
    environment['DISPLAY'] = display
    try:
        if with_bus:
            environment['DBUS_SESSION_BUS_ADDRESS'], bus_pid = start_bus(environment)
        watch = Watch(display, os.path.basename(catalog))
        try:
            start = time.monotonic()
            program = subprocess.Popen([binary, catalog], env=environment, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            try:
                watch.pump(timeout)
            finally:
                stop(program)
        finally:
            watch.close()
        since = lambda t: None if t is None else t - start
        return since(watch.painted), since(watch.document)
    finally:
        if bus_pid:
            os.kill(bus_pid, signal.SIGTERM)
        server.terminate()
        server.wait()


def time_stats(binary, catalog, environment):
    start = time.perf_counter()
    subprocess.run([binary, '--stats', catalog], env=environment, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def spread(values):
    return '%.3f s (%.3f to %.3f)' % (statistics.median(values), min(values), max(values))


def small_catalog(work):
    source = '/usr/share/locale/uk/LC_MESSAGES/apt.mo'
    out = os.path.join(work, 'apt-uk.po')
    subprocess.run(['msgunfmt', source, '-o', out], check=True)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--runs', type=int, default=5)
    parser.add_argument('--binary', default=os.path.join(ROOT, 'build', 'release', 'quillmarch'))
    parser.add_argument('--small', help='the small catalog (default: msgunfmt of apt.mo for uk)')
    parser.add_argument('--large', default='/work/bench-corpus/catalog.po')
    parser.add_argument('--bus', choices=['on', 'off', 'both'], default='on',
                        help='start each window with a session bus of its own, without one, or both')
    parser.add_argument('--only', choices=['small', 'large'])
    parser.add_argument('--timeout', type=float, default=60)
    args = parser.parse_args()

    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        sys.exit('build the release binary first: ' + binary)
    work = tempfile.mkdtemp(prefix='quillmarch-startup-')
    failed = False
    try:
        catalogs = []
        if args.only != 'large':
            catalogs.append(('small', shutil.copy(args.small, work) if args.small else small_catalog(work)))
        if args.only != 'small':
            catalogs.append(('large', shutil.copy(args.large, work)))
        buses = {'on': [True], 'off': [False], 'both': [True, False]}[args.bus]
        print('load average %.1f %.1f %.1f, %d runs each' % (os.getloadavg() + (args.runs,)))
        for name, catalog in catalogs:
            stats = [time_stats(binary, catalog, fresh_home(work)) for _ in range(args.runs)]
            for with_bus in buses:
                windows, documents = [], []
                for _ in range(args.runs):
                    window, document = open_once(binary, catalog, with_bus, work, args.timeout)
                    if window is None or document is None:
                        failed = True
                        print('  %s: a run showed no %s within %.0f s' %
                              (name, 'window' if window is None else 'document', args.timeout))
                        continue
                    windows.append(window)
                    documents.append(document)
                label = '%s (%s, %s bus)' % (name, os.path.basename(catalog), 'with a' if with_bus else 'no')
                print(label)
                if windows:
                    print('  window   %s' % spread(windows))
                    print('  document %s' % spread(documents))
                print('  --stats  %s' % spread(stats))
                if documents:
                    print('  document / --stats %.1f' % (statistics.median(documents) / statistics.median(stats)))
        print('load average %.1f %.1f %.1f' % os.getloadavg())
    finally:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
