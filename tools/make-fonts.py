#!/usr/bin/python3
"""Makes the page fonts under ui/fonts/ from their published sources. Rerunnable; same input,
same files.

  ui/fonts/pretendard/   Pretendard Variable, dynamic-subset form, from the npm package
                         `pretendard` (fetched with `npm pack` into a temporary folder)
  ui/fonts/orlet-mono/   Orlet Mono: NanumGothicCoding from Debian's fonts-nanum, regular and bold,
                         each cut into a `latin` file (everything outside Hangul) and a `hangul`
                         file (U+3131-318E, U+AC00-D7A3), renamed, as WOFF2

Needs: npm, fonts-nanum, python3-fonttools, python3-brotli (Debian's python3, hence the path
above). Usage: tools/make-fonts.py [--pretendard-tgz FILE]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile

from fontTools import subset
from fontTools.ttLib import TTFont

PRETENDARD_VERSION = '1.3.9'
NANUM = '/usr/share/fonts/truetype/nanum'
NANUM_COPYRIGHT = '/usr/share/doc/fonts-nanum/copyright'
HANGUL = [(0x3131, 0x318E), (0xAC00, 0xD7A3)]
HANGUL_RANGE = 'U+3131-318E,U+AC00-D7A3'
FAMILY = 'Orlet Mono'

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FONTS = os.path.join(ROOT, 'ui', 'fonts')


def is_hangul(cp):
    return any(lo <= cp <= hi for lo, hi in HANGUL)


def fetch_pretendard(tgz):
    with tempfile.TemporaryDirectory() as tmp:
        if tgz is None:
            subprocess.run(['npm', 'pack', f'pretendard@{PRETENDARD_VERSION}', '--silent',
                            '--pack-destination', tmp], check=True, stdout=subprocess.DEVNULL)
            tgz = os.path.join(tmp, f'pretendard-{PRETENDARD_VERSION}.tgz')
        out = os.path.join(FONTS, 'pretendard')
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(os.path.join(out, 'woff2-dynamic-subset'))
        web = 'package/dist/web/variable/'
        wanted = {
            web + 'pretendardvariable-dynamic-subset.css': 'pretendardvariable-dynamic-subset.css',
            'package/dist/LICENSE.txt': 'OFL.txt',
        }
        for n in range(92):
            name = f'woff2-dynamic-subset/PretendardVariable.subset.{n}.woff2'
            wanted[web + name] = name
        with tarfile.open(tgz) as tar:
            for member in tar.getmembers():
                dest = wanted.pop(member.name, None)
                if dest is None:
                    continue
                data = tar.extractfile(member).read()
                with open(os.path.join(out, dest), 'wb') as f:
                    f.write(data)
        if wanted:
            sys.exit('pretendard package lacks: ' + ', '.join(sorted(wanted)))


def rename(font, style):
    """Gives the cut its own family name; the copyright and licence records stay."""
    name = font['name']
    ps = 'OrletMono-' + style
    full = FAMILY if style == 'Regular' else f'{FAMILY} {style}'
    keep = {0, 8, 9, 11, 12, 13, 14}
    name.names = [r for r in name.names if r.nameID in keep]
    for nid, text in ((1, FAMILY), (2, style), (3, f'{ps};2.000'), (4, full), (5, 'Version 2.000'), (6, ps)):
        name.setName(text, nid, 3, 1, 0x409)
    # The trademark line names the source font, whose name this cut may not carry.
    name.removeNames(nameID=7)


def cut(src, style, weight):
    out = os.path.join(FONTS, 'orlet-mono')
    base = TTFont(src, recalcTimestamp=False)
    cps = set(base.getBestCmap())
    parts = {
        'latin': sorted(c for c in cps if not is_hangul(c)),
        'hangul': sorted(c for c in cps if is_hangul(c)),
    }
    for part, unicodes in parts.items():
        font = TTFont(src, recalcTimestamp=False)
        opts = subset.Options()
        opts.flavor = 'woff2'
        opts.layout_features = ['*']
        opts.name_IDs = ['*']
        opts.name_languages = ['*']
        opts.hinting = False
        opts.notdef_outline = True
        opts.recalc_timestamp = False
        s = subset.Subsetter(opts)
        s.populate(unicodes=unicodes)
        s.subset(font)
        rename(font, style)
        font.flavor = 'woff2'
        font.save(os.path.join(out, f'OrletMono{weight}-{part}.woff2'))


def licence_text():
    """Korean note, the source font's notices, then the OFL 1.1 text from Debian's copyright file."""
    lines = open(NANUM_COPYRIGHT, encoding='utf-8').read().split('\n')
    start = next(i for i, l in enumerate(lines) if l.startswith('License: OFL-1.1'))
    body = []
    for l in lines[start + 1:]:
        if not l.startswith(' '):
            break
        body.append('' if l.strip() == '.' else l[1:].rstrip())
    note = [
        'Orlet Mono 는 NanumGothicCoding(SIL Open Font License 1.1)을 한글과 그 밖의 글자로 나누어 줄인 글꼴입니다.',
        '라이선스가 원래 글꼴의 이름(Reserved Font Name)을 남겨 두므로, 고친 이 글꼴은 따로 Orlet Mono 라는 이름을 씁니다.',
        '',
        'Copyright © 2009 NHN Corporation. All rights reserved. Font designed by Sandoll Communications Inc.',
    ]
    return '\n'.join(note + body).rstrip('\n') + '\n'


def orlet_mono():
    out = os.path.join(FONTS, 'orlet-mono')
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    cut(os.path.join(NANUM, 'NanumGothicCoding.ttf'), 'Regular', 400)
    cut(os.path.join(NANUM, 'NanumGothicCodingBold.ttf'), 'Bold', 700)
    rules = []
    for weight in (400, 700):
        for part, rng in (('latin', None), ('hangul', HANGUL_RANGE)):
            r = (f"@font-face{{font-family:'{FAMILY}';font-weight:{weight};font-style:normal;"
                 f"font-display:swap;src:url('./OrletMono{weight}-{part}.woff2') format('woff2')")
            rules.append(r + (f';unicode-range:{rng}}}' if rng else '}'))
    css = ('/* Orlet Mono: a reduced cut of an open monospace font with Hangul (SIL OFL 1.1, see '
           'OFL-OrletMono.txt). Per weight the latin face first, then the hangul face with its range. */\n'
           + '\n'.join(rules) + '\n')
    with open(os.path.join(out, 'orlet-mono.css'), 'w', encoding='utf-8') as f:
        f.write(css)
    with open(os.path.join(out, 'OFL-OrletMono.txt'), 'w', encoding='utf-8') as f:
        f.write(licence_text())


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--pretendard-tgz', help='an already fetched pretendard package')
    a = ap.parse_args()
    fetch_pretendard(a.pretendard_tgz)
    orlet_mono()


if __name__ == '__main__':
    main()
