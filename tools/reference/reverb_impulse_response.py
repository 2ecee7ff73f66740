#!/usr/bin/env python3
"""An independent model of the Reverb's seeded impulse-response generator.

Writes, for each seed given, a line "seed N" and then the first COUNT samples of the left and
of the right channel, one per line, to the output file. The generator's C++ code is checked
against it; this model follows the generator's description step by step in Python, with
single-precision steps rounded to float as they go (powf, sqrtf and logf as the double result
rounded, which agrees with the float functions to within one unit in the last place).

usage: reverb_impulse_response.py OUT COUNT SEED...
"""
import math
import struct
import sys


def f32(x):
    """x rounded to single precision."""
    return struct.unpack("f", struct.pack("f", x))[0]


class Lcg:
    """The 48-bit linear congruential generator, started on the full 64-bit seed."""

    def __init__(self, seed):
        self.state = seed

    def next_double(self):
        self.state = (self.state * 0x5DEECE66D + 11) & ((1 << 48) - 1)
        value = (self.state >> 16) & 0xFFFFFFFF
        return value / 4294967296.0


def spline(xs, ys):
    m = len(xs)
    h = [xs[i + 1] - xs[i] for i in range(m - 1)]
    # Tridiagonal rows: lower, diagonal, upper, right-hand side.
    lower = [0.0] * m
    diag = [0.0] * m
    upper = [0.0] * m
    rhs = [0.0] * m
    diag[0] = diag[m - 1] = 2.0
    for i in range(1, m - 1):
        lower[i] = h[i - 1] / 3.0
        diag[i] = 2.0 * (h[i - 1] + h[i]) / 3.0
        upper[i] = h[i] / 3.0
        rhs[i] = (ys[i + 1] - ys[i]) / h[i] - (ys[i] - ys[i - 1]) / h[i - 1]
    # Gaussian elimination without pivoting (the system is diagonally dominant).
    for i in range(1, m):
        factor = lower[i] / diag[i - 1]
        diag[i] -= factor * upper[i - 1]
        rhs[i] -= factor * rhs[i - 1]
    b = [0.0] * m
    b[m - 1] = rhs[m - 1] / diag[m - 1]
    for i in range(m - 2, -1, -1):
        b[i] = (rhs[i] - upper[i] * b[i + 1]) / diag[i]
    a = [0.0] * m
    c = [0.0] * m
    for i in range(m - 1):
        a[i] = (b[i + 1] - b[i]) / (3.0 * h[i])
        c[i] = (ys[i + 1] - ys[i]) / h[i] - (2.0 * b[i] + b[i + 1]) * h[i] / 3.0

    def evaluate(t):
        if t < xs[0]:
            d = t - xs[0]
            return ys[0] + (b[0] * d + c[0]) * d
        i = 0
        while i < m and xs[i] < t:
            i += 1
        i = max(i - 1, 0)
        d = t - xs[i]
        return ((a[i] * d + b[i]) * d + c[i]) * d + ys[i]

    return evaluate


def generate(seed):
    rng = Lcg(seed)
    L = seed >> 56
    D = (seed >> 48) & 0xFF
    R = (seed >> 40) & 0xFF
    n_len = max(1, L) * 512

    w = int(f32(2.0 * f32(math.sqrt(f32(L + 1)))))
    spacing = (1.0 / w) / 5.0
    half = w // 2
    K = f32(f32(D) / 30.0)
    early = f32(K + f32(0.1))
    late = f32(K + f32(0.5))
    xs, ys = [], []
    for i in range(w):
        while True:
            x = rng.next_double() * f32((0.9))
            if all(abs(xj - x) >= spacing for xj in xs):
                break
        xs.append(x)
        y = f32(1.0 - f32(i / w))
        y = f32(y ** (late if i > half else early))
        ys.append(y)
    xs.append(1.0)
    ys.append(0.0)
    xs.sort()
    evaluate = spline(xs, ys)
    env = [f32((evaluate(n / n_len))) for n in range(n_len)]

    A = 10.0 ** 0.3
    gs = 0.37205885622910267 / math.sqrt(A)
    a1s = 1.0 / (1.0 + gs * (gs + 1.0))
    a2s = gs * a1s
    a3s = gs * a2s
    m1 = A - 1.0
    m2 = A * A - 1.0
    ic1 = ic2 = jc1 = jc2 = 0.0
    channels = [[0.0] * n_len, [0.0] * n_len]
    for ch in range(2):
        for n in range(n_len):
            k = (1000 * n) // n_len
            g = math.tan(0.999 ** k * 6000.0 * math.pi / 44100.0)
            a1 = 1.0 / (1.0 + g * (g + 1.0))
            a2 = g * a1
            a3 = g * a2
            x = env[n] * (2.0 * rng.next_double() - 1.0)
            p3 = x - ic2
            bp = a1 * ic1 + a2 * p3
            lp = ic2 + a2 * ic1 + a3 * p3
            ic1 = 2.0 * bp - ic1
            ic2 = 2.0 * lp - ic2
            q3 = lp - jc2
            sb = a1s * jc1 + a2s * q3
            sl = jc2 + a2s * jc1 + a3s * q3
            jc1 = 2.0 * sb - jc1
            jc2 = 2.0 * sl - jc2
            out = lp + m1 * sb + m2 * sl
            channels[ch][n] = f32((out / 50.0))

    q = f32(R / 20.0)
    c = int(math.floor(f32(f32(q * q) + 0.5)))
    positions, amplitudes = [], []
    for i in range(c + 1):
        u = rng.next_double()
        positions.append(u ** 10 * 0.25 + f32((0.005)))
        if i >= 1:
            u = rng.next_double()
            amplitudes.append(f32(f32(math.sqrt(f32(u))) / f32(math.log(f32(i + 1.0)))))
        else:
            amplitudes.append(1.0)
    positions.sort()
    scratch = [0.0] * n_len
    for p, a in zip(positions, amplitudes):
        scratch[int(math.floor(p * n_len + 0.5))] = f32((a))
    e = 0.0
    for n in range(n_len):
        e = max(0.993 * e, scratch[n])
        scratch[n] = f32((e))
    for ch in range(2):
        for n in range(n_len):
            u = rng.next_double()
            channels[ch][n] = f32((channels[ch][n] + scratch[n] * (2.0 * u - 1.0)))
    return n_len, channels


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    out_path, count = sys.argv[1], int(sys.argv[2])
    with open(out_path, "w") as out:
        for text in sys.argv[3:]:
            seed = int(text, 0)
            n_len, channels = generate(seed)
            out.write(f"{seed} {n_len}\n")
            for ch in channels:
                for v in ch[:count]:
                    out.write(f"{v:.9g}\n")


if __name__ == "__main__":
    main()
