import { describe, expect, it, vi } from 'vitest';
import type { FamilyPlugin } from '@/sessions';
import { routedLabel } from './PreferencesPage';
import { factoryResetRefusal } from './FactoryReset';

const engine = { on: () => () => undefined };
const plugin = (peers: string[] | null, reset = true) =>
  ({ compact: { peerHosts: () => peers, ...(reset ? { factoryReset: vi.fn() } : {}) } }) as unknown as FamilyPlugin;

describe('configuration page', () => {
  it.each([
    ['not connected', plugin(null), engine, false, 'app.mobile.factoryReset.failed'],
    ['no engine', plugin(null), null, true, 'app.mobile.factoryReset.failed'],
    ['a family without a reset', plugin(null, false), engine, true, 'app.mobile.factoryReset.failed'],
    ['another tuner attached', plugin(['PC']), engine, true, 'mobile.factoryReset.peerHostBlocked'],
    ['an unnamed tuner attached', plugin([]), engine, true, 'mobile.factoryReset.peerHostBlocked'],
    ['free to reset', plugin(null), engine, true, null],
  ])('factory reset refusal: %s', (_name, p, e, connected, key) => {
    expect(factoryResetRefusal(p, e, connected)?.key ?? null).toBe(key);
  });

  it.each([
    [0, '—'],
    [2, 'BT'],
    [4, 'USB'],
    [6, 'SPDIF'],
    [8, 'A2B'],
    [3, '—'],
  ])('currently routed source %i reads %s', (code, label) => {
    expect(routedLabel(code)).toBe(label);
  });
});
