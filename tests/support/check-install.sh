#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop gets from it: the program and its
# data, a valid launcher that claims the catalog types, the icon in every size, the manual page.
set -euo pipefail
build=$1
id=io.quillmarch.Quillmarch
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
prefix=$root/usr
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
for f in bin/quillmarch share/quillmarch/locale/en.mo share/applications/$id.desktop \
         share/icons/hicolor/scalable/apps/$id.svg share/man/man1/quillmarch.1; do
    [[ -s $prefix/$f ]] || fail "$f is not installed"
done
"$prefix/bin/quillmarch" --version | grep -q '^Quillmarch ' || fail "the installed program does not start"
LANGUAGE=en "$prefix/bin/quillmarch" --help | grep -q '^Usage:' || fail "the installed program has no English table"
# The window's module is a file of its own: the installed program finds it in the prefix. Without a display
# the module is what says so.
[[ -s $prefix/lib/quillmarch/libquillmarch_window.so ]] || fail "the window's module is not installed"
said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LANGUAGE=en "$prefix/bin/quillmarch" x.po 2>&1) &&
    fail "the installed program started a window without a display"
[[ $said == "No display: "* ]] || fail "the installed program did not open its window's module: $said"

for size in 16 32 48 64 128 256 512; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
    [[ -s $png ]] || fail "no ${size}px icon"
    # Width and height are the big-endian words at bytes 16 and 20 of a PNG.
    read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [[ $w == "$size" && $h == "$size" ]] || fail "the ${size}px icon is ${w}x${h}"
done

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "the launcher is not valid"
grep -q '^Exec=quillmarch %F$' "$prefix/share/applications/$id.desktop" || fail "the launcher's command"

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/quillmarch.1" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "the manual page: $warnings"

# The catalog types open with us on a desktop that knows only this launcher.
update-desktop-database "$prefix/share/applications"
for type in text/x-gettext-translation text/x-gettext-translation-template application/x-gettext-translation; do
    found=$(XDG_DATA_HOME=$root/none XDG_CONFIG_HOME=$root/none XDG_DATA_DIRS=$prefix/share:/usr/share \
            XDG_CURRENT_DESKTOP= xdg-mime query default "$type")
    [[ $found == "$id.desktop" ]] || fail "$type opens with '$found'"
done
echo "install layout checked"
