import { it } from 'vitest';
import { writeFileSync } from 'node:fs';
import { optimizeCrossovers } from '@/tuning/crossoverOptimizer';
import { TWELVE_CHANNEL_CAR, TWELVE_CHANNEL_TRANSITIONS } from '@/tuning/testing/syntheticCar';
import { driverImpulse } from '@/tuning/testing/syntheticImpulses';
import { crossoverSections } from '@/dsp/crossover';

it('bench', () => {
  const ms = TWELVE_CHANNEL_CAR.map((d) => {
    const hpf = { freq: d.speakerType.startsWith('Tweeter') ? 2500 : 30, slope: 12, filterType: 'Butterworth', q: 0.707, bypass: false };
    return {
      channelIndex: d.channelIndex,
      speakerType: d.speakerType,
      measurementCrossover: { hpf, lpf: null },
      result: { impulse_response: driverImpulse(d.arrivalMs * 96, crossoverSections(hpf, true), d.inverted ? -1 : 1), sample_rate: 96000 },
    };
  });
  const t0 = performance.now();
  const r = optimizeCrossovers(ms, TWELVE_CHANNEL_TRANSITIONS, {});
  const dt = performance.now() - t0;
  console.log('TIME', dt.toFixed(0), 'ms');
  writeFileSync(process.env.OUT ?? '/tmp/opt.json', JSON.stringify(r.map((x) => x.candidates)));
}, 120000);
