/**
 * The compact UI's one device connection: opens the link (USB serial,
 * Bluetooth LE, Wi-Fi or a demo link) through the connection service,
 * attaches the family's session with the firmware-floor rule, checks the
 * Bluetooth PIN, waits for an amplifier still booting on USB, reconnects
 * quietly after short drops and reports a loss through the compact store.
 * Stale asynchronous work is recognised by the generation counter.
 */
import { compareVersions } from '@/catalog';
import { CONNECTION_EVENTS, type ConnectionService, type LinkConnection } from '@/platform';
import type { DemoLink, DemoLinkOptions, FamilyPlugin, FamilySession } from '@/sessions';
import type { CompactUiStore, ConnectionLoss, LossReason } from '@/compact/state/uiStore';
import type { NativeRegistry, NativeUsbSerialDevice } from '@/compact/native/plugins';
import {
  BlePinCancelledError,
  BlePinLinkLostError,
  ConnectInProgressError,
  FirmwareFloorLinkLostError,
  FirmwareGateError,
  LinkOpenError,
  TRANSPORT_TEXTS,
  UsbBootWaitStoppedError,
  UsbPermissionDeniedError,
  type FloorAnswer,
  type GateRefusalRecord,
  type LinkMode,
} from './errors';
import { createFloorChannel, type FloorChannel, type FloorQuestion, type FloorSlave } from './floorQuestion';

export interface UsbBootWait {
  signal?: AbortSignal;
  mayContinue?(): boolean;
  onRetarget?(device: NativeUsbSerialDevice): void;
  windowMs?: number;
  retryMs?: number;
}

export interface CompactConnectRequest {
  family: string;
  transport?: LinkMode;
  bleDeviceId?: string;
  bleTxUuid?: string;
  bleRxUuid?: string;
  usbDeviceId?: string | number;
  usbBaudRate?: number;
  host?: string;
  port?: number;
  ssid?: string | null;
  /** The demo device's options (its card's `connect` record: model, chained devices, variant). */
  demo?: DemoLinkOptions;
  belowFloor?: 'ask' | 'refuse';
  usbBootWait?: UsbBootWait;
}

export interface UsbIdentity {
  vendorId: number;
  productId: number;
  serial: string;
}

/** The open link as the transport holds it. */
export type CompactLinkObject = LinkConnection & {
  disconnect?(): Promise<void>;
  isConnected?(): Promise<boolean>;
};

interface ActiveConnection {
  link: CompactLinkObject;
  family: string;
  plugin: FamilyPlugin;
  mode: LinkMode;
  handle: string;
  deviceKey: string;
  kind: string;
  networkName: string | null;
  suspended: boolean;
  floorWaived: boolean;
  stopLoss: () => void;
}

export interface TransportDeps {
  store: CompactUiStore;
  /** The family plugin of a slug. */
  plugin(slug: string): FamilyPlugin | undefined;
  /** A fresh connection service for a real link; null where none can be made. */
  newService(): Promise<ConnectionService | null>;
  native(): NativeRegistry;
  /** The PIN verification on the attached controller: true to go on, false when cancelled. */
  verifyPin(controller: object): Promise<boolean>;
  devMode(): boolean;
  /** An expected-reboot wait runs. */
  rebootWaiting(): boolean;
  endRebootWait(): void;
  /** The family's firmware limits: the minimum version. */
  minFirmware(plugin: FamilyPlugin): string;
  /** Features the firmware lacks, for the floor question. */
  missingFeatures(plugin: FamilyPlugin, firmware: string): string[];
  /** Keep-alive texts. */
  keepAliveTexts(): { title: string; text: string };
  storage(): Pick<Storage, 'getItem' | 'setItem'> | null;
  sleep(ms: number, signal?: AbortSignal): Promise<void>;
  now(): number;
  log: Pick<Console, 'log' | 'warn' | 'error' | 'debug'>;
  dispatchWindowEvent(name: string, detail: string): void;
}

export const LAST_BLE_DEVICE_KEY = 'zuno-mobile-last-ble-device';
export const QUICK_RECONNECT_ATTEMPTS = 6;
export const QUICK_RECONNECT_PAUSE_MS = 1000;
export const BOOT_WAIT_WINDOW_MS = 20000;
export const BOOT_WAIT_RETRY_MS = 1500;
export const WAIT_FOR_RECONNECT_MS = 45000;

const errorName = (error: unknown): string =>
  error && typeof error === 'object' ? String((error as { name?: unknown }).name ?? '') : '';

/** The device key of a request: family, transport and target joined by ":". */
export function deviceKeyOf(request: CompactConnectRequest): string {
  const mode = request.transport ?? 'demo';
  let target: string;
  if (mode === 'demo') {
    const parts = Object.values(request.demo ?? {}).map((v) => (Array.isArray(v) ? v.join('+') : String(v ?? '')));
    target = `demo:${parts.join(':')}`;
  } else if (mode === 'ble') target = request.bleDeviceId ?? '';
  else if (mode === 'usb') target = String(request.usbDeviceId ?? '');
  else target = request.host ?? '';
  return `${request.family}:${mode}:${target}`;
}

/** Two USB devices are the same amplifier when ids match and the remembered serial is empty or equal. */
export const sameUsbIdentity = (remembered: UsbIdentity, device: NativeUsbSerialDevice): boolean =>
  remembered.vendorId === device.vendorId &&
  remembered.productId === device.productId &&
  (remembered.serial === '' || remembered.serial === (device.serial ?? ''));

const identityOf = (device: NativeUsbSerialDevice): UsbIdentity => ({
  vendorId: device.vendorId,
  productId: device.productId,
  serial: device.serial ?? '',
});

export class CompactTransport {
  private active: ActiveConnection | null = null;
  private running = false;
  private disconnecting = false;
  private generation = 0;
  private chain: Promise<void> = Promise.resolve();
  private lastRequest: CompactConnectRequest | null = null;
  private lastUsb: UsbIdentity | null = null;
  private keepAliveWanted = false;
  private keepAliveChain: Promise<void> = Promise.resolve();
  private lifecycleHandle: { remove(): Promise<void> | void } | null = null;
  private engineLossRegistered = false;
  readonly floor: FloorChannel;

  constructor(private readonly deps: TransportDeps) {
    this.floor = createFloorChannel();
  }

  // ── Queries ─────────────────────────────────────────────────────────────

  isIdle(): boolean {
    return !this.active && !this.running;
  }

  /** A connect or a quick reconnect is running. */
  busy(): boolean {
    return this.running || this.deps.store.get().connection === 'reconnecting';
  }

  /** The engine-loss handler while the transport has registered it. */
  engineLossHandler(): (() => void) | null {
    return this.engineLossRegistered ? () => this.onEngineLost() : null;
  }

  lastWifiTarget(): { host: string; ssid: string | null } | null {
    const r = this.lastRequest;
    return r && r.transport === 'wifi' && r.host ? { host: r.host, ssid: r.ssid ?? null } : null;
  }

  lastUsbIdentity(): UsbIdentity | null {
    return this.lastRequest?.transport === 'usb' ? this.lastUsb : null;
  }

  activeLink(): { family: string; mode: LinkMode; deviceKey: string; floorWaived: boolean } | null {
    const a = this.active;
    return a ? { family: a.family, mode: a.mode, deviceKey: a.deviceKey, floorWaived: a.floorWaived } : null;
  }

  // ── Connect ─────────────────────────────────────────────────────────────

  async connect(request: CompactConnectRequest): Promise<CompactLinkObject> {
    const mode = request.transport ?? 'demo';
    const key = deviceKeyOf(request);
    if (this.active?.deviceKey === key && this.deps.store.get().connection === 'connected') return this.active.link;
    if (this.running) throw new ConnectInProgressError();
    this.running = true;
    try {
      if (mode === 'usb' && request.usbBootWait) return await this.bootWait(request);
      return await this.freshConnect(request, mode, key);
    } finally {
      this.running = false;
    }
  }

  private async freshConnect(request: CompactConnectRequest, mode: LinkMode, key: string): Promise<CompactLinkObject> {
    const { store, log } = this.deps;
    if (this.active) await this.closeActive();
    await this.chain;
    this.engineLossRegistered = true;
    store.setConnection('connecting');
    store.setLink(mode);
    store.setConnectionLost(null);
    let link: CompactLinkObject | null = null;
    let session: FamilySession | null = null;
    try {
      const plugin = this.deps.plugin(request.family);
      if (!plugin) throw new Error(TRANSPORT_TEXTS.unknownFamily + request.family);
      session = plugin.connection.session ?? null;
      if (!session) throw new Error(TRANSPORT_TEXTS.unknownFamily + request.family);
      const opened = await this.openLink(request, mode, plugin);
      link = opened.link;
      const attached = await this.attachWithFloor(request, plugin, session, link, opened.handle, opened.kind);
      if (mode === 'ble' && attached.controller) await this.pinCheck(session, link, plugin, attached.controller);
      const active: ActiveConnection = {
        link,
        family: request.family,
        plugin,
        mode,
        handle: opened.handle,
        deviceKey: key,
        kind: opened.kind,
        networkName: opened.networkName,
        suspended: false,
        floorWaived: attached.floorWaived,
        stopLoss: () => undefined,
      };
      this.active = active;
      if (mode !== 'demo') this.keepAliveOn();
      const { belowFloor: _omit, usbBootWait: _wait, ...remembered } = request;
      this.lastRequest = remembered;
      if (mode === 'usb') this.lastUsb = opened.usbIdentity;
      if (mode === 'ble' && request.bleDeviceId) {
        try {
          this.deps.storage()?.setItem(LAST_BLE_DEVICE_KEY, request.bleDeviceId);
        } catch {
          /* not kept */
        }
      }
      store.setFamily(request.family);
      store.setLink(mode);
      store.setConnection('connected');
      active.stopLoss = this.installLossHandling(active, session);
      return link;
    } catch (error) {
      log.error('[mobile transport] connect failed:', error);
      if (session) {
        try {
          await session.detach();
        } catch (detachError) {
          log.warn('[mobile transport] cleanup detach threw:', detachError);
        }
      }
      if (link) await link.disconnect?.().catch(() => undefined);
      if (!link || this.active?.link === link) this.active = null;
      store.setConnection('disconnected');
      store.setFamily(null);
      store.setLink(null);
      throw error;
    }
  }

  private async openLink(
    request: CompactConnectRequest,
    mode: LinkMode,
    plugin: FamilyPlugin,
  ): Promise<{
    link: CompactLinkObject;
    handle: string;
    kind: string;
    networkName: string | null;
    usbIdentity: UsbIdentity | null;
  }> {
    if (mode === 'demo') {
      if (!plugin.demo) throw new Error(TRANSPORT_TEXTS.noneOpened);
      const link: DemoLink = await plugin.demo.createLink(request.demo ?? {});
      if (plugin.descriptor.link === 'wifi') await link.connectWifi?.({ host: request.host, port: request.port });
      else await link.connectSerial?.({ portName: request.host ?? 'demo', baudRate: request.port ?? 0 });
      return {
        link,
        handle: `demo:${request.family}`,
        kind: plugin.descriptor.link === 'wifi' ? 'wifi' : 'serial',
        networkName: null,
        usbIdentity: null,
      };
    }
    if (mode === 'ble' && !request.bleDeviceId) throw new Error(TRANSPORT_TEXTS.bleNeedsId);
    if (mode === 'usb' && (request.usbDeviceId === undefined || request.usbDeviceId === '')) {
      throw new Error(TRANSPORT_TEXTS.usbNeedsId);
    }
    const service = await this.deps.newService();
    if (!service) throw new LinkOpenError(mode, new Error(TRANSPORT_TEXTS.noneOpened));
    let usbIdentity: UsbIdentity | null = null;
    try {
      if (mode === 'ble') {
        await service.connectBle({
          deviceId: request.bleDeviceId!,
          txCharacteristicUuid: request.bleTxUuid ?? plugin.connection.bleCharacteristics?.txCharacteristicUuid,
          rxCharacteristicUuid: request.bleRxUuid ?? plugin.connection.bleCharacteristics?.rxCharacteristicUuid,
        });
      } else if (mode === 'usb') {
        await service.connectSerial({ portName: String(request.usbDeviceId), baudRate: request.usbBaudRate ?? 115200 });
      } else {
        await service.connectWifi({ host: request.host, port: request.port });
      }
    } catch (error) {
      throw new LinkOpenError(mode, error);
    }
    if (mode === 'usb') {
      try {
        const usb = this.deps.native().plugins.ZunoUsbSerial;
        const found = usb && (await usb.list()).devices.find((d) => String(d.deviceId) === String(request.usbDeviceId));
        usbIdentity = found ? identityOf(found) : null;
      } catch (error) {
        this.deps.log.warn('[mobile transport] reading the USB identity failed:', error);
      }
    }
    return {
      link: service as CompactLinkObject,
      handle:
        mode === 'wifi' ? (request.host ?? '') : String(mode === 'ble' ? request.bleDeviceId : request.usbDeviceId),
      kind: mode === 'ble' ? 'bluetooth' : mode === 'usb' ? 'serial' : 'wifi',
      networkName: mode === 'wifi' ? (request.ssid ?? null) : null,
      usbIdentity,
    };
  }

  // ── Firmware floor ──────────────────────────────────────────────────────

  /** A refusal of the family's gate as a `FirmwareGateError`, or null for any other failure. */
  private gateError(plugin: FamilyPlugin, session: FamilySession, error: unknown): FirmwareGateError | null {
    const refused = (() => {
      try {
        return session.refusedByGate?.() ?? false;
      } catch {
        return false;
      }
    })();
    if (!refused) return null;
    const message = error instanceof Error ? error.message : String(error);
    const record = (session.lastRefusal?.() ?? null) as GateRefusalRecord | null;
    if (record && record.message === message && plugin.firmware?.refusals) {
      return new FirmwareGateError(message, { kind: 'firmware', firmware: record.firmware, refusal: record });
    }
    return new FirmwareGateError(message, { kind: 'app', firmware: record?.firmware ?? null, refusal: null });
  }

  private async attachWithFloor(
    request: CompactConnectRequest,
    plugin: FamilyPlugin,
    session: FamilySession,
    link: CompactLinkObject,
    handle: string,
    kind: string,
  ): Promise<{ controller: object | null; floorWaived: boolean }> {
    const options = { kind, mode: 'fresh' as const, networkName: request.ssid ?? null };
    try {
      return { controller: (await session.attach(link, handle, options)) ?? null, floorWaived: false };
    } catch (error) {
      const gate = this.gateError(plugin, session, error);
      if (!gate) throw error;
      if (gate.kind !== 'firmware' || request.belowFloor === 'refuse') throw gate;
      const answer = await this.askFloor(plugin, link, gate, request.transport ?? 'demo');
      const waived = { ...options, checkFirmware: plugin.firmware?.waivedGate };
      await session.detach();
      const controller = (await session.attach(link, handle, waived)) ?? null;
      if (!(await this.linkUp(link))) throw new FirmwareFloorLinkLostError();
      void answer;
      return { controller, floorWaived: true };
    }
  }

  private async linkUp(link: CompactLinkObject): Promise<boolean> {
    try {
      return link.isConnected ? await link.isConnected() : true;
    } catch {
      return false;
    }
  }

  /**
   * The chained devices the floor question names: those whose firmware could
   * not be read or is below their model's stable release (when that is newer
   * than the minimum) or below the minimum.
   */
  private async chainBelowFloor(
    plugin: FamilyPlugin,
    link: CompactLinkObject,
    mode: LinkMode,
    minimum: string,
  ): Promise<FloorSlave[]> {
    const probe = plugin.firmware?.probeChain;
    if (!probe) return [];
    let found: Awaited<ReturnType<typeof probe>> = [];
    try {
      found = await probe(link as unknown as LinkConnection, mode === 'ble');
    } catch (error) {
      this.deps.log.warn('[mobile transport] A2B firmware probe failed — the card names the master only:', error);
    }
    return found
      .filter((node) => {
        if (!node.firmware) return true;
        const threshold = node.stable && compareVersions(node.stable, minimum) > 0 ? node.stable : minimum;
        return compareVersions(node.firmware, threshold) < 0;
      })
      .map(({ slaveIndex, firmware, model }) => ({ slaveIndex, firmware, model }));
  }

  /** Asks the floor question; resolves on "continue" (developer mode only), else throws. */
  private async askFloor(
    plugin: FamilyPlugin,
    link: CompactLinkObject,
    gate: FirmwareGateError,
    mode: LinkMode,
  ): Promise<'continue'> {
    let dropped = false;
    const onDrop = () => {
      dropped = true;
      this.floor.answer('cancel');
    };
    link.on(CONNECTION_EVENTS.RECONNECTING, onDrop);
    link.on(CONNECTION_EVENTS.DISCONNECTED, onDrop);
    let answer: FloorAnswer;
    try {
      const firmware = gate.firmware ?? '';
      const minimum = this.deps.minFirmware(plugin);
      const slaves = await this.chainBelowFloor(plugin, link, mode, minimum);
      const lowest = [firmware, ...slaves.flatMap((s) => (s.firmware ? [s.firmware] : []))].reduce((a, b) =>
        a && b && compareVersions(b, a) < 0 ? b : a,
      );
      const question: FloorQuestion = {
        firmware,
        minimum,
        reason: gate.refusal?.kind ?? 'floor',
        required: gate.refusal?.required ?? minimum,
        model: gate.refusal?.model ?? null,
        link: mode,
        missing: this.deps.missingFeatures(plugin, lowest),
        slaves,
      };
      answer = await this.floor.post(question);
    } finally {
      link.off(CONNECTION_EVENTS.RECONNECTING, onDrop);
      link.off(CONNECTION_EVENTS.DISCONNECTED, onDrop);
    }
    if (dropped) throw new FirmwareFloorLinkLostError();
    if (answer === 'continue' && !this.deps.devMode()) answer = 'cancel';
    if (answer !== 'continue') {
      throw new FirmwareGateError(gate.message, {
        kind: 'firmware',
        firmware: gate.firmware,
        decision: answer,
        refusal: gate.refusal,
      });
    }
    return answer;
  }

  // ── Bluetooth PIN ───────────────────────────────────────────────────────

  private async pinCheck(session: FamilySession, link: CompactLinkObject, plugin: FamilyPlugin, controller: object) {
    let aborted = false;
    const abort = () => {
      if (aborted) return;
      aborted = true;
      this.deps.dispatchWindowEvent('zuno-ble-pin-abort', '');
      this.deps.dispatchWindowEvent('zuno-ble-pin-submit', '');
    };
    const onEngine = (payload?: unknown) => {
      if ((payload as { connected?: boolean } | undefined)?.connected === false) abort();
    };
    link.on(CONNECTION_EVENTS.RECONNECTING, abort);
    link.on(CONNECTION_EVENTS.DISCONNECTED, abort);
    const engine = plugin.engine.current();
    const stopEngine = (engine.on as (e: string, l: (p?: unknown) => void) => () => void).call(
      engine,
      'connected',
      onEngine,
    );
    let passed: boolean;
    try {
      passed = await this.deps.verifyPin(controller);
    } finally {
      link.off(CONNECTION_EVENTS.RECONNECTING, abort);
      link.off(CONNECTION_EVENTS.DISCONNECTED, abort);
      stopEngine();
    }
    if (aborted || !session.live() || !(await this.linkUp(link))) throw new BlePinLinkLostError();
    if (!passed) throw new BlePinCancelledError();
  }

  // ── USB boot wait ───────────────────────────────────────────────────────

  private async bootWait(request: CompactConnectRequest): Promise<CompactLinkObject> {
    const wait = request.usbBootWait!;
    const windowMs = wait.windowMs ?? BOOT_WAIT_WINDOW_MS;
    const retryMs = wait.retryMs ?? BOOT_WAIT_RETRY_MS;
    const usb = this.deps.native().plugins.ZunoUsbSerial;
    let current: NativeUsbSerialDevice | null = null;
    try {
      current = usb
        ? ((await usb.list()).devices.find((d) => String(d.deviceId) === String(request.usbDeviceId)) ?? null)
        : null;
    } catch {
      current = null;
    }
    if (request.usbDeviceId === undefined || !current) {
      return this.freshConnect(request, 'usb', deviceKeyOf(request));
    }
    const identity = identityOf(current);
    let id = String(request.usbDeviceId);
    const started = this.deps.now();
    for (let attempt = 1; ; attempt += 1) {
      const attemptRequest = { ...request, usbDeviceId: id };
      try {
        return await this.freshConnect(attemptRequest, 'usb', deviceKeyOf(attemptRequest));
      } catch (error) {
        const name = errorName(error);
        const verdict =
          name === 'LinkOpenError'
            ? 'ifMoved'
            : [
                  'FirmwareGateError',
                  'FirmwareFloorLinkLostError',
                  'BlePinCancelledError',
                  'BlePinLinkLostError',
                  'ConnectInProgressError',
                ].includes(name)
              ? 'final'
              : 'retry';
        const stop = (e: unknown): never => {
          if (!this.active) this.deps.store.setConnection('disconnected');
          throw e;
        };
        if (verdict === 'final' || this.deps.now() - started + retryMs >= windowMs) stop(error);
        this.deps.log.warn(
          `[mobile transport] USB connect attempt ${attempt} failed — the amplifier may still be booting, trying again:`,
          error,
        );
        this.deps.store.setConnection('connecting');
        this.deps.store.setLink('usb');
        await this.deps.sleep(retryMs, wait.signal);
        if (wait.signal?.aborted) stop(new UsbBootWaitStoppedError('aborted'));
        if (wait.mayContinue && !wait.mayContinue()) stop(new UsbBootWaitStoppedError('gate'));
        let devices: NativeUsbSerialDevice[] | null = null;
        try {
          devices = usb ? (await usb.list()).devices : null;
        } catch (listError) {
          this.deps.log.warn('[mobile transport] listing the USB devices during the boot wait failed:', listError);
        }
        if (devices) {
          const found = devices.find((d) => sameUsbIdentity(identity, d));
          if (!found) stop(new UsbBootWaitStoppedError('gone'));
          else if (String(found.deviceId) !== id) {
            id = String(found.deviceId);
            wait.onRetarget?.(found);
          } else if (verdict === 'ifMoved') stop(error);
        }
      }
    }
  }

  // ── Loss handling ───────────────────────────────────────────────────────

  private installLossHandling(active: ActiveConnection, session: FamilySession): () => void {
    const keeps = () => session.reconnectKeepsSession?.() === true;
    const onReconnecting = () => {
      if (this.active !== active) return;
      this.generation += 1;
      this.deps.store.setConnection('reconnecting');
      if (active.suspended) return;
      if (keeps()) {
        active.suspended = true;
        void Promise.resolve(session.suspendForReconnect?.()).catch(() => undefined);
      } else if (active.mode === 'wifi') {
        active.suspended = true;
        void Promise.resolve(session.drop?.()).catch(() => undefined);
      }
    };
    const onConnected = () => {
      if (this.active !== active || this.deps.store.get().connection !== 'reconnecting') return;
      if (keeps() || active.mode === 'wifi') this.queueQuickReconnect(active, 'resync');
      else this.deps.store.setConnection('connected');
    };
    const onDisconnected = () => {
      if (this.active === active) void this.tearDown(active, 'link');
    };
    active.link.on(CONNECTION_EVENTS.RECONNECTING, onReconnecting);
    active.link.on(CONNECTION_EVENTS.CONNECTED, onConnected);
    active.link.on(CONNECTION_EVENTS.DISCONNECTED, onDisconnected);
    let stopWatch: (() => void) | void;
    try {
      stopWatch = session.watchLoss?.();
    } catch {
      stopWatch = undefined;
    }
    const stopLate = active.floorWaived
      ? undefined
      : active.plugin.firmware?.refusals?.subscribeLate((refusal) => void this.lateRefusal(active, refusal));
    return () => {
      active.link.off(CONNECTION_EVENTS.RECONNECTING, onReconnecting);
      active.link.off(CONNECTION_EVENTS.CONNECTED, onConnected);
      active.link.off(CONNECTION_EVENTS.DISCONNECTED, onDisconnected);
      stopWatch?.();
      stopLate?.();
    };
  }

  /**
   * A stable release that arrived after the connect refuses the open
   * session's firmware: the session is detached and the floor question
   * asked; "continue" re-attaches with the floor waived, anything else closes
   * the link with a firmware loss (none when the user chose to update).
   */
  private async lateRefusal(active: ActiveConnection, refusal: GateRefusalRecord): Promise<void> {
    if (this.active !== active || active.floorWaived || this.disconnecting) return;
    const { store, log } = this.deps;
    const session = active.plugin.connection.session!;
    log.warn('[mobile transport] the stable release that arrived late refuses the open session:', refusal.message);
    store.setConnection('connecting');
    try {
      if (!active.suspended) await session.beforeDisconnect?.();
      await session.detach();
    } catch (error) {
      log.warn('[mobile transport] detach threw:', error);
    }
    const gate = new FirmwareGateError(refusal.message, { kind: 'firmware', firmware: refusal.firmware, refusal });
    const closeWith = async (loss: ConnectionLoss | null) => {
      if (this.active === active) this.active = null;
      active.stopLoss();
      this.keepAliveOff();
      this.generation += 1;
      await active.link.disconnect?.().catch(() => undefined);
      store.setConnection('disconnected');
      store.setFamily(null);
      store.setLink(null);
      store.setConnectionLost(loss);
    };
    const firmwareLoss = (): ConnectionLoss => ({
      reason: 'firmware',
      link: active.mode,
      ...(refusal.kind !== 'noApprovedFirmware' ? { firmwareUpdate: { model: String(refusal.model ?? '') } } : {}),
    });
    try {
      await this.askFloor(active.plugin, active.link, gate, active.mode);
    } catch (error) {
      const name = errorName(error);
      if (name === 'FirmwareFloorLinkLostError') await closeWith({ reason: 'link', link: active.mode });
      else await closeWith((error as FirmwareGateError).decision === 'update' ? null : firmwareLoss());
      return;
    }
    try {
      await session.attach(active.link, active.handle, {
        kind: active.kind,
        mode: 'fresh',
        networkName: active.networkName,
        checkFirmware: active.plugin.firmware?.waivedGate,
      });
      active.floorWaived = true;
      store.setConnection('connected');
    } catch (error) {
      log.warn('[mobile transport] re-attach after the late firmware card failed:', error);
      await Promise.resolve(session.detach()).catch(() => undefined);
      await closeWith(firmwareLoss());
    }
  }

  private onEngineLost(): void {
    const active = this.active;
    if (!active || this.disconnecting) {
      this.deps.store.setConnection('disconnected');
      return;
    }
    const session = active.plugin.connection.session;
    if (active.mode === 'demo' || session?.reconnectKeepsSession?.() !== true) {
      this.deps.log.warn('[mobile transport] the engine lost its session on a live link');
      void this.tearDown(active, 'engine');
      return;
    }
    this.deps.log.warn('[mobile transport] the engine lost its session on a live link — quick reconnect on it');
    this.generation += 1;
    if (!active.suspended) {
      active.suspended = true;
      void Promise.resolve(session.suspendForReconnect?.()).catch(() => undefined);
    }
    this.deps.store.setConnection('reconnecting');
    this.queueQuickReconnect(active, 'engine');
  }

  private queueQuickReconnect(active: ActiveConnection, reason: LossReason): void {
    const generation = this.generation;
    this.chain = this.chain.then(() => this.quickReconnect(active, reason, generation)).catch(() => undefined);
  }

  private async quickReconnect(active: ActiveConnection, reason: LossReason, generation: number): Promise<void> {
    const session = active.plugin.connection.session!;
    const stale = () => this.active !== active || this.generation !== generation;
    for (let n = 1; ; n += 1) {
      if (stale()) return;
      try {
        await session.attach(active.link, active.handle, {
          kind: active.kind,
          mode: 'quick-reconnect',
          networkName: active.networkName,
          ...(active.floorWaived ? { checkFirmware: active.plugin.firmware?.waivedGate } : {}),
        });
      } catch (error) {
        if (stale()) return;
        this.deps.log.warn(
          `[mobile transport] quick reconnect attempt ${n} of ${QUICK_RECONNECT_ATTEMPTS} failed:`,
          error,
        );
        const gate = this.gateError(active.plugin, session, error);
        if ((n >= QUICK_RECONNECT_ATTEMPTS && !this.deps.rebootWaiting()) || gate) {
          await this.tearDown(active, reason);
          return;
        }
        try {
          await session.suspendForReconnect?.();
        } catch {
          /* the next attempt re-attaches anyway */
        }
        await this.deps.sleep(QUICK_RECONNECT_PAUSE_MS);
        continue;
      }
      if (this.active !== active) {
        if (!this.active) await Promise.resolve(session.reset()).catch(() => undefined);
        return;
      }
      if (this.generation !== generation) {
        await Promise.resolve(session.suspendForReconnect?.()).catch(() => undefined);
        return;
      }
      active.suspended = false;
      this.deps.store.setConnection('connected');
      return;
    }
  }

  private async tearDown(active: ActiveConnection, reason: LossReason): Promise<void> {
    if (this.active !== active) return;
    const { store, log } = this.deps;
    this.active = null;
    this.generation += 1;
    active.stopLoss();
    this.keepAliveOff();
    if (this.deps.rebootWaiting()) this.deps.endRebootWait();
    store.setConnection('disconnected');
    store.setFamily(null);
    store.setLink(null);
    store.setConnectionLost({ reason, link: active.mode });
    const session = active.plugin.connection.session!;
    try {
      if (active.suspended) await session.abandonReconnect?.();
      else await session.drop?.();
      await session.reset();
    } catch (error) {
      log.warn('[mobile transport] teardown after a loss threw:', error);
    }
    await active.link.disconnect?.().catch(() => undefined);
  }

  // ── Disconnect and reconnect ────────────────────────────────────────────

  private async closeActive(): Promise<void> {
    const active = this.active;
    const { log } = this.deps;
    this.disconnecting = true;
    try {
      this.generation += 1;
      this.active = null;
      if (!active) return;
      active.stopLoss();
      this.keepAliveOff();
      const session = active.plugin.connection.session;
      if (session) {
        if (!active.suspended) {
          try {
            await session.beforeDisconnect?.();
          } catch (error) {
            log.warn('[mobile transport] pre-disconnect work threw:', error);
          }
        }
        try {
          await session.detach();
        } catch (error) {
          log.warn('[mobile transport] detach threw:', error);
        }
      }
      await active.link.disconnect?.().catch(() => undefined);
    } finally {
      this.disconnecting = false;
    }
  }

  async disconnect(): Promise<void> {
    try {
      await this.closeActive();
    } finally {
      this.engineLossRegistered = false;
      this.deps.store.setConnection('disconnected');
      this.deps.store.setFamily(null);
      this.deps.store.setLink(null);
    }
  }

  clearConnectionLoss(): void {
    this.deps.store.setConnectionLost(null);
  }

  waitForReconnect(timeoutMs = WAIT_FOR_RECONNECT_MS): Promise<void> {
    const { store } = this.deps;
    return new Promise((resolve, reject) => {
      let timer: ReturnType<typeof setTimeout> | null = null;
      const finish = (error?: Error) => {
        stop();
        if (timer) clearTimeout(timer);
        if (error) reject(error);
        else resolve();
      };
      const check = () => {
        const c = store.get().connection;
        if (c === 'connected') finish();
        else if (c === 'disconnected') finish(new Error(TRANSPORT_TEXTS.noLongerConnected));
      };
      const stop = store.subscribe(check);
      timer = setTimeout(() => finish(new Error(TRANSPORT_TEXTS.didNotComeBack)), timeoutMs);
      check();
    });
  }

  async reconnectLastDevice(): Promise<CompactLinkObject> {
    const request = this.lastRequest;
    if (!request) throw new Error(TRANSPORT_TEXTS.nothingToReconnect);
    if (this.active) await this.disconnect();
    this.clearConnectionLoss();
    if (request.transport === 'usb' && this.lastUsb) {
      const usb = this.deps.native().plugins.ZunoUsbSerial;
      const devices = usb ? (await usb.list().catch(() => ({ devices: [] }))).devices : [];
      const found = devices.find((d) => sameUsbIdentity(this.lastUsb!, d));
      if (!found || !usb) throw new Error(TRANSPORT_TEXTS.notOnUsb);
      let granted = (await usb.hasPermission({ deviceId: found.deviceId })).granted;
      if (!granted) granted = (await usb.requestPermission({ deviceId: found.deviceId })).granted;
      if (!granted) throw new UsbPermissionDeniedError(TRANSPORT_TEXTS.usbNotGranted);
      return this.connect({ ...request, usbDeviceId: String(found.deviceId) });
    }
    return this.connect(request);
  }

  // ── Keep-alive ──────────────────────────────────────────────────────────

  private keepAliveStep(step: () => Promise<void>): void {
    this.keepAliveChain = this.keepAliveChain.then(step).catch(() => undefined);
  }

  private keepAliveOn(): void {
    this.keepAliveWanted = true;
    this.keepAliveStep(async () => {
      if (this.lifecycleHandle) return;
      const app = this.deps.native().plugins.App;
      if (!app) {
        this.deps.log.debug('[keep-alive] app lifecycle unavailable:', 'not a native shell');
        return;
      }
      this.lifecycleHandle = await app.addListener('appStateChange', ({ isActive }) =>
        this.keepAliveStep(() => (isActive ? this.stopService() : this.startService())),
      );
    });
  }

  private keepAliveOff(): void {
    this.keepAliveWanted = false;
    this.keepAliveStep(async () => {
      await this.stopService();
      const handle = this.lifecycleHandle;
      this.lifecycleHandle = null;
      await handle?.remove();
    });
  }

  private async startService(): Promise<void> {
    if (!this.keepAliveWanted) return;
    const service = this.deps.native().plugins.LinkKeepAlive;
    const result = service
      ? await service.start(this.deps.keepAliveTexts())
      : { started: false, reason: 'not a native Android shell' };
    if (!result.started) {
      this.deps.log.warn('[keep-alive] the platform refused the foreground service:', result.reason ?? 'refused');
    }
  }

  private async stopService(): Promise<void> {
    try {
      await this.deps.native().plugins.LinkKeepAlive?.stop();
    } catch (error) {
      this.deps.log.warn('[keep-alive] stop threw:', error);
    }
  }
}
