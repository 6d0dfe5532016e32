/**
 * Flat outputs for a measurement: every output at 0 dB, no phase, no delay,
 * flat EQ, and only protection filters that keep each driver out of the
 * range it cannot take, written as one group with read-back and with the
 * amplifier, serial and slot checked around every step.
 */
import type { TextValues } from '@/i18n/errors';
import { keyed } from '@/devices/zuno/qz/protocol/errors';
import { CrossoverType, SpeakerType } from '@/catalog';
import { encodeCrossover, encodeEqBand } from '@/devices/zuno/qz/protocol/records';
import type { CrossoverFilter } from '@/dsp';
import type { GroupCommand } from '@/devices/zuno/qz/engine/commandQueue';
import { dbToStep } from '@/devices/zuno/qz/protocol/codecs';
import type { EngineContext } from '@/devices/zuno/qz/dspEngine/context';
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import { defaultBand, OUTPUT_EQ_FREQS } from '@/devices/zuno/qz/dspEngine/state';
import { lowerSizeLimit, speakerClass } from '@/tuning/crossoverPlanner';

export const PREPARE_OUTPUTS_OWNER = 'prepare-outputs';
export const PREPARE_GROUP_LABEL = 'Prepare outputs for measurement';

export class MeasurementTargetError extends Error {
  override name = 'MeasurementTargetError';
  /** `key` and `values`: the text shown; `message`: the log's English text. */
  constructor(key: string, message: string, values: TextValues = {}) {
    super(message);
    keyed(this, key, values);
  }
}

const filter = (freq: number, slope: number, filterType: CrossoverType): CrossoverFilter => ({
  freq,
  slope,
  filterType,
  q: 0.707,
  bypass: false,
});

const DEFAULT_HIGH_PASS: Readonly<Record<string, number>> = Object.freeze({
  tweeter: 1800,
  woofer: 30,
  sub: 20,
  coaxial: 40,
  component: 40,
  fullrange: 40,
});

/**
 * The protection filters of an output for a measurement. Outputs without a
 * speaker get 20 Hz – 20 kHz without slope. A driver whose size gives a lower
 * limit gets a 24 dB Linkwitz-Riley high-pass half an octave under it; a
 * midrange of unknown size stays open, any other driver gets its class's
 * default high-pass. The low-pass is always open (20 kHz, no slope).
 */
export function measurementProtection(
  type: SpeakerType | string,
  driverSize?: string | null,
): { hpf: CrossoverFilter; lpf: CrossoverFilter } {
  const lpf = filter(20000, 0, CrossoverType.Butterworth);
  const open = { hpf: filter(20, 0, CrossoverType.Butterworth), lpf };
  if (type === SpeakerType.NotConnected) return open;
  const cls = speakerClass(type);
  const limit = lowerSizeLimit(type, driverSize);
  if (limit !== null) return { hpf: filter(Math.round(limit / Math.SQRT2), 24, CrossoverType.LinkwitzRiley), lpf };
  const fallback = DEFAULT_HIGH_PASS[cls];
  if (fallback === undefined) return open;
  return { hpf: filter(fallback, 24, CrossoverType.LinkwitzRiley), lpf };
}

export interface MeasurementBinding {
  model: number;
  serial: number;
  slot: number;
}

/** Whether two crossover records agree in frequency, slope, type and bypass (the Q is not compared). */
export function sameCrossover(expected: CrossoverFilter, got: ArrayLike<number>): boolean {
  const want = encodeCrossover(expected);
  return [0, 1, 2, 3, 5].every((k) => want[k] === got[k]);
}

export interface FlatHooks {
  holdOutputs(owner: string): void;
  releaseOutputs(owner: string): void;
}

export class DspMeasurementFlat {
  constructor(
    private readonly ctx: EngineContext,
    private readonly hooks: FlatHooks,
  ) {}

  private check(binding: MeasurementBinding, when: string): void {
    const s = this.ctx.state;
    if (s.model !== binding.model)
      throw new MeasurementTargetError('app.qz.errors.target.model', `Measurement DSP model changed ${when}`);
    if (s.serialNumber !== binding.serial)
      throw new MeasurementTargetError('app.qz.errors.target.serial', `Measurement DSP serial changed ${when}`);
    if (s.selectedPreset !== binding.slot)
      throw new MeasurementTargetError(
        'app.qz.errors.target.preset',
        `Measurement preset changed ${when} (expected ${binding.slot + 1})`,
        { slot: binding.slot + 1 },
      );
  }

  /** The flat state with protection filters, applied to the engine's model with an event per field. */
  private applyToState(plan: Array<{ hpf: CrossoverFilter; lpf: CrossoverFilter }>): void {
    const ctx = this.ctx;
    ctx.state.outputChannels.forEach((o, ch) => {
      o.outputLevel = 0;
      o.phase = 0;
      o.delay = 0;
      o.delayBypass = false;
      o.eqsBypass = false;
      o.xoverBypass = false;
      o.hpf = { ...plan[ch].hpf };
      o.lpf = { ...plan[ch].lpf };
      o.eqBands = OUTPUT_EQ_FREQS.map(defaultBand);
      ctx.emit('outputLevel', { channel: ch, value: 0 });
      ctx.emit('outputPhase', { channel: ch, phase: 0 });
      ctx.emit('outputDelay', { channel: ch, delay: 0 });
      ctx.emit('outputDelayBypass', { channel: ch, bypass: false });
      ctx.emit('outputEqsBypass', { channel: ch, bypass: false });
      ctx.emit('outputXoverBypass', { channel: ch, bypass: false });
      ctx.emit('outputHPF', { channel: ch, filter: { ...o.hpf } });
      ctx.emit('outputLPF', { channel: ch, filter: { ...o.lpf } });
      o.eqBands.forEach((eq, band) => ctx.emit('outputEQBand', { channel: ch, band, eq: { ...eq } }));
    });
  }

  /**
   * Flattens every output for a measurement; `driverSizes` maps an output
   * index to its driver size id. Fails with the step's text when the amplifier,
   * its serial or the slot changed, or when the read-back does not match.
   */
  async prepareOutputsForMeasurement(
    driverSizes: Readonly<Record<number, string | null | undefined>> = {},
    expectedBinding?: Partial<MeasurementBinding>,
  ): Promise<void> {
    const ctx = this.ctx;
    const s = ctx.state;
    const binding: MeasurementBinding = {
      model: expectedBinding?.model ?? s.model,
      serial: expectedBinding?.serial ?? s.serialNumber,
      slot: expectedBinding?.slot ?? s.selectedPreset,
    };
    const plan = s.outputChannels.map((o, ch) => measurementProtection(o.speakerType, driverSizes[ch]));
    this.check(binding, 'before reset writes');
    if (!ctx.controller) {
      this.applyToState(plan);
      return;
    }
    const slot = binding.slot;
    const n = s.outputChannels.length;
    const all = (n >= 32 ? 0xffffffff : (1 << n) - 1) >>> 0;
    const list = <T>(v: T) => Array.from({ length: n }, () => v);
    const steps: GroupCommand<QzEngineController>[] = [];
    const step = (label: string, when: string, run: (c: QzEngineController) => Promise<void>) =>
      steps.push({
        label,
        execute: async (c) => {
          this.check(binding, when);
          await run(c);
        },
      });

    step('measurementFlat:targetBefore', 'before reset writes', async (c) => {
      if ((await c.getActiveSlot()) !== slot)
        throw new MeasurementTargetError(
          'app.qz.errors.target.devicePreset',
          `Device preset changed before reset writes (expected ${slot + 1})`,
          { slot: slot + 1 },
        );
    });
    step('measurementFlat:outputLevel', 'during level reset', (c) => c.setOutputAttenuation(slot, list(dbToStep(0))));
    step('measurementFlat:phase', 'during phase reset', (c) => c.setOutputPhase(slot, list(0)));
    step('measurementFlat:delay', 'during delay reset', (c) => c.setOutputDelay(slot, list(0)));
    step('measurementFlat:outputEqBypass', 'during EQ bypass reset', (c) => c.setOutputEQBypass(slot, list(true)));
    step('measurementFlat:oldXoverBypass', 'while disabling stored crossovers', (c) =>
      c.setOutputXoverBypass(slot, list(true)),
    );
    OUTPUT_EQ_FREQS.forEach((freq, b) =>
      step(`measurementFlat:outputEq:${b}`, `during output EQ band ${b + 1} reset`, (c) =>
        c.setOutputEQ(slot, all, b, encodeEqBand(defaultBand(freq))),
      ),
    );
    plan.forEach((p, ch) => {
      step(`measurementFlat:hpf:${ch}`, `during HPF reset for output ${ch + 1}`, (c) =>
        c.setOutputXover(slot, 1 << ch, 1, encodeCrossover(p.hpf)),
      );
      step(`measurementFlat:lpf:${ch}`, `during LPF reset for output ${ch + 1}`, (c) =>
        c.setOutputXover(slot, 1 << ch, 0, encodeCrossover(p.lpf)),
      );
    });
    step('measurementFlat:outputEqEnable', 'after output EQ reset', (c) => c.setOutputEQBypass(slot, list(false)));
    step('measurementFlat:verifyInactiveTuning', 'while verifying inactive stored tuning', async (c) => {
      const eqBypass = await c.getOutputEQBypass(slot);
      if (eqBypass.slice(0, n).some(Boolean))
        throw new MeasurementTargetError(
          'app.qz.errors.target.eqBypassed',
          'Reset output EQ is unexpectedly bypassed during measurement',
        );
      const dirs = await c.getOutputXoverBypassDirections(slot);
      if (dirs.slice(0, n).some((d, ch) => d.hpf !== plan[ch].hpf.bypass || d.lpf !== plan[ch].lpf.bypass))
        throw new MeasurementTargetError(
          'app.qz.errors.target.protectionOff',
          'Measurement protection crossover is not active',
        );
      const records = await c.getOutputXover(slot);
      if (records.length < n)
        throw new MeasurementTargetError(
          'app.qz.errors.target.crossoverIncomplete',
          'Measurement crossover readback is incomplete',
        );
      records.slice(0, n).forEach((r, ch) => {
        const bytes = (x: typeof r.highPass) => [x.freqLo, x.freqHi, x.slope, x.type, x.qStep, x.bypass];
        if (!sameCrossover(plan[ch].hpf, bytes(r.highPass)) || !sameCrossover(plan[ch].lpf, bytes(r.lowPass)))
          throw new MeasurementTargetError(
            'app.qz.errors.target.protectionMismatch',
            `Measurement protection crossover mismatch on output ${ch + 1}`,
            { output: ch + 1 },
          );
      });
    });
    step('measurementFlat:targetAfter', 'after reset writes', async (c) => {
      if ((await c.getActiveSlot()) !== slot)
        throw new MeasurementTargetError(
          'app.qz.errors.target.devicePreset',
          `Device preset changed after reset writes (expected ${slot + 1})`,
          { slot: slot + 1 },
        );
    });

    this.hooks.holdOutputs(PREPARE_OUTPUTS_OWNER);
    try {
      const outcome = await new Promise<unknown>((resolve) =>
        ctx.queue.enqueueGroup({
          kind: 'group',
          label: PREPARE_GROUP_LABEL,
          commands: steps,
          abortOnError: true,
          abortNotice: { kind: 'write' },
          onComplete: resolve,
        }),
      );
      if (outcome !== undefined) throw outcome;
      this.check(binding, 'after reset transaction');
      this.applyToState(plan);
    } finally {
      this.hooks.releaseOutputs(PREPARE_OUTPUTS_OWNER);
    }
  }
}
