import { afterEach, describe, expect, it } from 'vitest';
import {
  Measurement,
  SolverWorkerClient,
  handleSolverMessage,
  installSolverWorkerClient,
  type SolverRequest,
  type SolverWorkerHandle,
} from '@/tuning';
import { fractionalOctaveSmooth } from '@/measurement';
import { onGrid, smoothedOnGrid } from './analysisCommon';

/** A worker that runs the real task handler a turn later and records the task names it was given. */
function recordingWorker(names: string[]): SolverWorkerHandle {
  const worker: SolverWorkerHandle = {
    onmessage: null,
    onerror: null,
    terminate: () => undefined,
    postMessage(message: SolverRequest) {
      names.push(message.name);
      const copy = structuredClone(message);
      setTimeout(() => handleSolverMessage(copy, (m) => worker.onmessage?.({ data: structuredClone(m) })), 0);
    },
  };
  return worker;
}

/** A measured spectrum of 16,384 linear bins with ripple, as a sweep gives. */
function measurement(): Measurement {
  const freq = Array.from({ length: 16384 }, (_, i) => ((i + 1) * 24000) / 16384);
  const magnitude = freq.map((f, i) => 6 * Math.sin(i / 3) - 3 * Math.log2(f / 1000));
  return new Measurement({
    id: 1,
    name: 'ripple',
    data: { frequencyResponse: { freq, magnitude, phase: freq.map(() => 0) } },
  } as unknown as ConstructorParameters<typeof Measurement>[0]);
}

let uninstall: (() => void) | null = null;
afterEach(() => uninstall?.());

describe('curves on a grid for the analysis tools', () => {
  it('smooth a spectrum in the solver worker, to the page’s result', async () => {
    const names: string[] = [];
    uninstall = installSolverWorkerClient(new SolverWorkerClient({ createWorker: () => recordingWorker(names) }));
    const m = measurement();
    const grid = Array.from({ length: 120 }, (_, i) => 20 * 1000 ** (i / 119));
    const curve = await smoothedOnGrid(m, grid, '1/6');
    expect(names.filter((name) => name !== '__ping')).toEqual(['fractionalOctaveSmooth']);
    const { freq, magnitude } = m.data.frequencyResponse;
    const onPage = onGrid(
      m.withData({
        frequencyResponse: { ...m.data.frequencyResponse, magnitude: fractionalOctaveSmooth(freq, magnitude, '1/6') },
      }),
      grid,
    );
    expect(curve).toEqual(onPage);
    // Unsmoothed curves ask no worker.
    expect(await smoothedOnGrid(m, grid, 'none')).toEqual(onGrid(m, grid));
    expect(names.filter((name) => name !== '__ping')).toHaveLength(1);
  });
});
