/**
 * Memory banks A and B of a Morvik amplifier: recall, verified save, erase,
 * and the share-file export and import. Save and import report progress and
 * stop when their signal is aborted.
 */
import type { ExportedFile, PresetSlot, PresetStoreModel, ProgressCallback, ValidatedPreset } from '@/models';
import type { MorvikDSP } from '../engine/morvikDsp';
import type { MorvikController } from '../engine/controller';
import type { MorvikControllerState } from '../engine/state';
import type { MorvikEqBand } from '../protocol/payloads';
import { sendAckedCommands } from '../transport/ackedCommands';
import { buildPresetBlocks, validateMorvikPreset, type ValidationReport } from '../share/blocks';
import { buildReplayPlan } from '../share/plans';
import { encodeShareData, shareDateStr, writeMorvikShareFile } from '../share/shareFile';
import { firstItems, MorvikUserError } from '../errors';
import { abortError, realClock, sleep, type MorvikClock } from '../timing';

export const SAVE_TIMING = Object.freeze({
  passes: 5,
  afterSaveMs: 4000,
  readBackMinMs: 11000,
  readBackLookMs: 4000,
  readBackMaxMs: 45000,
  rewriteAttempts: 3,
  rewriteGapMs: 120,
  selectPendingMs: 20000,
});

export const BANK_LABELS = ['A', 'B'] as const;

export interface MorvikSaveOptions {
  onProgress?: ProgressCallback;
  signal?: AbortSignal;
}

export interface MorvikPresetStore extends PresetStoreModel {
  save(slot: number, options?: MorvikSaveOptions): Promise<void>;
  import(handle: ValidatedPreset, onProgress?: ProgressCallback, options?: { signal?: AbortSignal }): Promise<void>;
}

type Snapshot = Map<string, unknown>;

const TOLERANCE = 0.051;

function bandsEqual(a: MorvikEqBand | null, b: MorvikEqBand | null): boolean {
  if (!a || !b) return a === b;
  return (
    a.freqHz === b.freqHz &&
    a.type === b.type &&
    Math.abs(a.gainDb - b.gainDb) <= TOLERANCE &&
    Math.abs(a.q - b.q) <= TOLERANCE
  );
}

/** The items a verified save compares: output and input EQ bands, crossovers, output levels. */
export function saveSnapshot(state: MorvikControllerState): Snapshot {
  const snap: Snapshot = new Map();
  state.eqOut.forEach((bands, c) =>
    bands.forEach((band, b) => snap.set(`OUT${c + 1}.${b + 1}`, band ? { ...band } : null)),
  );
  state.eqIn.forEach((bands, c) =>
    bands.forEach((band, b) => snap.set(`IN${c + 1}.${b + 1}`, band ? { ...band } : null)),
  );
  state.xover.forEach((x, c) => snap.set(`XO${c + 1}`, { ...x }));
  state.levels.forEach((v, c) => snap.set(`LV${c + 1}`, v));
  return snap;
}

export function snapshotDifferences(want: Snapshot, have: Snapshot): string[] {
  const out: string[] = [];
  for (const [key, value] of want) {
    const other = have.get(key);
    const same =
      key.startsWith('OUT') || key.startsWith('IN')
        ? bandsEqual(value as MorvikEqBand | null, other as MorvikEqBand | null)
        : JSON.stringify(value) === JSON.stringify(other);
    if (!same) out.push(key);
  }
  return out;
}

function notConnected(): MorvikUserError {
  return new MorvikUserError('app.morvik.preset.notConnected', {}, 'Not connected — the preset was not saved.');
}

function connectionDropped(): MorvikUserError {
  return new MorvikUserError(
    'app.morvik.preset.connectionDropped',
    {},
    'The connection dropped while saving — the preset may not be stored. Reconnect and save again.',
  );
}

const handles = new WeakSet<object>();

export function createMorvikPresetStore(engine: MorvikDSP, clock: MorvikClock = realClock): MorvikPresetStore {
  const listeners = new Set<() => void>();
  let pendingSelect: { slot: number; at: number } | null = null;
  const notify = (): void => listeners.forEach((l) => l());
  engine.on('stateLoaded', notify);
  engine.on('disconnected', notify);

  const controllerOrThrow = (): MorvikController => {
    const c = engine.getController();
    if (!c || !engine.state.connected) throw notConnected();
    return c;
  };

  const activeSlot = (): number | null => {
    const c = engine.getController();
    if (!c) return null;
    if (
      pendingSelect &&
      clock.now() - pendingSelect.at < SAVE_TIMING.selectPendingMs &&
      c.state.activeSlot !== pendingSelect.slot
    )
      return pendingSelect.slot;
    pendingSelect = null;
    return c.state.activeSlot;
  };

  async function rewrite(c: MorvikController, key: string, want: unknown): Promise<void> {
    const m = /^(OUT|IN|XO|LV)(\d+)(?:\.(\d+))?$/.exec(key);
    if (!m) return;
    const channel = Number(m[2]);
    const mask = 1 << (channel - 1);
    for (let attempt = 0; attempt < SAVE_TIMING.rewriteAttempts; attempt++) {
      if (m[1] === 'OUT' || m[1] === 'IN') {
        const band = want as MorvikEqBand | null;
        if (!band) return;
        if (m[1] === 'OUT') await c.cmds.setOutputEq(mask, band);
        else await c.cmds.setInputEq(mask, band);
      } else if (m[1] === 'XO') {
        const x = want as MorvikControllerState['xover'][number];
        await c.cmds.setHighLowPassMode(mask, x.mode);
        if (x.hiSlope) await c.cmds.setHiSlope(mask, x.hiSlope);
        await c.cmds.setHiFreq(mask, x.hiFreq);
        if (x.loSlope) await c.cmds.setLoSlope(mask, x.loSlope);
        await c.cmds.setLoFreq(mask, x.loFreq);
      } else if (typeof want === 'number') {
        await c.cmds.setChannelLevel(channel, want);
      }
      await sleep(clock, SAVE_TIMING.rewriteGapMs);
      if (snapshotDifferences(new Map([[key, want]]), saveSnapshot(c.state)).length === 0) return;
    }
  }

  async function waitQuiet(c: MorvikController, since: number, signal?: AbortSignal): Promise<void> {
    await sleep(clock, SAVE_TIMING.readBackMinMs, signal);
    let waited = SAVE_TIMING.readBackMinMs;
    let last = c.state.lastFrameAt;
    while (waited < SAVE_TIMING.readBackMaxMs) {
      await sleep(clock, SAVE_TIMING.readBackLookMs, signal);
      waited += SAVE_TIMING.readBackLookMs;
      if (c.state.lastFrameAt === last) break;
      last = c.state.lastFrameAt;
    }
    if (c.state.lastFrameAt <= since) {
      throw new MorvikUserError(
        'app.morvik.preset.readBackSilent',
        {},
        'The amplifier did not answer the read-back, so the save could not be verified. The preset may not be stored — reconnect and try again.',
      );
    }
  }

  async function verifiedSave(slot: number, options: MorvikSaveOptions = {}): Promise<void> {
    const c = controllerOrThrow();
    const { onProgress, signal } = options;
    const step = (name: string, current: number): void =>
      onProgress?.({
        step: name,
        current,
        total: SAVE_TIMING.passes,
        labelKey: `morvik.preset.step.${name}`,
        labelParams: { pass: current, passes: SAVE_TIMING.passes },
      });
    const guard = (): void => {
      if (engine.getController() !== c || !engine.state.connected) throw connectionDropped();
      if (signal?.aborted)
        throw abortError('Save cancelled — the bank may not hold the current settings. Save again to be sure.', {
          textKey: 'app.morvik.preset.saveCancelled',
        });
    };
    const snapshot = saveSnapshot(c.state);
    let recalled = false;
    const restore = async (): Promise<string[]> => {
      step('restoring', SAVE_TIMING.passes);
      for (const key of snapshotDifferences(snapshot, saveSnapshot(c.state))) await rewrite(c, key, snapshot.get(key));
      return snapshotDifferences(snapshot, saveSnapshot(c.state));
    };
    try {
      let differences: string[] = [];
      for (let pass = 1; pass <= SAVE_TIMING.passes; pass++) {
        guard();
        step('saving', pass);
        await c.cmds.savePresetConfirmed(slot);
        await sleep(clock, SAVE_TIMING.afterSaveMs, signal);
        guard();
        step('readingBack', pass);
        const release = c.suspendBridgeRedeclare();
        try {
          const since = clock.now();
          await c.recallPreset(slot);
          recalled = true;
          await waitQuiet(c, since, signal);
        } finally {
          release();
        }
        guard();
        differences = snapshotDifferences(snapshot, saveSnapshot(c.state));
        if (differences.length === 0) return;
        if (pass === SAVE_TIMING.passes) break;
        step('repairing', pass);
        for (const key of differences) {
          guard();
          await rewrite(c, key, snapshot.get(key));
        }
      }
      const left = await restore();
      if (left.length > 0 || differences.length > 0) {
        const keys = differences;
        throw new MorvikUserError(
          'app.morvik.preset.notKept',
          { n: keys.length, keys: keys.slice(0, 12).join(', ') + (keys.length > 12 ? ' …' : '') },
          `Saved, but the bank did not keep ${keys.length} of them: ${keys.slice(0, 12).join(', ')}${keys.length > 12 ? ' …' : ''}`,
        );
      }
    } catch (error) {
      // A cancel after the read-back started puts the edited settings back on the amplifier.
      if (signal?.aborted && recalled && engine.getController() === c) await restore().catch(() => undefined);
      throw error;
    }
  }

  return {
    capabilities: { erase: true, export: true, import: true, emptySlots: false },
    list(): PresetSlot[] {
      const active = activeSlot();
      return BANK_LABELS.map((label, index) => ({ index, filled: true, active: index === active, label }));
    },
    activeSlot,
    async select(slot: number) {
      const c = controllerOrThrow();
      pendingSelect = { slot, at: clock.now() };
      notify();
      try {
        await c.recallPreset(slot);
      } catch (error) {
        console.warn('[Morvik preset] recall failed:', error);
        pendingSelect = null;
        notify();
        throw error;
      }
    },
    save: verifiedSave,
    saveBlockedReason() {
      return engine.state.connected ? null : 'app.morvik.preset.notConnected';
    },
    async erase(slot: number) {
      await controllerOrThrow().cmds.deletePreset(slot);
    },
    async export(slot: number, onProgress?: ProgressCallback): Promise<ExportedFile> {
      const c = controllerOrThrow();
      onProgress?.({ step: 'exporting', labelKey: 'loading.exporting' });
      const dateStr = shareDateStr(new Date(clock.now()));
      const label = BANK_LABELS[slot] ?? 'A';
      const text = await writeMorvikShareFile({
        dateStr,
        type: 0,
        typeStr: 'DEVICEPRESET',
        name: label,
        data: encodeShareData(buildPresetBlocks(c.state)),
      });
      return {
        data: new TextEncoder().encode(text),
        suggestedName: `DEVICEPRESET-${label}-${dateStr}.bin`,
        mimeType: 'application/octet-stream',
        extension: 'bin',
      };
    },
    async validate(input: Uint8Array | string): Promise<ValidatedPreset> {
      const text = typeof input === 'string' ? input : new TextDecoder().decode(input);
      const report = await validateMorvikPreset(text);
      const handle = { codec: 'morvik-share', parsed: report };
      handles.add(handle);
      return handle;
    },
    async import(handle: ValidatedPreset, onProgress?: ProgressCallback, options: { signal?: AbortSignal } = {}) {
      if (!handles.has(handle as object))
        throw new MorvikUserError(
          'app.morvik.preset.notValidated',
          {},
          'Validate the preset file before importing it.',
        );
      const c = controllerOrThrow();
      const report = handle.parsed as ValidationReport;
      c.pairLinks.clear();
      const plan = buildReplayPlan(report.blocks);
      const result = await sendAckedCommands(
        plan,
        c.ackSink(),
        (current, total, label) =>
          onProgress?.({
            step: 'importing',
            current,
            total,
            label,
            labelKey: 'app.morvik.preset.step.importing',
            labelParams: { current, total },
          }),
        { signal: options.signal, clock },
      );
      engine.notifyPresetReplaced('import');
      if (result.cancelled) {
        throw abortError(
          `Import cancelled after ${result.sent} of ${plan.commands.length} writes — the amplifier now holds part of the imported settings.`,
          { textKey: 'app.morvik.preset.importCancelled', params: { sent: result.sent, total: plan.commands.length } },
        );
      }
      if (result.unacknowledged.length > 0) {
        const labels = result.unacknowledged.map((u) => u.label);
        const notes = result.skipped.length ? ` — also not sent: ${result.skipped.join('; ')}` : '';
        throw new MorvikUserError(
          'app.morvik.preset.importIncomplete',
          { n: labels.length, total: plan.commands.length, labels: firstItems(labels, 5) },
          `Morvik import incomplete: ${labels.length} of ${plan.commands.length} writes were never acknowledged (${firstItems(labels, 5)})${notes}`,
        );
      }
    },
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
