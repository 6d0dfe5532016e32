/**
 * The EQ chains of the outputs and masters as bands for the editors:
 * cascades shown as one band, writes of single slots and whole cascades,
 * re-reads after refused writes, magnitude curves and the full preload of the
 * device after every attach.
 */
import { makeError } from '@/i18n/errors';
import { commandLog as sharedCommandLog, type CommandLog } from '@/devices/commandLog';
import type { DravoController } from '../controller/controller';
import { DravoFilterType, FILTER_LABELS, isFilterType, type DravoBiquad } from '../controller/registerMap';
import type { DravoDSP } from '../engine/engine';
import {
  CASCADES,
  cascadeBiquads,
  detectGroups,
  FILTER_CATEGORIES,
  FILTER_TYPE_CATALOGUE,
  findCascade,
  hasQ,
  type BandGroup,
} from './cascades';
import { chainMagnitudeDb, chainPhaseDeg } from './eqResponse';
import { KeyedListeners, keyOf, onReload, type Listener, type Unsubscribe } from './shared';

export type DravoEqScopeKind = 'per-input' | 'per-output' | 'per-master';

export interface DravoEqScope {
  kind: DravoEqScopeKind | string;
  channel: number;
}

export interface EqBand {
  filterType: string;
  freq: number;
  gainDb: number;
  q: number;
  slope: number;
}

export const EQ_GAIN_RANGE = { minDb: -24, maxDb: 12 };
const REREAD_DELAY_MS = 250;

interface ChainEntry {
  bands: DravoBiquad[] | null;
  read: Promise<void> | null;
  writesDuringRead: Map<number, DravoBiquad> | null;
  groups: BandGroup[];
  generation: number;
}

/** What the preload campaign needs of the other adapters. */
export interface PreloadDeps {
  loadOutputDelay(channel: number): Promise<void>;
  loadOutputGain(channel: number): Promise<void>;
  loadOutputPhase(channel: number): Promise<void>;
  loadInputDelay(channel: number): Promise<void>;
  loadInputGain(channel: number): Promise<void>;
}

export interface EqChainOptions {
  log?: CommandLog;
  deps?: PreloadDeps;
}

/** The biquad channel on the wire of a scope, or null. */
export function biquadChannelOf(scope: DravoEqScope, layout: readonly number[], outputs: number): number | null {
  if (scope.kind === 'per-output') {
    const ch = scope.channel + 1;
    if (scope.channel < 0 || ch > outputs) return null;
    if (layout.length > 0 && !((layout[ch - 1] ?? 0) > 0)) return null;
    return ch;
  }
  if (scope.kind === 'per-master') {
    const masters: number[] = [];
    for (let pos = 33; pos <= layout.length; pos++) if (layout[pos - 1] > 0) masters.push(pos);
    if (masters.length < 2) return null;
    // The device's first master channel is the right one.
    if (scope.channel === 0) return masters[1];
    if (scope.channel === 1) return masters[0];
    return null;
  }
  return null;
}

const fmt = (n: number | undefined, digits: number) =>
  // eslint-disable-next-line no-restricted-syntax -- command-log detail in the protocol notation
  typeof n === 'number' && Number.isFinite(n) ? n.toFixed(digits) : '—';

export function createEqChain(engine: DravoDSP, options: EqChainOptions = {}) {
  const log = options.log ?? sharedCommandLog;
  const listeners = new KeyedListeners();
  let chains = new Map<string, ChainEntry>();
  let campaign: Promise<void> | null = null;
  let campaignRunning = false;
  let errorController: DravoController | null = null;
  let errorStop: Unsubscribe | null = null;
  const rereadTimers = new Map<string, unknown>();

  const layout = () => engine.state.runtimeFeatures?.biquadLayout ?? [];
  const caps = () => engine.state.capabilities;
  const channelOf = (scope: DravoEqScope) => biquadChannelOf(scope, layout(), caps().outputChannels);

  function bandCount(scope: DravoEqScope): number {
    const ch = channelOf(scope);
    if (ch === null) return 0;
    const l = layout();
    if (ch <= l.length && l[ch - 1] > 0) return l[ch - 1];
    if (l.length > 0) return 0;
    if (scope.kind === 'per-output') return caps().biquadsPerOutput;
    if (scope.kind === 'per-master') return caps().biquadsPerMaster;
    return caps().biquadsPerInput;
  }

  function entryOf(scope: DravoEqScope): ChainEntry {
    const key = keyOf(scope);
    let entry = chains.get(key);
    if (!entry) {
      entry = { bands: null, read: null, writesDuringRead: null, groups: [], generation: 0 };
      chains.set(key, entry);
    }
    return entry;
  }

  function setBands(scope: DravoEqScope, entry: ChainEntry, bands: DravoBiquad[]): void {
    entry.bands = bands;
    entry.groups = detectGroups(bands);
  }

  function watchRefusals(): void {
    const controller = engine.getController();
    if (controller === errorController) return;
    errorStop?.();
    errorStop = null;
    errorController = controller;
    if (!controller) return;
    errorStop = controller.onProtocolError((line, context) => {
      // Only refusals of writes: a refused read (a group read the device does not offer,
      // a band past the end of a chain) would otherwise trigger a re-read that fails the same way, forever.
      if (context.answered !== 'set') return;
      const m = /^biquad\.(\d+)(?:\.|$)/.exec(line.register);
      if (!m) return;
      const ch = Number(m[1]);
      for (const key of chains.keys()) {
        const [kind, channel] = key.split(':');
        const scope = { kind, channel: Number(channel) };
        if (channelOf(scope) !== ch) continue;
        log.add({
          type: 'semantic',
          label: `SetEQ rejected ch=${ch}`,
          detail: `${line.register} ${line.status ?? line.value.raw} — re-reading the chain`,
          family: 'dravo',
        });
        const old = rereadTimers.get(key);
        if (old !== undefined) engine.clock.clearTimeout(old);
        rereadTimers.set(
          key,
          engine.clock.setTimeout(() => {
            rereadTimers.delete(key);
            void load(scope, { force: true, silent: true });
          }, REREAD_DELAY_MS),
        );
      }
    });
  }

  function load(scope: DravoEqScope, opts: { force?: boolean; silent?: boolean } = {}): Promise<void> {
    const controller = engine.getController();
    const ch = channelOf(scope);
    if (!controller || ch === null) return Promise.resolve();
    watchRefusals();
    const entry = entryOf(scope);
    if (entry.read && !opts.force) return entry.read;
    const generation = ++entry.generation;
    const chainsAtStart = chains;
    entry.writesDuringRead = new Map();
    const overlay = !opts.silent && !campaignRunning && !engine.state.hydrating;
    if (overlay) engine.setHydrating(true, 0, 'hydration.readingEq');
    const read = (async () => {
      try {
        const bands = await controller.getAllBiquads(ch, bandCount(scope));
        if (chains !== chainsAtStart || entry.generation !== generation) return;
        for (const [slot, b] of entry.writesDuringRead ?? []) if (slot < bands.length) bands[slot] = b;
        setBands(scope, entry, bands);
      } catch (error) {
        console.warn('[Dravo eq-chain] hydrate failed:', error);
        if (chains === chainsAtStart && entry.generation === generation) setBands(scope, entry, []);
      } finally {
        if (entry.generation === generation) {
          entry.read = null;
          entry.writesDuringRead = null;
        }
        if (overlay) engine.setHydrating(false, 100, '');
      }
      if (chains === chainsAtStart) listeners.notify(keyOf(scope));
    })();
    entry.read = read;
    return read;
  }

  /** Rewrites the other slots of every cascade the written slots break as all-pass. */
  function dissolve(entry: ChainEntry, written: Set<number>): Map<number, DravoBiquad> {
    const flattened = new Map<number, DravoBiquad>();
    const bands = entry.bands ?? [];
    for (const g of entry.groups) {
      if (g.slotCount < 2) continue;
      const slots = Array.from({ length: g.slotCount }, (_, i) => g.startIndex + i);
      if (!slots.some((s) => written.has(s))) continue;
      for (const s of slots) {
        if (written.has(s) || !bands[s]) continue;
        flattened.set(s, { type: DravoFilterType.AllPass, freq: bands[s].freq, gainDb: 0, q: bands[s].q, slope: 0 });
      }
    }
    if (flattened.size)
      console.info('[Dravo eq-chain] write dissolves a cascade, flattening slots', [...flattened.keys()]);
    return flattened;
  }

  function applyLocally(scope: DravoEqScope, entry: ChainEntry, slots: Map<number, DravoBiquad>): void {
    if (entry.writesDuringRead) for (const [s, b] of slots) entry.writesDuringRead.set(s, b);
    if (entry.bands) {
      const bands = [...entry.bands];
      for (const [s, b] of slots) if (s < bands.length) bands[s] = b;
      setBands(scope, entry, bands);
    }
    listeners.notify(keyOf(scope));
  }

  async function writeSlots(
    scope: DravoEqScope,
    ch: number,
    slots: Map<number, DravoBiquad>,
    failureTag: string,
  ): Promise<void> {
    const controller = engine.getController();
    if (!controller) throw makeError('app.dravo.errors.noDevice', {}, { message: 'Dravo: no device connected' });
    for (const [slot, b] of slots) {
      try {
        await controller.setBiquadCalc(ch, slot + 1, b);
      } catch (error) {
        console.warn(`[Dravo eq-chain] ${failureTag} failed:`, error);
        void load(scope, { force: true, silent: true });
        throw error;
      }
    }
  }

  async function applyMacro(scope: DravoEqScope, startIndex: number, macroId: string, freq: number): Promise<boolean> {
    const refuse = (why: string) => {
      console.warn(`[Dravo eq-chain] applyMacro refused: ${why}`);
      return false;
    };
    if (!['per-input', 'per-output', 'per-master'].includes(scope.kind)) return refuse(`unknown scope ${scope.kind}`);
    if (!engine.getController()) return refuse('no controller');
    const cascade = findCascade(macroId);
    if (!cascade) return refuse(`unknown cascade ${macroId}`);
    const count = bandCount(scope);
    if (!(startIndex >= 0) || startIndex + cascade.steps.length > count) {
      return refuse(`no space (start=${startIndex}, need=${cascade.steps.length}, bands=${count})`);
    }
    const ch = channelOf(scope);
    if (ch === null) return refuse('no channel');
    const entry = entryOf(scope);
    const steps = new Map<number, DravoBiquad>();
    cascadeBiquads(cascade, freq).forEach((b, i) => steps.set(startIndex + i, b));
    const flattened = dissolve(entry, new Set(steps.keys()));
    applyLocally(scope, entry, new Map([...steps, ...flattened]));
    await writeSlots(scope, ch, new Map([...steps, ...flattened]), 'applyMacro step');
    return true;
  }

  async function setBand(scope: DravoEqScope, index: number, band: EqBand): Promise<void> {
    if (findCascade(band.filterType)) {
      await applyMacro(scope, index, band.filterType, band.freq);
      return;
    }
    const ch = channelOf(scope);
    if (!engine.getController() || ch === null)
      throw makeError('app.dravo.errors.noChain', {}, { message: 'Dravo: no EQ chain on this channel' });
    const type = Number(band.filterType);
    if (!isFilterType(type))
      throw makeError(
        'app.dravo.errors.unknownFilterType',
        { type: band.filterType },
        { message: `Dravo: unknown filter type ${band.filterType}` },
      );
    if (!(index >= 0 && index < bandCount(scope)))
      throw makeError(
        'app.dravo.errors.bandOutside',
        { band: index + 1 },
        { message: `Dravo: band ${index + 1} outside the chain` },
      );
    let q = band.q;
    if (hasQ(type) && !(q >= 0.1))
      q = type === DravoFilterType.BassShelf || type === DravoFilterType.TrebleShelf ? 0.707 : 3;
    const biquad: DravoBiquad = { type, freq: band.freq, gainDb: band.gainDb, q, slope: band.slope };
    const entry = entryOf(scope);
    const flattened = dissolve(entry, new Set([index]));
    applyLocally(scope, entry, new Map([[index, biquad], ...flattened]));
    log.add({
      type: 'semantic',
      label: `SetEQ ${scope.kind} ch=${ch} band=${index + 1}`,
      detail: `type=${FILTER_LABELS[type]} f=${fmt(band.freq, 0)}Hz q=${fmt(q, 2)} gain=${fmt(band.gainDb, 1)}dB`,
      family: 'dravo',
    });
    await writeSlots(scope, ch, new Map([[index, biquad], ...flattened]), 'setBiquadCalc');
  }

  async function runCampaign(): Promise<void> {
    const c = caps();
    const outputs = c.outputChannels;
    const inputs = c.analogInputs + c.digitalInputs;
    if (outputs === 0 && inputs === 0) return;
    const deps = options.deps;
    type Step = [label: string, count: number, run: (i: number) => Promise<unknown>];
    const steps: Step[] = [
      ['hydration.loadingOutput', outputs, (i) => load({ kind: 'per-output', channel: i }, { silent: true })],
    ];
    if (deps) {
      steps.push(
        ['hydration.loadingOutputDelay', outputs, deps.loadOutputDelay],
        ['hydration.loadingOutputGain', outputs, deps.loadOutputGain],
      );
      if (c.hasPhaseOut) steps.push(['hydration.loadingOutputPhase', outputs, deps.loadOutputPhase]);
      if (c.hasPerInputDelay) steps.push(['hydration.loadingInputDelay', inputs, deps.loadInputDelay]);
      steps.push(['hydration.loadingInputGain', inputs, deps.loadInputGain]);
    }
    const total = steps.reduce((n, [, count]) => n + count, 0);
    let done = 0;
    campaignRunning = true;
    engine.setHydrating(true, 0, 'hydration.loadingDeviceData');
    try {
      for (const [label, count, run] of steps) {
        for (let i = 0; i < count; i++) {
          if (!engine.state.connected) return;
          engine.setHydrating(true, Math.round((done / total) * 100), label, { n: i + 1, total: count });
          try {
            await run(i);
          } catch {
            // a single step that fails does not stop the read-in
          }
          done++;
        }
      }
    } finally {
      campaignRunning = false;
      engine.setHydrating(false, 100, '');
    }
  }

  function preload(): Promise<void> {
    campaign ??= runCampaign().finally(() => {
      campaign = null;
    });
    return campaign;
  }

  onReload(engine, (event) => {
    chains = new Map();
    for (const t of rereadTimers.values()) engine.clock.clearTimeout(t);
    rereadTimers.clear();
    listeners.notifyAll();
    watchRefusals();
    if (event === 'stateLoaded' && engine.state.connected) {
      if (engine.preloadMode() === 'full') void preload();
      else engine.setHydrating(false, 100, '');
    }
  });
  if (engine.state.connected && engine.preloadMode() === 'full') engine.clock.setTimeout(() => void preload(), 0);

  return {
    availableScopes: ['per-input', 'per-output', 'per-master'] as DravoEqScopeKind[],
    gainRange: () => ({ ...EQ_GAIN_RANGE }),
    filterTypes: () => [...FILTER_TYPE_CATALOGUE],
    filterCategories: () => [...FILTER_CATEGORIES],
    macros: (scope: DravoEqScope) =>
      ['per-input', 'per-output', 'per-master'].includes(scope.kind)
        ? CASCADES.map((c) => ({ id: c.id, label: c.label, slotCount: c.steps.length, group: c.group }))
        : [],
    getBandCount: bandCount,
    channelOf,
    getBand(scope: DravoEqScope, index: number): EqBand | null {
      const entry = chains.get(keyOf(scope));
      if (!entry?.bands) {
        void load(scope);
        return null;
      }
      const b = entry.bands[index];
      if (!b) return null;
      const group = entry.groups.find((g) => index >= g.startIndex && index < g.startIndex + g.slotCount);
      const filterType = group && group.slotCount > 1 ? group.variantId : String(b.type);
      return { filterType, freq: b.freq, gainDb: b.gainDb, q: b.q, slope: b.slope };
    },
    /** The raw slot as the device holds it. */
    getSlot(scope: DravoEqScope, index: number): DravoBiquad | null {
      return chains.get(keyOf(scope))?.bands?.[index] ?? null;
    },
    defaultBand(scope: DravoEqScope, index: number): EqBand {
      const b = chains.get(keyOf(scope))?.bands?.[index];
      return {
        filterType: String(DravoFilterType.AllPass),
        freq: b?.freq ?? 1000,
        gainDb: 0,
        q: b?.q || 0.707,
        slope: 0,
      };
    },
    /** The cascade a band belongs to; a band of its own is no group (null), as the shared editors read it. */
    getBandGroup(scope: DravoEqScope, index: number): BandGroup | null {
      const entry = chains.get(keyOf(scope));
      if (!entry?.bands) return null;
      const group = entry.groups.find((g) => index >= g.startIndex && index < g.startIndex + g.slotCount);
      return group && group.slotCount > 1 ? group : null;
    },
    getBandGroups(scope: DravoEqScope): BandGroup[] {
      return chains.get(keyOf(scope))?.groups ?? [];
    },
    setBand,
    applyMacro,
    getCurve(scope: DravoEqScope, frequencies: readonly number[]) {
      const bands = chains.get(keyOf(scope))?.bands;
      return {
        freqs: [...frequencies],
        magnitudeDb: bands ? chainMagnitudeDb(bands, frequencies) : frequencies.map(() => 0),
      };
    },
    /** The chain's phase over the frequencies, in degrees (0 before the chain is read). */
    getPhase(scope: DravoEqScope, frequencies: readonly number[]): number[] {
      const bands = chains.get(keyOf(scope))?.bands;
      return bands ? chainPhaseDeg(bands, frequencies) : frequencies.map(() => 0);
    },
    /** Reads the scope's chain from the device unless it is held already. */
    ensureLoaded: (scope?: DravoEqScope): Promise<void> =>
      scope && !chains.get(keyOf(scope))?.bands ? load(scope) : Promise.resolve(),
    load,
    preload,
    subscribe: (scope: DravoEqScope, l: Listener): Unsubscribe => listeners.add(keyOf(scope), l),
  };
}

export type DravoEqChain = ReturnType<typeof createEqChain>;
