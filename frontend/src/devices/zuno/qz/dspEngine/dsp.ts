/**
 * `DSP`, the QZ engine of one amplifier node: a facade over one shared
 * context (state, controller, events, command queue) and four parts that
 * each own one concern — the hydrator reads the amplifier in, the monitor
 * follows its live traffic, the writer sends edits and returns their
 * outcome, the pair linker handles parallel and linked channel pairs. The
 * facade itself owns the controller lifecycle: attaching (handshake,
 * checks, full read, preset load group, keep-alive), reconnecting with a
 * full resync, and detaching.
 */
import { qzError } from '@/devices/zuno/qz/protocol/errors';
import {
  BridgeMode,
  ChannelGroup,
  DeviceFamily,
  DeviceRole,
  deviceSpecOf,
  getModelSpec,
  InputType,
  SpeakerType,
  type DeviceModel,
  type InputSpeakerType,
  type ModelSpec,
} from '@/catalog';
import { clearMissingFeatures } from '@/dsp';
import { checkQzProtocolRevision } from '@/devices/zuno/qz/protocol/protocolRevision';
import type { ReadAllResult } from '@/devices/zuno/qz/protocol/commands';
import type { LiftOutcome } from './systemMute';
import { EngineContext, type DspOptions, type QzConnectionKind } from './context';
import type { QzEngineController, QzHandshakeResult } from './controller';
import type { QzEngineEventName, QzEngineEvents, QzEngineHandler } from './events';
import { DspHydrator } from './hydration';
import { DspMonitor, type HostMaskSource } from './monitoring';
import { DspPairLinker } from './pairs';
import { presetDataOf, type PresetData } from './presetStore';
import {
  inactiveParallelPairs,
  type Band,
  type Filter,
  type InputChannel,
  type OutputChannel,
  type QzDeviceState,
} from './state';
import { DspWriter, type ProcessingBypassParts } from './writes';
import { DspPresetTransactions, type UnsavedEditsChoice } from '@/devices/zuno/qz/presets/transactions';
import type { TransferOptions } from '@/devices/zuno/qz/presets/progress';
import type { BackupFile } from '@/devices/zuno/qz/files/backupFile';
import type { PresetFile } from '@/devices/zuno/qz/files/presetFile';
import type { BackupVerifyReport } from '@/devices/zuno/qz/files/verify';
import { DspWizardWrites } from '@/devices/zuno/qz/presets/wizardWrites';
import { DspMeasurementFlat, type MeasurementBinding } from '@/devices/zuno/qz/presets/measurementFlat';

/** Returns a refusal text for firmware the application must not talk to, else nothing. */
export type FirmwareGate = (firmwareVersion: string, model: number) => string | null | undefined;

export interface UnsavedEvidence {
  serialNumber: number;
  bootId: number;
  slot: number;
}

const hex2 = (v: number): string => v.toString(16).toUpperCase().padStart(2, '0');

export class DSP {
  private readonly ctx: EngineContext;
  private readonly hydrator: DspHydrator;
  private readonly monitor: DspMonitor;
  private readonly writer: DspWriter;
  private readonly pairs: DspPairLinker;
  private readonly presets: DspPresetTransactions;
  private readonly wizard: DspWizardWrites;
  private readonly flat: DspMeasurementFlat;

  constructor(nodeId = 1, initialState: Partial<QzDeviceState> = {}, options: DspOptions = {}) {
    const ctx = new EngineContext(nodeId, initialState, options);
    this.ctx = ctx;
    this.hydrator = new DspHydrator(ctx, {
      applyHostClients: (mask) => this.monitor.applyHostClients(mask),
      generalMuteOff: () => this.monitor.generalMuteOff(),
    });
    this.monitor = new DspMonitor(ctx, this.hydrator, {
      connectionLost: () => this.handleConnectionLost(),
      owner: this,
    });
    this.writer = new DspWriter(ctx, this.monitor);
    this.pairs = new DspPairLinker(ctx, this.writer);
    this.presets = new DspPresetTransactions(ctx, this.hydrator, {
      hasPeerHost: () => this.monitor.hasPeerHost,
      peerHostLabels: () => this.monitor.peerHostLabels,
      outputsHeldForMeasurement: () => this.writer.outputsHeldForMeasurement,
      flush: () => this.writer.hwFlush(),
    });
    this.wizard = new DspWizardWrites(ctx);
    this.flat = new DspMeasurementFlat(ctx, {
      holdOutputs: (owner) => this.writer.holdOutputsForMeasurement(owner),
      releaseOutputs: (owner) => this.writer.releaseOutputsForMeasurement(owner),
    });
    ctx.store.set(0, presetDataOf(ctx.state));
  }

  // ── The shared context ────────────────────────────────────────────────────

  get state(): QzDeviceState {
    return this.ctx.state;
  }

  set state(next: QzDeviceState) {
    this.ctx.state = next;
  }

  get queue(): EngineContext['queue'] {
    return this.ctx.queue;
  }

  get mic(): EngineContext['mic'] {
    return this.ctx.mic;
  }

  get store(): EngineContext['store'] {
    return this.ctx.store;
  }

  on<K extends QzEngineEventName>(event: K, handler: QzEngineHandler<K>): () => void {
    return this.ctx.on(event, handler);
  }

  off<K extends QzEngineEventName>(event: K, handler: QzEngineHandler<K>): void {
    this.ctx.off(event, handler);
  }

  emit<K extends QzEngineEventName>(event: K, payload: QzEngineEvents[K]): void {
    this.ctx.emit(event, payload);
  }

  getState(): QzDeviceState {
    return this.ctx.state;
  }

  loadState(state: QzDeviceState): void {
    this.ctx.loadState(state);
  }

  getController(): QzEngineController | null {
    return this.ctx.controller;
  }

  /** A controller is attached, or one was attached before. */
  isHardwareConnected(): boolean {
    return this.ctx.isHardwareConnected();
  }

  setConnectionType(type: QzConnectionKind): void {
    this.ctx.setConnectionType(type);
  }

  get isBle(): boolean {
    return this.ctx.isBle;
  }

  /** Marks the preset edited (turning tracking on). */
  markPresetEdited(): void {
    this.ctx.markPresetEdited();
  }

  isPresetDirty(): boolean {
    return this.ctx.isPresetDirty();
  }

  get presetRevision(): number {
    return this.ctx.presetRevision;
  }

  /** Turns tracking on and clears the mark with an event. */
  clearDirty(): void {
    this.ctx.clearDirty();
  }

  /** Runs `fn` as the application of the amplifier's own values: its events mark nothing edited. */
  applyRemote<T>(fn: () => T): T {
    return this.ctx.applyRemote(fn);
  }

  unsavedEvidence(): UnsavedEvidence | null {
    return this.ctx.unsavedEvidence();
  }

  currentBootId(): number {
    return this.ctx.currentBootId();
  }

  emitProgress(percent: number, labelKey: string, params?: Record<string, unknown>): void {
    this.ctx.emitProgress(percent, labelKey, params);
  }

  // ── Accessors for the pages ───────────────────────────────────────────────

  get model(): DeviceModel {
    return this.ctx.state.model;
  }

  get role(): DeviceRole {
    return this.ctx.state.role;
  }

  get serialNumber(): number {
    return this.ctx.state.serialNumber;
  }

  get firmware(): string {
    return this.ctx.state.firmware;
  }

  get deviceSpec(): ModelSpec {
    return deviceSpecOf(this.ctx.state);
  }

  get visibleOutputCount(): number {
    return Math.min(this.ctx.state.outputChannels.length, getModelSpec(this.ctx.state.model).outputs.count);
  }

  get visibleAnalogInputCount(): number {
    return getModelSpec(this.ctx.state.model).analogInputs.count;
  }

  get visibleDigitalInputCount(): number {
    return getModelSpec(this.ctx.state.model).digitalInputs.count;
  }

  /** Even output indexes of pairs the device runs in parallel, whose second half is therefore not a channel of its own. */
  get inactiveParallelPairs(): number[] {
    return inactiveParallelPairs(this.ctx.state.outputChannels);
  }

  get connected(): boolean {
    return this.ctx.state.connected;
  }

  get outputChannelCount(): number {
    return this.ctx.state.outputChannels.length;
  }

  get inputChannelCount(): number {
    return this.ctx.state.inputChannels.length;
  }

  getOutputChannel(i: number): OutputChannel | undefined {
    return this.ctx.state.outputChannels[i];
  }

  getInputChannel(i: number): InputChannel | undefined {
    return this.ctx.state.inputChannels[i];
  }

  getInputChannelsByType(type: InputType): InputChannel[] {
    return this.ctx.state.inputChannels.filter((c) => c.inputType === type);
  }

  getRoutingMatrix(): number[][] {
    return this.ctx.state.routingMatrix;
  }

  get selectedPreset(): number {
    return this.ctx.state.selectedPreset;
  }

  get roleIsSlave(): boolean {
    return this.ctx.state.role === DeviceRole.Slave;
  }

  // ── Controller lifecycle ──────────────────────────────────────────────────

  /**
   * An engine for a known identity with the controller already in place, for
   * restoring a backup without the attach (for example right after a firmware
   * update, when the handshake's identity is all there is).
   */
  static forRestore(
    controller: QzEngineController,
    identity: { model: DeviceModel; firmwareFeatures?: number; serialNumber?: number },
    nodeId = 1,
    options: DspOptions = {},
  ): DSP {
    const engine = new DSP(
      nodeId,
      {
        model: identity.model,
        firmwareFeatures: identity.firmwareFeatures ?? 0,
        serialNumber: identity.serialNumber ?? 0,
      },
      options,
    );
    engine.install(controller);
    return engine;
  }

  /** The controller itself, or its view for this engine's node. */
  private viewFor(controller: QzEngineController): QzEngineController {
    const node = this.ctx.state.nodeId;
    if (node >= 2 && controller.withNodeId && controller.nodeId !== node) return controller.withNodeId(node);
    return controller;
  }

  /** Makes the controller (or its view for this node) current and listens to its notifications. */
  private install(controller: QzEngineController): QzEngineController {
    const c = this.viewFor(controller);
    this.ctx.controller = c;
    this.monitor.registerNotificationHandlers(c);
    return c;
  }

  private async handshakeOrCleanUp(c: QzEngineController): Promise<QzHandshakeResult> {
    try {
      return await c.handshake();
    } catch (error) {
      this.cleanupFailedAttach(c);
      throw error;
    }
  }

  /** Null when the firmware and protocol revision may be used, else the refusal text (state marked). */
  private refusalFor(hs: QzHandshakeResult, gate: FirmwareGate | undefined, reconnect: boolean): string | null {
    this.ctx.state.firmware = hs.firmwareVersion;
    this.ctx.state.firmwareIncompatible = false;
    const refusal = gate?.(hs.firmwareVersion, hs.initial.detectedModel) ?? null;
    if (refusal) {
      this.ctx.log.warn(
        `[DSP] Firmware incompatible${reconnect ? ' after reconnect' : ''} — skipping parameter load: ${refusal}`,
      );
      this.ctx.state.firmwareIncompatible = true;
      return refusal;
    }
    const revision = checkQzProtocolRevision(hs.initial.detectedProtocolVersion);
    if (revision) {
      this.ctx.log.warn(`[DSP] Protocol revision unsupported — skipping parameter load: ${revision}`);
      this.ctx.state.firmwareIncompatible = true;
      return revision;
    }
    return null;
  }

  async attachController(
    controller: QzEngineController,
    firmwareGate?: FirmwareGate,
    unsavedEvidence?: UnsavedEvidence | null,
  ): Promise<void> {
    const started = this.ctx.now();
    const evidence = unsavedEvidence ?? this.ctx.unsavedEvidence();
    clearMissingFeatures(DeviceFamily.QZ, this.ctx.state.nodeId);
    this.ctx.mic.suspendHardwareSync();
    this.ctx.mic.markHardwareUnknown();
    this.monitor.stopHeldBackWatch();
    this.ctx.suspendDirtyTracking();

    const c = this.install(controller);
    const hs = await this.handshakeOrCleanUp(c);
    this.ctx.log.info(`[DSP] Handshake: ${Math.round(this.ctx.now() - started)}ms, bootId=0x${hex2(hs.bootId)}`);
    const refusal = this.refusalFor(hs, firmwareGate, false);
    if (refusal) {
      this.cleanupFailedAttach(c);
      throw new Error(refusal);
    }
    const ownEdits =
      !!evidence &&
      evidence.serialNumber === hs.identity.serialNumber &&
      evidence.bootId === hs.bootId &&
      evidence.slot === hs.initial.activeSlot;

    this.hydrator.applyHandshake(hs, true);
    this.hydrator.applySlotOccupancy(hs.setupStatus);
    this.ctx.emitProgress(0, 'hydration.loading');
    this.ctx.log.info('[DSP] Handshake complete, emitting connected + status events');
    try {
      await c.setInputRMSReadback(false);
      await c.setOutputRMSReadback(false);
    } catch (error) {
      this.ctx.log.warn('[DSP] Failed to disable RMS streams:', error);
    }
    await this.monitor
      .liftOpenSystemMuteUnlessPeers(c, hs.identity.serialNumber, hs.hostClients ?? 0)
      .catch((error: unknown) => this.ctx.log.warn('[DSP] could not lift the open system mute:', error));
    this.writer.storeOutputClipping(-1, false);
    this.ctx.state.connectionGeneration++;
    this.emitIdentity();
    if (this.ctx.state.needsSetup) this.ctx.emit('needsSetup', { needsSetup: true });

    const slot = this.ctx.state.selectedPreset;
    let modified = false;
    try {
      const t = this.ctx.now();
      const all = await c.readAllParameters(slot, (done, total) =>
        this.ctx.emitProgress(total > 0 ? (done / total) * 100 : 0, 'hydration.loading'),
      );
      this.ctx.log.info(`[DSP] readAllParameters: ${Math.round(this.ctx.now() - t)}ms`);
      this.ctx.applyRemote(() => this.hydrator.applyReadAllParameters(all));
      this.ctx.log.info('[DSP] All parameters loaded from hardware');
      await this.readOptionalSnapshots(c, false);
      if (ownEdits) modified = await this.confirmUnsaved(c);
    } catch (error) {
      this.ctx.log.error('[DSP] Initial parameter load failed — aborting connect:', error);
      this.cleanupFailedAttach(c);
      this.ctx.state.connected = false;
      this.ctx.state.statusConnection = false;
      this.ctx.finishLoading();
      this.ctx.emit('connected', { connected: false });
      throw error;
    }
    this.ctx.log.info(`[DSP] Total startup: ${Math.round(this.ctx.now() - started)}ms`);
    // The running slot has just been read: its copy is real data now.
    if (!this.ctx.store.has(slot) || this.ctx.store.isPlaceholder(slot))
      this.ctx.store.set(slot, presetDataOf(this.ctx.state));
    this.resumeMicSync('[DSP] Failed to restore microphone lease after attach:');
    this.ctx.emit('stateLoaded', this.ctx.state);
    if (modified) this.ctx.markPresetEdited();
    void this.hydrator.enqueueLoadPresetGroup(slot, true, true, modified);
    this.monitor.startKeepAlive();
  }

  async reconnectController(
    controller: QzEngineController,
    _ignored?: unknown,
    firmwareGate?: FirmwareGate,
  ): Promise<void> {
    const started = this.ctx.now();
    this.ctx.mic.suspendHardwareSync();
    this.ctx.queue.abort(qzError('app.qz.errors.queue.abortedByReconnect'));
    this.monitor.stopHeldBackWatch();
    this.ctx.store.ownLoads.clear();
    this.ctx.mic.markHardwareUnknown();
    const old = this.ctx.controller;
    this.monitor.removeNotificationHandlers();
    const c = this.viewFor(controller);
    if (old && old !== c) {
      try {
        old.destroy();
      } catch (error) {
        this.ctx.log.warn('[DSP] Old controller destroy failed during reconnect:', error);
      }
    }
    this.install(c);
    const before = {
      serial: this.ctx.state.serialNumber,
      bootId: this.ctx.knownBootId,
      slot: this.ctx.state.selectedPreset,
    };
    const wasDirty = this.ctx.state.presetDirty;
    const hs = await this.handshakeOrCleanUp(c);
    this.ctx.log.info(
      `[DSP] Reconnect handshake: ${Math.round(this.ctx.now() - started)}ms, bootId=0x${hex2(hs.bootId)}`,
    );
    const same =
      before.serial === hs.identity.serialNumber &&
      before.bootId === hs.bootId &&
      before.slot === hs.initial.activeSlot;
    if (!same) this.ctx.emit('presetReplaced', { reason: 'reconnect' });
    const keep = same && wasDirty;
    const refusal = this.refusalFor(hs, firmwareGate, true);
    if (refusal) {
      this.cleanupFailedAttach(c);
      throw new Error(refusal);
    }
    this.hydrator.applyHandshake(hs, false);
    await this.monitor
      .liftOpenSystemMuteUnlessPeers(c, hs.identity.serialNumber, hs.hostClients ?? 0)
      .catch((error: unknown) => this.ctx.log.warn('[DSP] could not lift the open system mute:', error));
    const slot = this.ctx.state.selectedPreset;
    let modified = false;
    try {
      const t = this.ctx.now();
      const all = await c.readAllParameters(slot);
      this.ctx.log.info(`[DSP] Reconnect readAllParameters: ${Math.round(this.ctx.now() - t)}ms`);
      this.ctx.applyRemote(() => this.hydrator.applyReadAllParameters(all));
      this.ctx.store.clearEqCache();
      await this.readOptionalSnapshots(c, true);
      if (keep) modified = await this.confirmUnsaved(c);
      this.ctx.log.info('[DSP] Full resync complete');
    } catch (error) {
      this.ctx.log.warn('[DSP] Failed to read parameters during reconnect resync:', error);
      this.cleanupFailedAttach(c);
      throw error;
    }
    this.ctx.queue.enqueue('disableInputRMS', (ctl) => ctl.setInputRMSReadback(false), true);
    this.ctx.queue.enqueue('disableOutputRMS', (ctl) => ctl.setOutputRMSReadback(false), true);
    this.resumeMicSync('[DSP] Failed to restore microphone lease after attach:');
    this.ctx.state.connectionGeneration++;
    this.ctx.emit('connected', { connected: true });
    this.monitor.emitStatus();
    this.ctx.store.set(slot, presetDataOf(this.ctx.state));
    this.ctx.emit('stateLoaded', this.ctx.state);
    this.ctx.emitProgress(0, 'hydration.loading');
    void this.hydrator.enqueueLoadPresetGroup(slot, true, true, keep && modified);
    this.monitor.startKeepAlive();
    this.ctx.log.info(`[DSP] Reconnect total: ${Math.round(this.ctx.now() - started)}ms (full resync)`);
  }

  private emitIdentity(): void {
    const s = this.ctx.state;
    this.ctx.emit('connected', { connected: true });
    this.monitor.emitStatus();
    this.ctx.emit('deviceIdentified', {
      deviceId: s.deviceId,
      hwRevision: s.hwRevision,
      serialNumber: s.serialNumber,
      firmwareVersion: s.firmware,
    });
    this.ctx.emit('firmwareVersion', { version: s.firmware });
  }

  /** Input settings, panel state and remote trigger; each only warns when the firmware lacks it. */
  private async readOptionalSnapshots(c: QzEngineController, reconnect: boolean): Promise<void> {
    const s = this.ctx.state;
    const slot = s.selectedPreset;
    try {
      const r = await c.getInputSettings(slot);
      s.digitalForce = r.digitalForce;
      s.digitalPriority = r.digitalPriority;
      s.activeDigitalInput = r.currentSignal;
      s.btModulePresent = r.btModulePresent;
      s.usbConnected = r.usbConnected;
      s.srcActive = { analog: !!r.srcActive[0], digital: !!r.srcActive[1], a2b: !!r.srcActive[2] };
      this.ctx.log.info(
        `[DSP] Input settings: force=${r.digitalForce} priority=${r.digitalPriority} signal=${r.currentSignal} bt=${r.btModulePresent} usb=${r.usbConnected} srcActive=${JSON.stringify(s.srcActive)}`,
      );
    } catch (error) {
      this.ctx.log.warn(
        reconnect
          ? '[DSP] Failed to read input settings during reconnect:'
          : '[DSP] Failed to read input settings (older firmware?):',
        error,
      );
    }
    try {
      const rc = await c.getRCState();
      s.rc = { connected: rc.connected, fwVersion: rc.fwVersion, hwRev: rc.hwRev, caps: rc.caps };
      this.ctx.emit('rcState', { ...s.rc });
    } catch (error) {
      this.ctx.log.warn(
        reconnect
          ? '[DSP] Failed to read RC state snapshot during reconnect:'
          : '[DSP] Failed to read RC state snapshot (older firmware?):',
        error,
      );
    }
    try {
      s.remoteTrigger = await c.getRemoteTrigger();
      this.ctx.emit('remoteTrigger', { active: s.remoteTrigger });
      this.monitor.emitStatus();
    } catch (error) {
      this.ctx.log.warn(
        reconnect
          ? '[DSP] Failed to read remote trigger snapshot during reconnect:'
          : '[DSP] Failed to read remote trigger snapshot (older firmware?):',
        error,
      );
    }
  }

  /** Whether the amplifier still holds modified data; a failed read keeps the mark. */
  private async confirmUnsaved(c: QzEngineController): Promise<boolean> {
    try {
      return (await c.getFinalize()).dspModified;
    } catch (error) {
      this.ctx.log.warn("[DSP] Failed to read the amplifier's unsaved flag during connect — keeping the mark:", error);
      return true;
    }
  }

  private resumeMicSync(warning: string): void {
    this.ctx.mic.resumeHardwareSync();
    void this.ctx.mic.sync().catch((error: unknown) => this.ctx.log.warn(warning, error));
  }

  private cleanupFailedAttach(c: QzEngineController): void {
    if (this.ctx.controller === c) {
      try {
        this.detachControllerSilent();
      } catch (error) {
        this.ctx.log.warn('[DSP] Failed to clean up controller after attach failure:', error);
      }
      return;
    }
    try {
      c.destroy();
    } catch (error) {
      this.ctx.log.warn('[DSP] Failed to destroy failed controller:', error);
    }
    this.monitor.removeNotificationHandlers();
    this.ctx.queue.abort(qzError('app.qz.errors.queue.abortedByFailedAttach'));
    this.ctx.log.warn(
      '[DSP] Controller attach failed after controller swap:',
      // eslint-disable-next-line zuno/no-literal-text -- only logged
      new Error('controller swapped during attach'),
    );
  }

  detachControllerSilent(): void {
    clearMissingFeatures(DeviceFamily.QZ, this.ctx.state.nodeId);
    this.monitor.stopKeepAlive();
    this.ctx.queue.abort(qzError('app.qz.errors.queue.abortedByDisconnect'));
    this.monitor.stopHeldBackWatch();
    this.ctx.store.ownLoads.clear();
    this.ctx.mic.markHardwareUnknown();
    this.monitor.removeNotificationHandlers();
    const c = this.ctx.controller;
    this.ctx.controller = null;
    try {
      c?.destroy();
    } finally {
      this.ctx.clearLoadingIndicators();
      this.monitor.meters.reset();
      this.monitor.resetRtaUsers();
      this.ctx.connectionType = null;
      this.ctx.store.clearEqCache();
      const s = this.ctx.state;
      s.connected = false;
      s.hostClients = 0;
      s.deviceId = null;
      s.hwRevision = null;
      s.productionYear = null;
      s.productionMonth = null;
      this.ctx.mic.clearPendingReleases();
      this.ctx.mic.resumeHardwareSync();
    }
  }

  detachController(): void {
    this.detachControllerSilent();
    this.ctx.emit('connected', { connected: false });
  }

  emitDisconnected(): void {
    this.ctx.emit('connected', { connected: false });
  }

  handleConnectionLost(): void {
    this.ctx.log.warn('[DSP] Connection lost, detaching controller');
    this.detachController();
  }

  // ── Reading the amplifier in (hydrator) ───────────────────────────────────
  applyReadAllParameters(r: ReadAllResult): void {
    this.hydrator.applyReadAllParameters(r);
  }

  /** Reads a channel's output EQ for the editors (once per slot load). */
  loadOutputEQ(ch: number): Promise<void> {
    return this.hydrator.loadOutputEQ(ch);
  }

  loadInputEQ(ch: number): Promise<void> {
    return this.hydrator.loadInputEQ(ch);
  }

  /** Runs the on-demand loads for every channel, continuing past failures. */
  ensureAllEQLoaded(progress?: (done: number, total: number) => void): Promise<void> {
    return this.hydrator.ensureAllEQLoaded(progress);
  }

  /** Loads every output and input EQ and the crossovers; stops at the first failure. */
  ensureAllEQLoadedStrict(): Promise<void> {
    return this.hydrator.ensureAllEQLoadedStrict();
  }

  /** Reads every channel with per-channel hydration progress (one run at a time). */
  eagerPreloadAllChannels(): Promise<void> {
    return this.hydrator.eagerPreloadAllChannels();
  }

  /** Reads mask, bands and bypass of an input for the expected slot, guarding that the slot stays the same. */
  readInputEQHardwareSnapshot(ch: number, expectedSlot?: number): Promise<{ bands: Band[]; bypass: boolean }> {
    return this.hydrator.readInputEQHardwareSnapshot(ch, expectedSlot);
  }

  /** Queues the complete read of a slot; resolves when the group has ended (whatever its outcome). */
  enqueueLoadPresetGroup(slot: number, skipLoadSlot = false, skipReadAll = false, keepUnsaved = false): Promise<void> {
    return this.hydrator.enqueueLoadPresetGroup(slot, skipLoadSlot, skipReadAll, keepUnsaved);
  }

  selectPreset(slot: number): void {
    this.hydrator.selectPreset(slot);
  }

  /** Switches to a slot: online the amplifier loads it and it is read in completely; offline its copy is shown. */
  recallPreset(slot: number): Promise<void> {
    return this.hydrator.recallPreset(slot);
  }

  hasPreset(slot: number): boolean {
    return this.hydrator.hasPreset(slot);
  }

  /** True when the slot is used on the amplifier but its values were never read. */
  isPresetPlaceholder(slot: number): boolean {
    return this.hydrator.isPresetPlaceholder(slot);
  }

  deletePreset(slot: number): Promise<void> {
    return this.hydrator.deletePreset(slot);
  }

  /** Puts the running slot back to factory values on both sides. */
  resetPreset(): Promise<void> {
    return this.hydrator.resetPreset();
  }

  triggerSetup(): void {
    this.hydrator.triggerSetup();
  }

  clearSetup(): void {
    this.hydrator.clearSetup();
  }

  defaultPresetData(): PresetData {
    return this.hydrator.defaultPresetData();
  }

  // ── Live traffic (monitor) ────────────────────────────────────────────────
  /** Reads the input sensitivities and digital levels back from the amplifier (queued). */
  refreshInputSensitivities(): Promise<void> {
    return this.monitor.refreshInputSensitivities();
  }

  enableInputRMS(): void {
    this.monitor.enableInputRMS();
  }

  disableInputRMS(): void {
    this.monitor.disableInputRMS();
  }

  enableOutputRMS(): void {
    this.monitor.enableOutputRMS();
  }

  disableOutputRMS(): void {
    this.monitor.disableOutputRMS();
  }

  acquireRtaBandsStream(): () => void {
    return this.monitor.acquireRtaBandsStream();
  }

  onRtaBands(handler: (leftDb: number[], rightDb: number[]) => void): () => void {
    return this.monitor.onRtaBands(handler);
  }

  setRTARouting(source: number, left: number, right: number): Promise<void> {
    return this.monitor.setRTARouting(source, left, right);
  }

  setRTARoutingAsync(source: number, left: number, right: number): Promise<void> {
    return this.monitor.setRTARoutingAsync(source, left, right);
  }

  getRTARouting(): Promise<{ source: number; leftCh: number; rightCh: number }> {
    return this.monitor.getRTARouting();
  }

  acquireMic(channel = 0, options: { forceCommit?: boolean } = {}): ReturnType<DspMonitor['acquireMic']> {
    return this.monitor.acquireMic(channel, options);
  }

  releaseMicForDisconnect(): Promise<void> {
    return this.monitor.releaseMicForDisconnect();
  }

  enableMic(): Promise<void> {
    return this.monitor.enableMic();
  }

  disableMic(): Promise<void> {
    return this.monitor.disableMic();
  }

  get micEnabled(): boolean {
    return this.monitor.micEnabled;
  }

  setMicrophone(channel: number, on: boolean): Promise<void> {
    return this.monitor.setMicrophone(channel, on);
  }

  setMicMute(on: boolean): Promise<void> {
    return this.monitor.setMicMute(on);
  }

  setMuteSPK(on: boolean): Promise<void> {
    return this.monitor.setMuteSPK(on);
  }

  setRTABandsEnable(on: boolean): Promise<void> {
    return this.monitor.setRTABandsEnable(on);
  }

  get selfHostBit(): number {
    return this.monitor.selfHostBit;
  }

  get hostMask(): number {
    return this.monitor.hostMask;
  }

  get hasPeerHost(): boolean {
    return this.monitor.hasPeerHost;
  }

  get peerHostLabels(): string[] {
    return this.monitor.peerHostLabels;
  }

  /** A slave takes the host mask of its master engine and re-emits its changes. */
  setHostMaskOwner(owner: HostMaskSource | null): void {
    this.monitor.setHostMaskOwner(owner);
  }

  liftOpenSystemMuteUnlessPeers(
    controller: QzEngineController,
    serial: number,
    hostClients?: number,
  ): Promise<LiftOutcome> {
    return this.monitor.liftOpenSystemMuteUnlessPeers(controller, serial, hostClients);
  }

  // ── Writes (writer) ───────────────────────────────────────────────────────
  /** Waits until throttled writes are queued and the queue has drained. */
  hwFlush(timeoutMs?: number): Promise<void> {
    return this.writer.hwFlush(timeoutMs);
  }

  /** Resolves once everything queued before it has run. */
  hwBarrier(timeoutMs?: number): Promise<void> {
    return this.writer.hwBarrier(timeoutMs);
  }

  captureFailureCheckpoint(): number {
    return this.writer.captureFailureCheckpoint();
  }

  /** Like `hwFlush`, but fails when any command failed since the checkpoint. */
  flushStrict(checkpoint: number, timeoutMs?: number): Promise<void> {
    return this.writer.flushStrict(checkpoint, timeoutMs);
  }

  runHardwareWriteGroup<T>(
    label: string,
    build: () => T,
    options?: { silentAbort?: boolean; carriedEdits?: boolean },
  ): Promise<T> {
    return this.writer.runHardwareWriteGroup(label, build, options);
  }

  runCommandAsync<T>(label: string, fn: (c: QzEngineController) => Promise<T>, readonly = false): Promise<T> {
    return this.writer.runCommandAsync(label, fn, readonly);
  }

  setMasterVolume(db: number): Promise<void> {
    return this.writer.setMasterVolume(db);
  }

  setGroupLevel(group: number, db: number): Promise<void> {
    return this.writer.setGroupLevel(group, db);
  }

  setSubVolume(db: number): Promise<void> {
    return this.writer.setSubVolume(db);
  }

  setSpeakerGroupConfig(flags: readonly number[]): Promise<void> {
    return this.writer.setSpeakerGroupConfig(flags);
  }

  setGeneralMuting(muted: boolean): Promise<void> {
    return this.writer.setGeneralMuting(muted);
  }

  /** Writes the general mute and reads it back. */
  setGeneralMutingAsync(muted: boolean): Promise<void> {
    return this.writer.setGeneralMutingAsync(muted);
  }

  setSpeakerGroupMute(group: number, muted: boolean): Promise<void> {
    return this.writer.setSpeakerGroupMute(group, muted);
  }

  setSubMuting(muted: boolean): Promise<void> {
    return this.writer.setSubMuting(muted);
  }

  setOutputLevel(ch: number, db: number, mirror = true): Promise<void> {
    return this.writer.setOutputLevel(ch, db, mirror);
  }

  setOutputMute(ch: number, muted: boolean): Promise<void> {
    return this.writer.setOutputMute(ch, muted);
  }

  setOutputPhase(ch: number, phase: number): Promise<void> {
    return this.writer.setOutputPhase(ch, phase);
  }

  setOutputDelay(ch: number, samples: number, mirror = true, keep?: (channel: number) => boolean): Promise<void> {
    return this.writer.setOutputDelay(ch, samples, mirror, keep);
  }

  storeOutputDelayGroup(ch: number, group: ChannelGroup): void {
    this.writer.storeOutputDelayGroup(ch, group);
  }

  storeOutputDelayBypass(ch: number, bypass: boolean): void {
    this.writer.storeOutputDelayBypass(ch, bypass);
  }

  setOutputEqsBypass(ch: number, bypass: boolean): Promise<void> {
    return this.writer.setOutputEqsBypass(ch, bypass);
  }

  setOutputXoverBypass(ch: number, bypass: boolean): Promise<void> {
    return this.writer.setOutputXoverBypass(ch, bypass);
  }

  setOutputOutputSpeakerType(ch: number, type: SpeakerType): Promise<void> {
    return this.writer.setOutputOutputSpeakerType(ch, type);
  }

  setOutputLinkType(ch: number, bits: number): Promise<void> {
    return this.writer.setOutputLinkType(ch, bits);
  }

  setOutputHPF(ch: number, partial: Partial<Filter>): Promise<void> {
    return this.writer.setOutputHPF(ch, partial);
  }

  setOutputLPF(ch: number, partial: Partial<Filter>): Promise<void> {
    return this.writer.setOutputLPF(ch, partial);
  }

  setOutputEQBand(ch: number, band: number, partial: Partial<Band>, mirror = true): Promise<void> {
    return this.writer.setOutputEQBand(ch, band, partial, mirror);
  }

  resetOutputEqChannelsForWizard(channels: readonly number[]): Promise<void> {
    return this.writer.resetOutputEqChannelsForWizard(channels);
  }

  storeOutputClipping(ch: number, clipping: boolean): void {
    this.writer.storeOutputClipping(ch, clipping);
  }

  storeOutputOvercurrent(ch: number, overcurrent: boolean): void {
    this.writer.storeOutputOvercurrent(ch, overcurrent);
  }

  clearOutputFaultIndicators(): void {
    this.writer.clearOutputFaultIndicators();
  }

  storeMeters(L: number, R: number): void {
    this.writer.storeMeters(L, R);
  }

  storeInputMeters(values: number[]): void {
    this.writer.storeInputMeters(values);
  }

  storeOutputMeters(values: number[]): void {
    this.writer.storeOutputMeters(values);
  }

  storeStatus(
    partial: Partial<Record<'temp' | 'battery' | 'current' | 'input' | 'output' | 'connection', number | boolean>>,
  ): void {
    this.writer.storeStatus(partial);
  }

  setInputInputSignalType(ch: number, type: InputSpeakerType): Promise<void> {
    return this.writer.setInputInputSignalType(ch, type);
  }

  setAnalogInputType(type: number): Promise<void> {
    return this.writer.setAnalogInputType(type);
  }

  setDigitalForce(value: number): Promise<void> {
    return this.writer.setDigitalForce(value);
  }

  setDigitalPriority(value: number): Promise<void> {
    return this.writer.setDigitalPriority(value);
  }

  /**
   * Mutes an input. Firmware without the per-input mute answers "unknown
   * command"; the mute then did not happen, so the channel is put back and
   * "inputMuteUnsupported" tells the page.
   */
  setInputMute(ch: number, muted: boolean): Promise<void> {
    return this.writer.setInputMute(ch, muted);
  }

  setInputAttenuation(ch: number, db: number, mirror = true): Promise<void> {
    return this.writer.setInputAttenuation(ch, db, mirror);
  }

  setInputSensitivity(ch: number, db: number): Promise<void> {
    return this.writer.setInputSensitivity(ch, db);
  }

  /** Sets several sensitivities at once (index = input); one write when anything changed. */
  setInputSensitivities(values: ReadonlyArray<number | null | undefined>): Promise<void> {
    return this.writer.setInputSensitivities(values);
  }

  setInputPhase(ch: number, phase: number): Promise<void> {
    return this.writer.setInputPhase(ch, phase);
  }

  setInputDelay(ch: number, samples: number): Promise<void> {
    return this.writer.setInputDelay(ch, samples);
  }

  setInputEqsBypass(ch: number, bypass: boolean): Promise<void> {
    return this.writer.setInputEqsBypass(ch, bypass);
  }

  setInputLinkType(ch: number, bits: number): Promise<void> {
    return this.writer.setInputLinkType(ch, bits);
  }

  setInputEQBand(ch: number, band: number, partial: Partial<Band>, mirror = true): Promise<void> {
    return this.writer.setInputEQBand(ch, band, partial, mirror);
  }

  setInputHPF(ch: number, _partial?: Partial<Filter>): never {
    return this.writer.setInputHPF(ch, _partial);
  }

  setInputLPF(ch: number, _partial?: Partial<Filter>): never {
    return this.writer.setInputLPF(ch, _partial);
  }

  setRoutingWeight(output: number, input: number, weight: number): Promise<void> {
    return this.writer.setRoutingWeight(output, input, weight);
  }

  resetRouting(): Promise<void> {
    return this.writer.resetRouting();
  }

  get outputsHeldForMeasurement(): boolean {
    return this.writer.outputsHeldForMeasurement;
  }

  holdOutputsForMeasurement(owner: string): void {
    this.writer.holdOutputsForMeasurement(owner);
  }

  releaseOutputsForMeasurement(owner: string): void {
    this.writer.releaseOutputsForMeasurement(owner);
  }

  /** A unique hold token for one operation ("{label}#{k}"). */
  holdToken(label: string): string {
    return this.writer.holdToken(label);
  }

  setOutputEqsBypassAsync(ch: number, bypass: boolean, expectedSlot?: number): Promise<void> {
    return this.writer.setOutputEqsBypassAsync(ch, bypass, expectedSlot);
  }

  setInputEqsBypassAsync(ch: number, bypass: boolean, expectedSlot?: number): Promise<void> {
    return this.writer.setInputEqsBypassAsync(ch, bypass, expectedSlot);
  }

  /** Writes EQ and/or crossover bypass of one output without touching other channels' flags, and reads both back. */
  setOutputProcessingBypassesPreservingMask(
    ch: number,
    parts: ProcessingBypassParts,
    expectedSlot?: number,
  ): Promise<void> {
    return this.writer.setOutputProcessingBypassesPreservingMask(ch, parts, expectedSlot);
  }

  setAnalogInputTypeAsync(type: number, expectedSlot?: number): Promise<void> {
    return this.writer.setAnalogInputTypeAsync(type, expectedSlot);
  }

  /** Writes every band of an input (and its EQ-linked partner), reads them back, and only then updates the state. */
  setInputEQBandsAsync(ch: number, bands: readonly Band[], expectedSlot?: number, mirror = true): Promise<void> {
    return this.writer.setInputEQBandsAsync(ch, bands, expectedSlot, mirror);
  }

  /** The channel and, with the EQs link bit, its partner get the bypass. */
  setEqsBypassMirrored(kind: 'output' | 'input', ch: number, bypass: boolean): Promise<void> {
    return this.writer.setEqsBypassMirrored(kind, ch, bypass);
  }

  /** The partner that shares the channel's EQ (EQs link bit set), or null. */
  eqLinkPartner(kind: 'output' | 'input', ch: number): number | null {
    return this.writer.eqLinkPartner(kind, ch);
  }

  // ── Channel pairs (pair linker) ───────────────────────────────────────────
  announceDroppedBridgePairs(
    pairs: readonly number[],
    source: string,
    slot: number | null = this.ctx.state.selectedPreset,
  ): void {
    this.pairs.announceDroppedBridgePairs(pairs, source, slot);
  }

  /** Sets an output's bridge mode; range checks throw before anything changes. */
  setOutputBridged(ch: number, mode: BridgeMode): Promise<void> {
    return this.pairs.setOutputBridged(ch, mode);
  }

  linkOutputChannels(ch: number, from: number): Promise<void> {
    return this.pairs.linkOutputChannels(ch, from);
  }

  linkInputChannels(ch: number, from: number): Promise<void> {
    return this.pairs.linkInputChannels(ch, from);
  }

  unlinkOutputChannels(ch: number): Promise<void> {
    return this.pairs.unlinkOutputChannels(ch);
  }

  unlinkInputChannels(ch: number): Promise<void> {
    return this.pairs.unlinkInputChannels(ch);
  }

  // ── Whole-preset transactions (presets) ───────────────────────────────────
  /** Saves the live preset into a slot; fails with `PresetSaveError` or `PeerHostError`. */
  savePreset(slot: number): Promise<void> {
    return this.presets.savePreset(slot);
  }

  /** The encrypted preset file of the selected slot. */
  exportPreset(progress?: (done: number, total: number) => void): Promise<Uint8Array> {
    return this.presets.exportPreset(progress);
  }

  /** The checked preset document of a file (size, envelope, format, version, model). */
  validatePresetFile(bytes: Uint8Array | string): Promise<PresetFile> {
    return this.presets.validatePresetFile(bytes);
  }

  importPreset(
    doc: PresetFile,
    progress?: (done: number, total: number) => void,
    options?: { skipLoadSlot?: boolean; skipSaveSlot?: boolean },
  ): Promise<void> {
    return this.presets.importPreset(doc, progress, options);
  }

  /** Every slot and the global settings as the backup file's text. */
  createBackup(options?: TransferOptions & { unsavedEdits?: UnsavedEditsChoice }): Promise<string> {
    return this.presets.createBackup(options);
  }

  importBackup(
    doc: BackupFile,
    options?: TransferOptions & { unsavedEdits?: UnsavedEditsChoice; reboot?: boolean },
  ): Promise<void> {
    return this.presets.importBackup(doc, options);
  }

  verifyRestoredBackup(
    doc: BackupFile,
    options?: TransferOptions,
  ): Promise<{ report: BackupVerifyReport; deviceBackupJson: string }> {
    return this.presets.verifyRestoredBackup(doc, options);
  }

  // ── Wizard writes and measurement preparation ─────────────────────────────
  /** Writes the wizard's preset into a slot (reset, the wizard's values, save) with the system output muted. */
  saveWizardPreset(slot: number, progress?: (percent: number) => void): Promise<void> {
    return this.wizard.saveWizardPreset(slot, progress);
  }

  /** Writes the whole live preset into a slot and saves it, with the system output muted. */
  saveWizardPresetFull(slot: number, progress?: (percent: number) => void): Promise<void> {
    return this.wizard.saveWizardPresetFull(slot, progress);
  }

  /** Fails now, or later in the queue, when the engine no longer talks to that model, serial and slot. */
  enqueueTargetBindingGuard(model: number, serial: number, slot: number): void {
    this.wizard.enqueueTargetBindingGuard(model, serial, slot);
  }

  /** Every output flat with protection filters for a measurement, checked by read-back. */
  prepareOutputsForMeasurement(
    driverSizes?: Readonly<Record<number, string | null | undefined>>,
    expectedBinding?: Partial<MeasurementBinding>,
  ): Promise<void> {
    return this.flat.prepareOutputsForMeasurement(driverSizes, expectedBinding);
  }
}
