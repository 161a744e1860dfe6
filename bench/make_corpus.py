#!/usr/bin/env python3
"""Builds the deterministic benchmark corpus from the system's MO files.

Writes into the given folder:
  catalog.po   UTF-8 catalog of about 240,000 entries (keys made unique with contexts), about 36 MB
  template.pot the same entries without translations
  src/         about 10,000 generated PHP, JavaScript, Python and C files using messages of the catalog
  files.txt    the list of source files (for xgettext -f)
"""
import os
import struct
import sys

TARGET_ENTRIES = 240_000
TARGET_BYTES = 36 * 1024 * 1024
SOURCE_FILES = 10_000


def read_mo(path):
    with open(path, 'rb') as f:
        data = f.read()
    if len(data) < 28:
        return None
    magic = struct.unpack('<I', data[:4])[0]
    if magic == 0x950412DE:
        order = '<'
    elif magic == 0xDE120495:
        order = '>'
    else:
        return None
    _, count, orig, trans = struct.unpack(order + '4I', data[4:20])
    pairs = []
    try:
        for i in range(count):
            olen, ooff = struct.unpack(order + '2I', data[orig + 8 * i:orig + 8 * i + 8])
            tlen, toff = struct.unpack(order + '2I', data[trans + 8 * i:trans + 8 * i + 8])
            pairs.append((data[ooff:ooff + olen], data[toff:toff + tlen]))
    except struct.error:
        return None
    charset = 'utf-8'
    for key, value in pairs:
        if key == b'':
            for line in value.split(b'\n'):
                if line.lower().startswith(b'content-type:') and b'charset=' in line:
                    charset = line.split(b'charset=')[1].strip().decode('ascii', 'replace') or 'utf-8'
    try:
        return [(k.decode(charset), v.decode(charset)) for k, v in pairs if k]
    except (LookupError, UnicodeDecodeError):
        return None


def escape(s):
    return (s.replace('\\', '\\\\').replace('"', '\\"').replace('\n', '\\n')
             .replace('\r', '\\r').replace('\t', '\\t'))


def po_string(keyword, s):
    if '\n' in s[:-1]:
        parts = s.split('\n')
        lines = [p + '\n' for p in parts[:-1]] + ([parts[-1]] if parts[-1] else [])
        return '%s ""\n' % keyword + ''.join('"%s"\n' % escape(l) for l in lines)
    return '%s "%s"\n' % (keyword, escape(s))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else 'bench/corpus'
    os.makedirs(out, exist_ok=True)
    files = []
    for root, _, names in os.walk('/usr/share/locale'):
        files.extend(os.path.join(root, n) for n in names if n.endswith('.mo'))
    files.sort()

    entries = []  # (context, msgid, plural, forms, reference, fuzzy)
    size = 0
    for path in files:
        pairs = read_mo(path)
        if not pairs:
            continue
        rel = os.path.relpath(path, '/usr/share/locale')
        lang, _, domain = rel.partition('/LC_MESSAGES/')
        domain = domain[:-3]
        for n, (key, value) in enumerate(pairs):
            if '\0' in value and '\0' not in key:
                continue
            ctx, _, msgid = key.rpartition('\x04')
            context = '%s/%s' % (lang, domain) + ('|' + ctx if ctx else '')
            msgid, _, plural = msgid.partition('\0')
            forms = value.split('\0')
            if plural:
                forms = (forms + [''])[:2]
            else:
                forms = [forms[0]]
            if '\0' in msgid or '\0' in plural or '\x04' in msgid or not msgid:
                continue
            k = len(entries)
            if k % 17 == 5:
                forms = [''] * len(forms)
            fuzzy = k % 11 == 3 and any(forms)
            reference = 'src/%s/%s.c:%d' % (domain, lang, n + 1)
            entries.append((context, msgid, plural, forms, reference, fuzzy))
            size += len(context) + len(msgid) + len(plural) + sum(map(len, forms)) + 60
            if len(entries) >= TARGET_ENTRIES:
                break
        if len(entries) >= TARGET_ENTRIES:
            break

    header = ('msgid ""\nmsgstr ""\n'
              '"Project-Id-Version: bench 1.0\\n"\n'
              '"POT-Creation-Date: 2026-01-01 00:00+0000\\n"\n'
              '"PO-Revision-Date: 2026-01-01 00:00+0000\\n"\n'
              '"Language: uk\\n"\n'
              '"MIME-Version: 1.0\\n"\n'
              '"Content-Type: text/plain; charset=UTF-8\\n"\n'
              '"Content-Transfer-Encoding: 8bit\\n"\n'
              '"Plural-Forms: nplurals=2; plural=(n != 1);\\n"\n\n')
    with open(os.path.join(out, 'catalog.po'), 'w', encoding='utf-8') as po, \
         open(os.path.join(out, 'template.pot'), 'w', encoding='utf-8') as pot:
        po.write(header)
        pot.write(header.replace('"Language: uk\\n"\n', ''))
        for context, msgid, plural, forms, reference, fuzzy in entries:
            common = '#: %s\n' % reference
            if len(msgid) % 3 == 0:
                common = '#. Shown in %s.\n' % context.split('|')[0] + common
            po.write(common + ('#, fuzzy\n' if fuzzy else ''))
            pot.write(common)
            for f in (po, pot):
                f.write(po_string('msgctxt', context) + po_string('msgid', msgid))
                if plural:
                    f.write(po_string('msgid_plural', plural))
            if plural:
                for i, form in enumerate(forms):
                    po.write(po_string('msgstr[%d]' % i, form))
                    pot.write(po_string('msgstr[%d]' % i, ''))
            else:
                po.write(po_string('msgstr', forms[0]))
                pot.write(po_string('msgstr', ''))
            po.write('\n')
            pot.write('\n')

    # Source tree: each file calls gettext on a slice of the messages, in its language's syntax.
    src = os.path.join(out, 'src')
    singulars = [e[1] for e in entries if not e[2] and '\n' not in e[1] and '\r' not in e[1]]
    kinds = [('php', '<?php\n', "echo __('%s');\n", lambda s: s.replace('\\', '\\\\').replace("'", "\\'")),
             ('js', '', "console.log(__('%s'));\n", lambda s: s.replace('\\', '\\\\').replace("'", "\\'")),
             ('py', '', "print(_('%s'))\n", lambda s: s.replace('\\', '\\\\').replace("'", "\\'")),
             ('c', '#include <libintl.h>\n', 'void f%d(void) { puts(_("%s")); }\n',
              lambda s: s.replace('\\', '\\\\').replace('"', '\\"'))]
    listing = []
    per_file = 12
    for i in range(SOURCE_FILES):
        ext, prolog, line, esc = kinds[i % 4]
        folder = os.path.join(src, 'm%03d' % (i // 100))
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, 'f%05d.%s' % (i, ext))
        with open(path, 'w', encoding='utf-8') as f:
            f.write(prolog)
            for j in range(per_file):
                s = esc(singulars[(i * per_file + j) % len(singulars)])
                f.write(line % ((j, s) if ext == 'c' else s))
                f.write('// filler line to make the scanner walk over ordinary code %d\n' % j
                        if ext != 'py' else '# filler line to make the scanner walk over ordinary code %d\n' % j)
        listing.append(os.path.relpath(path, out))  # xgettext runs inside the corpus folder
    with open(os.path.join(out, 'files.txt'), 'w') as f:
        f.write('\n'.join(listing) + '\n')
    print('%d entries, %.1f MB catalog, %d source files' %
          (len(entries), os.path.getsize(os.path.join(out, 'catalog.po')) / 1e6, len(listing)))


if __name__ == '__main__':
    main()
