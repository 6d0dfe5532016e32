/**
 * A fixed-seed mutation fuzzer for the decoders of files a user picks or is
 * sent, run by `make fuzz-js` (tests/fuzzRun.ts), never in the test run. Every
 * input is a mutation of a seed (bit flips, byte changes, copies, cuts,
 * insertions and splices of two seeds); a decoder may refuse an input with one
 * of its own errors, but any other exception, or an input that takes longer
 * than `slowMs`, is a finding and ends the run with the input in hex. Each
 * target lives beside its decoder in a `*.fuzz.ts` module exporting
 * `fuzzTargets`.
 */

export interface FuzzTarget {
  name: string;
  seeds: Uint8Array[];
  /** Decodes one input; throws only the decoder's own refusals. */
  run(input: Uint8Array): unknown;
  /** True for an error the decoder is expected to throw on bad input. */
  isRefusal(error: unknown): boolean;
  slowMs?: number;
}

export interface FuzzFigures {
  runs: number;
  refused: number;
  slowestMs: number;
  seconds: number;
}

/** xorshift32: the same inputs on every run. */
function generator(seed: number) {
  let s = seed >>> 0 || 1;
  return (bound: number) => {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return s % Math.max(1, bound);
  };
}

export function mutate(seeds: Uint8Array[], next: (bound: number) => number, maxLength = 65536): Uint8Array {
  let bytes = Array.from(seeds[next(seeds.length)]);
  const steps = 1 + next(8);
  for (let i = 0; i < steps; i++) {
    const at = next(bytes.length + 1);
    switch (next(7)) {
      case 0:
        if (bytes.length) bytes[at % bytes.length] ^= 1 << next(8);
        break;
      case 1:
        if (bytes.length) bytes[at % bytes.length] = [0, 0xff, 0x7f, 0x80, next(256)][next(5)];
        break;
      case 2:
        bytes.splice(at, 0, ...Array.from({ length: 1 + next(16) }, () => next(256)));
        break;
      case 3:
        bytes.splice(at, 1 + next(16));
        break;
      case 4: {
        const from = next(bytes.length);
        const run = bytes.slice(from, from + 1 + next(64));
        for (let k = next(64); k >= 0; k--) bytes.splice(at, 0, ...run);
        break;
      }
      case 5: {
        const other = seeds[next(seeds.length)];
        bytes = bytes.slice(0, at).concat(Array.from(other.subarray(next(other.length))));
        break;
      }
      default:
        bytes = bytes.slice(0, at);
    }
  }
  return Uint8Array.from(bytes.slice(0, maxLength));
}

/** Reports how far a long run has come, every `every` executions. */
export interface FuzzProgress {
  every: number;
  report(done: number, refused: number, seconds: number): void;
}

export function fuzz(target: FuzzTarget, runs = 20000, seed = 1, progress?: FuzzProgress): FuzzFigures {
  const next = generator(seed);
  const slowMs = target.slowMs ?? 1000;
  const started = performance.now();
  let refused = 0;
  let slowestMs = 0;
  for (let i = 0; i < runs; i++) {
    const input = mutate(target.seeds, next);
    const t = performance.now();
    try {
      target.run(input);
    } catch (error) {
      if (!target.isRefusal(error)) {
        const hex = Array.from(input, (b) => b.toString(16).padStart(2, '0')).join('');
        throw new Error(`${target.name}: input ${i} threw ${String(error)}\n${hex}`);
      }
      refused++;
    }
    const took = performance.now() - t;
    slowestMs = Math.max(slowestMs, took);
    if (took > slowMs) {
      const hex = Array.from(input, (b) => b.toString(16).padStart(2, '0')).join('');
      throw new Error(`${target.name}: input ${i} took ${Math.round(took)} ms\n${hex}`);
    }
    if (progress && (i + 1) % progress.every === 0) {
      progress.report(i + 1, refused, (performance.now() - started) / 1000);
    }
  }
  const figures = { runs, refused, slowestMs, seconds: (performance.now() - started) / 1000 };
  return figures;
}
