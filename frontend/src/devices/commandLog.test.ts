import { describe, expect, it } from 'vitest';
import { CommandLog } from './commandLog';

const add = (log: CommandLog, label: string) => log.add({ type: 'tx', label, detail: '', family: 'qz' });

describe('CommandLog', () => {
  it('keeps the newest 1000 entries with running ids', () => {
    const log = new CommandLog(() => 42);
    for (let i = 0; i < 1005; i++) add(log, `c${i}`);
    const entries = log.getEntries();
    expect(entries).toHaveLength(1000);
    expect(entries[0]).toMatchObject({ id: 5, label: 'c5', time: 42 });
    expect(entries[999].id).toBe(1004);
  });

  it('returns the same snapshot until entries change, and snapshots are immutable', () => {
    const log = new CommandLog();
    add(log, 'a');
    const first = log.getEntries();
    expect(log.getEntries()).toBe(first);
    expect(Object.isFrozen(first)).toBe(true);
    add(log, 'b');
    expect(log.getEntries()).not.toBe(first);
    expect(first).toHaveLength(1);
  });

  it('records nothing while paused, restarts ids on clear and notifies listeners', () => {
    const log = new CommandLog();
    let calls = 0;
    const off = log.subscribe(() => calls++);
    add(log, 'a');
    log.setPaused(true);
    add(log, 'b');
    log.setPaused(false);
    log.clear();
    add(log, 'c');
    expect(log.getEntries().map((e) => [e.id, e.label])).toEqual([[0, 'c']]);
    expect(calls).toBe(3);
    off();
    add(log, 'd');
    expect(calls).toBe(3);
  });
});
