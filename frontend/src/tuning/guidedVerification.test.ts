import { describe, expect, it } from 'vitest';
import { runToVerifying } from '@/measurement/spine/runFixtures';
import { evaluateGuidedVerification, verificationRecord } from './guidedVerification';

describe('the guided final verification', () => {
  it('reads a workspace record with its binding from the capture block, its own binding first', () => {
    const binding = { model: 7, serialNumber: '1', presetSlot: 0 };
    expect(verificationRecord({ id: 'a', capture: { deviceBinding: binding } }).deviceBinding).toEqual(binding);
    expect(
      verificationRecord({ id: 'a', deviceBinding: 'own', capture: { deviceBinding: binding } }).deviceBinding,
    ).toBe('own');
  });

  it('refuses a set without complete records and names the written solution', () => {
    const run = runToVerifying().run;
    const result = evaluateGuidedVerification(
      run,
      [{ id: 'a', channelIndex: 0 }],
      [{ channelIndex: 0, speakerType: 'WooferFL' }],
    );
    expect(result.ok).toBe(false);
    expect(result.solutionId).toBe(run.timing.solution!.solutionId);
  });
});
