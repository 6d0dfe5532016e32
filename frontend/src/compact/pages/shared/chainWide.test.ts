import { describe, expect, it } from 'vitest';
import { chainRuleApplies, presetDirty, presetPeers } from './chainWide';

const model = (checks: boolean, dirty: boolean) => ({ supportsDirtyCheck: () => checks, isDirty: () => dirty });
const master = { role: 'master' as const, family: 1 };
const slave = { role: 'slave' as const, family: 1 };
const otherSlave = { role: 'slave' as const, family: 2 };

describe('the preset under the A2B control policy', () => {
  it.each([
    ['chain-global with a slave', 'chain-global', [master, slave], true],
    ['chain-global without a slave', 'chain-global', [master], false],
    ['chain-global with a slave of another family', 'chain-global', [master, otherSlave], false],
    ['per-dsp with a slave', 'per-dsp', [master, slave], false],
  ] as const)('%s', (_name, policy, endpoints, applies) => {
    expect(chainRuleApplies(policy, endpoints, 1)).toBe(applies);
  });

  it.each([
    [
      'own clean, a chained one dirty, chain rule',
      true,
      model(true, false),
      [model(true, false), model(true, true)],
      true,
    ],
    ['own clean, a chained one dirty, per DSP', false, model(true, false), [model(true, true)], false],
    ['own dirty, per DSP', false, model(true, true), [], true],
    ['a model without dirty checks', false, model(false, true), [], false],
    ['chain without dirty checks', true, null, [model(false, true), null], false],
  ])('dirty: %s', (_name, chainWide, own, chain, dirty) => {
    expect(presetDirty(chainWide, own, chain)).toBe(dirty);
  });

  it('counts other tuners on any chained amplifier under the chain rule', () => {
    const own = { peerHostLabels: [] };
    const chain = [own, { peerHostLabels: ['PC'] }, { peerHostLabels: ['PC', 'Phone'] }, null];
    expect(presetPeers(false, own, chain)).toEqual([]);
    expect(presetPeers(true, own, chain)).toEqual(['PC', 'Phone']);
  });
});
