/**
 * The input correlation worker as the production build bundles it: started
 * as a module worker from the built page in Chromium, it correlates a pair of
 * the largest size the measurement uses (a 2^21-point FFT) exactly as the
 * page's own copy does, and sends a failure back with its text's key.
 */
import { describe, expect, it } from 'vitest';
import { builtPageInChromium, builtWorkerAsset } from '@/testing';
import { correlateInputPair } from './inputDelay';

const rig = builtPageInChromium({});

/** Half the transform length: two responses of 2^20 samples need a 2^21-point FFT. */
const LENGTH = 2 ** 20;

/** Two band-limited impulses 731.4 samples apart, one inverted; the page builds the same. */
function pair(length: number): [Float64Array, Float64Array] {
  const make = (at: number, gain: number) => {
    const out = new Float64Array(length);
    for (let i = 0; i < length; i++) {
      const x = i - at;
      const sinc = x === 0 ? 1 : Math.sin(Math.PI * x * 0.9) / (Math.PI * x * 0.9);
      out[i] = gain * sinc * (Math.abs(x) < 64 ? 0.5 + 0.5 * Math.cos((Math.PI * x) / 64) : 0);
    }
    return out;
  };
  return [make(5000, 1), make(5000 + 731.4, -0.5)];
}

describe('bundled input correlation worker', () => {
  it('correlates a 2^21-point pair as the page does and sends a failure back with its key', async () => {
    const page = await rig.chromium.context.newPage();
    await page.goto(rig.served.baseUrl);
    const asset = await builtWorkerAsset(page, 'inputCorrelation.worker');
    const answers = await page.evaluate(
      async ({ asset, length, pairSource }) => {
        const [reference, channel] = (new Function(`return (${pairSource})`)() as (n: number) => Float64Array[])(
          length,
        );
        const worker = new Worker(asset, { type: 'module' });
        const seen: unknown[] = [];
        return new Promise<unknown>((resolve) => {
          const timer = setTimeout(() => resolve({ timeout: seen }), 60000);
          worker.onmessage = (e) => {
            seen.push(e.data);
            if (seen.length === 2) {
              clearTimeout(timer);
              worker.terminate();
              resolve(seen);
            }
          };
          worker.onerror = (e) => resolve(`worker error: ${e.message}`);
          worker.postMessage({ id: 1, reference, channel, rate: 48000 });
          worker.postMessage({
            id: 2,
            reference: new Float64Array(4096),
            channel: new Float64Array(4096),
            rate: 48000,
          });
        });
      },
      { asset, length: LENGTH, pairSource: pair.toString() },
    );
    const [reference, channel] = pair(LENGTH);
    const want = correlateInputPair(reference, channel, 48000);
    expect(Math.abs(want.samples - 731.4)).toBeLessThan(0.25);
    expect(want.polarity).toBe(-1);
    expect(answers).toEqual([
      { id: 1, ok: true, result: want },
      {
        id: 2,
        ok: false,
        error: {
          message: 'The two routed input signals contain no correlatable sweep energy.',
          key: 'app.wizard.inputDelay.error.noEnergy',
          params: {},
        },
      },
    ]);
    await page.close();
  }, 120000);
});
