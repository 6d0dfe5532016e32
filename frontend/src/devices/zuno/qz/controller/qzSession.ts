/**
 * The QZ session of a window: attaches the master engine to the link's
 * controller behind the firmware gate, discovers A2B slaves from the
 * amplifier's chain state and attaches or detaches them as the chain
 * changes (one reconciliation at a time, stale ones dropped by generation),
 * retries silent slaves with a growing back-off, and watches the stable
 * firmware release for amplifiers that fall behind it.
 */
import { DeviceFamily, DeviceModel, DeviceRole, getModelSpec } from '@/catalog';
import { awaitRemoteManifest, onRemoteManifestChange, remoteManifestStatus, stableFirmwareVersion } from '@/firmware';
import { qzFirmwareRefusal, qzFirmwareTooNewMessage, type FirmwareRefusal } from '@/devices/zuno/qz/firmware/gate';
import {
  addEndpoint,
  closeSession,
  endpointIdFor,
  getEndpoint,
  openSession,
  removeEndpoint,
  sessionTransport,
  setActiveEndpoint,
  setSessionStatus,
  updateEndpoint,
} from '@/sessions';
import type { DSP, FirmwareGate, UnsavedEvidence } from '@/devices/zuno/qz/dspEngine/dsp';
import { MIN_FW_VERSION } from '@/devices/zuno/qz/protocol/constants';
import type { A2BStateRecord } from '@/devices/zuno/qz/protocol/notifications';
import { SlaveDropNotices, type SlaveDropNotice } from './dropNotices';
import { MASTER_NODE, MAX_SLAVES, qzNodes, slaveNodeOf, type QzNodeRegistry } from './nodeRegistry';
import type { QZDSPController } from './qzController';
import { SlaveBackoff } from './slaveBackoff';
import { qzError } from '@/devices/zuno/qz/protocol/errors';

export type QzConnectionType = 'serial' | 'bluetooth';

/** A firmware refusal with the firmware and model it was given for. */
export interface QzFirmwareRefusal extends FirmwareRefusal {
  firmware: string;
  model: DeviceModel;
}

export interface QzIdentity {
  serialNumber: number;
  deviceId: number;
}

export interface QzSessionLog {
  log(...args: unknown[]): void;
  warn(...args: unknown[]): void;
}

export interface QzSessionDeps {
  nodes: QzNodeRegistry;
  clock: () => number;
  log: QzSessionLog;
  awaitManifest: (limitMs: number) => Promise<void>;
  manifestOnline: () => boolean;
  stableVersion: (model: DeviceModel) => string | null;
  onManifestChange: (listener: () => void) => () => void;
}

const MANIFEST_WAIT_MS = 3000;
export const MIC_RELEASE_LIMIT_MS = 2500;

const roleLabel = (engine: DSP, slaveIndex: number | null): string => {
  if (slaveIndex !== null) return slaveIndex > 0 ? `Slave ${slaveIndex}` : 'Slave';
  const role = engine.getState().role;
  return role === DeviceRole.Slave ? 'Slave' : role === DeviceRole.Master ? 'Master' : 'Standalone';
};

/** "{model name} · {role}" as the endpoint list shows it. */
export function endpointDisplayName(engine: DSP, slaveIndex: number | null = null): string {
  const model = engine.getState().model;
  const name = model === DeviceModel.Unknown ? 'QZ DSP' : getModelSpec(model, DeviceFamily.QZ).name;
  return `${name} · ${roleLabel(engine, slaveIndex)}`;
}

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export class QzSession {
  private sessionId: string | null = null;
  private a2bUnsub: (() => void) | null = null;
  private slaveCount = 0;
  private generation = 0;
  private reconcileChain: Promise<void> = Promise.resolve();
  private readonly backoff: SlaveBackoff;
  private readonly keptEvidence = new Map<number, UnsavedEvidence | null>();
  private lastRefusal: QzFirmwareRefusal | null = null;
  private stableChecks = false;
  private referenceChecks = true;
  private manifestUnsub: (() => void) | null = null;
  private controller: QZDSPController | null = null;
  private identity: QzIdentity | null = null;
  private readonly refusalListeners = new Set<(refusal: QzFirmwareRefusal) => void>();
  readonly notices = new SlaveDropNotices();
  private readonly deps: QzSessionDeps;

  constructor(deps: Partial<QzSessionDeps> = {}) {
    this.deps = {
      nodes: qzNodes,
      clock: Date.now,
      log: console,
      awaitManifest: (limitMs) => awaitRemoteManifest(limitMs),
      manifestOnline: () => remoteManifestStatus() === 'online',
      stableVersion: (model) => stableFirmwareVersion(model),
      onManifestChange: onRemoteManifestChange,
      ...deps,
    };
    this.backoff = new SlaveBackoff(this.deps.clock);
  }

  get master(): DSP {
    return this.deps.nodes.primary;
  }

  private get log() {
    return this.deps.log;
  }

  private masterEndpointId(): string | null {
    return this.sessionId ? endpointIdFor(this.sessionId, 'master') : null;
  }

  private slaveEndpointId(slaveIndex: number): string | null {
    return this.sessionId ? endpointIdFor(this.sessionId, 'slave', slaveIndex) : null;
  }

  // ── Firmware gate ───────────────────────────────────────────────────────

  /** The refusal of a firmware against the floor and, with reference checks, the newest stable release. */
  private refusalOf(firmware: string, model: DeviceModel, referenceChecks: boolean): QzFirmwareRefusal | null {
    const stable = referenceChecks ? this.deps.stableVersion(model) : null;
    const refusal = qzFirmwareRefusal(firmware, stable, MIN_FW_VERSION);
    return refusal ? { ...refusal, firmware, model } : null;
  }

  private gateFor(referenceChecks: boolean, remember: (refusal: QzFirmwareRefusal) => void): FirmwareGate {
    return (firmware, model) => {
      const refusal = this.refusalOf(firmware, model as DeviceModel, referenceChecks);
      if (refusal) {
        remember(refusal);
        return refusal.message;
      }
      return qzFirmwareTooNewMessage(firmware);
    };
  }

  /** The master's last refusal (the shell shows its update path). */
  lastFirmwareRefusal(): QzFirmwareRefusal | null {
    return this.lastRefusal;
  }

  /** Refusals found after the session opened (a newer stable release arrived). */
  subscribeLateRefusals(listener: (refusal: QzFirmwareRefusal) => void): () => void {
    this.refusalListeners.add(listener);
    return () => {
      this.refusalListeners.delete(listener);
    };
  }

  // ── Attach ──────────────────────────────────────────────────────────────

  async attach(
    controller: QZDSPController,
    handle: string,
    connectionType: QzConnectionType,
    reconnect: boolean,
    checkFirmware?: FirmwareGate,
  ): Promise<void> {
    const sessionId = `qz:${handle}`;
    const master = this.master;
    this.referenceChecks = !handle.startsWith('demo:');
    this.lastRefusal = null;
    this.stopManifestWatch();
    if (this.referenceChecks && !checkFirmware) await this.deps.awaitManifest(MANIFEST_WAIT_MS);
    const gate = checkFirmware ?? this.gateFor(this.referenceChecks, (refusal) => (this.lastRefusal = refusal));

    if (reconnect && !(await this.sameDevice(controller))) reconnect = false;

    if (!reconnect) {
      this.notices.reset();
      this.detachAllSlaves(false);
      if (master.getController() !== null || master.getState().connected) master.detachControllerSilent();
    }
    if (!reconnect || this.sessionId !== sessionId) {
      this.endSession();
      this.sessionId = sessionId;
      openSession({
        sessionId,
        family: DeviceFamily.QZ,
        transport: sessionTransport(handle, connectionType),
        handle,
        status: 'connecting',
      });
      addEndpoint(sessionId, {
        role: 'master',
        nodeId: MASTER_NODE,
        slaveIndex: 0,
        displayName: endpointDisplayName(master),
        connected: true,
        hydrated: false,
        engine: master,
      });
    } else {
      updateEndpoint(this.masterEndpointId()!, { connected: true });
    }

    controller.protocol.setConnectionType(connectionType);
    try {
      if (reconnect) await master.reconnectController(controller, undefined, gate);
      else await master.attachController(controller, gate);
    } catch (error) {
      const refusal = this.lastFirmwareRefusal();
      if (refusal && refusal.message !== messageOf(error)) this.lastRefusal = null;
      master.detachControllerSilent();
      this.endSession();
      throw error;
    }
    this.controller = controller;
    const s = master.getState();
    this.identity = { serialNumber: s.serialNumber, deviceId: s.deviceId ?? -1 };
    master.setConnectionType(connectionType);
    const masterId = this.masterEndpointId()!;
    updateEndpoint(masterId, { hydrated: true, connected: true, displayName: endpointDisplayName(master) });
    setSessionStatus(sessionId, 'connected');
    setActiveEndpoint(masterId);
    this.resetChain();
    const generation = this.generation;

    let notified = false;
    if (typeof controller.onA2BState === 'function') {
      this.a2bUnsub = controller.onA2BState((state: A2BStateRecord) => {
        notified = true;
        this.log.log(`[A2B] state update: mode=${state.mode} active=${state.active} nodes=${state.nodeCount}`);
        this.setMasterA2bActive(state.active);
        if (generation !== this.generation) return;
        this.slaveCount = state.nodeCount;
        this.queueReconcile(state.nodeCount);
      });
    }
    const initial = await this.initialNodeCount(controller);
    if (!notified && generation === this.generation) this.slaveCount = initial;
    await this.queueReconcile(this.slaveCount);
    if (this.sessionId === sessionId) setActiveEndpoint(masterId);

    if (this.referenceChecks && !checkFirmware) {
      this.stableChecks = true;
      const refusal = this.runStableCheck();
      if (refusal) {
        this.resetChain();
        this.detachAllSlaves(false);
        master.detachControllerSilent();
        this.endSession();
        throw new Error(refusal.message);
      }
      this.manifestUnsub = this.deps.onManifestChange(() => {
        const late = this.runStableCheck();
        if (!late) return;
        this.log.warn(
          '[DSP] The open session is older than the stable release that arrived after it opened:',
          late.message,
        );
        for (const listener of [...this.refusalListeners]) listener(late);
      });
    }
  }

  /**
   * A resumed session must belong to the same amplifier: a device with
   * another serial number or device id gets a fresh session instead of the
   * old one's state.
   */
  private async sameDevice(controller: QZDSPController): Promise<boolean> {
    const known = this.identity;
    if (!known) return false;
    const { identity } = await controller.handshake();
    if (identity.serialNumber === known.serialNumber && identity.deviceId === known.deviceId) return true;
    this.log.warn(
      `[DSP] Reconnected to another amplifier (serial ${identity.serialNumber}, device id ${identity.deviceId}; was serial ${known.serialNumber}, device id ${known.deviceId}) — starting a fresh session`,
    );
    return false;
  }

  private async initialNodeCount(controller: QZDSPController): Promise<number> {
    if (typeof controller.getA2BState === 'function') {
      try {
        const state = await controller.getA2BState();
        this.log.log(`[A2B] initial state: mode=${state.mode} active=${state.active} nodes=${state.nodeCount}`);
        this.setMasterA2bActive(state.active);
        return state.nodeCount;
      } catch (error) {
        this.log.warn('[DSP] A2B state snapshot failed, falling back to node-count:', error);
      }
    }
    try {
      return await this.master.queue.runCommandAsync('getA2BNodeCount', (c) => c.getA2BNodeCount(), true);
    } catch (error) {
      this.log.warn('[DSP] A2B slave discovery failed:', error);
      return 0;
    }
  }

  /** The amplifier adds the A2B output delay offset while A2B runs: re-announce every output delay. */
  private setMasterA2bActive(active: boolean): void {
    const master = this.master;
    const s = master.getState();
    if (s.a2bActive === active) return;
    s.a2bActive = active;
    s.outputChannels.forEach((ch, i) => master.emit('outputDelay', { channel: i, delay: ch.delay }));
  }

  // ── Slaves ──────────────────────────────────────────────────────────────

  private resetChain(): void {
    this.a2bUnsub?.();
    this.a2bUnsub = null;
    this.slaveCount = 0;
    this.generation += 1;
    this.backoff.clearAll();
  }

  private queueReconcile(count: number): Promise<void> {
    const generation = this.generation;
    const run = () => (generation === this.generation ? this.reconcile(count, generation) : Promise.resolve());
    this.reconcileChain = this.reconcileChain.then(run, run);
    return this.reconcileChain;
  }

  private async reconcile(count: number, generation: number): Promise<void> {
    const n = Math.max(0, Math.min(MAX_SLAVES, Math.trunc(count) || 0));
    const nodes = this.deps.nodes;
    for (let u = 0; u < MAX_SLAVES; u++) {
      if (generation !== this.generation) return;
      const node = slaveNodeOf(u);
      if (u < n) {
        if (nodes.has(node) || this.backoff.isWaiting(u)) continue;
        await this.attachSlave(u, node, n, generation);
      } else {
        this.notices.remove(u);
        this.backoff.clear(u);
        const engine = nodes.peek(node);
        if (!engine) continue;
        this.log.log(`[A2B] node_count=${n} → detaching slave ${u}`);
        this.dropSlave(u, node, true);
      }
    }
  }

  private async attachSlave(u: number, node: number, n: number, generation: number): Promise<void> {
    const controller = this.controller;
    const sessionId = this.sessionId;
    if (!controller || !sessionId) return;
    this.log.log(
      `[A2B] node_count=${n} → attaching slave ${u} (node 0x${node.toString(16).toUpperCase().padStart(2, '0')})`,
    );
    const engine = this.deps.nodes.get(node);
    const endpoint = addEndpoint(sessionId, {
      role: 'slave',
      nodeId: node,
      slaveIndex: u,
      displayName: endpointDisplayName(engine, u),
      connected: true,
      hydrated: false,
      engine,
    });
    let refusal: QzFirmwareRefusal | null = null;
    const gate = this.gateFor(this.referenceChecks, (r) => (refusal = r));
    const connectionType = controller.protocol.getConnectionType() ?? 'serial';
    try {
      await engine.attachController(controller, gate, this.keptEvidence.get(u) ?? null);
      engine.setConnectionType(connectionType);
      if (endpoint)
        updateEndpoint(endpoint.endpointId, { hydrated: true, displayName: endpointDisplayName(engine, u) });
      this.notices.remove(u);
      this.backoff.clear(u);
      this.keptEvidence.delete(u);
    } catch (error) {
      this.log.warn(`[DSP] Slave ${u} attach failed:`, error);
      if (generation === this.generation) {
        const firmware = engine.getState().firmware || null;
        const r = refusal as QzFirmwareRefusal | null;
        if (r) {
          this.notices.add({ slaveIndex: u, firmware: r.firmware, reason: r.kind, required: r.required });
          this.backoff.clear(u);
        } else if (engine.getState().firmwareIncompatible) {
          this.notices.add({ slaveIndex: u, firmware, reason: 'appUpdate', required: null });
          this.backoff.clear(u);
        } else {
          this.notices.add({ slaveIndex: u, firmware, reason: 'noAnswer', required: null });
          this.backoff.failed(u, () => {
            if (generation === this.generation && this.sessionId === sessionId)
              void this.queueReconcile(this.slaveCount);
          });
        }
      }
      this.deps.nodes.remove(node, false);
      if (endpoint) removeEndpoint(endpoint.endpointId);
    }
  }

  private dropSlave(u: number, node: number, emitDisconnected: boolean): void {
    const engine = this.deps.nodes.peek(node);
    if (!engine) return;
    this.keptEvidence.set(u, engine.unsavedEvidence());
    this.controller?.protocol.rejectPendingForNode(node);
    this.deps.nodes.remove(node, emitDisconnected);
    const id = this.slaveEndpointId(u);
    if (id && getEndpoint(id)) removeEndpoint(id);
  }

  private detachAllSlaves(emitDisconnected: boolean): void {
    for (let u = 0; u < MAX_SLAVES; u++) this.dropSlave(u, slaveNodeOf(u), emitDisconnected);
  }

  // ── Stable release ──────────────────────────────────────────────────────

  /** The master's refusal against a stable release that arrived later, else null; refused slaves are dropped. */
  private runStableCheck(): QzFirmwareRefusal | null {
    if (!this.stableChecks || !this.deps.manifestOnline()) return null;
    const master = this.master;
    const ms = master.getState();
    if (!ms.connected) return null;
    const refusal = this.refusalOf(ms.firmware, ms.model, true);
    if (refusal) {
      this.lastRefusal = refusal;
      return refusal;
    }
    this.deps.nodes.slaveEngines().forEach((engine) => {
      const s = engine.getState();
      if (!s.connected) return;
      const r = this.refusalOf(s.firmware, s.model, true);
      if (!r) return;
      const u = s.nodeId - slaveNodeOf(0);
      this.log.warn(
        `[DSP] Slave ${u} is older than the stable release that arrived after it opened — dropping it:`,
        r.message,
      );
      this.notices.add({ slaveIndex: u, firmware: r.firmware, reason: r.kind, required: r.required });
      this.dropSlave(u, s.nodeId, true);
    });
    return null;
  }

  private stopManifestWatch(): void {
    this.stableChecks = false;
    this.manifestUnsub?.();
    this.manifestUnsub = null;
  }

  // ── Teardown ────────────────────────────────────────────────────────────

  /** Stops the manifest watch, closes the session and clears the notices. */
  endSession(): void {
    this.stopManifestWatch();
    if (this.sessionId) closeSession(this.sessionId);
    this.sessionId = null;
    this.notices.clear();
  }

  disconnect({ destroyTransport = true, emitDisconnected = true, keepSession = false } = {}): void {
    this.resetChain();
    this.detachAllSlaves(emitDisconnected);
    const master = this.master;
    if (emitDisconnected) master.detachController();
    else master.detachControllerSilent();
    if (destroyTransport) this.controller?.destroy();
    this.controller = null;
    if (!keepSession) this.endSession();
  }

  reset(): void {
    this.resetChain();
    const master = this.master;
    if (this.deps.nodes.slaveEngines().length > 0 || master.getController() !== null || master.getState().connected) {
      this.disconnect({ destroyTransport: false, emitDisconnected: true, keepSession: false });
    } else {
      this.endSession();
    }
  }

  /** The master reported "connected" {false}: the chain goes with it. */
  watchLinkLoss(): () => void {
    return this.master.on('connected', (payload: { connected?: boolean } | undefined) => {
      if (payload?.connected !== false) return;
      this.resetChain();
      this.detachAllSlaves(true);
    });
  }

  async releaseMicsBeforeDisconnect(limitMs = MIC_RELEASE_LIMIT_MS): Promise<void> {
    const engines = [...this.deps.nodes.slaveEngines(), ...(this.master.getController() ? [this.master] : [])];
    for (const engine of engines) {
      let timer: ReturnType<typeof setTimeout> | undefined;
      try {
        await Promise.race([
          engine.releaseMicForDisconnect(),
          new Promise<never>((_, reject) => {
            timer = setTimeout(() => reject(qzError('app.qz.errors.micReleaseTimeout')), limitMs);
          }),
        ]);
      } catch (error) {
        this.log.warn('[DSP] MIC release before disconnect failed:', error);
      } finally {
        clearTimeout(timer);
      }
    }
  }

  isLive(): boolean {
    return this.master.getState().connected || this.deps.nodes.slaveEngines().some((e) => e.getState().connected);
  }

  isRefusedByGate(): boolean {
    return this.lastRefusal !== null || this.master.getState().firmwareIncompatible;
  }

  describe(): string {
    const s = this.master.getState();
    return `model=${DeviceModel[s.model] ?? s.model} firmware=${s.firmware} serial=${s.serialNumber} deviceId=${s.deviceId}`;
  }

  dropNotices(): readonly SlaveDropNotice[] {
    return this.notices.list();
  }
}

/** The QZ session of this page. */
export const qzSession = new QzSession();

export const attachQzSession = (
  controller: QZDSPController,
  handle: string,
  connectionType: QzConnectionType,
  reconnect: boolean,
  checkFirmware?: FirmwareGate,
) => qzSession.attach(controller, handle, connectionType, reconnect, checkFirmware);
export const isQzSessionLive = () => qzSession.isLive();
export const resetQzSession = () => qzSession.reset();
export const disconnectQzSession = (options?: {
  destroyTransport?: boolean;
  emitDisconnected?: boolean;
  keepSession?: boolean;
}) => qzSession.disconnect(options);
export const endQzSession = () => qzSession.endSession();
export const isRefusedByGate = () => qzSession.isRefusedByGate();
export const describeQzSession = () => qzSession.describe();
export const releaseMicsBeforeDisconnect = (limitMs?: number) => qzSession.releaseMicsBeforeDisconnect(limitMs);
export const watchQzLinkLoss = () => qzSession.watchLinkLoss();
export const chainSlaveDropNotices = () => qzSession.notices.list();
export const subscribeChainSlaveDrops = (listener: () => void) => qzSession.notices.subscribe(listener);
export const dismissChainSlaveDrops = () => qzSession.notices.dismissAll();
export { chainSlaveDropText } from './dropNotices';
