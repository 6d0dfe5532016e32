import { describe, expect, it } from 'vitest';
import { qzClippingOutputs, qzKeptDelays, qzPeerHosts } from './compactReadings';

describe('QZ compact readings', () => {
  it.each([
    ['qz2:QZ_GRAND:sn41/out:3', { unit: 'QZ_GRAND:sn41', kind: 'out', index: 3 }],
    ['qz11:QZ_COMPACT:sn7/in:0', { unit: 'QZ_COMPACT:sn7', kind: 'in', index: 0 }],
    ['qz2:QZ_GRAND:gen4/out:3', null],
    ['QZ_GRAND:sn41/out:3', null],
  ])('kept-delay key %s', (key, parsed) => {
    expect(qzKeptDelays.parseKey(key)).toEqual(parsed);
  });

  it('lists peers only while another tuner is attached, and the clipping outputs', () => {
    expect(qzPeerHosts({ hasPeerHost: false, peerHostLabels: ['x'] })).toBeNull();
    expect(qzPeerHosts({ hasPeerHost: true, peerHostLabels: [] })).toEqual([]);
    expect(qzPeerHosts({ hasPeerHost: true, peerHostLabels: ['PC'] })).toEqual(['PC']);
    const state = { outputChannels: [false, true, false, true].map((clipping) => ({ clipping })) };
    expect(qzClippingOutputs({ getState: () => state })).toEqual([1, 3]);
  });
});
