import { describe, expect, it, vi } from 'vitest';
import { handleSolverMessage, type SolverRequest } from './solverProtocol';
import { driverImpulse } from './testing/syntheticImpulses';
import { type SolverWorkerHandle, SolverWorkerClient } from './solverWorkerClient';

/** A 10 dB peak at 1 kHz on a log grid: a small, real solvePeq task. */
const freqs = Array.from({ length: 200 }, (_, i) => 20 * 1000 ** (i / 199));
const measured = freqs.map((f) => 10 * Math.exp(-((Math.log2(f / 1000) / 0.3) ** 2)));
const target = freqs.map(() => 0);
const PEQ_ARGS = [measured, target, freqs, {}];

interface FakeOptions {
  /** Never answer the handshake. */
  silent?: boolean;
  /** Raise an error event instead of answering the next task. */
  dieOnTask?: boolean;
}

/** A worker whose thread is the real handler behind a zero-delay timer and a structured clone. */
function fakeWorkers(options: FakeOptions = {}) {
  const started: Array<SolverWorkerHandle & { posted: SolverRequest[] }> = [];
  const create = (): SolverWorkerHandle => {
    const w: SolverWorkerHandle & { posted: SolverRequest[] } = {
      posted: [],
      onmessage: null,
      onerror: null,
      terminate: vi.fn(),
      postMessage(message: SolverRequest) {
        const copy = structuredClone(message);
        w.posted.push(copy);
        setTimeout(() => {
          if (options.silent) return;
          if (options.dieOnTask && copy.name !== '__ping') {
            w.onerror?.({ message: 'worker crashed' });
            return;
          }
          handleSolverMessage(copy, (m) => setTimeout(() => w.onmessage?.({ data: structuredClone(m) }), 0));
        }, 0);
      },
    };
    started.push(w);
    return w;
  };
  return { started, create };
}

const quietLogger = () => ({ warn: vi.fn() });

describe('solver worker client', () => {
  it('two tasks started together share one handshake and both run in the worker, equal to the page', async () => {
    const w = fakeWorkers();
    const client = new SolverWorkerClient({ createWorker: w.create, logger: quietLogger() });
    const [a, b] = await Promise.all([
      client.runSolverTask('solvePeq', PEQ_ARGS),
      client.runSolverTask('solvePeq', PEQ_ARGS),
    ]);
    expect(w.started).toHaveLength(1);
    expect(w.started[0].posted.map((p) => [p.id, p.name])).toEqual([
      [0, '__ping'],
      [1, 'solvePeq'],
      [2, 'solvePeq'],
    ]);
    expect(client.currentMode).toBe('worker');
    // The page's fallback gives the same bands.
    const page = new SolverWorkerClient({ createWorker: () => null, logger: quietLogger() });
    const sync = await page.runSolverTask('solvePeq', PEQ_ARGS);
    expect(page.currentMode).toBe('sync');
    expect(a).toEqual(sync);
    expect(b).toEqual(sync);
    const first = (sync as Array<{ f0: number; gainDb: number }>)[0];
    expect(first.gainDb).toBe(-10);
    expect(Math.abs(first.f0 / 1000 - 1)).toBeLessThan(0.02);
  });

  it('progress of a long task reaches the caller from the worker and on the page, with equal results', async () => {
    const m = (channelIndex: number, speakerType: string, arrival: number) => ({
      channelIndex,
      speakerType,
      result: { impulse_response: driverImpulse(arrival, []), sample_rate: 96000 },
    });
    const args = [
      [m(0, 'MidrangeFL', 300), m(1, 'TweeterFL', 310)],
      [{ lowChannel: 0, highChannel: 1, fc: 3000 }],
      { types: ['LinkwitzRiley'], slopes: [24], fcFactors: [1], stage2TopN: 1 },
    ];
    const w = fakeWorkers();
    const inWorker = vi.fn();
    const onPage = vi.fn();
    const a = await new SolverWorkerClient({ createWorker: w.create, logger: quietLogger() }).runSolverTask(
      'optimizeCrossovers',
      args,
      { onProgress: inWorker },
    );
    const b = await new SolverWorkerClient({ createWorker: () => null, logger: quietLogger() }).runSolverTask(
      'optimizeCrossovers',
      args,
      { onProgress: onPage },
    );
    expect(a).toEqual(b);
    expect(inWorker.mock.calls).toEqual(onPage.mock.calls);
    expect(inWorker.mock.calls.at(-1)?.[0]).toMatchObject({
      fraction: 1,
      label: 'rtaSuite.guided.solve.computingCrossover',
    });
  });

  it('a worker that never answers: two tasks wait for the time-out and run on the page, the third time-out is final', async () => {
    const w = fakeWorkers({ silent: true });
    const logger = quietLogger();
    const client = new SolverWorkerClient({ createWorker: w.create, logger, handshakeTimeoutMs: 20 });
    for (let i = 0; i < 3; i++) await client.runSolverTask('solvePeq', PEQ_ARGS);
    expect(w.started).toHaveLength(3);
    expect(w.started.every((x) => (x.terminate as ReturnType<typeof vi.fn>).mock.calls.length === 1)).toBe(true);
    expect(logger.warn.mock.calls.map((c) => c[0])).toEqual([
      '[solver] worker handshake timed out (attempt 1), sync for this task',
      '[solver] worker handshake timed out (attempt 2), sync for this task',
      '[solver] worker unavailable, sync fallback',
    ]);
    expect(client.currentMode).toBe('sync');
    await client.runSolverTask('solvePeq', PEQ_ARGS);
    expect(w.started).toHaveLength(3);
  });

  it('a worker that dies with a task pending: the task rejects with its error, later tasks run on the page', async () => {
    const w = fakeWorkers({ dieOnTask: true });
    const logger = quietLogger();
    const client = new SolverWorkerClient({ createWorker: w.create, logger });
    await expect(client.runSolverTask('solvePeq', PEQ_ARGS)).rejects.toThrow('worker crashed');
    expect(logger.warn.mock.calls).toEqual([['[solver] worker died, sync fallback']]);
    expect(client.currentMode).toBe('sync');
    const page = await client.runSolverTask('solvePeq', PEQ_ARGS);
    expect((page as unknown[]).length).toBeGreaterThan(0);
    expect(w.started).toHaveLength(1);
  });

  it('aborting after the task was posted rejects at once; its late answer is dropped', async () => {
    const w = fakeWorkers();
    const client = new SolverWorkerClient({ createWorker: w.create, logger: quietLogger() });
    await client.runSolverTask('solvePeq', PEQ_ARGS);
    const controller = new AbortController();
    const running = client.runSolverTask('solvePeq', PEQ_ARGS, { signal: controller.signal });
    await Promise.resolve();
    expect(w.started[0].posted.at(-1)?.id).toBe(2);
    controller.abort();
    await expect(running).rejects.toMatchObject({ message: 'Solver task aborted', code: 'SOLVER_ABORTED' });
    // The next task gets the next id and its own answer, not the aborted one's.
    await expect(client.runSolverTask('solvePeq', [[0, 0], [0, 0], [100, 200], {}])).resolves.toEqual([]);
    expect(w.started[0].posted.at(-1)?.id).toBe(3);
  });

  it('an already aborted signal and an unknown task are refused before any handshake', async () => {
    const w = fakeWorkers();
    const client = new SolverWorkerClient({ createWorker: w.create, logger: quietLogger() });
    await expect(client.runSolverTask('solveEverything', [])).rejects.toThrow('Unknown solver task: solveEverything');
    const controller = new AbortController();
    controller.abort();
    await expect(client.runSolverTask('solvePeq', PEQ_ARGS, { signal: controller.signal })).rejects.toThrow(
      'Solver task aborted',
    );
    expect(w.started).toHaveLength(0);
  });

  it('the worker reports an unknown task and a failing task with message, name and code', () => {
    const posted: unknown[] = [];
    handleSolverMessage({ id: 4, name: 'nope' }, (m) => posted.push(m));
    handleSolverMessage({ id: 0, name: '__ping' }, (m) => posted.push(m));
    handleSolverMessage(null, (m) => posted.push(m));
    expect(posted).toEqual([
      { id: 4, ok: false, error: { message: 'Unknown solver task: nope', name: 'Error', code: 'SOLVER_UNKNOWN' } },
      { id: 0, ok: true, result: 'pong' },
      { id: 0, ok: false, error: { message: 'Unknown solver task: ', name: 'Error', code: 'SOLVER_UNKNOWN' } },
    ]);
  });
});
