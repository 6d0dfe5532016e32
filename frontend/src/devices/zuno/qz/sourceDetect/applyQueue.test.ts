import { describe, expect, it } from 'vitest';
import { SourceApplyQueue } from './applyQueue';

function rig(dirty: Set<number>) {
  const order: string[] = [];
  let release: (() => void) | null = null;
  const queue = new SourceApplyQueue({
    dirty: (s) => dirty.has(s),
    apply: (s) =>
      new Promise<void>((resolve) => {
        order.push(`start ${s}`);
        release = () => {
          dirty.delete(s);
          order.push(`done ${s}`);
          resolve();
        };
      }),
  });
  return { queue, order, finish: () => release?.() };
}

describe('source detect apply queue', () => {
  it('applies two sources released in quick succession one after another, the first one first', async () => {
    const { queue, order, finish } = rig(new Set([2, 0]));
    const first = queue.push(2);
    const second = queue.push(0);
    await Promise.resolve();
    expect(order).toEqual(['start 2']);
    finish();
    await new Promise((r) => setTimeout(r, 0));
    expect(order).toEqual(['start 2', 'done 2', 'start 0']);
    finish();
    await Promise.all([first, second]);
    expect(order).toEqual(['start 2', 'done 2', 'start 0', 'done 0']);
  });

  it('skips a source that is no longer dirty when its turn comes, and queues a source once', async () => {
    const dirty = new Set([1, 3]);
    const { queue, order, finish } = rig(dirty);
    const run = queue.push(1);
    queue.push(3);
    queue.push(3);
    dirty.delete(3);
    await Promise.resolve();
    finish();
    await run;
    expect(order).toEqual(['start 1', 'done 1']);
  });
});
