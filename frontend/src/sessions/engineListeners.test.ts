import { describe, expect, it } from 'vitest';
import { EngineListeners } from './engineListeners';

interface Events {
  level: { db: number };
  done: undefined;
}

function store() {
  const errors: Array<[keyof Events, unknown]> = [];
  const listeners = new EngineListeners<Events>((event, error) => errors.push([event, error]));
  return { listeners, errors };
}

describe('EngineListeners', () => {
  it('calls the listeners of one event in the order they were added, with the payload', () => {
    const { listeners } = store();
    const calls: string[] = [];
    listeners.on('level', ({ db }) => calls.push(`a${db}`));
    listeners.on('done', () => calls.push('other event'));
    listeners.on('level', ({ db }) => calls.push(`b${db}`));
    listeners.dispatch('level', { db: -3 });
    expect(calls).toEqual(['a-3', 'b-3']);
  });

  it('adds one listener once, and its removal (returned or by off) stops it', () => {
    const { listeners } = store();
    const calls: number[] = [];
    const listener = ({ db }: { db: number }) => calls.push(db);
    const remove = listeners.on('level', listener);
    listeners.on('level', listener);
    expect(listeners.count('level')).toBe(1);
    listeners.dispatch('level', { db: 1 });
    remove();
    listeners.dispatch('level', { db: 2 });
    listeners.on('level', listener);
    listeners.off('level', listener);
    listeners.dispatch('level', { db: 3 });
    expect(calls).toEqual([1]);
    expect(listeners.count('level')).toBe(0);
  });

  it('runs a dispatch over the listeners present when it starts', () => {
    const { listeners } = store();
    const calls: string[] = [];
    const second = () => calls.push('second');
    const late = () => calls.push('late');
    const removeFirst = listeners.on('done', () => {
      calls.push('first');
      removeFirst();
      listeners.off('done', second);
      listeners.on('done', late);
    });
    listeners.on('done', second);
    listeners.dispatch('done', undefined);
    expect(calls).toEqual(['first', 'second']);
    calls.length = 0;
    listeners.dispatch('done', undefined);
    expect(calls).toEqual(['late']);
  });

  it('reports a throwing listener and still runs the others', () => {
    const { listeners, errors } = store();
    const calls: string[] = [];
    const fault = new Error('page fault');
    listeners.on('done', () => calls.push('before'));
    listeners.on('done', () => {
      throw fault;
    });
    listeners.on('done', () => calls.push('after'));
    expect(() => listeners.dispatch('done', undefined)).not.toThrow();
    expect(calls).toEqual(['before', 'after']);
    expect(errors).toEqual([['done', fault]]);
  });
});
