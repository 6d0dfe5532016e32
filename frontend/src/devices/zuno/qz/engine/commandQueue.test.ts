import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  CommandNotSentError,
  PrecedingGroupDroppedError,
  type QueueGroup,
  QzCommandQueue,
  WriteCancelledError,
} from './commandQueue';

/** A controller that records what ran and can be told to fail or hang. */
class FakeController {
  log: string[] = [];
  failing = new Set<string>();
  hanging = new Map<string, () => void>();
  delays = new Map<string, number>();

  run(label: string): Promise<void> {
    this.log.push(label);
    if (this.failing.has(label)) return Promise.reject(new Error(`${label} refused`));
    if (this.hanging.has(label)) return new Promise(() => undefined);
    const delay = this.delays.get(label);
    if (delay) return new Promise((r) => setTimeout(r, delay));
    return Promise.resolve();
  }
}

const quiet = { warn: vi.fn(), error: vi.fn() };

function setup() {
  const controller = new FakeController();
  let current: FakeController | null = controller;
  const busy: boolean[] = [];
  const queue = new QzCommandQueue<FakeController>({
    controller: () => current,
    setBusy: (b) => busy.push(b),
    log: quiet,
  });
  return {
    queue,
    controller,
    busy,
    detach: () => {
      current = null;
    },
    attach: (c: FakeController) => {
      current = c;
    },
  };
}

/** Lets timers run until the queue has drained. */
async function settled(queue: QzCommandQueue<FakeController>): Promise<void> {
  const done = queue.flush();
  await vi.advanceTimersByTimeAsync(1000);
  await done;
}

const cmd = (label: string) => (c: FakeController) => c.run(label);

function group(
  label: string,
  labels: string[],
  extra: Partial<QueueGroup<FakeController>> = {},
): QueueGroup<FakeController> {
  return {
    kind: 'group',
    label,
    abortOnError: true,
    commands: labels.map((l) => ({ label: l, execute: cmd(l), cleanup: l.startsWith('cleanup') })),
    ...extra,
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  quiet.warn.mockClear();
  quiet.error.mockClear();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('QzCommandQueue', () => {
  it('runs commands in order and reports busy', async () => {
    const { queue, controller, busy } = setup();
    queue.enqueue('a', cmd('a'));
    queue.enqueue('b', cmd('b'));
    await queue.flush();
    expect(controller.log).toEqual(['a', 'b']);
    expect(busy).toEqual([true, false]);
  });

  it('drops commands while detached with CommandNotSentError', () => {
    const { queue, detach } = setup();
    detach();
    const dropped = vi.fn();
    queue.enqueue('write gain', cmd('x'), false, dropped);
    expect(dropped.mock.calls[0][0]).toBeInstanceOf(CommandNotSentError);
    expect(dropped.mock.calls[0][0].message).toBe('Not connected — command "write gain" dropped');
  });

  it('throttles: three writes within 10 ms give one now and one trailing write 50 ms after the first', async () => {
    const { queue, controller } = setup();
    queue.enqueueThrottled('eq:1', 'eq 1', cmd('first'));
    await vi.advanceTimersByTimeAsync(5);
    queue.enqueueThrottled('eq:1', 'eq 2', cmd('second'));
    await vi.advanceTimersByTimeAsync(5);
    queue.enqueueThrottled('eq:1', 'eq 3', cmd('third'));
    expect(controller.log).toEqual(['first']);
    expect(queue.writesOutstanding('eq:')).toBe(true);
    await vi.advanceTimersByTimeAsync(39);
    expect(controller.log).toEqual(['first']);
    await vi.advanceTimersByTimeAsync(1);
    expect(controller.log).toEqual(['first', 'third']);
    expect(queue.writesOutstanding('eq:')).toBe(false);
    expect(queue.isThrottleActive('eq:')).toBe(true);
    await vi.advanceTimersByTimeAsync(200);
    expect(queue.isThrottleActive('eq:')).toBe(false);
  });

  it.each([
    { gap: 49, sentAt: [0, 50] },
    { gap: 50, sentAt: [0, 50] },
    { gap: 51, sentAt: [0, 51] },
  ])('throttles a second write $gap ms after the first to at most one send per 50 ms', async ({ gap, sentAt }) => {
    const { queue, controller } = setup();
    const at: number[] = [];
    const start = Date.now();
    const stamp = (label: string) => (c: FakeController) => {
      at.push(Date.now() - start);
      return c.run(label);
    };
    queue.enqueueThrottled('eq:1', 'eq 1', stamp('first'));
    await vi.advanceTimersByTimeAsync(gap);
    queue.enqueueThrottled('eq:1', 'eq 2', stamp('second'));
    // at 50 ms or later the write goes out at once, not from a timer
    expect(controller.log).toEqual(gap >= 50 ? ['first', 'second'] : ['first']);
    await vi.advanceTimersByTimeAsync(100);
    expect(controller.log).toEqual(['first', 'second']);
    expect(at).toEqual(sentAt);
  });

  it('counts a coalesced write on the wire as outstanding and reads back only after it landed', async () => {
    const { queue, controller } = setup();
    const readBack = vi.fn();
    controller.delays.set('v80', 10);
    const written = queue.enqueueLatest('volume', 'volume 80', cmd('v80'), { readBack });
    await vi.advanceTimersByTimeAsync(1);
    expect(controller.log).toEqual(['v80']);
    expect(queue.writesOutstanding('volume')).toBe(true);
    expect(queue.isThrottleActive('volume')).toBe(true);
    expect(readBack).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(9);
    await written;
    expect(queue.writesOutstanding('volume')).toBe(false);
    expect(readBack).toHaveBeenCalledTimes(1);
  });

  it('cancels or fires pending trailing writes on demand', async () => {
    const { queue, controller } = setup();
    queue.enqueueThrottled('a', 'a1', cmd('a1'));
    queue.enqueueThrottled('a', 'a2', cmd('a2'));
    queue.enqueueThrottled('b', 'b1', cmd('b1'));
    queue.enqueueThrottled('b', 'b2', cmd('b2'));
    queue.cancelThrottled();
    await vi.advanceTimersByTimeAsync(100);
    expect(controller.log).toEqual(['a1', 'b1']);
    queue.enqueueThrottled('a', 'a3', cmd('a3'));
    queue.enqueueThrottled('a', 'a4', cmd('a4'));
    queue.flushThrottled();
    await vi.advanceTimersByTimeAsync(0);
    expect(controller.log).toEqual(['a1', 'b1', 'a3', 'a4']);
    expect(queue.writesOutstanding()).toBe(false);
  });

  it('coalesces: a waiting write is replaced; a running one gets a second write and one read-back after both', async () => {
    const { queue, controller } = setup();
    const readBack = vi.fn();
    controller.delays.set('block', 10);
    queue.enqueue('block', cmd('block'));
    queue.enqueueLatest('volume', 'volume 80', cmd('v80'), { readBack });
    queue.enqueueLatest('volume', 'volume 81', cmd('v81'), { readBack });
    await vi.advanceTimersByTimeAsync(10);
    expect(controller.log).toEqual(['block', 'v81']);
    expect(readBack).toHaveBeenCalledTimes(1);

    controller.delays.set('v90', 10);
    queue.enqueueLatest('volume', 'volume 90', cmd('v90'), { readBack });
    await vi.advanceTimersByTimeAsync(1);
    queue.enqueueLatest('volume', 'volume 91', cmd('v91'), { readBack });
    expect(queue.writesOutstanding('vol')).toBe(true);
    await vi.advanceTimersByTimeAsync(10);
    expect(controller.log).toEqual(['block', 'v81', 'v90', 'v91']);
    expect(readBack).toHaveBeenCalledTimes(2);
  });

  it('does not replace a waiting coalesced write that has a group behind it', async () => {
    const { queue, controller } = setup();
    controller.delays.set('block', 10);
    queue.enqueue('block', cmd('block'));
    queue.enqueueLatest('volume', 'volume 1', cmd('v1'));
    queue.enqueueGroup(group('save', ['save']));
    queue.enqueueLatest('volume', 'volume 2', cmd('v2'));
    await settled(queue);
    expect(controller.log).toEqual(['block', 'v1', 'save', 'v2']);
  });

  it('aborts a group on its second of five commands, still runs its cleanup and reports the error', async () => {
    const { queue, controller } = setup();
    controller.failing.add('c2');
    const progress: Array<[number, number]> = [];
    const onComplete = vi.fn();
    queue.enqueueGroup(
      group('import', ['c1', 'c2', 'c3', 'c4', 'cleanup'], { onProgress: (d, t) => progress.push([d, t]), onComplete }),
    );
    await queue.flush();
    expect(controller.log).toEqual(['c1', 'c2', 'cleanup']);
    expect(onComplete.mock.calls[0][0].message).toBe('c2 refused');
    expect(progress).toEqual([
      [0, 5],
      [1, 5],
      [2, 5],
      [3, 5],
    ]);
    expect(quiet.warn).toHaveBeenCalledWith('[DSP] Group "import" command failed (c2):', expect.any(Error));
  });

  it('suppresses exceptions of group callbacks', async () => {
    const { queue, controller } = setup();
    queue.enqueueGroup(
      group('g', ['a'], {
        onProgress: () => {
          throw new Error('p');
        },
        onComplete: () => {
          throw new Error('c');
        },
      }),
    );
    queue.enqueue('after', cmd('after'));
    await queue.flush();
    expect(controller.log).toEqual(['a', 'after']);
    expect(quiet.error).toHaveBeenCalledWith(
      '[DSP] Group "g" onProgress callback threw (suppressed):',
      expect.any(Error),
    );
    expect(quiet.error).toHaveBeenCalledWith(
      '[DSP] Group "g" onComplete callback threw (suppressed):',
      expect.any(Error),
    );
  });

  it('clear keeps a preset save and the edits before it; a save behind a cleared import is dropped', async () => {
    const { queue, controller } = setup();
    controller.delays.set('busy', 10);
    queue.enqueue('busy', cmd('busy'));
    const dropped = vi.fn();
    queue.enqueue('edit 1', cmd('edit 1'), false, dropped);
    queue.enqueue('edit 2', cmd('edit 2'), false, dropped);
    queue.enqueue('refetch:x', cmd('refetch'), true, dropped);
    const save = vi.fn();
    queue.enqueueGroup(group('save slot 1', ['save'], { keepOnClear: true, onComplete: save }));
    const importDone = vi.fn();
    queue.enqueueGroup(group('import', ['i1'], { onComplete: importDone }));
    const lateSave = vi.fn();
    queue.enqueueGroup(group('save slot 2', ['save 2'], { keepOnClear: true, onComplete: lateSave }));
    const hit = queue.clear();
    expect(hit.map((g) => g.label)).toEqual(['import', 'save slot 2']);
    expect(dropped).toHaveBeenCalledTimes(1);
    expect(importDone.mock.calls[0][0].message).toBe('Queue cleared');
    expect(lateSave.mock.calls[0][0]).toBeInstanceOf(PrecedingGroupDroppedError);
    expect(lateSave.mock.calls[0][0].message).toBe('"save slot 2" dropped with "import", which was queued ahead of it');
    await settled(queue);
    expect(controller.log).toEqual(['busy', 'edit 1', 'edit 2', 'save']);
    expect(save).toHaveBeenCalledWith(undefined);
  });

  it('abortForPresetChange aborts the running group and drops waiting writes but keeps saves', async () => {
    const { queue, controller } = setup();
    controller.delays.set('w1', 10);
    const running = vi.fn();
    queue.enqueueGroup(
      group('wizard', ['w1', 'w2', 'cleanup'], { onComplete: running, abortNotice: { kind: 'wizard' } }),
    );
    await vi.advanceTimersByTimeAsync(1);
    const editDropped = vi.fn();
    queue.enqueue('edit', cmd('edit'), false, editDropped);
    queue.enqueueGroup(group('save', ['save'], { keepOnClear: true }));
    const foreign = new Error('foreign preset load');
    const hit = queue.abortForPresetChange(foreign);
    expect(hit.map((g) => g.label)).toEqual(['wizard']);
    expect(editDropped).toHaveBeenCalledWith(foreign);
    await settled(queue);
    expect(controller.log).toEqual(['w1', 'cleanup', 'save']);
    expect(running).toHaveBeenCalledWith(foreign);
  });

  it('abort stops the run and discards everything', async () => {
    const { queue, controller, attach } = setup();
    controller.delays.set('a', 10);
    const groupDone = vi.fn();
    queue.enqueueGroup(group('g', ['a', 'b'], { onComplete: groupDone }));
    const dropped = vi.fn();
    queue.enqueue('later', cmd('later'), false, dropped);
    await vi.advanceTimersByTimeAsync(1);
    queue.abort('Queue aborted by reconnect');
    expect(dropped.mock.calls[0][0].message).toBe('Queue aborted by reconnect');
    const next = new FakeController();
    attach(next);
    queue.enqueue('fresh', cmd('fresh'));
    await vi.advanceTimersByTimeAsync(10);
    expect(controller.log).toEqual(['a']);
    expect(groupDone.mock.calls[0][0].message).toBe('Queue aborted by disconnect/reconnect');
    expect(next.log).toEqual(['fresh']);
  });

  it('barrier: immediate when idle, fails after 30 s behind a 40-second command', async () => {
    const { queue, controller } = setup();
    await expect(queue.barrier()).resolves.toBeUndefined();
    controller.delays.set('long', 40000);
    queue.enqueue('long', cmd('long'));
    const barrier = queue.barrier().catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(30000);
    expect(await barrier).toBe('hwBarrier timed out after 30000ms');
  });

  it('the watchdog fails a command that never settles after 45 s and the next one runs', async () => {
    const { queue, controller } = setup();
    controller.hanging.set('stuck', () => undefined);
    const dropped = vi.fn();
    queue.enqueue('stuck', cmd('stuck'), false, dropped);
    queue.enqueue('next', cmd('next'));
    await vi.advanceTimersByTimeAsync(44999);
    expect(controller.log).toEqual(['stuck']);
    await vi.advanceTimersByTimeAsync(1);
    expect(dropped.mock.calls[0][0].message).toBe('Queue watchdog: command "stuck" did not settle within 45000ms');
    expect(controller.log).toEqual(['stuck', 'next']);
  });

  it('flush waits for throttled writes and the drain, each within its time-out', async () => {
    const { queue, controller } = setup();
    queue.enqueueThrottled('k', 'one', cmd('one'));
    queue.enqueueThrottled('k', 'two', cmd('two'));
    const flushed = vi.fn();
    void queue.flush().then(flushed);
    await vi.advanceTimersByTimeAsync(49);
    expect(flushed).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(60);
    expect(flushed).toHaveBeenCalled();
    expect(controller.log).toEqual(['one', 'two']);
    controller.delays.set('slow', 5000);
    queue.enqueue('slow', cmd('slow'));
    const timedOut = queue.flush(1000).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(1000);
    expect(await timedOut).toBe('hwFlush timed out after 1000ms');
  });

  it('flushStrict reports the first failure after the checkpoint', async () => {
    const { queue, controller } = setup();
    controller.failing.add('early');
    queue.enqueue('early', cmd('early'));
    await queue.flush();
    const checkpoint = queue.captureFailureCheckpoint();
    await expect(queue.flushStrict(checkpoint)).resolves.toBeUndefined();
    controller.failing.add('late');
    queue.enqueue('late', cmd('late'));
    const error = await queue.flushStrict(checkpoint).catch((e: Error) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe('DSP write failed: late refused');
    expect(((error as Error).cause as Error).message).toBe('late refused');
  });

  it('builds hardware write groups synchronously', async () => {
    const { queue, controller, detach } = setup();
    const result = await queue.runHardwareWriteGroup('apply preset', () => {
      queue.enqueue('w1', cmd('w1'));
      queue.enqueueThrottled('k', 'w2', cmd('w2'));
      queue.enqueueLatest('vol', 'w3', cmd('w3'));
      return 'built';
    });
    expect(result).toBe('built');
    expect(controller.log).toEqual(['w1', 'w2', 'w3']);
    await expect(queue.runHardwareWriteGroup('empty', () => 7)).resolves.toBe(7);
    await expect(queue.runHardwareWriteGroup('async', async () => 1)).rejects.toThrow(
      'Hardware write group async must be built synchronously',
    );
    controller.failing.add('bad');
    await expect(
      queue.runHardwareWriteGroup('failing', () => {
        queue.enqueue('bad', cmd('bad'));
        queue.enqueue('skipped', cmd('skipped'));
      }),
    ).rejects.toThrow('bad refused');
    expect(controller.log).not.toContain('skipped');
    let inner: Promise<unknown> | undefined;
    await queue.runHardwareWriteGroup('outer', () => {
      inner = queue.runHardwareWriteGroup('inner', () => undefined);
      queue.enqueue('o', cmd('o'));
    });
    await expect(inner).rejects.toThrow('Cannot start inner: another hardware write group is being built');
    detach();
    await expect(queue.runHardwareWriteGroup('offline', () => undefined)).rejects.toThrow(
      'Cannot start offline: DSP is not connected',
    );
  });

  it('marks silent write groups as named by the caller', async () => {
    const { queue } = setup();
    const seen: Array<QueueGroup<FakeController>> = [];
    const original = queue.enqueueGroup.bind(queue);
    queue.enqueueGroup = (g) => {
      seen.push(g);
      original(g);
    };
    await queue.runHardwareWriteGroup('a', () => queue.enqueue('x', cmd('x')));
    await queue.runHardwareWriteGroup('b', () => queue.enqueue('y', cmd('y')), {
      silentAbort: true,
      carriedEdits: true,
    });
    expect(seen.map((g) => [g.abortNotice, g.namedByCaller, g.carriedEdits])).toEqual([
      [{ kind: 'write' }, undefined, undefined],
      [undefined, true, true],
    ]);
  });

  it('runs a bulk transfer exclusively and holds queued commands until it ends', async () => {
    const { queue, controller } = setup();
    let release!: () => void;
    const bulk = queue.runExclusiveBulkTransfer(
      'backup',
      () => new Promise<string>((r) => (release = () => r('done'))),
    );
    await vi.advanceTimersByTimeAsync(0);
    expect(queue.bulkTransferActive).toBe(true);
    queue.enqueue('edit', cmd('edit'));
    await expect(queue.runExclusiveBulkTransfer('restore', async () => 1)).rejects.toThrow(
      'Cannot start restore: another bulk transfer is active',
    );
    expect(() => queue.holdWire('flash')).toThrow('Cannot flash: another bulk transfer is active');
    expect(controller.log).toEqual([]);
    release();
    expect(await bulk).toBe('done');
    await queue.flush();
    expect(controller.log).toEqual(['edit']);
    const free = queue.holdWire('panel upload');
    queue.enqueue('held', cmd('held'));
    await vi.advanceTimersByTimeAsync(0);
    expect(controller.log).toEqual(['edit']);
    free();
    free();
    await queue.flush();
    expect(controller.log).toEqual(['edit', 'held']);
  });

  it('joins duplicate read-backs and resolves every caller', async () => {
    const { queue, controller } = setup();
    controller.delays.set('block', 5);
    queue.enqueue('block', cmd('block'));
    let reads = 0;
    const read = async () => ++reads;
    const a = queue.runCommandAsync('refetch:gain', read, true);
    const b = queue.runCommandAsync('refetch:gain', read, true);
    queue.enqueue('refetch:gain', async () => undefined, true);
    await vi.advanceTimersByTimeAsync(5);
    expect(await Promise.all([a, b])).toEqual([1, 1]);
    expect(reads).toBe(1);
    controller.failing.add('bad');
    await expect(queue.runCommandAsync('x', (c) => c.run('bad'))).rejects.toThrow('bad refused');
  });

  it('reports group work and a running group', async () => {
    const { queue, controller } = setup();
    controller.delays.set('g1', 5);
    expect(queue.hasGroupWork()).toBe(false);
    queue.enqueueGroup(group('g', ['g1']));
    expect(queue.hasGroupWork()).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(queue.groupRunning).toBe(true);
    await vi.advanceTimersByTimeAsync(5);
    expect(queue.groupRunning).toBe(false);
    expect(queue.pending).toBe(0);
  });

  it('settles the outcome of every write collected into a group, also of those the abort skipped', async () => {
    const { queue, controller } = setup();
    controller.failing.add('b');
    const outcomes: Array<Promise<unknown>> = [];
    const done = queue
      .runHardwareWriteGroup('g', () => {
        for (const label of ['a', 'b', 'c'])
          outcomes.push(
            queue.enqueue(label, cmd(label)).then(
              () => 'ok',
              (e: Error) => e.message,
            ),
          );
        outcomes.push(
          queue.enqueueThrottled('k', 'd', cmd('d')).then(
            () => 'ok',
            (e: Error) => e.message,
          ),
        );
      })
      .catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(10);
    expect(await done).toBe('b refused');
    expect(await Promise.all(outcomes)).toEqual(['ok', 'b refused', 'b refused', 'b refused']);
    expect(controller.log).toEqual(['a', 'b']);
  });

  it('rejects a waiting write dropped by an abort and a cancelled trailing write, each with its reason', async () => {
    const { queue, controller } = setup();
    controller.hanging.set('slow', () => undefined);
    void queue.enqueue('slow', cmd('slow'));
    const waiting = queue.enqueue('w', cmd('w')).catch((e: Error) => e.message);
    void queue.enqueueThrottled('t', 'first', cmd('first'));
    const trailing = queue.enqueueThrottled('t', 'second', cmd('second')).catch((e: unknown) => e);
    queue.cancelThrottled();
    queue.abort(new Error('gone'));
    expect(await waiting).toBe('gone');
    expect(await trailing).toBeInstanceOf(WriteCancelledError);
  });
});
