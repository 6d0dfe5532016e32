/**
 * Whole-preset transactions of a QZ engine: saving the live preset into a
 * slot, writing a preset file into the amplifier (import) and producing one
 * (export), and the backup of every slot with its restore and verification.
 * A composed part of the engine: it uses the engine's context, hydrator,
 * monitor and writer and owns no state of its own beyond the preset store's
 * save bookkeeping.
 */
import { getModelSpec, type DeviceModel } from '@/catalog';
import { clearInvalidBridges, disconnectOutputs, secondHalvesOf } from '@/devices/zuno/qz/pairs/bridgeRules';
import { PrecedingGroupDroppedError, type GroupCommand } from '@/devices/zuno/qz/engine/commandQueue';
import { ConnectionLostError, qzError } from '@/devices/zuno/qz/protocol/errors';
import { ForeignPresetLoadError } from '@/devices/zuno/qz/dspEngine/errors';
import { NUM_SPK_GROUPS, SpkGroup } from '@/devices/zuno/qz/protocol/constants';
import type { EngineContext } from '@/devices/zuno/qz/dspEngine/context';
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import type { DspHydrator } from '@/devices/zuno/qz/dspEngine/hydration';
import { presetDataOf } from '@/devices/zuno/qz/dspEngine/presetStore';
import { clearOpenSystemMute, markOpenSystemMute } from '@/devices/zuno/qz/dspEngine/systemMute';
import { relabelOutputs } from '@/dsp';
import { defaultBlePin, isBlePin } from '@/devices/zuno/qz/semantics/blePinDefault';
import {
  BACKUP_SCHEMA_VERSION,
  BACKUP_TYPE,
  serializeBackup,
  type BackupFile,
  type BackupGlobal,
  type BackupSlot,
} from '@/devices/zuno/qz/files/backupFile';
import { decryptPreset, encryptPreset } from '@/devices/zuno/qz/files/envelope';
import { FileCheckError, MAX_PRESET_FILE_BYTES, checkSize } from '@/models';
import {
  fromPresetFile,
  parsePresetFile,
  presetRecordOf,
  toPresetFile,
  type PresetFile,
  type PresetRecord,
} from '@/devices/zuno/qz/files/presetFile';
import { compareBackupAgainstDevice, type BackupVerifyReport } from '@/devices/zuno/qz/files/verify';
import {
  BackupIncompleteError,
  type BackupSlotFailure,
  BackupOverUnsavedEditsError,
  PeerHostError,
  PresetChangedError,
  PresetImportError,
  PresetSaveError,
  RestoreIncompleteError,
  RestoreOverUnsavedEditsError,
  TransferCancelledError,
  type PresetSaveReason,
} from './errors';
import { TransferMeter, type TransferOptions } from './progress';
import { captureActiveSlot, extrasCommands, fullStateCommands, type WireCommand } from './wire';

export type UnsavedEditsChoice = 'discard' | 'keep' | string | undefined;

/** What the part needs of the engine besides the context and hydrator. */
export interface PresetTransactionHooks {
  hasPeerHost(): boolean;
  peerHostLabels(): string[];
  outputsHeldForMeasurement(): boolean;
  /** Flushes throttled edits into the queue and waits until it drained. */
  flush(): Promise<void>;
}

const isLostLink = (error: unknown): boolean =>
  error instanceof ConnectionLostError ||
  (error instanceof Error && /queue aborted|not connected|connection lost|disconnect/i.test(error.message));

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

/** What in a file does not fit the amplifier: an English message and the text key with its values. */
interface Misfit {
  key: string;
  message: string;
  params: Record<string, string | number>;
}

export class DspPresetTransactions {
  constructor(
    private readonly ctx: EngineContext,
    private readonly hydrator: DspHydrator,
    private readonly hooks: PresetTransactionHooks,
  ) {}

  private get spec() {
    return getModelSpec(this.ctx.state.model);
  }

  /** A slot load or reset of the engine's own: the amplifier's echo of it is not taken for another device's. */
  private ownLoad<T>(slot: number, send: () => Promise<T>): Promise<T> {
    return this.ctx.store.ownLoads.around(slot, send);
  }

  private get slotCount(): number {
    return Math.max(1, this.spec.maxPresets || 4);
  }

  // ── Save ──────────────────────────────────────────────────────────────────

  /** Saves the live preset into a slot (speakers muted around the save); the slot's copy and the dirty mark follow. */
  async savePreset(slotIn: number): Promise<void> {
    const slot = Math.min(this.slotCount - 1, Math.max(0, Math.round(slotIn)));
    const fail = (reason: PresetSaveReason, cause?: unknown): PresetSaveError => {
      this.ctx.emit('presetSaveFailed', { preset: slot, reason });
      return new PresetSaveError(slot, reason, cause);
    };
    if (!this.ctx.controller) {
      this.ctx.log.warn(`[DSP] Ignoring savePreset(${slot + 1}) while disconnected`);
      throw fail('notConnected');
    }
    if (this.hooks.hasPeerHost()) {
      const peers = this.hooks.peerHostLabels();
      this.ctx.emit('peerHostBlocked', { action: 'savePreset', peers });
      throw new PeerHostError('savePreset', peers);
    }
    if (this.hooks.outputsHeldForMeasurement()) throw fail('measurement');

    const store = this.ctx.store;
    await this.hooks.flush().catch((error: unknown) => this.ctx.log.warn('[DSP] flush before save failed:', error));
    store.savesInFlight++;
    this.ctx.emitProgress(0, 'hydration.savingPreset');
    const revision = this.ctx.dirtyRevision;
    const foreignBefore = store.foreignDuringSave.length;
    const foreign = () => store.foreignDuringSave.slice(foreignBefore);
    let copy = store.loadsInFlight === 0 ? presetDataOf(this.ctx.state) : null;
    let mutedSpeakers = false;

    const commands: GroupCommand<QzEngineController>[] = [
      {
        label: 'muteSpkPre',
        execute: async (c) => {
          const seen = foreign();
          if (seen.length > 0) throw new PresetChangedError(slot, 'before', seen[0].kind);
          copy ??= presetDataOf(this.ctx.state);
          mutedSpeakers = true;
          await c.setMuteSPK(true);
        },
      },
      {
        label: 'saveSlot',
        execute: async (c) => {
          const seen = foreign();
          if (seen.length > 0) {
            await c.setMuteSPK(false).then(
              () => (mutedSpeakers = false),
              () => undefined,
            );
            throw new PresetChangedError(slot, 'before', seen[0].kind);
          }
          await c.saveSlot(slot);
        },
      },
      {
        label: 'muteSpkPost',
        execute: async (c) => {
          await c.setMuteSPK(false);
          mutedSpeakers = false;
        },
      },
    ];
    const outcome = await new Promise<unknown>((resolve) =>
      this.ctx.queue.enqueueGroup({
        kind: 'group',
        label: `Save Preset ${slot + 1}`,
        commands,
        abortOnError: true,
        keepOnClear: true,
        onProgress: (done, total) => {
          if (store.loadsInFlight === 0)
            this.ctx.emitProgress(total > 0 ? (done / total) * 100 : 0, 'hydration.savingPreset');
        },
        onComplete: (reason) => resolve(reason),
      }),
    );
    store.savesInFlight--;
    if (!store.busy) this.ctx.clearLoadingIndicators();

    let error: unknown = outcome;
    const seen = foreign();
    if (error === undefined && seen.length > 0) error = new PresetChangedError(slot, 'during', seen[0].kind);
    if (error instanceof PrecedingGroupDroppedError && seen.length > 0)
      error = new PresetChangedError(slot, 'before', seen[0].kind);
    if (error === undefined) {
      store.set(slot, copy ?? presetDataOf(this.ctx.state));
      store.liveSlot = slot;
      if (this.ctx.state.selectedPreset !== slot) {
        this.ctx.state.selectedPreset = slot;
        this.ctx.emit('selectedPreset', { preset: slot });
      }
      if (this.ctx.dirtyRevision === revision) this.ctx.clearDirty();
      this.ctx.emit('presetSaved', { preset: slot });
      this.ctx.log.info(`[DSP] Preset ${slot + 1} saved`);
      return;
    }
    this.ctx.log.warn(`[DSP] Failed to save preset ${slot + 1}:`, error);
    if (mutedSpeakers) this.ctx.queue.enqueue('muteSpkRecover', (c) => c.setMuteSPK(false));
    const reason: PresetSaveReason =
      error instanceof PresetChangedError
        ? error.kind === 'reloaded'
          ? 'presetReloaded'
          : 'presetChanged'
        : error instanceof PrecedingGroupDroppedError
          ? 'slotChanged'
          : isLostLink(error)
            ? 'connectionLost'
            : 'device';
    throw fail(reason, error);
  }

  // ── Preset files ──────────────────────────────────────────────────────────

  /** The encrypted preset file of the selected slot. */
  async exportPreset(progress?: (done: number, total: number) => void): Promise<Uint8Array> {
    await this.hydrator.ensureAllEQLoaded(progress);
    const s = this.ctx.state;
    const slot = s.selectedPreset;
    let record: Partial<PresetRecord> = {};
    if (this.ctx.controller) {
      const base = await this.ctx.queue
        .runCommandAsync('exportPreset:read', (c) => captureActiveSlot(c, slot, s.model), true)
        .catch(() => null);
      if (base) {
        const { outputs: _o, inputs: _i, routing: _r, presetSlot: _s, ...extras } = base;
        record = extras;
      }
    }
    const file = toPresetFile(s.outputChannels, s.inputChannels, s.routingMatrix, {
      model: s.model,
      slot,
      name: record.presetName ?? `Preset ${slot + 1}`,
      ...record,
      analogInputType: record.analogInputType ?? s.analogInputType,
      digitalForce: record.digitalForce ?? s.digitalForce,
      digitalPriority: record.digitalPriority ?? s.digitalPriority,
      presetVolume: record.presetVolume ?? Math.round(s.masterVolume * 2 + 120),
    });
    return encryptPreset(JSON.stringify(file, null, 2));
  }

  /** The checked preset document of a file; nothing is applied. */
  async validatePresetFile(bytes: Uint8Array | string): Promise<PresetFile> {
    checkSize(typeof bytes === 'string' ? new TextEncoder().encode(bytes) : bytes, MAX_PRESET_FILE_BYTES);
    const file = parsePresetFile(await decryptPreset(bytes));
    const model = this.ctx.state.model;
    if (file.deviceModel !== model) {
      const fileName = getModelSpec(file.deviceModel as DeviceModel).name;
      const deviceName = this.spec.name;
      throw new FileCheckError(
        'wrongModel',
        `This preset was made for a ${fileName} and cannot be loaded into a ${deviceName}`,
        { file: fileName, device: deviceName },
      );
    }
    this.checkFits(file);
    return file;
  }

  /**
   * Refuses a preset document that does not fit this amplifier (more
   * channels, routing columns or speaker groups than it has, or channels that
   * cannot be read): checked before anything is merged or written, so a file
   * is taken whole or not at all. `slot` names the backup slot it came from.
   */
  private checkFits(file: PresetRecord, slot?: number): void {
    const misfit = this.misfitOf(file);
    if (misfit === null) {
      try {
        fromPresetFile(file);
        return;
      } catch (error) {
        if (error instanceof FileCheckError) throw error;
        const message = `channel data that cannot be read (${messageOf(error)})`;
        throw this.misfitError({ message, key: 'unreadable', params: {} }, slot);
      }
    }
    throw this.misfitError(misfit, slot);
  }

  private misfitError(misfit: Misfit, slot?: number): FileCheckError {
    const where = slot === undefined ? '' : `backup slot ${slot + 1}: `;
    const params = slot === undefined ? misfit.params : { ...misfit.params, slot: slot + 1 };
    return new FileCheckError(
      'corrupted',
      where + misfit.message,
      { message: where + misfit.message },
      {
        key: `app.qzFiles.detail.${misfit.key}`,
        params,
      },
    );
  }

  private misfitOf(file: PresetRecord): Misfit | null {
    const s = this.ctx.state;
    const outputs = s.outputChannels.length;
    const columns = s.routingMatrix[0]?.length ?? 12;
    const misfit = (key: string, message: string, params: Misfit['params']): Misfit => ({ key, message, params });
    if (!Array.isArray(file.outputs) || !Array.isArray(file.inputs))
      return misfit('missingChannels', 'missing channel data', {});
    if (!Array.isArray(file.routing)) return misfit('missingRouting', 'missing routing matrix', {});
    if (file.outputs.length > outputs)
      return misfit('outputs', `${file.outputs.length} outputs, the amplifier has ${outputs}`, {
        count: file.outputs.length,
        max: outputs,
      });
    if (file.inputs.length > s.inputChannels.length)
      return misfit('inputs', `${file.inputs.length} inputs, the amplifier has ${s.inputChannels.length}`, {
        count: file.inputs.length,
        max: s.inputChannels.length,
      });
    if (file.routing.length > outputs)
      return misfit('routingRows', `${file.routing.length} routing rows, the amplifier has ${outputs}`, {
        count: file.routing.length,
        max: outputs,
      });
    const wide = (file.routing as unknown[]).findIndex((row) => Array.isArray(row) && row.length > columns);
    if (wide >= 0)
      return misfit('routingColumns', `routing row ${wide + 1} has more than the amplifier's ${columns} columns`, {
        row: wide + 1,
        max: columns,
      });
    for (const key of ['speakerGroupLevel', 'speakerGroupMute', 'speakerGroupConfig', 'speakerGroupColor'] as const) {
      const list = file[key];
      if (Array.isArray(list) && list.length > NUM_SPK_GROUPS)
        return misfit(
          'speakerGroups',
          `${list.length} entries in ${key}, the amplifier has ${NUM_SPK_GROUPS} speaker groups`,
          { count: list.length, max: NUM_SPK_GROUPS },
        );
    }
    return null;
  }

  /** The file's channels merged into the live state: outputs and inputs index by index, routing padded, unsupported pairs split. */
  private mergeIntoState(doc: PresetRecord): void {
    const s = this.ctx.state;
    const incoming = fromPresetFile(doc);
    s.outputChannels = s.outputChannels.map((old, i) =>
      incoming.outputChannels[i] ? { ...incoming.outputChannels[i], index: i } : old,
    );
    s.inputChannels = s.inputChannels.map((old, i) => {
      const next = incoming.inputChannels[i];
      return next
        ? {
            ...next,
            index: i,
            label: next.notConnected ? old.label : next.signalType.replace(/(Rureri|RL|RR|L|R|Mono)$/, ' $1').trim(),
          }
        : old;
    });
    const dropped = clearInvalidBridges(s.outputChannels, this.spec);
    if (dropped.length > 0) {
      this.ctx.log.warn(
        `[DSP] Preset import: parallel pair(s) ${dropped.map((a) => `CH${a + 1}+${a + 2}`).join(', ')} dropped — this unit cannot run them in parallel`,
      );
      disconnectOutputs(s.outputChannels, secondHalvesOf(s.outputChannels, dropped).concat(dropped.map((a) => a + 1)));
      this.ctx.emit('bridgePairsDropped', { pairs: dropped, source: 'import' });
    }
    relabelOutputs(s.outputChannels);
    const columns = s.routingMatrix[0]?.length ?? 12;
    s.routingMatrix = s.outputChannels.map((_, o) =>
      Array.from({ length: columns }, (_c, i) => incoming.routingMatrix[o]?.[i] ?? 0),
    );
    if (doc.speakerGroupLevel) {
      s.speakerGroupLevel = Array.from({ length: NUM_SPK_GROUPS }, (_, g) => doc.speakerGroupLevel?.[g] ?? 0);
      s.subVolume = -(s.speakerGroupLevel[SpkGroup.SUB] ?? 0) / 2;
    }
    if (doc.speakerGroupMute) {
      s.speakerGroupMute = Array.from({ length: NUM_SPK_GROUPS }, (_, g) => !!doc.speakerGroupMute?.[g]);
      s.subMuting = s.speakerGroupMute[SpkGroup.SUB] ?? false;
    }
    if (doc.speakerGroupConfig)
      s.speakerGroupConfig = Array.from({ length: NUM_SPK_GROUPS }, (_, g) => doc.speakerGroupConfig?.[g] ?? 0);
    if (doc.analogInputType !== undefined) s.analogInputType = doc.analogInputType;
    if (doc.digitalForce !== undefined) s.digitalForce = doc.digitalForce;
    if (doc.digitalPriority !== undefined) s.digitalPriority = doc.digitalPriority;
  }

  /** The commands that write a preset record into the amplifier's active slot (and save it unless told not to). */
  private importCommands(slot: number, record: PresetRecord, save: boolean): WireCommand[] {
    const channels = fromPresetFile(record);
    const list = [
      ...fullStateCommands(slot, channels, this.spec),
      ...extrasCommands(slot, record, this.ctx.state.outputChannels.length),
    ];
    if (save) list.push({ label: 'saveSlot', run: (c) => c.saveSlot(slot) });
    return list;
  }

  /** Writes a checked preset document into the selected slot and saves it there (unless `skipSaveSlot`). */
  async importPreset(
    doc: PresetFile,
    progress?: (done: number, total: number) => void,
    options: { skipLoadSlot?: boolean; skipSaveSlot?: boolean } = {},
  ): Promise<void> {
    const slot = this.ctx.state.selectedPreset;
    const revision = this.ctx.dirtyRevision;
    this.ctx.emit('presetReplaced', { reason: 'import' });
    this.mergeIntoState(presetRecordOf(doc));
    if (!this.ctx.controller) {
      this.ctx.emit('stateLoaded', this.ctx.state);
      return;
    }
    let ran = 0;
    const commands: WireCommand[] = [
      options.skipLoadSlot
        ? {
            label: 'ensureTargetSlotActive',
            run: async (c) =>
              (await c.getActiveSlot()) === slot ? undefined : this.ownLoad(slot, () => c.loadSlot(slot)),
          }
        : { label: 'loadSlot', run: (c) => this.ownLoad(slot, () => c.loadSlot(slot)) },
      ...this.importCommands(slot, { ...presetRecordOf(doc), presetSlot: slot }, !options.skipSaveSlot),
    ];
    const outcome = await new Promise<unknown>((resolve) =>
      this.ctx.queue.enqueueGroup({
        kind: 'group',
        label: `Import Preset ${slot + 1}`,
        commands: commands.map((cmd) => ({ label: cmd.label, execute: cmd.run })),
        abortOnError: true,
        abortNotice: { kind: 'import', slot },
        onProgress: (done, total) => {
          ran = done;
          progress?.(done, total);
        },
        onComplete: resolve,
      }),
    );
    if (outcome !== undefined) {
      this.ctx.log.warn('[DSP] Preset import failed:', outcome);
      // Another device loaded a preset: the engine follows it, and nothing was saved.
      if (outcome instanceof ForeignPresetLoadError) throw outcome;
      // The first command only makes the slot the running one; the rest write the file's values.
      const written = Math.max(0, ran - 1);
      const rolledBack = await this.putSlotBack(slot);
      throw new PresetImportError(slot, outcome, { written, total: commands.length - 1, rolledBack });
    }
    this.ctx.log.info('[DSP] Preset imported and saved to slot', slot + 1);
    if (!options.skipSaveSlot) {
      this.ctx.store.set(slot, presetDataOf(this.ctx.state));
      if (this.ctx.dirtyRevision === revision) this.ctx.clearDirty();
    }
    this.ctx.emit('stateLoaded', this.ctx.state);
  }

  /**
   * After an import that stopped part-way: the slot's stored copy is loaded
   * again and read back, so the amplifier and the page hold the preset as it
   * was saved. When that fails too, the page keeps the file's values and the
   * preset is marked unsaved, since the amplifier holds part of them.
   */
  private async putSlotBack(slot: number): Promise<boolean> {
    try {
      // eslint-disable-next-line zuno/no-literal-text -- caught just below, where it is logged and the preset marked edited
      if (!this.ctx.controller) throw new Error('not connected');
      await this.ctx.queue.runCommandAsync('importRollback', (c) => this.ownLoad(slot, () => c.loadSlot(slot)));
      await this.hydrator.enqueueLoadPresetGroup(slot, true, false, false);
      this.ctx.clearDirty();
      this.ctx.log.info(`[DSP] Preset ${slot + 1} put back after the failed import`);
      return true;
    } catch (error) {
      this.ctx.log.warn(`[DSP] Preset ${slot + 1} could not be put back after the failed import:`, error);
      this.ctx.markPresetEdited();
      this.ctx.emit('stateLoaded', this.ctx.state);
      return false;
    }
  }

  // ── Backup ────────────────────────────────────────────────────────────────

  private dirtySlotGuard(unsavedEdits: UnsavedEditsChoice, make: (slot: number) => Error): void {
    if (unsavedEdits !== 'discard' && this.ctx.controller && this.ctx.isPresetDirty())
      throw make(this.ctx.state.selectedPreset);
  }

  /** Reads every used slot and the global settings; the backup file's text. */
  async createBackup(options: TransferOptions & { unsavedEdits?: UnsavedEditsChoice } = {}): Promise<string> {
    const c0 = this.ctx.controller;
    if (!c0) throw qzError('app.qz.errors.backup.notConnected');
    if (this.ctx.queue.bulkTransferActive) throw qzError('app.qz.errors.backup.bulkActive');
    if (this.ctx.store.slotOccupancyUnknown) {
      throw qzError('app.qz.errors.backup.occupancyUnknown');
    }
    this.dirtySlotGuard(options.unsavedEdits, (slot) => new BackupOverUnsavedEditsError(slot));
    const wasDirty = this.ctx.isPresetDirty();
    const s = this.ctx.state;
    const active = s.selectedPreset;
    const used = new Set([...this.ctx.store.usedSlots(), active]);
    const slots = Array.from({ length: this.slotCount }, (_, i) => i);
    const meter = new TransferMeter(used.size + 2, options, this.ctx.now);
    const issues: string[] = [];
    const failedSlots: BackupSlotFailure[] = [];
    const records = new Map<number, PresetRecord>();
    let global: BackupGlobal | null = null;

    await this.ctx.queue.flush().catch(() => undefined);
    this.ctx.emit('presetReplaced', { reason: 'backup' });
    const release = this.ctx.queue.holdWire('create backup');
    // A cancel stops the slot reads; the active slot is still loaded again before it is reported.
    let cancelled: unknown = null;
    let recovered = false;
    let otherSlotLoaded = false;
    const cancelledNow = (): boolean => {
      try {
        meter.checkCancelled();
        return false;
      } catch (error) {
        cancelled = error;
        return true;
      }
    };
    try {
      const c = this.ctx.controller ?? c0;
      for (const slot of slots.filter((k) => used.has(k) && k !== active)) {
        if (cancelledNow()) break;
        meter.begin(`Reading preset ${slot + 1}...`, 'backup.step.readingPreset', { n: slot + 1 });
        otherSlotLoaded = true;
        try {
          await this.ownLoad(slot, () => c.loadSlot(slot));
        } catch (error) {
          this.ctx.log.warn(`[DSP] loadSlot(${slot}) failed during backup:`, error);
          issues.push(`preset slot ${slot + 1}: loadSlot failed (${messageOf(error)})`);
          failedSlots.push({ slot, error });
          meter.advance(1);
          if (isLostLink(error)) break;
          continue;
        }
        try {
          records.set(slot, await captureActiveSlot(c, slot, s.model));
        } catch (error) {
          this.ctx.log.warn(`[DSP] readAllParameters(${slot}) failed during backup:`, error);
          issues.push(`preset slot ${slot + 1}: readAllParameters failed (${messageOf(error)})`);
          failedSlots.push({ slot, error });
          if (isLostLink(error)) break;
        }
        meter.advance(1);
      }
      // The active slot last: it is loaded again from flash and stays the amplifier's live preset.
      if (cancelled === null) cancelledNow();
      meter.begin(`Reading preset ${active + 1}...`, 'backup.step.readingPreset', { n: active + 1 });
      // Cancelled before another slot was loaded: the amplifier still plays the active one.
      if (cancelled !== null && !otherSlotLoaded) recovered = true;
      for (let attempt = 1; attempt <= 2 && !recovered; attempt++) {
        try {
          await this.ownLoad(active, () => c.loadSlot(active));
          recovered = true;
        } catch (error) {
          this.ctx.log.warn(
            `[DSP] loadSlot(${active}) failed during active-slot recovery (attempt ${attempt}/2):`,
            error,
          );
          if (attempt === 2) {
            issues.push(`active slot ${active + 1}: recovery loadSlot failed (${messageOf(error)})`);
            failedSlots.push({ slot: active, error });
          }
        }
      }
      if (recovered && cancelled === null) {
        try {
          records.set(active, await captureActiveSlot(c, active, s.model));
        } catch (error) {
          issues.push(`active slot ${active + 1}: readAllParameters failed (${messageOf(error)})`);
          failedSlots.push({ slot: active, error });
        }
      }
      meter.advance(1);
      if (issues.length === 0 && cancelled === null) global = await this.readGlobals(c, active);
      meter.advance(1);
    } finally {
      release();
      this.ctx.emit('presetReplaced', { reason: 'backup' });
    }
    // A discarded edit or a changed slot copy: the live state follows the amplifier again.
    if (wasDirty) void this.hydrator.enqueueLoadPresetGroup(active, true, false, false);
    // A cancel is reported as such once the active slot is back; a failed recovery is said first.
    if (cancelled !== null && recovered) throw cancelled;
    if (issues.length > 0) throw new BackupIncompleteError(issues, failedSlots);

    const presets: BackupSlot[] = slots.map((slot) => {
      const record = records.get(slot);
      return record
        ? { occupied: true, name: record.presetName, preset: record }
        : { occupied: false, name: `Preset ${slot + 1}`, preset: null };
    });
    return serializeBackup({
      type: BACKUP_TYPE,
      version: BACKUP_SCHEMA_VERSION,
      exportedAt: new Date().toISOString(),
      deviceModel: s.model,
      firmwareVersion: s.firmware,
      serialNumber: String(s.serialNumber),
      activePreset: active,
      global: global as BackupGlobal,
      presets,
    });
  }

  private async readGlobals(c: QzEngineController, active: number): Promise<BackupGlobal> {
    const s = this.ctx.state;
    const optional = async <T>(read: () => Promise<T>): Promise<T | undefined> => read().catch(() => undefined);
    const settings = await optional(() => c.getInputSettings(active));
    const global: BackupGlobal = {
      masterVolume: s.masterVolume,
      subVolume: s.subVolume,
      generalMuting: s.generalMuting,
      subMuting: s.subMuting,
      analogInputType: settings?.analogInputType ?? s.analogInputType,
      digitalForce: settings?.digitalForce ?? s.digitalForce,
      digitalPriority: settings?.digitalPriority ?? s.digitalPriority,
    };
    const autoRemote = await optional(() => c.getAutoRemote());
    if (autoRemote !== undefined) global.autoRemote = autoRemote;
    const offDelay = await optional(() => c.getOffDelay());
    if (offDelay !== undefined) global.offDelay = offDelay;
    const dsp = await optional(() => c.getDSPSettings());
    if (dsp) {
      global.dspVolumeMode = dsp.volumeMode;
      global.dspStartVolume = dsp.startVolume;
    }
    const bleName = await optional(() => c.getBleID());
    if (bleName !== undefined) global.bleName = bleName;
    const pin = await optional(() => c.getBlePIN());
    if (pin) {
      global.blePinEnabled = pin.enabled;
      global.blePin = pin.pin;
    }
    if (settings) global.srcActive = [...settings.srcActive];
    const role = await optional(() => c.getA2BRole());
    if (role !== undefined) global.a2bRole = role;
    return global;
  }

  // ── Restore ───────────────────────────────────────────────────────────────

  /**
   * Writes a checked backup into the amplifier: every occupied slot written
   * and saved, empty slots cleared, the active slot finalised, the global
   * settings written and persisted, then the system output released (or the
   * amplifier rebooted). Each slot is saved only after all its commands
   * succeeded. A failure or cancel still releases the mute and then reports
   * which step failed, which slots were restored and which were not; the
   * backup file is unchanged, so restoring it again completes the rest.
   */
  async importBackup(
    doc: BackupFile,
    options: TransferOptions & { unsavedEdits?: UnsavedEditsChoice; reboot?: boolean } = {},
  ): Promise<void> {
    const s = this.ctx.state;
    if (!this.ctx.controller) throw qzError('app.qz.errors.restore.notConnected');
    if (doc.deviceModel !== s.model) {
      throw new FileCheckError(
        'wrongModel',
        `Backup device model "${getModelSpec(doc.deviceModel as DeviceModel).name}" does not match connected device "${this.spec.name}". Restoring a backup from a different model may corrupt settings.`,
        { file: getModelSpec(doc.deviceModel as DeviceModel).name, device: this.spec.name },
      );
    }
    this.dirtySlotGuard(options.unsavedEdits, (slot) => new RestoreOverUnsavedEditsError(slot));
    const reboot = options.reboot === true;
    const count = this.slotCount;
    const entries = doc.presets.slice(0, count);
    const restorable = entries.map((e, i) => (e?.occupied && e.preset ? i : -1)).filter((i) => i >= 0);
    // Every slot is checked before the first is written: a backup is restored whole or not at all.
    for (const slot of restorable) this.checkFits(entries[slot].preset as PresetRecord, slot);
    const active = doc.activePreset;
    const activeRestorable = restorable.includes(active);
    const w = restorable.length > 0 ? Math.max(1, Math.round(90 / restorable.length)) : 90;
    const meter = new TransferMeter(1 + w * restorable.length + (activeRestorable ? 5 : 0) + 4, options, this.ctx.now);
    const issues: string[] = [];
    const restored: number[] = [];
    let failedStep: string | null = null;
    let cancelled = false;
    let lost = false;
    let unmuted = false;
    const serial = s.serialNumber;
    const note = (step: string, error: unknown) => {
      failedStep ??= step;
      if (error instanceof TransferCancelledError) cancelled = true;
      if (isLostLink(error)) lost = true;
    };

    this.ctx.emit('presetReplaced', { reason: 'restore' });
    try {
      await this.ctx.queue.runExclusiveBulkTransfer('backup restore', async () => {
        const c = this.ctx.controller;
        if (!c) throw qzError('app.qz.errors.restore.notConnected');
        const run = async (cmd: WireCommand) => {
          meter.checkCancelled();
          await cmd.run(c);
        };
        meter.begin('Muting...', 'backup.step.muting');
        markOpenSystemMute(serial);
        await c
          .setSystemMute(true)
          .catch((error: unknown) =>
            this.ctx.log.warn('[DSP] setSystemMute(true) failed during restore, continuing:', error),
          );
        meter.advance(1);

        for (const slot of restorable) {
          if (lost || cancelled) break;
          const record = { ...(entries[slot].preset as PresetRecord), presetSlot: slot };
          meter.begin(`Restoring preset ${slot + 1}...`, 'backup.step.restoringPreset', { n: slot + 1 });
          const list = [
            { label: 'loadSlot', run: (k: QzEngineController) => this.ownLoad(slot, () => k.loadSlot(slot)) },
            ...this.importCommands(slot, record, true),
          ];
          const share = w / list.length;
          try {
            for (const cmd of list) {
              await run(cmd).catch((error: unknown) => {
                throw error instanceof TransferCancelledError || isLostLink(error)
                  ? error
                  : new Error(`${cmd.label}: ${messageOf(error)}`);
              });
              meter.advance(share);
            }
            restored.push(slot);
          } catch (error) {
            this.ctx.log.warn(`[DSP] importPreset(${slot}) failed during restore, continuing with next slot:`, error);
            issues.push(`preset slot ${slot + 1}: ${messageOf(error)}`);
            note(`Restoring preset ${slot + 1}`, error);
          }
        }
        for (const [slot, entry] of entries.entries()) {
          if (lost || cancelled || !entry || entry.occupied) continue;
          meter.begin(`Clearing preset ${slot + 1}...`, 'backup.step.clearingPreset', { n: slot + 1 });
          try {
            meter.checkCancelled();
            await this.ownLoad(slot, () => c.resetSlot(slot));
          } catch (error) {
            this.ctx.log.warn(`[DSP] resetSlot(${slot}) failed during restore, continuing with next slot:`, error);
            issues.push(`clear preset slot ${slot + 1}: ${messageOf(error)}`);
            note(`Clearing preset ${slot + 1}`, error);
          }
        }
        if (!lost && !cancelled) await this.finaliseAndGlobals(c, doc, active, activeRestorable, meter, issues, note);
        // The system output is released whatever happened before, unless the link is gone.
        if (!lost) {
          if (reboot && issues.length === 0) {
            meter.begin('Rebooting DSP...', 'backup.step.rebooting');
            await c
              .reboot()
              .catch((error: unknown) =>
                this.ctx.log.warn('[DSP] reboot failed at end of restore — user may need to power-cycle:', error),
              );
            clearOpenSystemMute(serial);
            unmuted = true;
          } else {
            meter.begin('Releasing mute...', 'backup.step.releasingMute');
            try {
              await c.setSystemMute(false);
              clearOpenSystemMute(serial);
              unmuted = true;
            } catch (error) {
              issues.push(`release system mute (amp stays muted until power-cycled): ${messageOf(error)}`);
              note('Releasing mute', error);
            }
          }
        }
      });
    } finally {
      this.ctx.emit('presetReplaced', { reason: 'restore' });
    }
    // The live state follows the amplifier again (the slot copies are stale); the
    // slots that now hold a preset are known, and a compare may read them at once.
    this.ctx.store.clear();
    const unread = presetDataOf(this.ctx.state);
    for (const slot of restored) this.ctx.store.set(slot, unread, true);
    const reloaded =
      this.ctx.controller && !reboot
        ? this.hydrator
            .enqueueLoadPresetGroup(this.ctx.state.selectedPreset, false, false, false)
            .catch((error: unknown) => this.ctx.log.warn('[DSP] reading the restored preset failed:', error))
        : null;
    if (issues.length > 0 || cancelled) {
      const untouched = restorable.filter((k) => !restored.includes(k));
      if (cancelled && issues.length === 0)
        issues.push(
          `cancelled before ${untouched.map((k) => `preset slot ${k + 1}`).join(', ') || 'the global settings'}`,
        );
      throw new RestoreIncompleteError(issues, {
        failedStep,
        restoredSlots: restored,
        untouchedSlots: untouched,
        unmuted,
        cancelled,
      });
    }
    // The restore has finished once the running preset is read back from the amplifier.
    await reloaded;
    meter.begin('Backup restored', 'backup.step.restored');
  }

  private async finaliseAndGlobals(
    c: QzEngineController,
    doc: BackupFile,
    active: number,
    activeRestorable: boolean,
    meter: TransferMeter,
    issues: string[],
    note: (step: string, error: unknown) => void,
  ): Promise<void> {
    const g = doc.global;
    const s = this.ctx.state;
    const attempt = async (issue: string, step: () => Promise<unknown>): Promise<boolean> => {
      try {
        meter.checkCancelled();
        await step();
        return true;
      } catch (error) {
        issues.push(`${issue}: ${messageOf(error)}`);
        note(issue, error);
        return false;
      }
    };
    const activePreset = doc.presets[active]?.preset ?? null;
    if (active >= 0 && active < this.slotCount) {
      s.selectedPreset = active;
      if (activeRestorable && activePreset) {
        meter.begin('Loading preset...', 'backup.step.loadingActivePreset');
        const loaded = await attempt(`finalize preset slot ${active + 1}: loadSlot failed`, () =>
          this.ownLoad(active, () => c.loadSlot(active)),
        );
        if (loaded) {
          if (activePreset.speakerGroupLevel) {
            await attempt('finalize speaker-group level', () =>
              c.setOutputSpeakerGroupLevel(
                active,
                Array.from({ length: NUM_SPK_GROUPS }, (_, k) => activePreset.speakerGroupLevel?.[k] ?? 0),
              ),
            );
          }
          if (activePreset.analogInputType === undefined) {
            await attempt('finalize legacy input settings', () =>
              c.setInputSettings(
                active,
                g.srcActive ?? [true, false, false],
                g.analogInputType,
                g.digitalForce,
                g.digitalPriority,
              ),
            );
          }
          if (activePreset.presetVolume === undefined)
            await attempt('finalize legacy master volume', () =>
              c.setMasterVolume(Math.round(g.masterVolume * 2 + 120)),
            );
          await attempt(`finalize saveSlot(slot ${active + 1})`, () => c.saveSlot(active));
        }
        meter.advance(5);
      }
    }
    meter.begin('Restoring global settings...', 'backup.step.restoringGlobals');
    const groupMutes = Array.from({ length: NUM_SPK_GROUPS }, (_, k) =>
      k === SpkGroup.SUB ? g.subMuting : !!activePreset?.speakerGroupMute?.[k],
    );
    await attempt('global mute', () => c.setMuteAll(g.generalMuting, groupMutes));
    await attempt('master volume', () =>
      c.setMasterVolume(activePreset?.presetVolume ?? Math.round(g.masterVolume * 2 + 120)),
    );
    await attempt('input settings', async () => {
      const now = await c.getInputSettings(active).catch((error: unknown) => {
        this.ctx.log.warn(`[DSP] getInputSettings(${active}) failed during restore, using sane defaults:`, error);
        return null;
      });
      const type = activePreset?.analogInputType ?? g.analogInputType ?? now?.analogInputType ?? 0;
      const force = activePreset?.digitalForce ?? g.digitalForce ?? now?.digitalForce ?? 0;
      const priority = activePreset?.digitalPriority ?? g.digitalPriority ?? now?.digitalPriority ?? 0;
      await c.setInputSettings(active, g.srcActive ?? now?.srcActive ?? [true, false, false], type, force, priority);
    });
    if (g.autoRemote !== undefined) await attempt('auto-remote', () => c.setAutoRemote(!!g.autoRemote));
    if (g.offDelay !== undefined) await attempt('off-delay', () => c.setOffDelay(g.offDelay ?? 0));
    if (g.dspVolumeMode !== undefined)
      await attempt('volume mode', () => c.setDSPSettings(g.dspVolumeMode ?? 0, g.dspStartVolume ?? 120));
    if (g.bleName) await attempt('BT name', () => c.setBleID(g.bleName ?? ''));
    if (g.blePinEnabled !== undefined) {
      const pin = isBlePin(g.blePin) ? g.blePin : defaultBlePin();
      await attempt('BT PIN', () => c.setBlePIN(!!g.blePinEnabled, pin));
    }
    if (g.a2bRole !== undefined) {
      if (doc.serialNumber === String(s.serialNumber))
        await attempt('A2B role', () => c.setA2BRole(g.a2bRole as Parameters<QzEngineController['setA2BRole']>[0]));
      else
        this.ctx.log.info(
          `[DSP] Skipping A2B role restore — backup is from a different device (serial ${doc.serialNumber} != ${s.serialNumber})`,
        );
    }
    const persisted = await attempt('persist global settings (saveGPParams)', () => c.saveGPParams());
    if (!persisted)
      this.ctx.log.warn(
        '[DSP] saveGPParams failed during restore — globals may not survive reboot:',
        issues[issues.length - 1],
      );
    meter.advance(4);
  }

  /** A fresh backup of the amplifier compared with the restored document. */
  async verifyRestoredBackup(
    doc: BackupFile,
    options: TransferOptions = {},
  ): Promise<{ report: BackupVerifyReport; deviceBackupJson: string }> {
    const json = await this.createBackup({ ...options, unsavedEdits: 'discard' });
    const device = JSON.parse(json) as BackupFile;
    const spec = this.spec.outputs;
    return {
      report: compareBackupAgainstDevice(doc, device, {
        bridgePairs: { bridgeable: spec.bridgeable, bridgePairs: spec.bridgePairs },
      }),
      deviceBackupJson: json,
    };
  }
}
