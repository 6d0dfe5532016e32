/**
 * The pair linker of a QZ engine: parallel (bridged) output pairs and
 * linking a pair so that it shares EQ, with rollback when the amplifier does
 * not take the copied settings.
 */
import { keyed, qzError, qzMessage } from '@/devices/zuno/qz/protocol/errors';
import { BridgeMode, deviceSpecOf, LinkType, SpeakerType } from '@/catalog';
import { relabelOutputs } from '@/dsp';
import { BRIDGE_OUTPUTS, bridgeCodesFor, bridgedPairsNotAllowed } from '@/devices/zuno/qz/pairs/bridgeRules';
import { encodeEqBand } from '@/devices/zuno/qz/protocol/records';
import { bridgeModeFromCode } from '@/devices/zuno/qz/protocol/codecs';
import { ResponseStatus } from '@/devices/zuno/qz/protocol/constants';
import { DeviceStatusError } from '@/devices/zuno/qz/protocol/errors';
import { voidOutcome } from '@/devices/zuno/qz/engine/commandQueue';
import type { QzEngineController } from './controller';
import { ForeignPresetLoadError, PairLinkError, pairLinkReasonKey } from './errors';
import { bandsEqual, cloneBand, type Band, type InputChannel, type OutputChannel } from './state';
import type { EngineContext } from './context';
import type { DspWriter } from './writes';

// ── Dropped parallel pairs (shared notice list) ─────────────────────────────

export interface DroppedPairNotice {
  slot: number | null;
  pairStart: number;
}

const MAX_DROP_NOTICES = 24;
let dropNotices: DroppedPairNotice[] = [];
const dropListeners = new Set<() => void>();

export function droppedBridgePairNotices(): readonly DroppedPairNotice[] {
  return dropNotices;
}

export function subscribeDroppedBridgePairs(listener: () => void): () => void {
  dropListeners.add(listener);
  return () => dropListeners.delete(listener);
}

export function clearDroppedBridgePairs(): void {
  if (dropNotices.length === 0) return;
  dropNotices = [];
  for (const l of [...dropListeners]) l();
}

function addDropNotices(slot: number | null, pairs: readonly number[]): void {
  let next = dropNotices;
  for (const pairStart of pairs) {
    if (next.some((n) => n.slot === slot && n.pairStart === pairStart)) continue;
    next = [...next, { slot, pairStart }];
  }
  if (next === dropNotices) return;
  dropNotices = next.slice(-MAX_DROP_NOTICES);
  for (const l of [...dropListeners]) l();
}

type Kind = 'output' | 'input';

const hasBridge = (o: OutputChannel | undefined): boolean => !!o && o.bridged !== BridgeMode.None;

/** What the pair linker uses of the engine context. */
export type PairLinkerContext = Pick<
  EngineContext,
  'state' | 'store' | 'queue' | 'controller' | 'log' | 'emit' | 'applyRemote' | 'bypassClockNow' | 'bypassMarks'
>;

export class DspPairLinker {
  /** Generations per pair ("output:{even}" / "input:{even}"), bumped by every link and unlink. */
  private readonly pairGenerations = new Map<string, number>();

  constructor(
    private readonly ctx: PairLinkerContext,
    private readonly writer: Pick<DspWriter, 'setOutputLinkType' | 'setInputLinkType' | 'setOutputOutputSpeakerType'>,
  ) {}

  private get deviceSpec() {
    return deviceSpecOf(this.ctx.state);
  }

  private bumpPair(kind: Kind, even: number): number {
    const key = `${kind}:${even}`;
    const next = (this.pairGenerations.get(key) ?? 0) + 1;
    this.pairGenerations.set(key, next);
    return next;
  }

  private pairGeneration(kind: Kind, even: number): number {
    return this.pairGenerations.get(`${kind}:${even}`) ?? 0;
  }

  announceDroppedBridgePairs(
    pairs: readonly number[],
    source: string,
    slot: number | null = this.ctx.state.selectedPreset,
  ): void {
    if (pairs.length === 0) return;
    this.ctx.emit('bridgePairsDropped', { slot, pairs: [...pairs], source });
    addDropNotices(slot, pairs);
  }

  // ── Parallel outputs ──────────────────────────────────────────────────────

  /** Sets an output's bridge mode; range checks throw before anything changes. */
  setOutputBridged(ch: number, mode: BridgeMode): Promise<void> {
    const outputs = this.ctx.state.outputChannels;
    if (!Number.isInteger(ch) || ch < 0 || ch >= BRIDGE_OUTPUTS || ch >= outputs.length) {
      throw keyed(
        new RangeError(qzMessage('app.qz.errors.pairs.badChannel', { ch })),
        'app.qz.errors.pairs.badChannel',
        { ch },
      );
    }
    const spec = this.deviceSpec;
    const even = ch & ~1;
    if (mode !== BridgeMode.None && !(spec.outputs.bridgeable && spec.outputs.bridgePairs.includes(even))) {
      const list =
        spec.outputs.bridgeable && spec.outputs.bridgePairs.length > 0
          ? spec.outputs.bridgePairs.map((e) => `CH${e + 1}+${e + 2}`).join(', ')
          : 'none';
      throw keyed(
        new RangeError(qzMessage('app.qz.errors.pairs.notParallel', { a: even + 1, b: even + 2, list })),
        'app.qz.errors.pairs.notParallel',
        { a: even + 1, b: even + 2, list },
      );
    }
    if (mode !== BridgeMode.None) {
      for (const i of [even, even + 1])
        if (outputs[i] && outputs[i].linkType !== LinkType.None) this.writer.setOutputLinkType(i, LinkType.None);
    }
    outputs[ch].bridged = mode;
    const reset = bridgedPairsNotAllowed(outputs, spec);
    const noted = reset.flatMap((e) => [e, e + 1]).filter((i) => outputs[i]?.bridged === BridgeMode.Second);
    for (const e of reset) for (const i of [e, e + 1]) if (outputs[i]) outputs[i].bridged = BridgeMode.None;
    relabelOutputs(outputs);
    this.ctx.emit('outputBridged', { channel: ch, mode: outputs[ch].bridged });
    for (const e of reset)
      for (const i of [e, e + 1])
        if (i !== ch && outputs[i]) this.ctx.emit('outputBridged', { channel: i, mode: BridgeMode.None });
    this.announceDroppedBridgePairs(
      reset.filter((e) => e !== even),
      'write',
    );
    for (const i of noted)
      if (outputs[i].speakerType !== SpeakerType.NotConnected)
        this.writer.setOutputOutputSpeakerType(i, SpeakerType.NotConnected);

    const slot = this.ctx.state.selectedPreset;
    const touched = [...new Set([even, even + 1, ...reset.flatMap((e) => [e, e + 1])])].filter(
      (i) => i < outputs.length,
    );
    return voidOutcome(this.ctx.queue.enqueue('setOutputBridged', (c) => this.writeBridgeCodes(c, slot, touched)));
  }

  /** Mutes the touched channels that are not muted, writes the codes, and unmutes them again whatever happened. */
  private async writeBridgeCodes(c: QzEngineController, slot: number, touched: number[]): Promise<void> {
    const toMute = touched.filter((i) => !this.ctx.state.outputChannels[i]?.mute);
    const mask = toMute.reduce((m, i) => m | (1 << i), 0);
    if (mask) await c.setOutputMuting(mask, true);
    try {
      await c.setOutputBridged(slot, bridgeCodesFor(this.ctx.state.outputChannels, this.deviceSpec));
    } catch (error) {
      if (error instanceof DeviceStatusError && error.status === ResponseStatus.InvalidParameter) {
        this.ctx.emit('writeRefused', { label: 'setOutputBridged', message: error.message, error });
        await this.reReadBridgeCodes(c, slot).catch((reread: unknown) =>
          this.ctx.log.warn('[DSP] Output_Bridged re-read after a refused write failed:', reread),
        );
      }
      throw error;
    } finally {
      if (mask) await c.setOutputMuting(mask, false);
    }
  }

  private async reReadBridgeCodes(c: QzEngineController, slot: number): Promise<void> {
    const codes = await c.getOutputBridged(slot);
    const outputs = this.ctx.state.outputChannels;
    const changed: number[] = [];
    codes.forEach((code, i) => {
      const mode = bridgeModeFromCode(code) as BridgeMode;
      if (!outputs[i] || outputs[i].bridged === mode) return;
      outputs[i].bridged = mode;
      changed.push(i);
    });
    if (changed.length === 0) return;
    for (const i of changed) {
      if (outputs[i].bridged !== BridgeMode.None && outputs[i].linkType !== LinkType.None)
        this.writer.setOutputLinkType(i, LinkType.None);
    }
    relabelOutputs(outputs);
    this.ctx.applyRemote(() =>
      changed.forEach((i) => this.ctx.emit('outputBridged', { channel: i, mode: outputs[i].bridged })),
    );
  }

  // ── Linking pairs ─────────────────────────────────────────────────────────

  linkOutputChannels(ch: number, from: number): Promise<void> {
    return this.linkPair('output', ch, from);
  }

  linkInputChannels(ch: number, from: number): Promise<void> {
    return this.linkPair('input', ch, from);
  }

  unlinkOutputChannels(ch: number): Promise<void> {
    return this.unlinkPair('output', ch);
  }

  unlinkInputChannels(ch: number): Promise<void> {
    return this.unlinkPair('input', ch);
  }

  private channels(kind: Kind): Array<OutputChannel | InputChannel> {
    return kind === 'output' ? this.ctx.state.outputChannels : this.ctx.state.inputChannels;
  }

  private unlinkPair(kind: Kind, ch: number): Promise<void> {
    const even = ch & ~1;
    const list = this.channels(kind);
    this.bumpPair(kind, even);
    for (const i of [even, even + 1]) {
      const c = list[i];
      if (!c) continue;
      const bits = c.linkType & ~LinkType.Filters;
      if (kind === 'output') this.writer.setOutputLinkType(i, bits);
      else this.writer.setInputLinkType(i, bits);
    }
    return Promise.resolve();
  }

  private linkWrite(kind: Kind, c: QzEngineController, slot: number, ch: number, bits: number): Promise<void> {
    return kind === 'output' ? c.setOutputLink(slot, 1 << ch, bits) : c.setInputLink(1 << ch, [bits, 0, 0]);
  }

  private async linkPair(kind: Kind, ch: number, from: number): Promise<void> {
    const even = ch & ~1;
    const a = even + 1;
    const b = even + 2;
    const list = this.channels(kind);
    if ((from !== even && from !== even + 1) || !list[even] || !list[even + 1]) {
      throw keyed(
        new RangeError(qzMessage('app.qz.errors.pairs.badSource', { kind, a, b, from: from + 1 })),
        'app.qz.errors.pairs.badSource',
        { kind, a, b, from: from + 1 },
      );
    }
    if (
      kind === 'output' &&
      (hasBridge(this.ctx.state.outputChannels[even]) || hasBridge(this.ctx.state.outputChannels[even + 1]))
    ) {
      throw keyed(
        new PairLinkError(qzMessage('app.qz.errors.pairs.bridged', { a, b }), 'bridged'),
        'pairLink.reason.bridged',
      );
    }
    if (this.ctx.controller && (this.ctx.state.slotLoading || this.ctx.store.loadsInFlight > 0)) {
      throw keyed(
        new PairLinkError(qzMessage('app.qz.errors.pairs.loading', { kind, a, b }), 'presetLoading'),
        'pairLink.reason.presetLoading',
      );
    }
    const to = from === even ? even + 1 : even;
    const source = list[from];
    const target = list[to];
    const snapshot = {
      bands: target.eqBands.map(cloneBand),
      bypass: target.eqsBypass,
      links: [list[even].linkType, list[even + 1].linkType] as const,
    };
    const generation = this.bumpPair(kind, even);
    const startedAt = this.ctx.bypassClockNow();
    const copies = source.eqBands.map(cloneBand);
    const bandEvent = kind === 'output' ? 'outputEQBand' : 'inputEQBand';
    const bypassEvent = kind === 'output' ? 'outputEqsBypass' : 'inputEqsBypass';
    const linkEvent = kind === 'output' ? 'outputLinkType' : 'inputLinkType';

    target.eqBands = copies.map(cloneBand);
    target.eqsBypass = source.eqsBypass;
    for (const i of [even, even + 1]) {
      list[i].linkType |= LinkType.Filters;
      this.ctx.emit(linkEvent, { channel: i, linkType: list[i].linkType });
    }
    target.eqBands.forEach((eq, band) => this.ctx.emit(bandEvent, { channel: to, band, eq: { ...eq } }));
    this.ctx.emit(bypassEvent, { channel: to, bypass: target.eqsBypass });
    this.ctx.emit('pairEqCopied', { kind, from, to });
    if (!this.ctx.controller) return;

    const slot = this.ctx.state.selectedPreset;
    const written = new Set<number>();
    let bypassWritten = false;
    let linkLanded = false;
    const checkPreset = (): void => {
      if (this.ctx.state.selectedPreset !== slot) {
        throw keyed(
          new PairLinkError(
            qzMessage('app.qz.errors.pairs.presetChanged', { kind, a, b, slot: slot + 1 }),
            'presetChanged',
          ),
          'pairLink.reason.presetChanged',
        );
      }
    };
    const wantBypass = target.eqsBypass;
    const bits = [list[even].linkType, list[even + 1].linkType];
    const label = `link ${kind} pair CH${a}/CH${b}`;
    try {
      await this.ctx.queue.runHardwareWriteGroup(
        label,
        () => {
          copies.forEach((band, k) => {
            const key = kind === 'output' ? `outEQ:${to}:${k}` : `inEQ:${slot}:${to}:${k}`;
            this.ctx.queue.enqueueThrottled(key, kind === 'output' ? 'setOutputEQ' : 'setInputEQ', async (c) => {
              checkPreset();
              const bytes = encodeEqBand(band);
              if (kind === 'output') await c.setOutputEQ(slot, 1 << to, k, bytes);
              else await c.setInputEQ(slot, 1 << to, k, bytes);
              written.add(k);
            });
          });
          this.ctx.queue.enqueue(kind === 'output' ? 'setOutputEQBypass' : 'setInputEQBypass', async (c) => {
            checkPreset();
            const flags = kind === 'output' ? await c.getOutputEQBypass(slot) : await c.getInputEQBypass(slot);
            if (flags[to] === undefined) throw qzError('app.qz.errors.pairs.bypassIncomplete', { ch: to + 1 });
            if (flags[to] !== wantBypass) {
              flags[to] = wantBypass;
              if (kind === 'output') await c.setOutputEQBypass(slot, flags);
              else await c.setInputEQBypass(slot, flags);
            }
            bypassWritten = true;
          });
          for (const [i, value] of [
            [even, bits[0]],
            [even + 1, bits[1]],
          ] as const) {
            this.ctx.queue.enqueue(kind === 'output' ? 'setOutputLink' : 'setInputLink', async (c) => {
              checkPreset();
              await this.linkWrite(kind, c, slot, i, value);
              linkLanded = true;
            });
          }
        },
        { silentAbort: true, carriedEdits: this.ctx.state.presetDirty },
      );
    } catch (error) {
      this.rollbackLink({
        kind,
        even,
        from,
        to,
        snapshot,
        copies,
        copiedBypass: wantBypass,
        written,
        bypassWritten,
        linkLanded,
        generation,
        startedAt,
        slot,
        bits,
      });
      const reason =
        error instanceof PairLinkError
          ? error.reason
          : error instanceof ForeignPresetLoadError
            ? 'presetChanged'
            : 'writeFailed';
      const message = error instanceof Error ? error.message : String(error);
      throw keyed(
        new PairLinkError(qzMessage('app.qz.errors.pairs.linkFailed', { kind, a, b, message }), reason, {
          cause: error,
        }),
        pairLinkReasonKey(reason),
      );
    }
  }

  private rollbackLink(r: {
    kind: Kind;
    even: number;
    from: number;
    to: number;
    snapshot: { bands: Band[]; bypass: boolean; links: readonly [number, number] };
    copies: Band[];
    copiedBypass: boolean;
    written: Set<number>;
    bypassWritten: boolean;
    linkLanded: boolean;
    generation: number;
    startedAt: number;
    slot: number;
    bits: number[];
  }): void {
    const list = this.channels(r.kind);
    const target = list[r.to];
    const bandEvent = r.kind === 'output' ? 'outputEQBand' : 'inputEQBand';
    const reverted: number[] = [];
    r.copies.forEach((copy, k) => {
      if (r.written.has(k) || !target.eqBands[k] || !bandsEqual(target.eqBands[k], copy)) return;
      target.eqBands[k] = cloneBand(r.snapshot.bands[k]);
      reverted.push(k);
      this.ctx.emit(bandEvent, { channel: r.to, band: k, eq: { ...target.eqBands[k] } });
    });
    if (reverted.length > 0) {
      this.ctx.emit('pairEqCopyReverted', {
        kind: r.kind,
        from: r.from,
        to: r.to,
        bands: reverted,
        whole: reverted.length === r.copies.length,
      });
    }
    const mark = this.ctx.bypassMarks.get(`${r.kind}:${r.to}`);
    if (!r.bypassWritten && target.eqsBypass === r.copiedBypass) {
      const back =
        mark && mark.confirmed > r.startedAt && mark.confirmedValue !== undefined
          ? mark.confirmedValue
          : r.snapshot.bypass;
      if (target.eqsBypass !== back) {
        target.eqsBypass = back;
        this.ctx.emit(r.kind === 'output' ? 'outputEqsBypass' : 'inputEqsBypass', { channel: r.to, bypass: back });
      }
    }
    if (this.pairGeneration(r.kind, r.even) !== r.generation) return;
    const linkEvent = r.kind === 'output' ? 'outputLinkType' : 'inputLinkType';
    const rewrite: number[] = [];
    [r.even, r.even + 1].forEach((i, n) => {
      const before = r.snapshot.links[n];
      const changedMeanwhile = list[i].linkType !== r.bits[n];
      list[i].linkType = before;
      this.ctx.emit(linkEvent, { channel: i, linkType: before });
      if (r.linkLanded || changedMeanwhile) rewrite.push(i);
    });
    for (const i of rewrite) {
      const bits = list[i].linkType;
      this.ctx.queue.enqueue(r.kind === 'output' ? 'setOutputLink' : 'setInputLink', (c) =>
        this.linkWrite(r.kind, c, r.slot, i, bits),
      );
    }
  }
}
