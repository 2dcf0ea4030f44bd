#!/usr/bin/python3
"""Writes colour_matrix_golden.txt: an independent numpy reference for the
colour-corrected 2x2 demosaicing kernels.

Every case holds a small Bayer image, a matrix and the expected destination
bytes. Run from this directory: /usr/bin/python3 make_colour_matrix_golden.py
"""
import struct

import numpy as np

RNG = np.random.default_rng(20261214)
MARKER = 0xAA  # destination bytes before the kernel runs (survive in alpha words)


def fixed_point(matrix):
    m = np.array(matrix, dtype=np.float32)
    return np.trunc(np.float32(1024.0) * m).astype(np.int64).reshape(3, 3)


def windows(samples, pattern, columns):
    """R, G, B of every computed window as int64 arrays of shape (h-1, columns)."""
    h, _ = samples.shape
    red_row, red_col = pattern >> 1, pattern & 1
    R = np.zeros((h - 1, columns), np.int64)
    B = np.zeros_like(R)
    G = np.zeros_like(R)
    for y in range(h - 1):
        for x in range(columns):
            greens = []
            for dy in (0, 1):
                for dx in (0, 1):
                    r, c = y + dy, x + dx
                    v = int(samples[r, c])
                    row_red, col_red = (r % 2) == red_row, (c % 2) == red_col
                    if row_red and col_red:
                        R[y, x] = v
                    elif not row_red and not col_red:
                        B[y, x] = v
                    else:
                        greens.append(v)
            G[y, x] = (greens[0] + greens[1]) >> 1
    return R, G, B


def correct(fixed, R, G, B, maximum):
    rgb = np.stack([R, G, B], axis=-1)  # int64, no overflow
    out = np.einsum('ij,yxj->yxi', fixed, rgb) >> 10
    return np.clip(out, 0, maximum)


def finish(pixels, width, computed):
    """pixels: list of rows of per-pixel byte strings for the computed columns."""
    rows = []
    for row in pixels:
        cells = list(row) + [row[computed - 1]] * (width - computed)
        rows.append(b''.join(cells))
    rows.append(rows[-1])
    return b''.join(rows)


def words(values):
    return b''.join(struct.pack('<H', int(v)) for v in values)


def run_case(width, height, pattern, matrix, samples, bits, luma=None, order='rgb',
             channels=3, out_shift=0, word_out=True, computed=None, down=0):
    fixed = fixed_point(matrix)
    computed = computed or width - 1
    if down:
        # Samples move down to their own range; the green sum shifts once.
        R, _, B = windows(samples, pattern, computed)
        R, B = R >> down, B >> down
        G = windows_green_sum(samples, pattern, computed) >> (down + 1)
    else:
        R, G, B = windows(samples, pattern, computed)
    c = correct(fixed, R, G, B, (1 << bits) - 1)
    rows = []
    for y in range(height - 1):
        cells = []
        for x in range(computed):
            r, g, b = (int(v) for v in c[y, x])
            if luma is not None:
                y601 = 77 * r + 150 * g + 29 * b
                y709 = 54 * r + 184 * g + 18 * b + 128
                value = (y709 if luma.endswith('709') else y601) >> out_shift
                cells.append(words([value]) if word_out else bytes([value]))
            else:
                trio = [r, g, b] if order == 'rgb' else [b, g, r]
                trio = [v >> out_shift for v in trio]
                if word_out:
                    cell = words(trio) + (bytes([MARKER, MARKER]) if channels == 4 else b'')
                else:
                    cell = bytes(trio)
                cells.append(cell)
        rows.append(cells)
    return finish(rows, width, computed)


def windows_green_sum(samples, pattern, columns):
    h, _ = samples.shape
    red_row, red_col = pattern >> 1, pattern & 1
    S = np.zeros((h - 1, columns), np.int64)
    for y in range(h - 1):
        for x in range(columns):
            for dy in (0, 1):
                for dx in (0, 1):
                    r, c = y + dy, x + dx
                    if ((r % 2) == red_row) != ((c % 2) == red_col):
                        S[y, x] += int(samples[r, c])
    return S


def pack12(samples):
    out = bytearray()
    for row in samples:
        for i in range(0, len(row), 2):
            a, b = int(row[i]), int(row[i + 1])
            out += bytes([a >> 4, (a & 0xF) | ((b & 0xF) << 4), b >> 4])
    return bytes(out)


def float_hex(matrix):
    return ' '.join('%08x' % struct.unpack('<I', struct.pack('<f', v))[0] for v in matrix)


GENTLE = [1.6, -0.4, -0.2, -0.3, 1.5, -0.2, -0.1, -0.5, 1.6]
HUGE = [40.0, -3.0, 0.5, -40.0, 60.0, 0.0, 1e9, -1e9, 2.5]  # overflows 32-bit sums
NEGATIVE = [-0.001, 0.0, 0.0, 0.0, 0.9999, 0.0, 0.0, 0.0, 1.0]

cases = []


def add(name, kernel, width, height, pattern, matrix, src, expect, big_endian=0, shift=0, down=0):
    cases.append((name, kernel, width, height, pattern, big_endian, shift, down, matrix, src, expect))


for pattern in range(4):
    for matrix_name, matrix in (('gentle', GENTLE), ('huge', HUGE), ('negative', NEGATIVE)):
        w, h = 8, 6
        s8 = RNG.integers(0, 256, (h, w), dtype=np.int64)
        src8 = bytes(int(v) for v in s8.flatten())
        tag = '%s_p%d' % (matrix_name, pattern)
        add('raw8_rgb8_' + tag, 'Raw8ToRgb8', w, h, pattern, matrix, src8,
            run_case(w, h, pattern, matrix, s8, 8, order='rgb', word_out=False))
        add('raw8_bgr8_' + tag, 'Raw8ToBgr8', w, h, pattern, matrix, src8,
            run_case(w, h, pattern, matrix, s8, 8, order='bgr', word_out=False))
        add('raw8_mono8_' + tag, 'Raw8ToMono8', w, h, pattern, matrix, src8,
            run_case(w, h, pattern, matrix, s8, 8, luma='601', out_shift=8, word_out=False))
        add('raw8_mono8709_' + tag, 'Raw8ToMono8Rec709', w, h, pattern, matrix, src8,
            run_case(w, h, pattern, matrix, s8, 8, luma='709', out_shift=8, word_out=False))

        s12 = RNG.integers(0, 4096, (h, w), dtype=np.int64)
        p12 = pack12(s12)
        add('packed_bgr8_' + tag, 'Raw12PackedToBgr8', w, h, pattern, matrix, p12,
            run_case(w, h, pattern, matrix, s12 >> 4, 8, order='bgr', word_out=False))
        add('packed_bgr16_' + tag, 'Raw12PackedToBgr16', w, h, pattern, matrix, p12,
            run_case(w, h, pattern, matrix, s12, 16, order='bgr'))

        # BayerXX12 as the setters describe it: little-endian words, 12 bits at the low end,
        # garbage above the used bits that must not count.
        garbage = RNG.integers(0, 16, (h, w), dtype=np.int64) << 12
        src16 = words((s12 | garbage).flatten())
        full = s12 << 4
        for kernel, kw in (('Raw16ToMono8', dict(luma='601', out_shift=16, word_out=False)),
                           ('Raw16ToMono12Rec709', dict(luma='709', out_shift=12)),
                           ('Raw16ToBgr12', dict(order='bgr', out_shift=4)),
                           ('Raw16ToRgba12', dict(order='rgb', out_shift=4, channels=4))):
            add('le12_%s_%s' % (kernel, tag), kernel, w, h, pattern, matrix, src16,
                run_case(w, h, pattern, matrix, full, 16, **kw), 0, 4)
        # Code 9 keeps the source's own range and repeats column w-3 twice.
        add('le12_bgr16_' + tag, 'Raw16ToBgr16', w, h, pattern, matrix, src16,
            run_case(w, h, pattern, matrix, full, 16, order='bgr', computed=w - 2, down=4),
            0, 4, 4)

        # Big-endian 16-bit words, full scale.
        s16 = RNG.integers(0, 65536, (h, w), dtype=np.int64)
        be16 = b''.join(struct.pack('>H', int(v)) for v in s16.flatten())
        add('be16_bgra16_' + tag, 'Raw16ToBgra16', w, h, pattern, matrix, be16,
            run_case(w, h, pattern, matrix, s16, 16, order='bgr', channels=4), 1, 0)
        add('be16_mono16709_' + tag, 'Raw16ToMono16Rec709', w, h, pattern, matrix, be16,
            run_case(w, h, pattern, matrix, s16, 16, luma='709', out_shift=8), 1, 0)
        # Big-endian words with 12 bits at the top (the kernel's own form): shift 4 down.
        s12top = s12 << 4
        be12 = b''.join(struct.pack('>H', int(v)) for v in s12top.flatten())
        add('be12top_bgr16_' + tag, 'Raw16BigEndianToBgr16', w, h, pattern, matrix, be12,
            run_case(w, h, pattern, matrix, s12top, 16, order='bgr', computed=w - 2, down=4),
            1, 0, 4)

with open('colour_matrix_golden.txt', 'w') as f:
    f.write('# generated by make_colour_matrix_golden.py; destination bytes start as 0x%02x\n' % MARKER)
    for (name, kernel, w, h, pattern, be, shift, down, matrix, src, expect) in cases:
        f.write('case %s %s %d %d %d %d %d %d\n' % (name, kernel, w, h, pattern, be, shift, down))
        f.write('matrix %s\n' % float_hex(matrix))
        f.write('src %s\n' % src.hex())
        f.write('expect %s\n' % expect.hex())
print('%d cases' % len(cases))
