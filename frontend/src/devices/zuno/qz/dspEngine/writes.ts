/**
 * The writer of a QZ engine. Each write changes the state and emits its
 * event first, then queues the hardware write with the policy that suits
 * the control (throttled, coalesced or plain) and returns its outcome: a
 * promise that resolves when the amplifier confirmed the write and rejects
 * with the amplifier's refusal (the protocol's status error), with the lost
 * link, or with the reason it was never sent. A throttled or coalesced
 * write that a newer one replaced settles with the outcome of the write
 * that carried its value; a call that changes nothing resolves at once.
 * Nobody has to wait: an outcome left alone never counts as unhandled.
 * Linked pairs mirror, delay groups move together, bypass flags are written
 * read-modify-write, and the verified variants check the slot and read the
 * result back.
 */
import {
  BridgeMode,
  ChannelGroup,
  DeviceFamily,
  EqMode,
  InputType,
  LinkType,
  SpeakerType,
  type InputSpeakerType,
} from '@/catalog';
import { markFeatureMissing, missingFeatures, relabelOutputs } from '@/dsp';
import { encodeCrossover, encodeEqBand } from '@/devices/zuno/qz/protocol/records';
import { dbToSensitivity, dbToStep, inputTypeToCode, speakerTypeToCode } from '@/devices/zuno/qz/protocol/codecs';
import { NUM_SPK_GROUPS, ResponseStatus, SetCmd, SpkGroup } from '@/devices/zuno/qz/protocol/constants';
import { DeviceStatusError, keyed, qzError, qzMessage, UnknownCommandError } from '@/devices/zuno/qz/protocol/errors';
import { withBusyProgress } from './busyProgress';
import type { QzEngineController } from './controller';
import {
  EngineCheckError,
  InputCrossoverError,
  InputDeviceError,
  InputMuteUnsupportedError,
  isDeviceRefusal,
} from './errors';
import { allOutcomes, markOutcome, nothingToWrite, voidOutcome } from '@/devices/zuno/qz/engine/commandQueue';
import type { EngineContext } from './context';
import { GROUP_LEVEL_WRITE_KEY, MASTER_VOLUME_WRITE_KEY, type DspMonitor } from './monitoring';
import {
  ANALOG_INPUTS,
  clamp,
  halfStep,
  inactiveParallelPairs,
  MAX_DELAY_SAMPLES,
  OUTPUT_EQ_FREQS,
  pairPartner,
  type Band,
  type Filter,
  type InputChannel,
  type OutputChannel,
} from './state';

export interface ProcessingBypassParts {
  eqsBypass?: boolean;
  xoverBypass?: boolean;
  xoverBypassDirections?: { lpf: boolean; hpf: boolean };
}

type Exec = (c: QzEngineController) => Promise<unknown>;

/** What the writer uses of the engine context. */
export type WriterContext = Pick<
  EngineContext,
  | 'state'
  | 'queue'
  | 'controller'
  | 'log'
  | 'emit'
  | 'markPresetEdited'
  | 'stampBypassQueued'
  | 'confirmBypass'
  | 'bypassMarks'
>;

export class DspWriter {
  private readonly measurementHolds = new Set<string>();
  private holdCounter = 0;

  constructor(
    private readonly ctx: WriterContext,
    private readonly monitor: Pick<DspMonitor, 'refetchForSet' | 'generalMuteOff' | 'emitStatus'>,
  ) {}

  // ── Write plumbing ────────────────────────────────────────────────────────

  /**
   * Wraps a hardware write so that a refusal by the amplifier is reported
   * ("writeRefused") and the refused value is read back instead of being
   * kept as if it had been applied.
   */
  refusable(label: string, execute: Exec, refetchCode?: number): Exec {
    return async (c) => {
      try {
        return await execute(c);
      } catch (error) {
        if (isDeviceRefusal(error)) {
          this.ctx.emit('writeRefused', { label, message: error.message, error });
          if (refetchCode !== undefined && this.ctx.controller === c) this.monitor.refetchForSet(refetchCode);
        }
        throw error;
      }
    };
  }

  private write(label: string, execute: Exec, refetchCode?: number): Promise<void> {
    return voidOutcome(this.ctx.queue.enqueue(label, this.refusable(label, execute, refetchCode)));
  }

  private writeThrottled(key: string, label: string, execute: Exec, refetchCode?: number): Promise<void> {
    return voidOutcome(this.ctx.queue.enqueueThrottled(key, label, this.refusable(label, execute, refetchCode)));
  }

  private get slot(): number {
    return this.ctx.state.selectedPreset;
  }

  private output(ch: number): OutputChannel | undefined {
    return Number.isInteger(ch) ? this.ctx.state.outputChannels[ch] : undefined;
  }

  private input(ch: number): InputChannel | undefined {
    return Number.isInteger(ch) ? this.ctx.state.inputChannels[ch] : undefined;
  }

  private outputSteps = (): number[] => this.ctx.state.outputChannels.map((c) => dbToStep(c.outputLevel));

  // ── Queue access for transactions and flows ───────────────────────────────

  /** Waits until throttled writes are queued and the queue has drained. */
  hwFlush(timeoutMs?: number): Promise<void> {
    return this.ctx.queue.flush(timeoutMs);
  }

  /** Resolves once everything queued before it has run. */
  hwBarrier(timeoutMs?: number): Promise<void> {
    return this.ctx.queue.barrier(timeoutMs);
  }

  captureFailureCheckpoint(): number {
    return this.ctx.queue.captureFailureCheckpoint();
  }

  /** Like `hwFlush`, but fails when any command failed since the checkpoint. */
  flushStrict(checkpoint: number, timeoutMs?: number): Promise<void> {
    return this.ctx.queue.flushStrict(checkpoint, timeoutMs);
  }

  runHardwareWriteGroup<T>(
    label: string,
    build: () => T,
    options?: { silentAbort?: boolean; carriedEdits?: boolean },
  ): Promise<T> {
    return this.ctx.queue.runHardwareWriteGroup(label, build, options);
  }

  runCommandAsync<T>(label: string, fn: (c: QzEngineController) => Promise<T>, readonly = false): Promise<T> {
    return this.ctx.queue.runCommandAsync(label, fn, readonly);
  }

  // ── Globals ───────────────────────────────────────────────────────────────

  setMasterVolume(db: number): Promise<void> {
    const value = halfStep(db, -60, 0);
    const step = dbToStep(value);
    this.ctx.log.info(
      `[DSP] SET MasterVolume: ${value} dB → raw=${step} (0x${step.toString(16).toUpperCase().padStart(2, '0')})`,
    );
    this.ctx.state.masterVolume = value;
    this.ctx.emit('masterVolume', { value });
    return voidOutcome(
      this.ctx.queue.enqueueLatest(
        MASTER_VOLUME_WRITE_KEY,
        'setMasterVolume',
        this.refusable(
          'setMasterVolume',
          (c) => c.setMasterVolume(dbToStep(this.ctx.state.masterVolume)),
          SetCmd.MasterVolume,
        ),
        { readBack: () => this.monitor.refetchForSet(SetCmd.MasterVolume) },
      ),
    );
  }

  setGroupLevel(group: number, db: number): Promise<void> {
    if (!Number.isInteger(group) || group < 0 || group >= NUM_SPK_GROUPS) return nothingToWrite();
    const value = halfStep(db, -60, 0);
    const raw = Math.round(Math.abs(value) * 2);
    if (this.ctx.state.speakerGroupLevel[group] === raw) return nothingToWrite();
    this.ctx.state.speakerGroupLevel[group] = raw;
    if (group === SpkGroup.SUB) {
      this.ctx.state.subVolume = value;
      this.ctx.emit('subVolume', { value });
    }
    this.ctx.emit('speakerGroupLevel', { levels: [...this.ctx.state.speakerGroupLevel] });
    const slot = this.slot;
    return voidOutcome(
      this.ctx.queue.enqueueLatest(
        GROUP_LEVEL_WRITE_KEY,
        'setOutputSpeakerGroupLevel',
        this.refusable(
          'setOutputSpeakerGroupLevel',
          (c) => c.setOutputSpeakerGroupLevel(slot, this.ctx.state.speakerGroupLevel),
          SetCmd.OutputSpeakerGroupLevel,
        ),
        { readBack: () => this.monitor.refetchForSet(SetCmd.OutputSpeakerGroupLevel) },
      ),
    );
  }

  setSubVolume(db: number): Promise<void> {
    return this.setGroupLevel(SpkGroup.SUB, db);
  }

  setSpeakerGroupConfig(flags: readonly number[]): Promise<void> {
    const padded = Array.from({ length: NUM_SPK_GROUPS }, (_, i) => flags[i] ?? 0);
    this.ctx.state.speakerGroupConfig = padded;
    this.ctx.emit('speakerGroupConfig', { flags: [...padded] });
    const slot = this.slot;
    return this.write(
      'setSpeakerGroupConfig',
      (c) => c.setOutputSpeakerGroupConfig(slot, padded),
      SetCmd.OutputSpeakerGroupConfig,
    );
  }

  setGeneralMuting(muted: boolean): Promise<void> {
    this.ctx.state.generalMuting = muted;
    this.ctx.emit('generalMuting', { muted });
    if (!muted) this.monitor.generalMuteOff();
    return this.write(
      'setMuteAll',
      (c) => c.setMuteAll(this.ctx.state.generalMuting, this.ctx.state.speakerGroupMute),
      SetCmd.MuteAll,
    );
  }

  /** Writes the general mute and reads it back. */
  setGeneralMutingAsync(muted: boolean): Promise<void> {
    this.ctx.state.generalMuting = muted;
    this.ctx.emit('generalMuting', { muted });
    if (!muted) this.monitor.generalMuteOff();
    return this.ctx.queue.runCommandAsync('setMuteAll', async (c) => {
      await c.setMuteAll(muted, this.ctx.state.speakerGroupMute);
      const back = await c.getMuteAll();
      if (back.mute !== muted)
        // eslint-disable-next-line zuno/no-literal-text -- the log's text; the measurement pages word the refusal by its reason
        throw new InputDeviceError(`Speaker mute readback remained ${back.mute ? 'on' : 'off'}`, 'mute-readback', {
          state: back.mute ? 'on' : 'off',
        });
    });
  }

  setSpeakerGroupMute(group: number, muted: boolean): Promise<void> {
    if (!Number.isInteger(group) || group < 0 || group >= NUM_SPK_GROUPS) return nothingToWrite();
    this.ctx.state.speakerGroupMute[group] = muted;
    if (group === SpkGroup.SUB) {
      this.ctx.state.subMuting = muted;
      this.ctx.emit('subMuting', { muted });
    }
    this.ctx.emit('speakerGroupMute', { mutes: [...this.ctx.state.speakerGroupMute] });
    return this.write(
      'setSpeakerGroupMute',
      (c) => c.setMuteAll(this.ctx.state.generalMuting, this.ctx.state.speakerGroupMute),
      SetCmd.MuteAll,
    );
  }

  setSubMuting(muted: boolean): Promise<void> {
    return this.setSpeakerGroupMute(SpkGroup.SUB, muted);
  }

  // ── Outputs ───────────────────────────────────────────────────────────────

  setOutputLevel(ch: number, db: number, mirror = true): Promise<void> {
    const channel = this.output(ch);
    if (!channel) return nothingToWrite();
    const value = halfStep(db, -60, 12);
    const old = channel.outputLevel;
    if (value === old) return nothingToWrite();
    channel.outputLevel = value;
    this.ctx.emit('outputLevel', { channel: ch, value });
    const slot = this.slot;
    const send = (): Promise<void> =>
      this.writeThrottled(
        `outLevel:${ch}`,
        'setOutputAttenuation',
        (c) => c.setOutputAttenuation(slot, this.outputSteps()),
        SetCmd.OutputAttenuation,
      );
    if (mirror !== false && channel.linkType & LinkType.Level) {
      const p = pairPartner(ch);
      const partner = this.output(p);
      if (partner) {
        const moved = halfStep(partner.outputLevel + (value - old), -60, 12);
        if (moved !== partner.outputLevel) {
          partner.outputLevel = moved;
          this.ctx.emit('outputLevel', { channel: p, value: moved });
        }
      }
    }
    return send();
  }

  setOutputMute(ch: number, muted: boolean): Promise<void> {
    const channel = this.output(ch);
    if (!channel) return nothingToWrite();
    channel.mute = muted;
    this.ctx.emit('outputMute', { channel: ch, muted });
    return this.write('setOutputMuting', (c) => c.setOutputMuting(1 << ch, muted), SetCmd.OutputMuting);
  }

  setOutputPhase(ch: number, phase: number): Promise<void> {
    const channel = this.output(ch);
    if (!channel) return nothingToWrite();
    channel.phase = phase === 180 ? 180 : 0;
    this.ctx.emit('outputPhase', { channel: ch, phase: channel.phase });
    const slot = this.slot;
    return this.write(
      'setOutputPhase',
      (c) =>
        c.setOutputPhase(
          slot,
          this.ctx.state.outputChannels.map((o) => (o.phase === 180 ? 1 : 0)),
        ),
      SetCmd.OutputPhase,
    );
  }

  /** A channel that takes part in delay groups: connected and not the second half of an active parallel pair. */
  private delayActive(ch: number): boolean {
    const channel = this.output(ch);
    if (!channel || channel.speakerType === SpeakerType.NotConnected) return false;
    return !(
      channel.bridged === BridgeMode.Second && inactiveParallelPairs(this.ctx.state.outputChannels).includes(ch & ~1)
    );
  }

  setOutputDelay(ch: number, samples: number, mirror = true, keep?: (channel: number) => boolean): Promise<void> {
    const channel = this.output(ch);
    if (!channel) return nothingToWrite();
    const target = clamp(Math.round(Number.isFinite(samples) ? samples : 0), 0, MAX_DELAY_SAMPLES);
    const members = [ch];
    if (mirror !== false && channel.delayGroup !== ChannelGroup.None && this.delayActive(ch)) {
      this.ctx.state.outputChannels.forEach((o, i) => {
        if (i !== ch && o.delayGroup === channel.delayGroup && this.delayActive(i) && (!keep || keep(i)))
          members.push(i);
      });
    }
    let step = target - channel.delay;
    if (members.length > 1) {
      for (const i of members) {
        const d = this.ctx.state.outputChannels[i].delay;
        if (step > 0) step = Math.min(step, MAX_DELAY_SAMPLES - d);
        else step = Math.max(step, -d);
      }
    }
    if (step === 0) return nothingToWrite();
    for (const i of members) {
      const o = this.ctx.state.outputChannels[i];
      o.delay = clamp(o.delay + step, 0, MAX_DELAY_SAMPLES);
      this.ctx.emit('outputDelay', { channel: i, delay: o.delay });
    }
    const slot = this.slot;
    return this.writeThrottled(
      `outDelay:${ch}`,
      'setOutputDelay',
      (c) =>
        c.setOutputDelay(
          slot,
          this.ctx.state.outputChannels.map((o) => o.delay),
        ),
      SetCmd.OutputDelay,
    );
  }

  storeOutputDelayGroup(ch: number, group: ChannelGroup): void {
    const channel = this.output(ch);
    if (!channel) return;
    channel.delayGroup = group;
    this.ctx.emit('outputDelayGroup', { channel: ch, group });
  }

  storeOutputDelayBypass(ch: number, bypass: boolean): void {
    const channel = this.output(ch);
    if (!channel) return;
    channel.delayBypass = bypass;
    this.ctx.emit('outputDelayBypass', { channel: ch, bypass });
  }

  setOutputEqsBypass(ch: number, bypass: boolean): Promise<void> {
    const channel = this.output(ch);
    if (!channel) return nothingToWrite();
    channel.eqsBypass = bypass;
    this.ctx.stampBypassQueued(`output:${ch}`);
    this.ctx.emit('outputEqsBypass', { channel: ch, bypass });
    const slot = this.slot;
    return this.write(
      'setOutputEQBypass',
      async (c) => {
        const flags = await c.getOutputEQBypass(slot);
        const want = this.ctx.state.outputChannels[ch]?.eqsBypass ?? bypass;
        if (flags[ch] === want) return nothingToWrite();
        flags[ch] = want;
        await c.setOutputEQBypass(slot, flags);
      },
      SetCmd.OutputEQBypass,
    );
  }

  setOutputXoverBypass(ch: number, bypass: boolean): Promise<void> {
    const written = this.setOutputProcessingBypassesPreservingMask(ch, { xoverBypass: bypass });
    written.catch((error: unknown) => this.ctx.log.warn('[DSP] Command failed (setOutputXoverBypass):', error));
    return markOutcome(written);
  }

  setOutputOutputSpeakerType(ch: number, type: SpeakerType): Promise<void> {
    const channel = this.output(ch);
    if (!channel) return nothingToWrite();
    const wasConnected = channel.speakerType !== SpeakerType.NotConnected;
    channel.speakerType = type;
    relabelOutputs(this.ctx.state.outputChannels);
    if (wasConnected !== (type !== SpeakerType.NotConnected) && channel.delayGroup !== ChannelGroup.None) {
      channel.delayGroup = ChannelGroup.None;
      this.ctx.emit('outputDelayGroup', { channel: ch, group: ChannelGroup.None });
    }
    this.ctx.emit('outputOutputSpeakerType', { channel: ch, speakerType: type });
    const slot = this.slot;
    return this.write(
      'setOutputConfig',
      (c) =>
        c.setOutputConfig(
          slot,
          this.ctx.state.outputChannels.map((o) => speakerTypeToCode(o.speakerType)),
        ),
      SetCmd.OutputConfig,
    );
  }

  setOutputLinkType(ch: number, bits: number): Promise<void> {
    const channel = this.output(ch);
    if (!channel) return nothingToWrite();
    channel.linkType = bits;
    this.ctx.emit('outputLinkType', { channel: ch, linkType: bits });
    const slot = this.slot;
    return this.write('setOutputLink', (c) => c.setOutputLink(slot, 1 << ch, bits), SetCmd.OutputLinkBulk);
  }

  setOutputHPF(ch: number, partial: Partial<Filter>): Promise<void> {
    return this.setOutputFilter(ch, 'hpf', partial);
  }

  setOutputLPF(ch: number, partial: Partial<Filter>): Promise<void> {
    return this.setOutputFilter(ch, 'lpf', partial);
  }

  private setOutputFilter(ch: number, which: 'hpf' | 'lpf', partial: Partial<Filter>): Promise<void> {
    const channel = this.output(ch);
    if (!channel) return nothingToWrite();
    channel[which] = { ...channel[which], ...partial };
    channel.xoverBypass = channel.hpf.bypass && channel.lpf.bypass;
    this.ctx.emit(which === 'hpf' ? 'outputHPF' : 'outputLPF', { channel: ch, filter: { ...channel[which] } });
    const slot = this.slot;
    const direction = which === 'hpf' ? 1 : 0;
    return this.write(
      'setOutputXover',
      (c) => c.setOutputXover(slot, 1 << ch, direction, encodeCrossover(this.ctx.state.outputChannels[ch][which])),
      SetCmd.OutputXover,
    );
  }

  setOutputEQBand(ch: number, band: number, partial: Partial<Band>, mirror = true): Promise<void> {
    const channel = this.output(ch);
    if (!channel || !channel.eqBands[band]) return nothingToWrite();
    channel.eqBands[band] = { ...channel.eqBands[band], ...partial };
    this.ctx.emit('outputEQBand', { channel: ch, band, eq: { ...channel.eqBands[band] } });
    let mask = 1 << ch;
    const p = pairPartner(ch);
    const partner = this.output(p);
    if (mirror !== false && channel.linkType & LinkType.EQs && partner?.eqBands[band]) {
      partner.eqBands[band] = { ...channel.eqBands[band] };
      this.ctx.emit('outputEQBand', { channel: p, band, eq: { ...partner.eqBands[band] } });
      mask |= 1 << p;
    }
    const slot = this.slot;
    return this.writeThrottled(
      `outEQ:${ch}:${band}`,
      'setOutputEQ',
      (c) => c.setOutputEQ(slot, mask, band, encodeEqBand(this.ctx.state.outputChannels[ch].eqBands[band])),
      SetCmd.OutputEQ,
    );
  }

  resetOutputEqChannelsForWizard(channels: readonly number[]): Promise<void> {
    const valid = [...new Set(channels)].filter((ch) => this.output(ch));
    if (valid.length === 0) return nothingToWrite();
    let mask = 0;
    for (const ch of valid) {
      const channel = this.ctx.state.outputChannels[ch];
      mask |= 1 << ch;
      channel.eqsBypass = false;
      this.ctx.emit('outputEqsBypass', { channel: ch, bypass: false });
      channel.eqBands = OUTPUT_EQ_FREQS.map((freq) => ({ freq, gain: 0, q: 1, mode: EqMode.Parametric }));
      channel.eqBands.forEach((eq, band) => this.ctx.emit('outputEQBand', { channel: ch, band, eq: { ...eq } }));
    }
    const slot = this.slot;
    const written = [
      this.write('wizardEqReset:bypass', (c) =>
        c.setOutputEQBypass(
          slot,
          this.ctx.state.outputChannels.map((o) => o.eqsBypass),
        ),
      ),
    ];
    OUTPUT_EQ_FREQS.forEach((freq, band) =>
      written.push(
        this.write(`wizardEqReset:band:${band}`, (c) =>
          c.setOutputEQ(slot, mask, band, encodeEqBand({ freq, gain: 0, q: 1, mode: EqMode.Parametric })),
        ),
      ),
    );
    return allOutcomes(written);
  }

  // ── Indicators (state and events only) ────────────────────────────────────

  storeOutputClipping(ch: number, clipping: boolean): void {
    const targets =
      ch === -1 ? this.ctx.state.outputChannels : [this.output(ch)].filter((c): c is OutputChannel => !!c);
    for (const t of targets) t.clipping = clipping;
    this.ctx.emit('outputClipping', { channel: ch, clipping });
  }

  storeOutputOvercurrent(ch: number, overcurrent: boolean): void {
    const channel = this.output(ch);
    if (!channel) return;
    channel.overcurrent = overcurrent;
    this.ctx.emit('outputOvercurrent', { channel: ch, overcurrent });
  }

  clearOutputFaultIndicators(): void {
    this.ctx.state.outputChannels.forEach((c) => {
      c.clipping = false;
      c.overcurrent = false;
    });
    this.ctx.emit('outputClipping', { channel: -1, clipping: false });
    this.ctx.emit('outputOvercurrent', { channel: -1, overcurrent: false });
  }

  storeMeters(L: number, R: number): void {
    this.ctx.state.metersL = L;
    this.ctx.state.metersR = R;
    this.ctx.emit('meters', { L, R });
  }

  storeInputMeters(values: number[]): void {
    this.ctx.state.inputMeters = [...values];
    this.ctx.emit('inputMeters', { values: [...values] });
  }

  storeOutputMeters(values: number[]): void {
    this.ctx.state.outputMeters = [...values];
    this.ctx.emit('outputMeters', { values: [...values] });
  }

  storeStatus(
    partial: Partial<Record<'temp' | 'battery' | 'current' | 'input' | 'output' | 'connection', number | boolean>>,
  ): void {
    const s = this.ctx.state;
    if (partial.temp !== undefined) s.statusTemp = Number(partial.temp);
    if (partial.battery !== undefined) s.statusBattery = Number(partial.battery);
    if (partial.current !== undefined) s.statusCurrent = !!partial.current;
    if (partial.input !== undefined) s.statusInput = !!partial.input;
    if (partial.output !== undefined) s.statusOutput = !!partial.output;
    if (partial.connection !== undefined) s.statusConnection = !!partial.connection;
    this.monitor.emitStatus();
  }

  // ── Inputs ────────────────────────────────────────────────────────────────

  setInputInputSignalType(ch: number, type: InputSpeakerType): Promise<void> {
    const channel = this.input(ch);
    if (!channel) return nothingToWrite();
    const changed = channel.signalType !== type;
    channel.signalType = type;
    channel.notConnected = type === 'NotConnected';
    if (changed) this.ctx.markPresetEdited();
    this.ctx.emit('stateLoaded', this.ctx.state);
    const slot = this.slot;
    return this.write('setInputConfig', (c) =>
      c.setInputConfig(
        slot,
        this.ctx.state.inputChannels.map((i) => inputTypeToCode(i.signalType)),
      ),
    );
  }

  setAnalogInputType(type: number): Promise<void> {
    return this.setInputSetting('analogInputType', type);
  }

  setDigitalForce(value: number): Promise<void> {
    return this.setInputSetting('digitalForce', value);
  }

  setDigitalPriority(value: number): Promise<void> {
    return this.setInputSetting('digitalPriority', value);
  }

  private setInputSetting(field: 'analogInputType' | 'digitalForce' | 'digitalPriority', value: number): Promise<void> {
    if (this.ctx.state[field] !== value) this.ctx.markPresetEdited();
    this.ctx.state[field] = value;
    this.ctx.emit('stateLoaded', this.ctx.state);
    const slot = this.slot;
    return this.write('setInputSettings', async (c) => {
      const cur = await c.getInputSettings(slot);
      const next = {
        analogInputType: cur.analogInputType,
        digitalForce: cur.digitalForce,
        digitalPriority: cur.digitalPriority,
        [field]: this.ctx.state[field],
      };
      await c.setInputSettings(slot, cur.srcActive, next.analogInputType, next.digitalForce, next.digitalPriority);
    });
  }

  /**
   * Mutes an input. Firmware without the per-input mute answers "unknown
   * command"; the mute then did not happen, so the channel is put back and
   * "inputMuteUnsupported" tells the page.
   */
  setInputMute(ch: number, muted: boolean): Promise<void> {
    const channel = this.input(ch);
    if (!channel || channel.mute === muted) return nothingToWrite();
    if (missingFeatures(DeviceFamily.QZ, this.ctx.state.nodeId).has('qz.inputMuting')) {
      const refusal = new InputMuteUnsupportedError(ch);
      this.ctx.emit('inputMuteUnsupported', { channel: ch, message: refusal.message, error: refusal });
      return markOutcome(Promise.reject(refusal));
    }
    channel.mute = muted;
    this.ctx.emit('inputMute', { channel: ch, muted });
    const slot = this.slot;
    const written = this.ctx.queue.enqueue('setInputMuting', async (c) => {
      try {
        await c.setInputMuting(
          slot,
          this.ctx.state.inputChannels.map((i) => i.mute),
        );
      } catch (error) {
        const unsupported =
          error instanceof UnknownCommandError ||
          (error instanceof DeviceStatusError && error.status === ResponseStatus.UnknownCommand);
        if (!unsupported) {
          if (error instanceof DeviceStatusError)
            this.ctx.emit('writeRefused', { label: 'setInputMuting', message: error.message, error });
          throw error;
        }
        markFeatureMissing(DeviceFamily.QZ, 'qz.inputMuting', this.ctx.state.nodeId);
        const current = this.ctx.state.inputChannels[ch];
        if (current && current.mute === muted) {
          current.mute = !muted;
          this.ctx.emit('inputMute', { channel: ch, muted: !muted });
        }
        const refusal = new InputMuteUnsupportedError(ch);
        this.ctx.emit('inputMuteUnsupported', { channel: ch, message: refusal.message, error: refusal });
        throw refusal;
      }
    });
    return voidOutcome(written);
  }

  private inputLevelSteps = (): number[] => this.ctx.state.inputChannels.map((i) => dbToStep(i.attenuation));

  setInputAttenuation(ch: number, db: number, mirror = true): Promise<void> {
    const channel = this.input(ch);
    if (!channel) return nothingToWrite();
    const value = halfStep(db, -60, 12);
    const old = channel.attenuation;
    if (value === old) return nothingToWrite();
    channel.attenuation = value;
    this.ctx.emit('inputAttenuation', { channel: ch, value });
    const changed = [ch];
    const p = pairPartner(ch);
    const partner = this.input(p);
    if (mirror !== false && channel.linkType & LinkType.Level && partner && partner.inputType === channel.inputType) {
      const moved = halfStep(partner.attenuation + (value - old), -60, 12);
      if (moved !== partner.attenuation) {
        partner.attenuation = moved;
        this.ctx.emit('inputAttenuation', { channel: p, value: moved });
        changed.push(p);
      }
    }
    const slot = this.slot;
    return allOutcomes(
      changed.map((i) =>
        this.writeThrottled(
          `inLevel:${i}`,
          'setInputRouterLevel',
          (c) => c.setInputRouterLevel(slot, this.inputLevelSteps()),
          SetCmd.InputRouterLevel,
        ),
      ),
    );
  }

  private sensitivityRaw = (): number[] =>
    this.ctx.state.inputChannels.map((i, n) =>
      n < ANALOG_INPUTS && i.inputType === InputType.Analog ? dbToSensitivity(i.sensitivity) : dbToStep(i.attenuation),
    );

  setInputSensitivity(ch: number, db: number): Promise<void> {
    if (!this.applySensitivity(ch, db)) return nothingToWrite();
    const slot = this.slot;
    return this.writeThrottled(
      `inSensitivity:${ch}`,
      'setInputSensitivity',
      (c) => c.setInputAttenuation(slot, this.sensitivityRaw()),
      SetCmd.InputAttenuation,
    );
  }

  /** Sets several sensitivities at once (index = input); one write when anything changed. */
  setInputSensitivities(values: ReadonlyArray<number | null | undefined>): Promise<void> {
    let changed = false;
    values.forEach((db, ch) => {
      if (typeof db === 'number' && this.applySensitivity(ch, db)) changed = true;
    });
    if (!changed) return nothingToWrite();
    const slot = this.slot;
    return this.write(
      'setInputSensitivity',
      (c) => c.setInputAttenuation(slot, this.sensitivityRaw()),
      SetCmd.InputAttenuation,
    );
  }

  private applySensitivity(ch: number, db: number): boolean {
    const channel = this.input(ch);
    if (!channel || ch >= ANALOG_INPUTS || !Number.isFinite(db)) return false;
    const value = clamp(Math.round(db), -12, 12);
    if (channel.sensitivity === value) return false;
    channel.sensitivity = value;
    this.ctx.emit('inputSensitivity', { channel: ch, value });
    return true;
  }

  setInputPhase(ch: number, phase: number): Promise<void> {
    const channel = this.input(ch);
    if (!channel || ch >= ANALOG_INPUTS) return nothingToWrite();
    channel.phase = phase === 180 ? 180 : 0;
    this.ctx.emit('inputPhase', { channel: ch, phase: channel.phase });
    const slot = this.slot;
    return this.write(
      'setInputPhase',
      (c) =>
        c.setInputPhase(
          slot,
          this.ctx.state.inputChannels.slice(0, ANALOG_INPUTS).map((i) => (i.phase === 180 ? 1 : 0)),
        ),
      SetCmd.InputPhase,
    );
  }

  setInputDelay(ch: number, samples: number): Promise<void> {
    const channel = this.input(ch);
    if (!channel || ch >= ANALOG_INPUTS) return nothingToWrite();
    channel.delay = Math.max(0, Math.round(Number.isFinite(samples) ? samples : 0));
    this.ctx.emit('inputDelay', { channel: ch, delay: channel.delay });
    const slot = this.slot;
    return this.writeThrottled(
      `inDelay:${ch}`,
      'setInputDelay',
      (c) =>
        c.setInputDelay(
          slot,
          this.ctx.state.inputChannels.slice(0, ANALOG_INPUTS).map((i) => i.delay),
        ),
      SetCmd.InputDelay,
    );
  }

  setInputEqsBypass(ch: number, bypass: boolean): Promise<void> {
    const channel = this.input(ch);
    if (!channel) return nothingToWrite();
    channel.eqsBypass = bypass;
    this.ctx.stampBypassQueued(`input:${ch}`);
    this.ctx.emit('inputEqsBypass', { channel: ch, bypass });
    const slot = this.slot;
    return this.write(
      'setInputEQBypass',
      async (c) => {
        const flags = await c.getInputEQBypass(slot);
        const want = this.ctx.state.inputChannels[ch]?.eqsBypass ?? bypass;
        if (flags[ch] === want) return nothingToWrite();
        flags[ch] = want;
        await c.setInputEQBypass(slot, flags);
      },
      SetCmd.InputEQBypass,
    );
  }

  setInputLinkType(ch: number, bits: number): Promise<void> {
    const channel = this.input(ch);
    if (!channel) return nothingToWrite();
    channel.linkType = bits;
    this.ctx.emit('inputLinkType', { channel: ch, linkType: bits });
    return this.write('setInputLink', (c) => c.setInputLink(1 << ch, [bits, 0, 0]), SetCmd.InputLinkBulk);
  }

  setInputEQBand(ch: number, band: number, partial: Partial<Band>, mirror = true): Promise<void> {
    const channel = this.input(ch);
    if (!channel || !channel.eqBands[band]) return nothingToWrite();
    channel.eqBands[band] = { ...channel.eqBands[band], ...partial };
    this.ctx.emit('inputEQBand', { channel: ch, band, eq: { ...channel.eqBands[band] } });
    let mask = 1 << ch;
    const p = pairPartner(ch);
    const partner = this.input(p);
    if (mirror !== false && channel.linkType & LinkType.EQs && partner?.eqBands[band]) {
      partner.eqBands[band] = { ...channel.eqBands[band] };
      this.ctx.emit('inputEQBand', { channel: p, band, eq: { ...partner.eqBands[band] } });
      mask |= 1 << p;
    }
    const slot = this.slot;
    return this.writeThrottled(
      `inEQ:${slot}:${ch}:${band}`,
      'setInputEQ',
      (c) => c.setInputEQ(slot, mask, band, encodeEqBand(this.ctx.state.inputChannels[ch].eqBands[band])),
      SetCmd.InputEQ,
    );
  }

  setInputHPF(ch: number, _partial?: Partial<Filter>): never {
    throw new InputCrossoverError('HPF', ch);
  }

  setInputLPF(ch: number, _partial?: Partial<Filter>): never {
    throw new InputCrossoverError('LPF', ch);
  }

  // ── Routing ───────────────────────────────────────────────────────────────

  setRoutingWeight(output: number, input: number, weight: number): Promise<void> {
    const row = this.ctx.state.routingMatrix[output];
    if (!row || !Number.isInteger(input) || input < 0 || input >= row.length) return nothingToWrite();
    const value = clamp(Math.round(Number.isFinite(weight) ? weight : 0), 0, 100);
    row[input] = value;
    this.ctx.emit('routingWeight', { output, input, weight: value });
    return this.writeThrottled(
      `route:${output}:${input}`,
      'setRouting',
      (c) => c.setRouting(output, input, this.ctx.state.routingMatrix[output][input]),
      SetCmd.Routing,
    );
  }

  resetRouting(): Promise<void> {
    this.ctx.state.routingMatrix = this.ctx.state.routingMatrix.map((row) => row.map(() => 0));
    this.ctx.emit('routingReset', {});
    const rows = this.ctx.state.routingMatrix.length;
    const columns = this.ctx.state.routingMatrix[0]?.length ?? 0;
    return this.write('resetRouting', (c) =>
      withBusyProgress('hydration.clearingRouting', async (report) => {
        const total = rows * columns;
        let n = 0;
        for (let o = 0; o < rows; o++) {
          for (let i = 0; i < columns; i++) {
            await c.setRouting(o, i, 0);
            n++;
            report(n, total, { key: 'hydration.clearingRoutingN', params: { n, total } });
          }
        }
      }),
    );
  }

  // ── Measurement holds ─────────────────────────────────────────────────────

  get outputsHeldForMeasurement(): boolean {
    return this.measurementHolds.size > 0;
  }

  holdOutputsForMeasurement(owner: string): void {
    const first = this.measurementHolds.size === 0;
    this.measurementHolds.add(owner);
    if (first) this.ctx.emit('measurementHold', { held: true });
  }

  releaseOutputsForMeasurement(owner: string): void {
    if (!this.measurementHolds.delete(owner)) return;
    if (this.measurementHolds.size === 0) this.ctx.emit('measurementHold', { held: false });
  }

  /** A unique hold token for one operation ("{label}#{k}"). */
  holdToken(label: string): string {
    return `${label}#${++this.holdCounter}`;
  }

  // ── Verified variants ─────────────────────────────────────────────────────

  /** Checks that the engine and (with an expected slot) the amplifier still run the slot. */
  async guardSlot(
    c: QzEngineController,
    slot: number,
    expectedSlot: number | undefined,
    when: string,
    what: string,
  ): Promise<void> {
    const n = slot + 1;
    if (this.ctx.state.selectedPreset !== slot)
      throw new EngineCheckError(
        'app.qz.errors.engine.presetChanged',
        `Preset changed ${when} ${what} (expected ${n})`,
        { slot: n },
      );
    if (expectedSlot !== undefined && (await c.getActiveSlot()) !== expectedSlot) {
      throw new EngineCheckError(
        'app.qz.errors.engine.devicePresetChanged',
        `Device preset changed ${when} ${what} (expected ${n})`,
        { slot: n },
      );
    }
  }

  setOutputEqsBypassAsync(ch: number, bypass: boolean, expectedSlot?: number): Promise<void> {
    const slot = expectedSlot ?? this.slot;
    const stamp = this.ctx.stampBypassQueued(`output:${ch}`);
    return this.ctx.queue.runCommandAsync('setOutputEQBypass', async (c) => {
      await this.guardSlot(c, slot, expectedSlot, 'before', 'output EQ bypass read');
      const flags = await c.getOutputEQBypass(slot);
      if (flags[ch] !== bypass) {
        flags[ch] = bypass;
        await this.guardSlot(c, slot, expectedSlot, 'before', 'output EQ bypass write');
        await c.setOutputEQBypass(slot, flags);
      }
      const back = await c.getOutputEQBypass(slot);
      await this.guardSlot(c, slot, expectedSlot, 'after', 'output EQ bypass write');
      if (back[ch] !== bypass) throw qzError('app.qz.errors.engine.outputBypassReadback', { channel: ch + 1 });
      this.ctx.confirmBypass(`output:${ch}`, bypass, stamp);
      this.applyBypassIfLatest('output', ch, bypass, stamp);
    });
  }

  setInputEqsBypassAsync(ch: number, bypass: boolean, expectedSlot?: number): Promise<void> {
    const slot = expectedSlot ?? this.slot;
    const stamp = this.ctx.stampBypassQueued(`input:${ch}`);
    return this.ctx.queue.runCommandAsync('setInputEQBypass', async (c) => {
      await this.guardSlot(c, slot, expectedSlot, 'before', 'input EQ bypass write');
      const flags = this.ctx.state.inputChannels.map((i, n) => (n === ch ? bypass : i.eqsBypass));
      await c.setInputEQBypass(slot, flags);
      const back = await c.getInputEQBypass(slot);
      await this.guardSlot(c, slot, expectedSlot, 'after', 'input EQ bypass write');
      if (back[ch] !== bypass) throw qzError('app.qz.errors.engine.inputBypassReadback', { channel: ch + 1 });
      this.ctx.confirmBypass(`input:${ch}`, bypass, stamp);
      this.applyBypassIfLatest('input', ch, bypass, stamp);
    });
  }

  /** State and event follow a confirmed bypass only when no newer choice was queued meanwhile. */
  private applyBypassIfLatest(kind: 'output' | 'input', ch: number, bypass: boolean, stamp: number): void {
    if ((this.ctx.bypassMarks.get(`${kind}:${ch}`)?.queued ?? 0) > stamp) return;
    const channel = kind === 'output' ? this.output(ch) : this.input(ch);
    if (!channel || channel.eqsBypass === bypass) return;
    channel.eqsBypass = bypass;
    this.ctx.emit(kind === 'output' ? 'outputEqsBypass' : 'inputEqsBypass', { channel: ch, bypass });
  }

  /** Writes EQ and/or crossover bypass of one output without touching other channels' flags, and reads both back. */
  setOutputProcessingBypassesPreservingMask(
    ch: number,
    parts: ProcessingBypassParts,
    expectedSlot?: number,
  ): Promise<void> {
    const channel = this.output(ch);
    if (!channel)
      return Promise.reject(
        keyed(new RangeError(qzMessage('app.qz.errors.engine.badOutput', { ch })), 'app.qz.errors.engine.badOutput', {
          ch,
        }),
      );
    const dirs =
      parts.xoverBypassDirections ??
      (parts.xoverBypass !== undefined ? { lpf: parts.xoverBypass, hpf: parts.xoverBypass } : undefined);
    if (parts.eqsBypass === undefined && !dirs)
      // eslint-disable-next-line zuno/no-literal-text -- a programming error of the caller, never shown
      return Promise.reject(new Error('Output bypass write requires EQ and/or crossover state'));
    const slot = expectedSlot ?? this.slot;
    const n = ch + 1;
    if (parts.eqsBypass !== undefined) {
      channel.eqsBypass = parts.eqsBypass;
      this.ctx.stampBypassQueued(`output:${ch}`);
      this.ctx.emit('outputEqsBypass', { channel: ch, bypass: parts.eqsBypass });
    }
    if (dirs) {
      channel.lpf.bypass = dirs.lpf;
      channel.hpf.bypass = dirs.hpf;
      channel.xoverBypass = dirs.lpf && dirs.hpf;
      this.ctx.emit('outputXoverBypass', { channel: ch, bypass: channel.xoverBypass });
    }
    const what = 'output bypass write';
    return this.ctx.queue.runCommandAsync('setOutputBypasses', async (c) => {
      await this.guardSlot(c, slot, expectedSlot, 'before', what);
      const eqFlags = await c.getOutputEQBypass(slot);
      const xo = await c.getOutputXoverBypassDirections(slot);
      await this.guardSlot(c, slot, expectedSlot, 'after reading', what);
      if (parts.eqsBypass !== undefined && eqFlags[ch] !== parts.eqsBypass) {
        eqFlags[ch] = parts.eqsBypass;
        await c.setOutputEQBypass(slot, eqFlags);
        await this.guardSlot(c, slot, expectedSlot, 'after EQ', what);
      }
      if (dirs && xo[ch] && (xo[ch].lpf !== dirs.lpf || xo[ch].hpf !== dirs.hpf)) {
        xo[ch] = { ...dirs };
        await c.setOutputXoverBypassDirections(slot, xo);
        await this.guardSlot(c, slot, expectedSlot, 'after crossover', what);
      }
      const eqBack = await c.getOutputEQBypass(slot);
      const xoBack = await c.getOutputXoverBypassDirections(slot);
      await this.guardSlot(c, slot, expectedSlot, 'after', what);
      if ((parts.eqsBypass !== undefined && eqBack[ch] === undefined) || (dirs && !xoBack[ch])) {
        throw qzError('app.qz.errors.engine.outputBypassIncomplete', { channel: n });
      }
      if (
        (parts.eqsBypass !== undefined && eqBack[ch] !== parts.eqsBypass) ||
        (dirs && (xoBack[ch].lpf !== dirs.lpf || xoBack[ch].hpf !== dirs.hpf))
      ) {
        throw qzError('app.qz.errors.engine.outputBypassFailed', { channel: n });
      }
      if (parts.eqsBypass !== undefined) this.ctx.confirmBypass(`output:${ch}`, parts.eqsBypass);
    });
  }

  setAnalogInputTypeAsync(type: number, expectedSlot?: number): Promise<void> {
    const slot = expectedSlot ?? this.slot;
    if (this.ctx.state.analogInputType !== type) this.ctx.markPresetEdited();
    this.ctx.state.analogInputType = type;
    this.ctx.emit('stateLoaded', this.ctx.state);
    return this.ctx.queue.runCommandAsync('setAnalogInputType', async (c) => {
      await this.guardSlot(c, slot, expectedSlot, 'before', 'input settings read');
      const cur = await c.getInputSettings(slot);
      await this.guardSlot(c, slot, expectedSlot, 'before', 'input settings write');
      await c.setInputSettings(slot, cur.srcActive, type, cur.digitalForce, cur.digitalPriority);
      const back = await c.getInputSettings(slot);
      await this.guardSlot(c, slot, expectedSlot, 'after', 'input settings readback');
      if (back.analogInputType !== type)
        throw qzError('app.qz.errors.engine.analogTypeReadback', { type: back.analogInputType });
    });
  }

  /** Writes every band of an input (and its EQ-linked partner), reads them back, and only then updates the state. */
  setInputEQBandsAsync(ch: number, bands: readonly Band[], expectedSlot?: number, mirror = true): Promise<void> {
    const channel = this.input(ch);
    const n = ch + 1;
    if (!channel)
      return Promise.reject(
        keyed(new RangeError(qzMessage('app.qz.errors.engine.badInput', { ch })), 'app.qz.errors.engine.badInput', {
          ch,
        }),
      );
    if (bands.length !== channel.eqBands.length)
      return Promise.reject(qzError('app.qz.errors.engine.bandCount', { count: channel.eqBands.length, channel: n }));
    const slot = expectedSlot ?? this.slot;
    const p = pairPartner(ch);
    const withPartner = mirror !== false && (channel.linkType & LinkType.EQs) !== 0 && !!this.input(p);
    const mask = (1 << ch) | (withPartner ? 1 << p : 0);
    return this.ctx.queue.runCommandAsync('setInputEQBands', async (c) => {
      for (let b = 0; b < bands.length; b++) {
        await this.guardSlot(c, slot, expectedSlot, 'before', 'input EQ write');
        await c.setInputEQ(slot, mask, b, encodeEqBand(bands[b]));
      }
      const back = await c.getInputEQ(slot, ch);
      await this.guardSlot(c, slot, expectedSlot, 'after', 'input EQ write');
      bands.forEach((want, b) => {
        const got = back[b];
        const ok =
          got &&
          Math.abs(got.freq - want.freq) <= 1 &&
          Math.abs(got.gain - want.gain) <= 0.11 &&
          Math.abs(got.q - want.q) <= 0.11 &&
          got.mode === want.mode;
        if (!ok) throw qzError('app.qz.errors.engine.inputEqReadback', { channel: n, band: b + 1 });
      });
      const targets = withPartner ? [ch, p] : [ch];
      for (const t of targets) {
        const target = this.ctx.state.inputChannels[t];
        target.eqBands = bands.map((band) => ({ ...band }));
        target.eqBands.forEach((eq, band) => this.ctx.emit('inputEQBand', { channel: t, band, eq: { ...eq } }));
      }
    });
  }

  /** The channel and, with the EQs link bit, its partner get the bypass. */
  setEqsBypassMirrored(kind: 'output' | 'input', ch: number, bypass: boolean): Promise<void> {
    const channel = kind === 'output' ? this.output(ch) : this.input(ch);
    if (!channel) return nothingToWrite();
    const set = (i: number): Promise<void> =>
      kind === 'output' ? this.setOutputEqsBypass(i, bypass) : this.setInputEqsBypass(i, bypass);
    const written = [set(ch)];
    const partner = this.eqLinkPartner(kind, ch);
    if (partner !== null) written.push(set(partner));
    return allOutcomes(written);
  }

  /** The partner that shares the channel's EQ (EQs link bit set), or null. */
  eqLinkPartner(kind: 'output' | 'input', ch: number): number | null {
    const list = kind === 'output' ? this.ctx.state.outputChannels : this.ctx.state.inputChannels;
    const channel = list[ch];
    const p = pairPartner(ch);
    if (!channel || !list[p] || !(channel.linkType & LinkType.EQs)) return null;
    return p;
  }
}
