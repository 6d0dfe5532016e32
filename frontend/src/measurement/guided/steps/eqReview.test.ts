import { describe, expect, it } from 'vitest';
import type { BandLike } from '@/measurement/guided/rules/deviceMatch';
import { runToPostEqCapture } from '@/measurement/spine/runFixtures';
import { commitEqualizationEdits, createReviewGate, sameBandsRounded } from './eqReview';

type Obj = Record<string, unknown>;

describe('guided reviews and EQ edits', () => {
  it('pauses the automatic mode while a review is open and resumes it only if it was on', () => {
    for (const startOn of [true, false]) {
      let automatic = startOn;
      const gate = createReviewGate({ isAutomatic: () => automatic, setAutomatic: (on) => void (automatic = on) });
      gate.beginEqualizationReview();
      expect(automatic).toBe(false);
      gate.beginTimingReview();
      gate.beginEqualizationReview();
      gate.completeEqualizationReview();
      expect([gate.isOpen('eq'), gate.isOpen('timing'), automatic]).toEqual([false, true, false]);
      gate.completeTimingReview();
      expect(automatic).toBe(startOn);
      gate.completeTimingReview();
      expect(automatic).toBe(startOn);
    }
  });

  it.each([
    [[{ freq: 100.4, gain: -3.04, q: 2.04 }], true],
    [[{ freq: 100.6, gain: -3, q: 2 }], false],
    [[{ freq: 100, gain: -3.06, q: 2 }], false],
    [[{ freq: 100, gain: -3, q: 2, enabled: false }], false],
    [[], false],
  ])('bands %j equal the proposal after rounding: %s', (edited, same) => {
    expect(sameBandsRounded(edited as BandLike[], [{ freq: 100, gain: -3, q: 2, mode: 'Parametric' }])).toBe(same);
  });

  it('previews an edited channel under an operator id, keeps the others, and closes the review', () => {
    const d = runToPostEqCapture();
    d.send('post-eq-skipped', {});
    d.send('eq-solution-previewed', {
      solution: {
        solutionId: 'run-1-eq-1-refinement-1-t1-1',
        scope: 'eq-only',
        protectionRevision: 'prot-1',
        diagnostics: { targetToleranceDb: 1 },
        channels: {
          'out-1': { channelIndex: 0, eqBands: [{ freq: 100, gain: -3, q: 2, mode: 'Parametric' }] },
          'out-2': { channelIndex: 1, eqBands: [{ freq: 200, gain: -2, q: 1, mode: 'Parametric' }] },
        },
      },
    });
    expect(d.run.phase).toBe('eq-preview');
    let automatic = true;
    const reviews = createReviewGate({ isAutomatic: () => automatic, setAutomatic: (on) => void (automatic = on) });
    reviews.beginEqualizationReview();
    const checked: string[] = [];
    const ctx = {
      run: () => d.run,
      send: (type: string, payload: Obj) => d.send(type, payload),
      nowMs: () => 1234,
      labelOf: (id: string) => (id === 'out-1' ? 'Woofer FL' : 'Woofer FR'),
      reviews,
      checkEdit: (proposal: Obj, id: string, bands: readonly BandLike[]) => {
        checked.push(id);
        if (bands.some((b) => b.gain > 3))
          throw Object.assign(new Error('Edited EQ boosts 300 Hz by +4 dB; one band may boost at most +3 dB here'), {
            limit: 'band-boost-cap',
          });
        return { ...proposal, eqBands: bands };
      },
    };
    expect(() =>
      commitEqualizationEdits(ctx, {
        draftsByChannelId: { 'out-2': [{ freq: 300, gain: 4, q: 1, mode: 'Parametric' }] },
      }),
    ).toThrow(
      expect.objectContaining({
        i18nKey: 'rtaSuite.eqPreview.editLimit.bandBoostCap',
        code: 'RTA_EQ_EDIT_LIMIT',
        limit: 'band-boost-cap',
        message: expect.stringContaining('Woofer FR'),
      }),
    );
    expect(reviews.isOpen('eq')).toBe(true);
    const edited = [{ freq: 250, gain: -4, q: 1.5, mode: 'Parametric' }];
    const solution = commitEqualizationEdits(ctx, {
      draftsByChannelId: { 'out-1': [{ freq: 100.2, gain: -3.01, q: 2, mode: 'Parametric' }], 'out-2': edited },
      targetToleranceDb: 2,
    });
    expect(checked).toEqual(['out-2', 'out-2']);
    expect(d.run.eq.preview).toMatchObject({
      solutionId: 'run-1-eq-1-refinement-1-t1-1:operator-1234',
      operatorEdited: true,
      diagnostics: { targetToleranceDb: 2 },
      channels: {
        'out-1': { eqBands: [{ freq: 100, gain: -3 }] },
        'out-2': { eqBands: edited, operatorEdited: true },
      },
    });
    expect(solution).toEqual(d.run.eq.preview);
    expect((d.run.eq.preview?.channels as Obj)['out-1']).not.toHaveProperty('operatorEdited');
    expect([reviews.isOpen('eq'), automatic]).toEqual([false, true]);
  });
});
