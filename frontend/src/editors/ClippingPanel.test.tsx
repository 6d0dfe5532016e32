// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import '@/i18n';
import type { MeterModel, MeterScope } from '@/models';
import { ClippingPanel } from './ClippingPanel';

/** Meters whose values the test sets; counts attached consumers. */
function fakeMeters(kinds: MeterModel['availableKinds'] = ['input']) {
  const db = new Map<number, number>();
  const listeners = new Map<number, Set<() => void>>();
  let attached = 0;
  const model: MeterModel = {
    availableKinds: kinds,
    getDb: (s: MeterScope) => db.get(s.channel) ?? -120,
    attach: () => {
      attached += 1;
      return () => void (attached -= 1);
    },
    subscribe: (s, l) => {
      const set = listeners.get(s.channel) ?? new Set();
      set.add(l);
      listeners.set(s.channel, set);
      return () => void set.delete(l);
    },
  };
  return {
    model,
    attached: () => attached,
    set(channel: number, value: number) {
      db.set(channel, value);
      for (const l of listeners.get(channel) ?? []) l();
    },
  };
}

afterEach(cleanup);

describe('CLIPPING panel', () => {
  const channels = [
    { index: 0, label: 'IN 1' },
    { index: 1, label: 'IN 2' },
  ];

  it.each([
    [-60, 'off'],
    [-3, 'off'],
    [-2.9, 'on'],
    [0, 'on'],
  ])('an input at %s dBFS leaves its LED %s', (db, state) => {
    const meters = fakeMeters();
    render(<ClippingPanel meters={meters.model} kind="input" channels={channels} />);
    act(() => meters.set(1, db));
    expect(screen.getByTestId('clip-1').getAttribute('data-clip')).toBe(state);
    expect(screen.getByTestId('clip-0').getAttribute('data-clip')).toBe('off');
  });

  it('holds the meters while shown and says so when the device has none', () => {
    const meters = fakeMeters();
    const { unmount } = render(<ClippingPanel meters={meters.model} kind="input" channels={channels} />);
    expect(meters.attached()).toBe(1);
    act(() => meters.set(0, -1));
    act(() => meters.set(0, -20));
    expect(screen.getByTestId('clip-0').getAttribute('data-clip')).toBe('off');
    unmount();
    expect(meters.attached()).toBe(0);
    render(<ClippingPanel meters={fakeMeters(['output']).model} kind="input" channels={channels} />);
    expect(screen.getByText('No level meters on this device.')).toBeTruthy();
  });
});
