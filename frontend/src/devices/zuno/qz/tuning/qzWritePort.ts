/**
 * The tuning write port over the QZ engine. Writes go to one output only
 * (never mirrored to a linked partner); a write group is the engine's
 * hardware write group, and it settles only when every write queued in it
 * (the bypass writes run as their own confirmed command) has settled.
 */
import { qzError } from '@/devices/zuno/qz/protocol/errors';
import type { CrossoverFilter, EqBand } from '@/dsp';
import { OUTPUT_EQ_FREQS } from '@/devices/zuno/qz/dspEngine/state';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import type { XoverRecord } from '@/devices/zuno/qz/protocol/codecs';
import { applyEqProposalToFreeSlots } from '@/devices/zuno/qz/semantics/eqChain';
import type {
  ChannelSnapshot,
  DeviceState,
  ProcessingBypassParts,
  ProcessingController,
  RawCrossoverRecord,
  SlotFillResult,
  TuningWritePort,
  PresetSaver,
} from '@/tuning';

const rawRecord = (r: XoverRecord): RawCrossoverRecord => ({
  freqLo: r.freqLo,
  freqHi: r.freqHi,
  slope: r.slope,
  type: r.type,
  qStep: r.qStep,
  bypass: r.bypass !== 0,
});

/** The strict reads of one slot's output processing, straight from the amplifier. */
export function qzProcessingController(c: QzEngineController): ProcessingController {
  return {
    readActiveSlot: () => c.getActiveSlot(),
    readOutputDelays: (slot) => c.getOutputDelay(slot),
    readOutputPhases: (slot) => c.getOutputPhase(slot),
    readOutputAttenuations: (slot) => c.getOutputAttenuation(slot),
    readCrossoverBypassDirections: (slot) => c.getOutputXoverBypassDirections(slot),
    readCrossovers: async (slot) =>
      (await c.getOutputXover(slot)).map((x) => [rawRecord(x.lowPass), rawRecord(x.highPass)]),
  };
}

export class QzTuningWritePort implements TuningWritePort, PresetSaver {
  /** Outcomes of the writes queued while a group is built. */
  private pending: Promise<void>[] | null = null;

  constructor(private readonly engine: DSP) {}

  private track(written: Promise<void>): void {
    if (this.pending) this.pending.push(written);
    else written.catch(() => undefined);
  }

  deviceState(): DeviceState | null {
    const s = this.engine.getState();
    return {
      connected: s.connected && this.engine.isHardwareConnected(),
      model: s.model,
      deviceId: s.deviceId,
      nodeId: s.nodeId,
      serialNumber: s.serialNumber > 0 ? String(s.serialNumber) : null,
      selectedPreset: s.selectedPreset,
      connectionGeneration: s.connectionGeneration,
    };
  }

  getOutputChannel(channel: number): ChannelSnapshot | null {
    const o = this.engine.getOutputChannel(channel);
    if (!o) return null;
    return {
      channelIndex: channel,
      eqBands: o.eqBands.map((b) => ({ ...b })),
      delay: o.delay,
      delayBypass: o.delayBypass,
      phase: o.phase,
      outputLevel: o.outputLevel,
      hpf: { ...o.hpf },
      lpf: { ...o.lpf },
      eqsBypass: o.eqsBypass,
      xoverBypass: o.xoverBypass,
      xoverBypassDirections: { lpf: o.lpf.bypass, hpf: o.hpf.bypass },
      muted: o.mute,
    };
  }

  outputCount(): number {
    return this.engine.getState().outputChannels.length;
  }

  setOutputEQBand(channel: number, slot: number, band: EqBand): void {
    this.track(this.engine.setOutputEQBand(channel, slot, { ...band }, false));
  }

  setOutputHPF(channel: number, filter: CrossoverFilter): void {
    this.track(this.engine.setOutputHPF(channel, { ...filter }));
  }

  setOutputLPF(channel: number, filter: CrossoverFilter): void {
    this.track(this.engine.setOutputLPF(channel, { ...filter }));
  }

  setOutputDelay(channel: number, samples: number): void {
    this.track(this.engine.setOutputDelay(channel, samples, false));
  }

  setOutputDelayBypass(channel: number, bypass: boolean): void {
    this.engine.storeOutputDelayBypass(channel, bypass);
  }

  setOutputPhase(channel: number, phase: 0 | 180): void {
    this.track(this.engine.setOutputPhase(channel, phase));
  }

  setOutputLevel(channel: number, db: number): void {
    this.track(this.engine.setOutputLevel(channel, db, false));
  }

  setOutputMute(channel: number, muted: boolean): void {
    this.track(this.engine.setOutputMute(channel, muted));
  }

  setOutputProcessingBypassesPreservingMask(
    channel: number,
    parts: ProcessingBypassParts,
    expectedSlot: number | null,
  ): void {
    this.track(this.engine.setOutputProcessingBypassesPreservingMask(channel, parts, expectedSlot ?? undefined));
  }

  fillEqBands(channel: number, bands: readonly EqBand[]): SlotFillResult {
    return applyEqProposalToFreeSlots(channel, bands, {
      getOutputChannel: (ch) => this.engine.getOutputChannel(ch),
      setOutputEQBand: (ch, slot, partial) => {
        const written = this.engine.setOutputEQBand(ch, slot, partial, false);
        this.track(written);
        return written;
      },
    });
  }

  eqSlotDefaultFrequency(slot: number): number | undefined {
    return OUTPUT_EQ_FREQS[slot];
  }

  async runWriteGroup<T>(label: string, build: () => T): Promise<T> {
    if (this.pending) throw qzError('app.qz.errors.queue.writeGroupBuilding', { label });
    const pending: Promise<void>[] = [];
    let group: Promise<T>;
    this.pending = pending;
    try {
      group = this.engine.runHardwareWriteGroup(label, build);
    } finally {
      this.pending = null;
    }
    const outcomes = Promise.all(pending);
    outcomes.catch(() => undefined);
    const result = await group;
    await outcomes;
    return result;
  }

  runExclusive<T>(label: string, fn: (controller: ProcessingController) => Promise<T>): Promise<T> {
    return this.engine.runCommandAsync(label, (c) => fn(qzProcessingController(c)));
  }

  /**
   * The engine's own guard: checked now and again in the command queue, so
   * writes queued behind it never reach another amplifier, serial or slot.
   */
  enqueueTargetBindingGuard(guard: {
    model: number | null;
    serialNumber: string | null;
    presetSlot: number | null;
  }): void {
    const s = this.engine.getState();
    this.engine.enqueueTargetBindingGuard(
      guard.model ?? s.model,
      guard.serialNumber === null ? s.serialNumber : Number(guard.serialNumber),
      guard.presetSlot ?? s.selectedPreset,
    );
  }

  /**
   * The engine's own save transaction: pending edits flushed first, the
   * speakers muted around the store with an unmute that runs after a failure
   * too, a preset loaded meanwhile on the amplifier refused, and the slot's
   * copy, the clean mark and the "presetSaved" event following a confirmed
   * save only. A refusal is the engine's `PresetSaveError` (also announced as
   * "presetSaveFailed", which the app page shows).
   */
  savePresetSlot(slot: number): Promise<void> {
    return this.engine.savePreset(slot);
  }
}
