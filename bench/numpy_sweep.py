#!/usr/bin/python3
"""The measurement engineer's script the host's sweep analysis is compared with.

Deconvolves a 48 kHz exponential-sweep capture with the sweep's inverse filter
(one rfft/irfft product at the next power of two), then takes the 32,768-point
Hann spectrum around the impulse peak (dB magnitude and unwrapped phase): the
same work the host's sweep analysis does per channel. Prints one line with
every repeat's wall and CPU seconds (CPU of every thread of the process):

    numpy_sweep seconds=<s> fft_size=<n> repeats=<r> min_s=<t> median_s=<t> wall_s=<t,...> cpu_s=<t,...>

Run with Debian's /usr/bin/python3 (it has numpy).
"""

import argparse
import statistics
import time

import numpy as np

RATE = 48000
WINDOW = 32768
LEAD = 16384


def sweep_and_inverse(length, f1=20.0, f2=20000.0):
    t = np.arange(length) / RATE
    duration = length / RATE
    k = np.log(f2 / f1)
    sweep = np.sin(2 * np.pi * f1 * duration / k * (np.exp(t * k / duration) - 1.0))
    # Time-reversed sweep with a -6 dB/octave envelope.
    envelope = np.exp(-t * k / duration)
    return sweep, sweep[::-1] * envelope


def analyse(capture, inverse):
    total = len(capture) + len(inverse) - 1
    n = 1 << (total - 1).bit_length()
    ir = np.fft.irfft(np.fft.rfft(capture, n) * np.fft.rfft(inverse, n), n)
    peak = int(np.argmax(np.abs(ir)))
    start = max(peak - LEAD, 0)
    window = np.zeros(WINDOW)
    part = ir[start : start + WINDOW]
    window[: len(part)] = part
    window *= 0.5 * (1.0 - np.cos(2 * np.pi * np.arange(WINDOW) / WINDOW))
    bins = np.fft.rfft(window)
    magnitude = 20 * np.log10(np.maximum(np.abs(bins) / WINDOW, 1e-5))
    phase = np.unwrap(np.angle(bins))
    return n, magnitude, phase


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--repeats", type=int, default=7)
    args = parser.parse_args()
    length = int(round(args.seconds * RATE))
    sweep, inverse = sweep_and_inverse(length)
    capture = np.concatenate([np.zeros(9600), sweep, np.zeros(RATE)])
    times = []
    cpu = []
    n = 0
    for _ in range(args.repeats):
        started, started_cpu = time.perf_counter(), time.process_time()
        n, _, _ = analyse(capture, inverse)
        times.append(time.perf_counter() - started)
        cpu.append(time.process_time() - started_cpu)
    print(
        f"numpy_sweep seconds={args.seconds:g} fft_size={n} repeats={args.repeats} "
        f"min_s={min(times):.6f} median_s={statistics.median(times):.6f} "
        f"wall_s={','.join(f'{t:.6f}' for t in times)} cpu_s={','.join(f'{t:.6f}' for t in cpu)}",
        flush=True,
    )


if __name__ == "__main__":
    main()
