import { describe, expect, it } from 'vitest';
import { shutdownReasonName } from './shutdown';

describe('shutdown reasons', () => {
  it.each([
    [0, 'remoteOff'],
    [1, 'user'],
    [2, 'fault'],
    [3, 'reboot'],
    [4, 'unknown'],
    [-1, 'unknown'],
  ])('shutdown code %i is %s', (code, name) => {
    expect(shutdownReasonName(code)).toBe(name);
  });
});
