/**
 * `DSP`, the QZ engine of one amplifier node: attaching a controller
 * (handshake, checks, full read, preset load group, keep-alive),
 * reconnecting with a full resync, and detaching.
 */
import { DeviceFamily } from '@/catalog';
import { clearMissingFeatures } from '@/dsp/probeRegistry';
import { checkQzProtocolRevision } from '@/dsp/protocolRevision';
import type { QzEngineController, QzHandshakeResult } from './controller';
import type { DspOptions } from './engineCore';
import { presetDataOf } from './presetStore';
import { DspPairs } from './pairs';
import type { QzDeviceState } from './state';

/** Returns a refusal text for firmware the application must not talk to, else nothing. */
export type FirmwareGate = (firmwareVersion: string, model: number) => string | null | undefined;

export interface UnsavedEvidence {
  serialNumber: number;
  bootId: number;
  slot: number;
}

const hex2 = (v: number): string => v.toString(16).toUpperCase().padStart(2, '0');

export class DSP extends DspPairs {
  constructor(nodeId = 1, initialState: Partial<QzDeviceState> = {}, options: DspOptions = {}) {
    super(nodeId, initialState, options);
    this.store.set(0, presetDataOf(this.state));
  }

  /** The controller itself, or its view for this engine's node. */
  private viewFor(controller: QzEngineController): QzEngineController {
    const node = this.state.nodeId;
    if (node >= 2 && controller.withNodeId && controller.nodeId !== node) return controller.withNodeId(node);
    return controller;
  }

  /** Makes the controller (or its view for this node) current and listens to its notifications. */
  private install(controller: QzEngineController): QzEngineController {
    const c = this.viewFor(controller);
    this.controller = c;
    this.registerNotificationHandlers(c);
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
    this.state.firmware = hs.firmwareVersion;
    this.state.firmwareIncompatible = false;
    const refusal = gate?.(hs.firmwareVersion, hs.initial.detectedModel) ?? null;
    if (refusal) {
      this.log.warn(`[DSP] Firmware incompatible${reconnect ? ' after reconnect' : ''} — skipping parameter load: ${refusal}`);
      this.state.firmwareIncompatible = true;
      return refusal;
    }
    const revision = checkQzProtocolRevision(hs.initial.detectedProtocolVersion);
    if (revision) {
      this.log.warn(`[DSP] Protocol revision unsupported — skipping parameter load: ${revision}`);
      this.state.firmwareIncompatible = true;
      return revision;
    }
    return null;
  }

  async attachController(controller: QzEngineController, firmwareGate?: FirmwareGate, unsavedEvidence?: UnsavedEvidence | null): Promise<void> {
    const started = this.now();
    const evidence = unsavedEvidence ?? this.unsavedEvidence();
    clearMissingFeatures(DeviceFamily.QZ, this.state.nodeId);
    this.mic.suspendHardwareSync();
    this.mic.markHardwareUnknown();
    this.stopHeldBackWatch();
    this.suspendDirtyTracking();

    const c = this.install(controller);
    const hs = await this.handshakeOrCleanUp(c);
    this.log.info(`[DSP] Handshake: ${Math.round(this.now() - started)}ms, bootId=0x${hex2(hs.bootId)}`);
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

    this.applyHandshake(hs, true);
    this.applySlotOccupancy(hs.setupStatus);
    this.emitProgress(0, 'hydration.loading');
    this.log.info('[DSP] Handshake complete, emitting connected + status events');
    try {
      await c.setInputRMSReadback(false);
      await c.setOutputRMSReadback(false);
    } catch (error) {
      this.log.warn('[DSP] Failed to disable RMS streams:', error);
    }
    await this.liftOpenSystemMuteUnlessPeers(c, hs.identity.serialNumber, hs.hostClients ?? 0).catch((error: unknown) =>
      this.log.warn('[DSP] could not lift the open system mute:', error),
    );
    this.setOutputClipping(-1, false);
    this.state.connectionGeneration++;
    this.emitIdentity();
    if (this.state.needsSetup) this.emit('needsSetup', { needsSetup: true });

    const slot = this.state.selectedPreset;
    let modified = false;
    try {
      const t = this.now();
      const all = await c.readAllParameters(slot, (done, total) => this.emitProgress(total > 0 ? (done / total) * 100 : 0, 'hydration.loading'));
      this.log.info(`[DSP] readAllParameters: ${Math.round(this.now() - t)}ms`);
      this.applyRemote(() => this.applyReadAllParameters(all));
      this.log.info('[DSP] All parameters loaded from hardware');
      await this.readOptionalSnapshots(c, false);
      if (ownEdits) modified = await this.confirmUnsaved(c);
    } catch (error) {
      this.log.error('[DSP] Initial parameter load failed — aborting connect:', error);
      this.cleanupFailedAttach(c);
      this.state.connected = false;
      this.state.statusConnection = false;
      this.finishLoading();
      this.emit('connected', { connected: false });
      throw error;
    }
    this.log.info(`[DSP] Total startup: ${Math.round(this.now() - started)}ms`);
    // The running slot has just been read: its copy is real data now.
    if (!this.store.has(slot) || this.store.isPlaceholder(slot)) this.store.set(slot, presetDataOf(this.state));
    this.resumeMicSync('[DSP] Failed to restore microphone lease after attach:');
    this.emit('stateLoaded', this.state);
    if (modified) this.markPresetEdited();
    void this.enqueueLoadPresetGroup(slot, true, true, modified);
    this.startKeepAlive();
  }

  async reconnectController(controller: QzEngineController, _ignored?: unknown, firmwareGate?: FirmwareGate): Promise<void> {
    const started = this.now();
    this.mic.suspendHardwareSync();
    this.queue.abort(new Error('Queue aborted by reconnect'));
    this.stopHeldBackWatch();
    this.store.ownLoads.clear();
    this.mic.markHardwareUnknown();
    const old = this.controller;
    this.removeNotificationHandlers();
    const c = this.viewFor(controller);
    if (old && old !== c) {
      try {
        old.destroy();
      } catch (error) {
        this.log.warn('[DSP] Old controller destroy failed during reconnect:', error);
      }
    }
    this.install(c);
    const before = { serial: this.state.serialNumber, bootId: this.knownBootId, slot: this.state.selectedPreset };
    const wasDirty = this.state.presetDirty;
    const hs = await this.handshakeOrCleanUp(c);
    this.log.info(`[DSP] Reconnect handshake: ${Math.round(this.now() - started)}ms, bootId=0x${hex2(hs.bootId)}`);
    const same = before.serial === hs.identity.serialNumber && before.bootId === hs.bootId && before.slot === hs.initial.activeSlot;
    if (!same) this.emit('presetReplaced', { reason: 'reconnect' });
    const keep = same && wasDirty;
    const refusal = this.refusalFor(hs, firmwareGate, true);
    if (refusal) {
      this.cleanupFailedAttach(c);
      throw new Error(refusal);
    }
    this.applyHandshake(hs, false);
    await this.liftOpenSystemMuteUnlessPeers(c, hs.identity.serialNumber, hs.hostClients ?? 0).catch((error: unknown) =>
      this.log.warn('[DSP] could not lift the open system mute:', error),
    );
    const slot = this.state.selectedPreset;
    let modified = false;
    try {
      const t = this.now();
      const all = await c.readAllParameters(slot);
      this.log.info(`[DSP] Reconnect readAllParameters: ${Math.round(this.now() - t)}ms`);
      this.applyRemote(() => this.applyReadAllParameters(all));
      this.store.clearEqCache();
      await this.readOptionalSnapshots(c, true);
      if (keep) modified = await this.confirmUnsaved(c);
      this.log.info('[DSP] Full resync complete');
    } catch (error) {
      this.log.warn('[DSP] Failed to read parameters during reconnect resync:', error);
      this.cleanupFailedAttach(c);
      throw error;
    }
    this.queue.enqueue('disableInputRMS', (ctl) => ctl.setInputRMSReadback(false), true);
    this.queue.enqueue('disableOutputRMS', (ctl) => ctl.setOutputRMSReadback(false), true);
    this.resumeMicSync('[DSP] Failed to restore microphone lease after attach:');
    this.state.connectionGeneration++;
    this.emit('connected', { connected: true });
    this.emitStatus();
    this.store.set(slot, presetDataOf(this.state));
    this.emit('stateLoaded', this.state);
    this.emitProgress(0, 'hydration.loading');
    void this.enqueueLoadPresetGroup(slot, true, true, keep && modified);
    this.startKeepAlive();
    this.log.info(`[DSP] Reconnect total: ${Math.round(this.now() - started)}ms (full resync)`);
  }

  private emitIdentity(): void {
    const s = this.state;
    this.emit('connected', { connected: true });
    this.emitStatus();
    this.emit('deviceIdentified', { deviceId: s.deviceId, hwRevision: s.hwRevision, serialNumber: s.serialNumber, firmwareVersion: s.firmware });
    this.emit('firmwareVersion', { version: s.firmware });
  }

  /** Input settings, panel state and remote trigger; each only warns when the firmware lacks it. */
  private async readOptionalSnapshots(c: QzEngineController, reconnect: boolean): Promise<void> {
    const s = this.state;
    const slot = s.selectedPreset;
    try {
      const r = await c.getInputSettings(slot);
      s.digitalForce = r.digitalForce;
      s.digitalPriority = r.digitalPriority;
      s.activeDigitalInput = r.currentSignal;
      s.btModulePresent = r.btModulePresent;
      s.usbConnected = r.usbConnected;
      s.srcActive = { analog: !!r.srcActive[0], digital: !!r.srcActive[1], a2b: !!r.srcActive[2] };
      this.log.info(
        `[DSP] Input settings: force=${r.digitalForce} priority=${r.digitalPriority} signal=${r.currentSignal} bt=${r.btModulePresent} usb=${r.usbConnected} srcActive=${JSON.stringify(s.srcActive)}`,
      );
    } catch (error) {
      this.log.warn(reconnect ? '[DSP] Failed to read input settings during reconnect:' : '[DSP] Failed to read input settings (older firmware?):', error);
    }
    try {
      const rc = await c.getRCState();
      s.rc = { connected: rc.connected, fwVersion: rc.fwVersion, hwRev: rc.hwRev, caps: rc.caps };
      this.emit('rcState', { ...s.rc });
    } catch (error) {
      this.log.warn(reconnect ? '[DSP] Failed to read RC state snapshot during reconnect:' : '[DSP] Failed to read RC state snapshot (older firmware?):', error);
    }
    try {
      s.remoteTrigger = await c.getRemoteTrigger();
      this.emit('remoteTrigger', { active: s.remoteTrigger });
      this.emitStatus();
    } catch (error) {
      this.log.warn(
        reconnect ? '[DSP] Failed to read remote trigger snapshot during reconnect:' : '[DSP] Failed to read remote trigger snapshot (older firmware?):',
        error,
      );
    }
  }

  /** Whether the amplifier still holds modified data; a failed read keeps the mark. */
  private async confirmUnsaved(c: QzEngineController): Promise<boolean> {
    try {
      return (await c.getFinalize()).dspModified;
    } catch (error) {
      this.log.warn("[DSP] Failed to read the amplifier's unsaved flag during connect — keeping the mark:", error);
      return true;
    }
  }

  private resumeMicSync(warning: string): void {
    this.mic.resumeHardwareSync();
    void this.mic.sync().catch((error: unknown) => this.log.warn(warning, error));
  }

  private cleanupFailedAttach(c: QzEngineController): void {
    if (this.controller === c) {
      try {
        this.detachControllerSilent();
      } catch (error) {
        this.log.warn('[DSP] Failed to clean up controller after attach failure:', error);
      }
      return;
    }
    try {
      c.destroy();
    } catch (error) {
      this.log.warn('[DSP] Failed to destroy failed controller:', error);
    }
    this.removeNotificationHandlers();
    this.queue.abort(new Error('Queue aborted by failed attach'));
    this.log.warn('[DSP] Controller attach failed after controller swap:', new Error('controller swapped during attach'));
  }

  detachControllerSilent(): void {
    clearMissingFeatures(DeviceFamily.QZ, this.state.nodeId);
    this.stopKeepAlive();
    this.queue.abort(new Error('Queue aborted by disconnect'));
    this.stopHeldBackWatch();
    this.store.ownLoads.clear();
    this.mic.markHardwareUnknown();
    this.removeNotificationHandlers();
    const c = this.controller;
    this.controller = null;
    try {
      c?.destroy();
    } finally {
      this.clearLoadingIndicators();
      this.meters.reset();
      this.resetRtaUsers();
      this.connectionType = null;
      this.store.clearEqCache();
      const s = this.state;
      s.connected = false;
      s.hostClients = 0;
      s.deviceId = null;
      s.hwRevision = null;
      s.productionYear = null;
      s.productionMonth = null;
      this.mic.clearPendingReleases();
      this.mic.resumeHardwareSync();
    }
  }

  detachController(): void {
    this.detachControllerSilent();
    this.emit('connected', { connected: false });
  }

  emitDisconnected(): void {
    this.emit('connected', { connected: false });
  }

  override handleConnectionLost(): void {
    this.log.warn('[DSP] Connection lost, detaching controller');
    this.detachController();
  }
}
