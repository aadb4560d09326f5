#!/usr/bin/python3
"""Writes the two supplied tables: an empty KESTREL.DAT and a one-record COLOUR.SET.

Run from this folder: python3 make_data.py. The files are dBASE III tables (version 3,
code page 437 language byte), written byte by byte so that nothing but this script is needed.
"""
import struct

SONGS = ['SS1%d' % i for i in range(1, 10)] + ['SS110'] + \
        ['SS2%d' % i for i in range(1, 10)] + ['SS210']
TAPE_FIELDS = [('TNUM', 'N', 4, 0), ('TITLE', 'C', 30, 0), ('STAR', 'C', 30, 0)] + \
              [(s, 'C', 30, 0) for s in SONGS]
SETTINGS_FIELDS = [('SYA', 'C', 12, 0), ('ENH', 'C', 8, 0), ('BAK', 'C', 8, 0),
                   ('BOR', 'C', 8, 0), ('DAT', 'C', 1, 0), ('TES', 'C', 20, 0)]
# Bright white on blue; input fields black on cyan; a blue border; data on drive C.
SETTINGS = {'SYA': 'W+/B', 'ENH': 'N', 'BAK': 'BG', 'BOR': 'B', 'DAT': 'C', 'TES': ''}


def table(fields, records, date=(126, 12, 20)):
    record_length = 1 + sum(f[2] for f in fields)
    header_length = 32 + 32 * len(fields) + 1
    out = bytearray(struct.pack('<B3BIHH', 3, *date, len(records), header_length, record_length))
    out += bytes(17) + b'\x01' + bytes(2)
    for name, kind, width, decimals in fields:
        out += name.encode().ljust(11, b'\0') + kind.encode() + bytes(4)
        out += bytes([width, decimals]) + bytes(14)
    out += b'\r'
    for record in records:
        out += b' '
        for name, kind, width, _ in fields:
            out += record.get(name, '').encode('cp437').ljust(width)[:width]
    out += b'\x1a'
    return bytes(out)


with open('KESTREL.DAT', 'wb') as f:
    f.write(table(TAPE_FIELDS, []))
with open('COLOUR.SET', 'wb') as f:
    f.write(table(SETTINGS_FIELDS, [SETTINGS]))
