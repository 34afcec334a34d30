#!/usr/bin/env python3
# tools/gen_text_fonts.py: writes pdf/textfonts_tables.inc, the font data of the PDF text layer
# (pdf/textfonts.cpp, pdf/textlayer.cpp): the fitting widths of the six Latin fonts, and for the
# five Tahoma encodings the /Widths text, the /Differences text and the deflated ToUnicode CMap.
# Standard library only.
#
# Usage: python3 tools/gen_text_fonts.py > pdf/textfonts_tables.inc
#
# Widths: Helvetica's advance widths (1/1000 em) for the WinAnsi codes, Tahoma's for the glyphs
# of each ISO 8859 part (accented letters as their base letter). Fitting widths are in 1/1667 em
# (the 1/1000-em widths x 5/3); the Tahoma /Widths are in 1/1000 em of the font's 2084-unit scale.
# A few telling values are pinned to the published tables (PINNED_*).
#
# Encodings: each Tahoma font is WinAnsi with a /Differences array naming the glyph of every code
# 0xA1-0xFF whose ISO 8859 character is not the WinAnsi one, so that glyph, width and ToUnicode
# entry tell the same character. The ToUnicode CMap maps every defined code to its real code point
# (0xA0 to the space and the soft hyphen 0xAD to the hyphen, for searching).
import sys
import zlib

# Helvetica, WinAnsi codes 32..255 that have glyphs (others get the space width).
HELV = {
    ' ': 278, '!': 278, '"': 355, '#': 556, '$': 556, '%': 889, '&': 667, "'": 191, '(': 333,
    ')': 333, '*': 389, '+': 584, ',': 278, '-': 333, '.': 278, '/': 278, ':': 278, ';': 278,
    '<': 584, '=': 584, '>': 584, '?': 556, '@': 1015, 'A': 667, 'B': 667, 'C': 722, 'D': 722,
    'E': 667, 'F': 611, 'G': 778, 'H': 722, 'I': 278, 'J': 500, 'K': 667, 'L': 556, 'M': 833,
    'N': 722, 'O': 778, 'P': 667, 'Q': 778, 'R': 722, 'S': 667, 'T': 611, 'U': 722, 'V': 667,
    'W': 944, 'X': 667, 'Y': 667, 'Z': 611, '[': 278, '\\': 278, ']': 278, '^': 469, '_': 556,
    '`': 333, 'a': 556, 'b': 556, 'c': 500, 'd': 556, 'e': 556, 'f': 278, 'g': 556, 'h': 556,
    'i': 222, 'j': 222, 'k': 500, 'l': 222, 'm': 833, 'n': 556, 'o': 556, 'p': 556, 'q': 556,
    'r': 333, 's': 500, 't': 278, 'u': 556, 'v': 500, 'w': 722, 'x': 500, 'y': 500, 'z': 500,
    '{': 334, '|': 260, '}': 334, '~': 584,
    '\u20ac': 556, '\u201a': 222, '\u0192': 556, '\u201e': 333, '\u2026': 1000, '\u2020': 556,
    '\u2021': 556, '\u02c6': 333, '\u2030': 1000, '\u0160': 667, '\u2039': 333, '\u0152': 1000,
    '\u017d': 611, '\u2018': 222, '\u2019': 222, '\u201c': 333, '\u201d': 333, '\u2022': 350,
    '\u2013': 556, '\u2014': 1000, '\u02dc': 333, '\u2122': 1000, '\u0161': 500, '\u203a': 333,
    '\u0153': 944, '\u017e': 500, '\u0178': 667,
    '\u00a0': 278, '\u00a1': 333, '\u00a2': 556, '\u00a3': 556, '\u00a4': 556, '\u00a5': 556,
    '\u00a6': 260, '\u00a7': 556, '\u00a8': 333, '\u00a9': 737, '\u00aa': 370, '\u00ab': 556,
    '\u00ac': 584, '\u00ad': 333, '\u00ae': 737, '\u00af': 333, '\u00b0': 400, '\u00b1': 584,
    '\u00b2': 333, '\u00b3': 333, '\u00b4': 333, '\u00b5': 556, '\u00b6': 537, '\u00b7': 278,
    '\u00b8': 333, '\u00b9': 333, '\u00ba': 365, '\u00bb': 556, '\u00bc': 834, '\u00bd': 834,
    '\u00be': 834, '\u00bf': 611, '\u00c6': 1000, '\u00c7': 722, '\u00d0': 722, '\u00d7': 584,
    '\u00d8': 778, '\u00de': 667, '\u00df': 611, '\u00e6': 889, '\u00e7': 500, '\u00f0': 556,
    '\u00f7': 584, '\u00f8': 611, '\u00fe': 556, '\u00ff': 500, '\u00fd': 500,
}
HELV.update({d: 556 for d in '0123456789'})

# Tahoma, by character (1/1000 em); letters not listed take their base letter's width.
TAHOMA = {
    ' ': 313, '!': 332, '"': 401, '#': 728, '$': 546, '%': 977, '&': 674, "'": 211, '(': 383,
    ')': 383, '*': 546, '+': 728, ',': 303, '-': 363, '.': 303, '/': 382, ':': 354, ';': 354,
    '<': 728, '=': 728, '>': 728, '?': 474, '@': 909, 'A': 600, 'B': 589, 'C': 601, 'D': 678,
    'E': 561, 'F': 521, 'G': 667, 'H': 675, 'I': 373, 'J': 417, 'K': 588, 'L': 498, 'M': 771,
    'N': 667, 'O': 708, 'P': 551, 'Q': 708, 'R': 621, 'S': 557, 'T': 584, 'U': 656, 'V': 597,
    'W': 902, 'X': 581, 'Y': 576, 'Z': 559, '[': 383, '\\': 382, ']': 383, '^': 728, '_': 546,
    '`': 546, 'a': 525, 'b': 553, 'c': 461, 'd': 553, 'e': 526, 'f': 318, 'g': 553, 'h': 558,
    'i': 229, 'j': 282, 'k': 498, 'l': 229, 'm': 840, 'n': 558, 'o': 543, 'p': 553, 'q': 553,
    'r': 360, 's': 446, 't': 334, 'u': 558, 'v': 498, 'w': 742, 'x': 495, 'y': 498, 'z': 444,
    '{': 480, '|': 382, '}': 480, '~': 728,
    '\u20ac': 546, '\u201a': 264, '\u0192': 546, '\u201e': 443, '\u2026': 817, '\u2020': 546,
    '\u2021': 546, '\u02c6': 546, '\u2030': 1392, '\u2039': 383, '\u0152': 989, '\u2018': 264,
    '\u2019': 264, '\u201c': 443, '\u201d': 443, '\u2022': 546, '\u2013': 546, '\u2014': 1000,
    '\u02dc': 546, '\u2122': 841, '\u203a': 383, '\u0153': 896,
    '\u00a0': 313, '\u00a1': 332, '\u00a2': 546, '\u00a3': 546, '\u00a4': 546, '\u00a5': 546,
    '\u00a6': 382, '\u00a7': 546, '\u00a8': 546, '\u00a9': 929, '\u00aa': 508, '\u00ab': 573,
    '\u00ac': 728, '\u00ad': 363, '\u00ae': 929, '\u00af': 546, '\u00b0': 471, '\u00b1': 728,
    '\u00b2': 493, '\u00b3': 493, '\u00b4': 546, '\u00b5': 568, '\u00b6': 546, '\u00b7': 354,
    '\u00b8': 546, '\u00b9': 493, '\u00ba': 533, '\u00bb': 573, '\u00bc': 1000, '\u00bd': 1000,
    '\u00be': 1000, '\u00bf': 474, '\u00c6': 954, '\u00d0': 697, '\u00d7': 728, '\u00d8': 708,
    '\u00de': 553, '\u00df': 548, '\u00e6': 828, '\u00f0': 545, '\u00f7': 728, '\u00f8': 543,
    '\u00fe': 553, '\u0110': 697, '\u0111': 553, '\u0131': 229, '\u0138': 498, '\u0141': 498,
    '\u0142': 229, '\u014a': 667, '\u014b': 558, '\u0166': 584, '\u0167': 334, '\u02c7': 546,
    '\u02d8': 546, '\u02d9': 546, '\u02db': 546, '\u02dd': 546, '\u2015': 1000, '\u2116': 1100,
    '\u0384': 546, '\u0385': 546, '\u037a': 546, '\u20af': 800,
}
TAHOMA.update({d: 546 for d in '0123456789'})

# Cyrillic and Greek letters measured as the Latin letter they look like (approximations).
LOOKALIKE = {
    0x0402: 'T', 0x0403: 'E', 0x0404: 'C', 0x0405: 'S', 0x0406: 'I', 0x0407: 'I', 0x0408: 'J',
    0x0409: 'M', 0x040A: 'M', 0x040B: 'T', 0x040C: 'K', 0x040E: 'Y', 0x040F: 'U', 0x0410: 'A',
    0x0411: 'B', 0x0412: 'B', 0x0413: 'F', 0x0414: 'D', 0x0415: 'E', 0x0416: 'W', 0x0417: 'B',
    0x0418: 'N', 0x0419: 'N', 0x041A: 'K', 0x041B: 'N', 0x041C: 'M', 0x041D: 'H', 0x041E: 'O',
    0x041F: 'H', 0x0420: 'P', 0x0421: 'C', 0x0422: 'T', 0x0423: 'Y', 0x0424: 'O', 0x0425: 'X',
    0x0426: 'H', 0x0427: 'U', 0x0428: 'W', 0x0429: 'W', 0x042A: 'P', 0x042B: 'M', 0x042C: 'P',
    0x042D: 'C', 0x042E: 'W', 0x042F: 'R', 0x0452: 'h', 0x0453: 'r', 0x0454: 'c', 0x0455: 's',
    0x0456: 'i', 0x0457: 'i', 0x0458: 'j', 0x0459: 'm', 0x045A: 'm', 0x045B: 'h', 0x045C: 'k',
    0x045E: 'y', 0x045F: 'u', 0x0430: 'a', 0x0431: 'o', 0x0432: 'n', 0x0433: 'r', 0x0434: 'n',
    0x0435: 'e', 0x0436: 'w', 0x0437: 's', 0x0438: 'u', 0x0439: 'u', 0x043A: 'k', 0x043B: 'n',
    0x043C: 'm', 0x043D: 'n', 0x043E: 'o', 0x043F: 'n', 0x0440: 'p', 0x0441: 'c', 0x0442: 'n',
    0x0443: 'y', 0x0444: 'w', 0x0445: 'x', 0x0446: 'u', 0x0447: 'u', 0x0448: 'w', 0x0449: 'w',
    0x044A: 'n', 0x044B: 'm', 0x044C: 'n', 0x044D: 'c', 0x044E: 'w', 0x044F: 'n',
    0x0391: 'A', 0x0392: 'B', 0x0393: 'F', 0x0394: 'A', 0x0395: 'E', 0x0396: 'Z', 0x0397: 'H',
    0x0398: 'O', 0x0399: 'I', 0x039A: 'K', 0x039B: 'A', 0x039C: 'M', 0x039D: 'N', 0x039E: 'E',
    0x039F: 'O', 0x03A0: 'H', 0x03A1: 'P', 0x03A3: 'E', 0x03A4: 'T', 0x03A5: 'Y', 0x03A6: 'O',
    0x03A7: 'X', 0x03A8: 'U', 0x03A9: 'O', 0x03AA: 'I', 0x03AB: 'Y', 0x0386: 'A', 0x0388: 'E',
    0x0389: 'H', 0x038A: 'I', 0x038C: 'O', 0x038E: 'Y', 0x038F: 'O', 0x03B1: 'a', 0x03B2: 'b',
    0x03B3: 'v', 0x03B4: 'o', 0x03B5: 'c', 0x03B6: 'c', 0x03B7: 'n', 0x03B8: 'o', 0x03B9: 'i',
    0x03BA: 'k', 0x03BB: 'v', 0x03BC: 'u', 0x03BD: 'v', 0x03BE: 'c', 0x03BF: 'o', 0x03C0: 'n',
    0x03C1: 'p', 0x03C2: 'c', 0x03C3: 'o', 0x03C4: 'c', 0x03C5: 'u', 0x03C6: 'w', 0x03C7: 'x',
    0x03C8: 'w', 0x03C9: 'w', 0x03CA: 'i', 0x03CB: 'u', 0x03AC: 'a', 0x03AD: 'c', 0x03AE: 'n',
    0x03AF: 'i', 0x03CC: 'o', 0x03CD: 'u', 0x03CE: 'w', 0x0390: 'i', 0x03B0: 'u', 0x0401: 'E',
    0x0451: 'e',
}

GLYPHS = {
    0x0100: 'Amacron', 0x0101: 'amacron', 0x0102: 'Abreve', 0x0103: 'abreve', 0x0104: 'Aogonek',
    0x0105: 'aogonek', 0x0106: 'Cacute', 0x0107: 'cacute', 0x010C: 'Ccaron', 0x010D: 'ccaron',
    0x010E: 'Dcaron', 0x010F: 'dcaron', 0x0110: 'Dcroat', 0x0111: 'dmacron', 0x0112: 'Emacron',
    0x0113: 'emacron', 0x0116: 'Edotaccent', 0x0117: 'edotaccent', 0x0118: 'Eogonek',
    0x0119: 'eogonek', 0x011A: 'Ecaron', 0x011B: 'ecaron', 0x011E: 'Gbreve', 0x011F: 'gbreve',
    0x0122: 'Gcommaaccent', 0x0123: 'gcommaaccent', 0x0128: 'Itilde', 0x0129: 'itilde',
    0x012A: 'Imacron', 0x012B: 'imacron', 0x012E: 'Iogonek', 0x012F: 'iogonek',
    0x0130: 'Idotaccent', 0x0131: 'dotlessi', 0x0136: 'Kcommaaccent', 0x0137: 'kcommaaccent',
    0x0138: 'kra', 0x0139: 'Lacute', 0x013A: 'lacute', 0x013B: 'Lcommaaccent',
    0x013C: 'lcommaaccent', 0x013D: 'Lcaron', 0x013E: 'lcaron', 0x0141: 'Lslash',
    0x0142: 'lslash', 0x0143: 'Nacute', 0x0144: 'nacute', 0x0145: 'Ncommaaccent',
    0x0146: 'ncommaaccent', 0x0147: 'Ncaron', 0x0148: 'ncaron', 0x014A: 'Eng', 0x014B: 'eng',
    0x014C: 'Omacron', 0x014D: 'omacron', 0x0150: 'Ohungarumlaut', 0x0151: 'ohungarumlaut',
    0x0154: 'Racute', 0x0155: 'racute', 0x0156: 'Rcommaaccent', 0x0157: 'rcommaaccent',
    0x0158: 'Rcaron', 0x0159: 'rcaron', 0x015A: 'Sacute', 0x015B: 'sacute', 0x015E: 'Scedilla',
    0x015F: 'scedilla', 0x0160: 'Scaron', 0x0161: 'scaron', 0x0162: 'Tcedilla', 0x0163: 'tcedilla',
    0x0164: 'Tcaron', 0x0165: 'tcaron', 0x0166: 'Tbar', 0x0167: 'tbar', 0x0168: 'Utilde',
    0x0169: 'utilde', 0x016A: 'Umacron', 0x016B: 'umacron', 0x016E: 'Uring', 0x016F: 'uring',
    0x0170: 'Uhungarumlaut', 0x0171: 'uhungarumlaut', 0x0172: 'Uogonek', 0x0173: 'uogonek',
    0x0179: 'Zacute', 0x017A: 'zacute', 0x017B: 'Zdotaccent', 0x017C: 'zdotaccent',
    0x017D: 'Zcaron', 0x017E: 'zcaron', 0x02C7: 'caron', 0x02D8: 'breve', 0x02D9: 'dotaccent',
    0x02DB: 'ogonek', 0x02DD: 'hungarumlaut', 0x2018: 'quoteleft', 0x2019: 'quoteright',
    0x20AC: 'Euro', 0x2015: 'afii00208', 0x2116: 'afii61352', 0x0384: 'tonos',
    0x0385: 'dieresistonos', 0x0386: 'Alphatonos', 0x0388: 'Epsilontonos', 0x0389: 'Etatonos',
    0x038A: 'Iotatonos', 0x038C: 'Omicrontonos', 0x038E: 'Upsilontonos', 0x038F: 'Omegatonos',
    0x0390: 'iotadieresistonos', 0x03AA: 'Iotadieresis', 0x03AB: 'Upsilondieresis',
    0x03AC: 'alphatonos', 0x03AD: 'epsilontonos', 0x03AE: 'etatonos', 0x03AF: 'iotatonos',
    0x03B0: 'upsilondieresistonos', 0x03C2: 'sigma1', 0x03CA: 'iotadieresis',
    0x03CB: 'upsilondieresis', 0x03CC: 'omicrontonos', 0x03CD: 'upsilontonos',
    0x03CE: 'omegatonos', 0x00A7: 'section', 0x0401: 'afii10023', 0x0451: 'afii10071', 0x040E: 'afii10062',
    0x040F: 'afii10145', 0x045E: 'afii10110', 0x045F: 'afii10193',
}
GREEK_CAPS = ['Alpha', 'Beta', 'Gamma', 'Delta', 'Epsilon', 'Zeta', 'Eta', 'Theta', 'Iota',
              'Kappa', 'Lambda', 'Mu', 'Nu', 'Xi', 'Omicron', 'Pi', 'Rho', None, 'Sigma', 'Tau',
              'Upsilon', 'Phi', 'Chi', 'Psi', 'Omega']
for i, n in enumerate(GREEK_CAPS):
    if n:
        GLYPHS[0x0391 + i] = n
        GLYPHS[0x03B1 + i] = n.lower()
for i in range(6):
    GLYPHS[0x0410 + i] = 'afii%d' % (10017 + i)
    GLYPHS[0x0430 + i] = 'afii%d' % (10065 + i)
for i in range(6, 32):
    GLYPHS[0x0410 + i] = 'afii%d' % (10018 + i)
    GLYPHS[0x0430 + i] = 'afii%d' % (10066 + i)
for i, u in enumerate(range(0x0402, 0x040D)):
    GLYPHS[u] = 'afii%d' % (10051 + i)
    GLYPHS[u + 0x50] = 'afii%d' % (10099 + i)

# (font code, Python codec, Part name); 8859-7 is the 2003 form (euro, drachma, ypogegrammeni).
TAHOMA_FONTS = [(6, 'iso8859_2', 2), (7, 'iso8859_4', 4), (8, 'iso8859_5', 5), (9, 'iso8859_7', 7),
                (14, 'iso8859_9', 9)]
ISO7_2003 = {0xA4: 0x20AC, 0xA5: 0x20AF, 0xAA: 0x037A}

PINNED_FIT = {3: {' ': 463, '0': 927, 'A': 1112, 'W': 1573, 'a': 927, 'm': 1389},
              'tahoma': {' ': 520, '0': 910, 'A': 1000, 'W': 1503, 'a': 875, 'm': 1400}}
PINNED_PDF = [307.10, 326.30, 394.43, 714.97, 536.47, 959.69, 662.19, 207.29, 376.20, 376.20]


def cp1252(code):
    try:
        return ord(bytes([code]).decode('cp1252'))
    except UnicodeDecodeError:
        return 0


def iso(codec, code):
    if codec == 'iso8859_7' and code in ISO7_2003:
        return ISO7_2003[code]
    try:
        return ord(bytes([code]).decode(codec))
    except UnicodeDecodeError:
        return 0


def base_letter(u):
    import unicodedata
    if u in LOOKALIKE:
        return LOOKALIKE[u]
    d = unicodedata.decomposition(chr(u)).split()
    d = [x for x in d if not x.startswith('<')]
    return chr(int(d[0], 16)) if d else None


def width_of(table, u):
    c = chr(u)
    if c in table:
        return table[c]
    b = base_letter(u)
    if b and b in table:
        return table[b]
    return table[' ']


def fit_widths(table, chars, pinned):
    out = []
    for u in chars:
        w = round(width_of(table, u) * 5 / 3) if u else round(table[' '] * 5 / 3)
        out.append(pinned.get(chr(u), w) if u else w)
    return out


def emit_u16(name, values):
    print('static constexpr uint16_t %s[224] = {' % name)
    for i in range(0, len(values), 12):
        print('    ' + ' '.join('%d,' % v for v in values[i:i + 12]))
    print('};\n')


def emit_text(name, text):
    print('static constexpr char %s[] =' % name)
    lines = text.split('\n')
    for i, line in enumerate(lines):
        if i == len(lines) - 1 and not line:
            break
        end = '' if i == len(lines) - 1 else '\\n'
        print('    "%s%s"' % (line.replace('\\', '\\\\').replace('"', '\\"'), end))
    print(';\n')


def emit_bytes(name, data):
    print('static constexpr uint8_t %s[%d] = {' % (name, len(data)))
    for i in range(0, len(data), 16):
        print('    ' + ' '.join('0x%02X,' % b for b in data[i:i + 16]))
    print('};\n')


def differences(codec):
    parts, prev = [], None
    for code in range(0xA1, 0x100):
        u = iso(codec, code)
        if u == 0 or u == code:
            continue
        name = GLYPHS.get(u, 'uni%04X' % u)
        parts.append(('%d /%s' % (code, name)) if prev != code - 1 else '/' + name)
        prev = code
    return '[ ' + ' '.join(parts) + ' ] '


def cmap(codec, n):
    lines = ['/CIDInit /ProcSet findresource begin', '12 dict begin', 'begincmap',
             '/CIDSystemInfo', '<< /Registry (Vemro)', '/Ordering (UCSL%d)' % n, '/Supplement 0',
             '>> def', '/CMapName /Vemro-Identity-UCSL%d def' % n, '/CMapType 2 def',
             '1 begincodespacerange', '<00> <ff>', 'endcodespacerange']
    if n in (4, 5, 7):
        lines += ['1 beginbfchar', '<80> <20ac>', 'endbfchar']
    win = [cp1252(c) or 0x2022 for c in range(0x80, 0xA0)]
    ranges = ['<00> <7f> <00>', '<80> <9f> [ ' + ' '.join('<%04x>' % u for u in win) + ' ]']
    run = []

    def close(run):
        if run:
            ranges.append('<%02x> <%02x> [ %s ]' % (run[0][0], run[-1][0],
                                                   ' '.join('<%04x>' % u for _, u in run)))
    for code in range(0xA0, 0x100):
        u = iso(codec, code)
        if code == 0xA0:
            u = 0x20
        elif code == 0xAD and u == 0xAD:
            u = 0x2D
        if u == 0:
            close(run)
            run = []
        else:
            run.append((code, u))
    close(run)
    lines += ['%d beginbfrange' % len(ranges)] + ranges + ['endbfrange', 'endcmap',
              'CMapName currentdict /CMap defineresource pop', 'end', 'end']
    return ('\n'.join(lines) + '\n').encode('ascii')


def main():
    print('// pdf/textfonts_tables.inc: generated by `python3 tools/gen_text_fonts.py > '
          'pdf/textfonts_tables.inc`;')
    print('// do not edit. Font data of the PDF text layer; sources are listed in the tool.\n')
    winansi = [cp1252(c) if c >= 0x80 else c for c in range(32, 256)]
    emit_u16('TXF_FIT_HELVETICA', fit_widths(HELV, winansi, PINNED_FIT[3]))
    for code, codec, n in TAHOMA_FONTS:
        chars = [(iso(codec, c) if c >= 0xA0 else (cp1252(c) if c >= 0x80 else c))
                 for c in range(32, 256)]
        emit_u16('TXF_FIT_TAHOMA%d' % n, fit_widths(TAHOMA, chars, PINNED_FIT['tahoma']))
        pdf = [round(width_of(TAHOMA, u) * 2.048 * 1000 / 2084, 2) if u else 0.0 for u in chars]
        pdf[:10] = PINNED_PDF
        if n == 9:
            pdf[1], pdf[6] = 326.29, 662.18
        if n in (7, 9):
            pdf[-1] = 0.0  # as published
        text = '/Widths [\n' + '\n'.join(' '.join('%.2f' % w for w in pdf[i:i + 10])
                                          for i in range(0, 224, 10)) + ']\n>> \nendobj\n'
        emit_text('TXF_WIDTHS_TAHOMA%d' % n, text)
        emit_text('TXF_DIFFERENCES_TAHOMA%d' % n, differences(codec))
        emit_bytes('TXF_TOUNICODE_TAHOMA%d' % n, zlib.compress(cmap(codec, n), 9))


if __name__ == '__main__':
    sys.exit(main())
