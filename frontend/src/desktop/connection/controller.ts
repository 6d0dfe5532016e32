/**
 * The window's one device connection: opening links for every kind of
 * target, detecting the family on a serial link, attaching the family's
 * session, reconnecting after a loss (a quick reconnect first, then an
 * exponential back-off for automatic connects), teardown and the hand-over
 * to the firmware updater. Stale asynchronous work is cancelled through a
 * generation counter that every disconnect and hand-over increments.
 */
import { makeError } from '@/i18n/errors';
import { DeviceFamily, getFamilyDescriptor } from '@/catalog';
import { CONNECTION_EVENTS, type ConnectionService, isHostRuntime } from '@/platform';
import {
  fallbackLinkFamily,
  familyLinkOpeners,
  familyName,
  findFamilyPlugin,
  getFamilyLights,
  getFamilyPlugins,
  loadFamilyPlugin,
  requireFamilyPlugin,
  type DemoLinkOptions,
  type FamilyLinkOpeners,
  type FamilyLightSections,
  type FamilyPlugin,
  type FamilySession,
} from '@/sessions';
import { verifyBlePin, type BlePinController } from '@/desktop/deviceSession/blePin';
import {
  clearRebootWindow,
  isRebootWindowOpen,
  markRebootTimedOut,
  rebootWindowState,
} from '@/desktop/deviceSession/rebootWindow';
import { familyQueryValue } from '@/desktop/connectTarget';
import { closeIfConnected, openBle, openSerial, openWifi } from './linkHelpers';
import { isOwnUsbDevice, pickHardwarePort, type SerialPortLike } from './recognition';
import { scanBle } from './scanning';
import { getConnectionService, isExternalLinkOwner, setExternalLinkOwner } from './serviceAccess';
import {
  backoffDelay,
  connectTimings,
  IDLE_POLL_MS,
  IDLE_WAIT_LIMIT_MS,
  LENT_LINK_SEQ_RANGE,
  QUICK_RECONNECT_ATTEMPTS,
} from './timings';

export type LinkKind = 'serial' | 'bluetooth' | 'wifi' | 'hid';
export type AttachMode = 'fresh' | 'resync' | 'quick-reconnect';
export type QuickReconnectResult = 'connected' | 'refused' | 'failed';

export const FIRMWARE_INCOMPATIBLE_EVENT = 'zuno-firmware-incompatible';
export const ATTEMPT_IN_PROGRESS = 'Connection attempt already in progress — please wait';
export const NO_SERVICE = 'No connection service available';

/** A firmware refusal as the gate of a family reports it. */
export interface FirmwareRefusalLike {
  kind: string;
  required: string | null;
  message: string;
  firmware?: string;
  model?: unknown;
}

export interface FirmwareIncompatibleDetail {
  message: string;
  refusal: FirmwareRefusalLike | null;
  link: LinkKind;
}

/** What the flows need of a link object (the service itself, a simulated link, a lent link). */
export interface LinkObject {
  on(event: string, handler: (payload: unknown) => void): void;
  off(event: string, handler: (payload: unknown) => void): void;
  write(bytes: Uint8Array): Promise<void>;
  disconnect?(): Promise<void>;
  connectSerial?(options: { portName: string; baudRate: number }): Promise<void>;
  connectWifi?(options: { host?: string; port?: number }): Promise<void>;
  /** The transport a wrapping link runs over. */
  transport?: unknown;
}

/** A link lent by another window (the link bridge). */
export interface LinkBridgeLike {
  attach(): Promise<{ family: DeviceFamily; kind: LinkKind; handle: string | null }>;
  readonly connection: LinkObject;
}

export interface ControllerDeps {
  getService(): Promise<ConnectionService | null>;
  /** The loaded families' plugins. */
  plugins(): FamilyPlugin[];
  requirePlugin(family: DeviceFamily): FamilyPlugin;
  /** The registered families, loaded or not: what their light parts say. */
  families(): readonly FamilyLightSections[];
  /** The family's whole plugin, loaded on first use. */
  loadPlugin(family: DeviceFamily): Promise<FamilyPlugin>;
  verifyPin(controller: unknown): Promise<boolean>;
  /** The family's own link openers (USB HID, Bluetooth LE). */
  linkOpeners(family: DeviceFamily): Promise<FamilyLinkOpeners>;

  /** Limits the sequence numbers of the family's protocol to the range of a borrowed link. */
  configureLentSeqRange(family: DeviceFamily, range: { from: number; to: number }): void;
  dispatch(detail: FirmwareIncompatibleDetail): void;
  isDesktop(): boolean;
  log: Pick<Console, 'log' | 'warn' | 'error'>;
}

type Session = FamilySession;

const sessionOf = (plugin: FamilyPlugin): Session | null => plugin.connection.session ?? null;

const keepsSession = (session: Session | null): boolean => session?.reconnectKeepsSession?.() === true;

const errorName = (error: unknown): string =>
  error && typeof error === 'object' ? String((error as { name?: unknown }).name ?? '') : '';

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function defaultDeps(): ControllerDeps {
  return {
    getService: getConnectionService,
    plugins: getFamilyPlugins,
    requirePlugin: requireFamilyPlugin,
    families: getFamilyLights,
    loadPlugin: loadFamilyPlugin,
    verifyPin: (controller) => verifyBlePin(controller as BlePinController),
    linkOpeners: familyLinkOpeners,
    configureLentSeqRange: (family, range) => findFamilyPlugin(family)?.connection.lending?.limitSeqRange(range),
    dispatch: (detail) => {
      if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(FIRMWARE_INCOMPATIBLE_EVENT, { detail }));
    },
    isDesktop: isHostRuntime,
    log: console,
  };
}

export class ConnectionController {
  private active: LinkObject | null = null;
  private family: DeviceFamily | null = null;
  private kind: LinkKind | null = null;
  private handle: string | null = null;
  private attempts = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private connecting = false;
  private quickReconnecting = false;
  private autoReconnect = true;
  private linked = false;
  private lentConnection: LinkObject | null = null;
  private generation = 0;
  private readonly deps: ControllerDeps;

  constructor(deps: Partial<ControllerDeps> = {}) {
    this.deps = { ...defaultDeps(), ...deps };
  }

  private get log() {
    return this.deps.log;
  }

  // ── Queries ─────────────────────────────────────────────────────────────

  isConnecting(): boolean {
    return this.connecting;
  }

  isDemoConnection(): boolean {
    return !!this.handle?.startsWith('demo:');
  }

  isLinkedConnection(): boolean {
    return this.linked;
  }

  /** The current target: family, link kind and handle. */
  target(): { family: DeviceFamily | null; kind: LinkKind | null; handle: string | null } {
    return { family: this.family, kind: this.kind, handle: this.handle };
  }

  reconnectAttempts(): number {
    return this.attempts;
  }

  /** The link another window may borrow: an own link of a family that lends its links. */
  describeShareableLink(): { connection: LinkObject; family: DeviceFamily; kind: LinkKind; handle: string } | null {
    if (!this.active || this.linked || this.family === null || !this.kind || !this.handle) return null;
    if (!this.lends(this.family)) return null;
    return { connection: this.active, family: this.family, kind: this.kind, handle: this.handle };
  }

  /** Whether the family's links may be lent between windows. */
  private lends(family: DeviceFamily): boolean {
    return !!this.deps.plugins().find((p) => p.key === family)?.connection.lending;
  }

  // ── Sessions ────────────────────────────────────────────────────────────

  private sessions(): Session[] {
    return this.deps
      .plugins()
      .map(sessionOf)
      .filter((s): s is Session => s !== null);
  }

  private anySessionLive(): boolean {
    return this.sessions().some((s) => {
      try {
        return s.live();
      } catch {
        return false;
      }
    });
  }

  private async eachSession(what: string, fn: (s: Session) => unknown): Promise<void> {
    for (const s of this.sessions()) {
      try {
        await fn(s);
      } catch (error) {
        this.log.warn(`[DSP] session ${what} failed:`, error);
      }
    }
  }

  private resetSessions = () => this.eachSession('reset', (s) => s.reset());
  private dropSessions = () => this.eachSession('drop', (s) => (s.drop ? s.drop() : s.reset()));

  private async attach(
    family: DeviceFamily,
    connection: LinkObject,
    handle: string,
    kind: LinkKind,
    mode: AttachMode,
    networkName: string | null = null,
    how?: string,
  ): Promise<unknown> {
    const plugin = await this.deps.loadPlugin(family);
    const session = sessionOf(plugin);
    // eslint-disable-next-line zuno/no-literal-text -- a build fault: every family of the build registers its session hooks
    if (!session) throw new Error(`[families] ${familyName(family)} has no session hooks`);
    if (!(mode === 'quick-reconnect' && keepsSession(session))) await this.resetSessions();
    const controller = await session.attach(connection, handle, { kind, mode, networkName });
    this.active = connection;
    this.family = family;
    this.kind = kind;
    this.handle = handle;
    this.attempts = 0;
    let description = '';
    try {
      description = session.describe?.() ?? '';
    } catch {
      description = '';
    }
    this.log.log(`[DSP] ${familyName(family)} connect complete (${how ?? mode}): ${description}`);
    return controller;
  }

  private refusedByGate(family: DeviceFamily): boolean {
    try {
      const session = sessionOf(this.deps.requirePlugin(family));
      return session?.refusedByGate?.() === true;
    } catch {
      return false;
    }
  }

  /** The last firmware refusal of the family's session, when it keeps one. */
  private lastRefusal(family: DeviceFamily): FirmwareRefusalLike | null {
    try {
      return sessionOf(this.deps.requirePlugin(family))?.lastRefusal?.() ?? null;
    } catch {
      return null;
    }
  }

  /** The family of a link nothing else recognises (the plugin that says so). */
  private fallbackFamily(): DeviceFamily {
    return fallbackLinkFamily(this.deps.families()) ?? DeviceFamily.Unknown;
  }

  /** The family an unknown serial device is first opened for: the first family that probes serial links itself, else the fall-back family. */
  private serialProbeFamily(): DeviceFamily {
    return this.deps.families().find((p) => p.connection?.probeSerial)?.key ?? this.fallbackFamily();
  }

  /** The family of the device on an open link: Bluetooth links are the fall-back family's; else the first family whose probe answers; else the fall-back family. */
  async detectFamily(service: ConnectionService, kind: LinkKind): Promise<DeviceFamily> {
    if (kind === 'bluetooth') return this.fallbackFamily();
    for (const plugin of this.deps.families()) {
      const probe = plugin.connection?.probeSerial;
      if (!probe) continue;
      if ((await probe.call(plugin.connection, service)) === true) return plugin.key;
    }
    return this.fallbackFamily();
  }

  // ── Timers ──────────────────────────────────────────────────────────────

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private scheduleReconnect(): void {
    if (!this.autoReconnect) return;
    this.cancelTimer();
    const delay = backoffDelay(this.attempts);
    this.attempts += 1;
    this.log.log(`[DSP] Scheduling reconnect attempt ${this.attempts} in ${delay}ms`);
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.connectHardware();
    }, delay);
  }

  // ── Connect operations ──────────────────────────────────────────────────

  private async operation<T>(run: () => Promise<T>): Promise<T> {
    this.autoReconnect = false;
    if (this.connecting) throw new Error(ATTEMPT_IN_PROGRESS);
    this.connecting = true;
    this.cancelTimer();
    try {
      return await run();
    } finally {
      this.connecting = false;
    }
  }

  private async requireService(): Promise<ConnectionService> {
    const service = await this.deps.getService();
    if (!service) throw new Error(NO_SERVICE);
    return service;
  }

  private raiseIncompatible(message: string, refusal: FirmwareRefusalLike | null, link: LinkKind): void {
    this.deps.dispatch({ message, refusal, link });
  }

  /** Automatic USB connect; never throws. */
  async connectHardware(): Promise<void> {
    if (this.anySessionLive()) {
      this.log.log('[DSP] connectHardware: already connected, skipping');
      return;
    }
    if (this.connecting) {
      this.log.log('[DSP] connectHardware: already connecting, skipping');
      return;
    }
    this.connecting = true;
    this.cancelTimer();
    let service: ConnectionService | null = null;
    try {
      service = await this.deps.getService();
      if (!service) {
        this.log.log('[DSP] No hardware connection service available (mock mode)');
        return;
      }
      const devices = (await service.listDevices()) as unknown as SerialPortLike[];
      this.log.log('[DSP] Devices:', devices);
      const port = pickHardwarePort(devices);
      if (!port) {
        this.log.log('[DSP] No USB ZUNO device found — waiting (BT requires explicit picker on LauncherPage)');
        this.scheduleReconnect();
        return;
      }
      await closeIfConnected(service);
      const fallback = this.fallbackFamily();
      const ownUsb = isOwnUsbDevice(port);
      await openSerial(service, port.id, ownUsb ? fallback : this.serialProbeFamily());
      let family: DeviceFamily;
      try {
        family = await this.detectFamily(service, 'serial');
      } catch (error) {
        if (errorName(error) !== 'FamilyDetectionError') throw error;
        this.log.error(`[DSP] Family probe failed on the link itself — not assuming ${familyName(fallback)}:`, error);
        await closeIfConnected(service);
        this.scheduleReconnect();
        return;
      }
      if (!ownUsb && family === fallback) {
        const name = familyName(fallback);
        this.log.log(
          `[DSP] ${familyName(this.serialProbeFamily())} probe fell back to ${name} — reopening at ${name} baud`,
        );
        await closeIfConnected(service);
        await openSerial(service, port.id, fallback);
      }
      const resync = this.attempts > 0;
      try {
        await this.attach(
          family,
          service,
          port.id,
          'serial',
          resync ? 'resync' : 'fresh',
          null,
          resync ? 'full resync' : 'cold',
        );
      } catch (error) {
        this.log.error('[DSP] Handshake failed:', error);
        if (this.refusedByGate(family)) {
          await closeIfConnected(service);
          const message = error instanceof Error ? error.message : String(error);
          this.raiseIncompatible(message, this.lastRefusal(family), 'serial');
        } else {
          this.scheduleReconnect();
        }
      }
    } catch (error) {
      this.log.error('[DSP] Connection failed:', error);
      this.scheduleReconnect();
    } finally {
      this.connecting = false;
    }
  }

  /** Opens a named port (with the hint's speed, or probing the family) and attaches. */
  connectPort(port: string, hint?: DeviceFamily): Promise<unknown> {
    return this.operation(async () => {
      const service = await this.requireService();
      try {
        await closeIfConnected(service);
        await this.resetSessions();
        let family: DeviceFamily;
        if (hint !== undefined) {
          await openSerial(service, port, hint);
          family = hint;
        } else {
          await openSerial(service, port, this.serialProbeFamily());
          family = await this.detectFamily(service, 'serial');
          if (family === this.fallbackFamily()) {
            await closeIfConnected(service);
            await openSerial(service, port, family);
          }
        }
        this.log.log(
          `[DSP] Port connect: ${port} → ${familyName(family)} (${hint !== undefined ? 'hinted' : 'probed'})`,
        );
        const controller = await this.attach(family, service, port, 'serial', 'fresh');
        this.autoReconnect = true;
        return controller;
      } catch (error) {
        await closeIfConnected(service);
        throw error;
      }
    });
  }

  /** Opens a port as the chosen family; a pick of the fall-back family is first checked for another family's answer. */
  connectManual(family: DeviceFamily, port: string): Promise<unknown> {
    return this.operation(async () => {
      const service = await this.requireService();
      try {
        await closeIfConnected(service);
        if (family === this.fallbackFamily()) {
          const probeFamily = this.serialProbeFamily();
          await openSerial(service, port, probeFamily);
          const detected = await this.detectFamily(service, 'serial');
          if (detected !== family) {
            const name = familyName(detected);
            throw makeError(
              'app.connection.errors.otherFamily',
              { port, name },
              { message: `The device on ${port} answers as a ${name} DSP — pick ${name}, or use automatic detection.` },
            );
          }
          await closeIfConnected(service);
        }
        this.log.log(`[DSP] Manual connect: ${port} as ${familyName(family)}`);
        await openSerial(service, port, family);
        return await this.attach(family, service, port, 'serial', 'fresh');
      } catch (error) {
        await closeIfConnected(service);
        throw error;
      }
    });
  }

  /** QZ over Bluetooth LE, with the PIN check. */
  connectQzBle(deviceId: string, name?: string): Promise<unknown> {
    return this.operation(async () => {
      const service = await this.requireService();
      try {
        await closeIfConnected(service);
        await this.resetSessions();
        this.log.log(`[DSP] BLE connect: ${name || deviceId}`);
        await openBle(service, DeviceFamily.QZ, deviceId);
        const controller = await this.attach(DeviceFamily.QZ, service, deviceId, 'bluetooth', 'fresh');
        if (!(await this.deps.verifyPin(controller))) {
          await this.dropSessions();
          this.forgetTarget();
          throw makeError('app.connection.errors.pinCancelled', {}, { message: 'BLE PIN entry cancelled' });
        }
        this.autoReconnect = true;
        return controller;
      } catch (error) {
        await closeIfConnected(service);
        throw error;
      }
    });
  }

  /** The network family's device at `host`:`port` (its own endpoint when none is given). */
  connectNetwork(host?: string, port?: number, networkName?: string | null): Promise<unknown> {
    return this.operation(async () => {
      const network = this.deps.families().find((p) => p.connection?.wifiEndpoint);
      const wifiEndpoint = network?.connection?.wifiEndpoint;
      if (!network?.connection || !wifiEndpoint)
        throw makeError(
          'app.connection.errors.noNetworkFamily',
          {},
          { message: 'No device family of this build is reached over the network' },
        );
      const endpoint = host === undefined || port === undefined ? wifiEndpoint.call(network.connection) : null;
      const address = { host: host ?? endpoint!.host, port: port ?? endpoint!.port };
      const service = await this.requireService();
      await closeIfConnected(service);
      this.log.log(`[DSP] ${familyName(network.key)} connect: ${address.host}:${address.port}`);
      await openWifi(service, address.host, address.port);
      const handle = `${address.host}:${address.port}`;
      return this.attach(network.key, service, handle, 'wifi', 'fresh', networkName ?? null);
    });
  }

  /** The device-select dialog's name for connectNetwork. */
  connectMorvik(host?: string, port?: number, networkName?: string | null): Promise<unknown> {
    return this.connectNetwork(host, port, networkName);
  }

  private linkFamily(kind: 'hid' | 'ble', family: DeviceFamily | undefined): DeviceFamily {
    const claims = (p: FamilyLightSections) =>
      !!p.connection?.linkOpeners && (kind === 'hid' ? !!p.launcher?.hid : !!p.connection.bleModelOfName);
    const chosen = family ?? this.deps.families().find(claims)?.key ?? null;
    if (chosen === null)
      throw makeError(
        'app.connection.errors.noLinkFamily',
        { kind: kind === 'hid' ? 'USB-HID' : 'Bluetooth LE' },
        { message: `No device family of this build opens ${kind === 'hid' ? 'USB-HID' : 'Bluetooth LE'} links itself` },
      );
    return chosen;
  }

  /** A USB-HID device of a family that opens its own HID links (the browser's picker when `path` is empty). */
  connectHid(path = '', family?: DeviceFamily): Promise<unknown> {
    return this.operation(async () => {
      const owner = this.linkFamily('hid', family);
      const openers = await this.deps.linkOpeners(owner);
      if (!openers.openHid)
        throw makeError(
          'app.connection.errors.linkUnavailable',
          { family: familyName(owner), kind: 'USB-HID' },
          { message: `the ${familyName(owner)} USB-HID link is not available in this build` },
        );
      await closeIfConnected(await this.deps.getService());
      this.log.log(
        `[DSP] ${familyName(owner)} connect: opening ${this.deps.isDesktop() ? 'hidapi' : 'WebHID'} link${path ? ` at ${path}` : ''}`,
      );
      const { connection, kind, handle } = await openers.openHid(path);
      this.log.log(`[DSP] ${familyName(owner)} connect: link open (${kind} ${handle}), identifying…`);
      return this.attach(owner, connection as LinkObject, handle, 'hid', 'fresh', null, kind);
    });
  }

  /** A Bluetooth LE device of a family that opens its own Bluetooth links. */
  connectFamilyBle(deviceId: string, name?: string, family?: DeviceFamily): Promise<unknown> {
    return this.operation(async () => {
      const owner = this.linkFamily('ble', family);
      const service = await this.requireService();
      await closeIfConnected(service);
      await this.resetSessions();
      const openers = await this.deps.linkOpeners(owner);
      if (!openers.openBle)
        throw makeError(
          'app.connection.errors.linkUnavailable',
          { family: familyName(owner), kind: 'Bluetooth' },
          { message: `the ${familyName(owner)} Bluetooth link is not available in this build` },
        );
      this.log.log(`[DSP] ${familyName(owner)} BLE connect: opening ${name || deviceId}`);
      const opened = await openers.openBle(service, deviceId, name);
      const connection = opened.connection as LinkObject;
      try {
        this.log.log(`[DSP] ${familyName(owner)} BLE connect: link open (${opened.handle}), identifying…`);
        return await this.attach(owner, connection, opened.handle, 'bluetooth', 'fresh', null, 'bluetooth');
      } catch (error) {
        await connection.disconnect?.().catch(() => undefined);
        throw error;
      }
    });
  }

  /** A simulated device of the family. */
  connectDemo(family: DeviceFamily, options: DemoLinkOptions = {}): Promise<unknown> {
    return this.operation(async () => {
      const plugin = this.deps.families().find((p) => p.key === family);
      // eslint-disable-next-line zuno/no-literal-text -- a build fault: the launcher offers the demos of the build's families only
      if (!plugin) throw new Error(`[families] no module for family ${familyName(family)}`);
      if (!plugin.demo)
        throw makeError(
          'app.connection.errors.noDemo',
          { family: familyName(family) },
          { message: `${familyName(family)} has no demo device` },
        );
      const link: LinkObject = await plugin.demo.createLink(options);
      const wifi = getFamilyDescriptor(family).link === 'wifi';
      if (wifi) await link.connectWifi?.({ host: 'demo', port: 0 });
      else await link.connectSerial?.({ portName: 'demo', baudRate: 0 });
      const previous = this.active;
      try {
        const controller = await this.attach(
          family,
          link,
          `demo:${familyQueryValue(family)}`,
          wifi ? 'wifi' : 'serial',
          'fresh',
        );
        if (previous && previous !== link) await previous.disconnect?.().catch(() => undefined);
        this.log.log(`[DSP] Demo connect complete (family=${familyName(family)})`);
        return controller;
      } catch (error) {
        await link.disconnect?.().catch(() => undefined);
        throw error;
      }
    });
  }

  /** A link lent by another window (of a family that lends its links). */
  connectLinked(bridge: LinkBridgeLike): Promise<unknown> {
    return this.operation(async () => {
      try {
        const { family, kind } = await bridge.attach();
        if (this.deps.families().some((p) => p.key === family)) await this.deps.loadPlugin(family);
        if (!this.lends(family))
          throw makeError(
            'app.connection.errors.notShareable',
            { family: familyName(family) },
            { message: `a ${familyName(family)} link cannot be shared between windows` },
          );
        this.deps.configureLentSeqRange(family, LENT_LINK_SEQ_RANGE);
        const session = sessionOf(this.deps.requirePlugin(family));
        // eslint-disable-next-line zuno/no-literal-text -- a build fault: every family of the build registers its session hooks
        if (!session) throw new Error(`[families] ${familyName(family)} has no session hooks`);
        await this.resetSessions();
        const controller = await session.attach(bridge.connection, `linked:${kind}`, {
          kind,
          mode: 'fresh',
          networkName: null,
        });
        this.active = bridge.connection;
        this.lentConnection = bridge.connection;
        this.family = family;
        this.kind = kind;
        this.handle = null;
        this.linked = true;
        this.attempts = 0;
        this.log.log(
          `[DSP] Linked connect complete (${familyName(family)} through another window): ${session.describe?.() ?? ''}`,
        );
        return controller;
      } catch (error) {
        await bridge.connection.disconnect?.().catch(() => undefined);
        throw error;
      }
    });
  }

  private forgetTarget(): void {
    this.family = null;
    this.kind = null;
    this.handle = null;
  }

  /** Tears this window's connection down. */
  async disconnectDevice(): Promise<void> {
    this.autoReconnect = false;
    this.generation += 1;
    this.cancelTimer();
    this.forgetTarget();
    for (const s of this.sessions()) {
      try {
        await s.beforeDisconnect?.();
      } catch (error) {
        this.log.warn('[DSP] beforeDisconnect failed:', error);
      }
    }
    await this.eachSession('detach', (s) => s.detach());
    const connection = this.active;
    this.active = null;
    this.linked = false;
    this.lentConnection = null;
    if (connection) {
      try {
        await connection.disconnect?.();
      } catch (error) {
        this.log.warn('[DSP] Disconnect error:', error);
      }
    }
    this.log.log('[DSP] Disconnected from hardware');
  }

  /** A refusal that arrived after the connect: disconnect, then tell the shell. */
  async handleLateFirmwareRefusal(refusal: FirmwareRefusalLike): Promise<void> {
    const link: LinkKind = this.kind ?? 'serial';
    try {
      await this.disconnectDevice();
    } catch (error) {
      this.log.warn('[DSP] Disconnect after a late firmware refusal failed:', error);
    }
    this.raiseIncompatible(refusal.message, refusal, link);
  }

  /** Hands the link to the firmware updater; `endFirmwareUpdate` takes it back. */
  async releaseForFirmwareUpdate(): Promise<void> {
    setExternalLinkOwner(true);
    this.autoReconnect = false;
    this.generation += 1;
    this.cancelTimer();
    this.forgetTarget();
    for (
      let waited = 0;
      (this.connecting || this.quickReconnecting) && waited < IDLE_WAIT_LIMIT_MS;
      waited += IDLE_POLL_MS
    ) {
      await sleep(IDLE_POLL_MS);
    }
    await this.resetSessions();
    const service = await this.deps.getService();
    if (this.active && this.active !== (service as unknown)) await this.active.disconnect?.().catch(() => undefined);
    await closeIfConnected(service);
    this.active = null;
    this.attempts = 0;
  }

  endFirmwareUpdate(): void {
    setExternalLinkOwner(false);
  }

  // ── Reconnects ──────────────────────────────────────────────────────────

  /** Re-opens the remembered link and resumes the session; see the result type. */
  async runQuickReconnect(): Promise<QuickReconnectResult> {
    const { handle, kind, family } = this;
    if (!handle || !kind || family === null || !getFamilyDescriptor(family).quickReconnect) return 'failed';
    const service = await this.deps.getService();
    if (!service) return 'failed';
    this.quickReconnecting = true;
    const generation = this.generation;
    const aborted = () => !this.autoReconnect || isExternalLinkOwner() || this.generation !== generation;
    try {
      for (let n = 1; n <= QUICK_RECONNECT_ATTEMPTS || isRebootWindowOpen(); n++) {
        if (aborted()) {
          this.log.log('[DSP] Quick reconnect aborted — session was shut down');
          return 'failed';
        }
        const of = n <= QUICK_RECONNECT_ATTEMPTS ? String(QUICK_RECONNECT_ATTEMPTS) : 'reboot window';
        this.log.log(`[DSP] Quick reconnect attempt ${n}/${of} to ${handle} (${kind})...`);
        let target = handle;
        try {
          await closeIfConnected(service);
          if (kind === 'bluetooth') {
            await scanBle(service, connectTimings.bleScanMs, { desktop: this.deps.isDesktop() });
            await openBle(service, this.fallbackFamily(), handle);
          } else {
            const listed = ((await service.listDevices().catch(() => [])) ?? []) as unknown as SerialPortLike[];
            if (!listed.some((d) => d.id === handle)) {
              const picked = pickHardwarePort(listed);
              if (picked) {
                this.log.log(`[DSP] Quick reconnect: cached port ${handle} gone, re-resolved to ${picked.id}`);
                target = picked.id;
              }
            }
            await openSerial(service, target, family);
          }
        } catch (error) {
          this.log.warn(`[DSP] Quick reconnect attempt ${n} failed:`, error);
          if (n < QUICK_RECONNECT_ATTEMPTS || isRebootWindowOpen()) await sleep(connectTimings.quickReconnectDelayMs);
          continue;
        }
        if (aborted()) {
          this.log.log('[DSP] Quick reconnect aborted post-connect — releasing port');
          await closeIfConnected(service);
          return 'failed';
        }
        try {
          await this.attach(family, service, target, kind, 'quick-reconnect');
          this.log.log(`[DSP] Quick reconnect succeeded on attempt ${n} (family=${familyName(family)})`);
          return 'connected';
        } catch (error) {
          this.log.warn('[DSP] Quick reconnect handshake failed:', error);
          await closeIfConnected(service);
          if (this.refusedByGate(family)) {
            this.log.warn('[DSP] Quick reconnect refused by the firmware gate — final, no more attempts');
            return 'refused';
          }
        }
        if (n < QUICK_RECONNECT_ATTEMPTS || isRebootWindowOpen()) await sleep(connectTimings.quickReconnectDelayMs);
      }
      this.log.log('[DSP] Quick reconnect failed, falling back to full reconnect');
      return 'failed';
    } finally {
      this.quickReconnecting = false;
    }
  }

  /** An immediate quick reconnect; true when connected. */
  async reconnectNow(): Promise<boolean> {
    if (this.connecting || !this.handle || this.linked) return false;
    this.connecting = true;
    this.cancelTimer();
    try {
      await this.eachSession('suspend', (s) => s.suspendForReconnect?.());
      const result = await this.runQuickReconnect();
      if (result !== 'connected') await this.eachSession('abandon', (s) => s.abandonReconnect?.());
      return result === 'connected';
    } finally {
      this.connecting = false;
    }
  }

  private async onTransportDisconnected(source: unknown, onLinkLost: () => void): Promise<void> {
    this.log.log('[DSP] Transport disconnected event received');
    if (this.linked && source === this.lentConnection) {
      this.linked = false;
      this.lentConnection = null;
      this.active = null;
      await this.dropSessions();
      this.log.log("[DSP] Linked window lost its owner's link → returning to launcher");
      onLinkLost();
      return;
    }
    if (isExternalLinkOwner()) {
      this.log.log('[DSP] Transport disconnect → ignored (external owner holds the session)');
      return;
    }
    if (this.quickReconnecting) {
      this.log.log('[DSP] Ignoring transport disconnect during quick reconnect');
      return;
    }
    if (this.active && this.active !== source && this.active.transport !== source) {
      this.log.log(
        '[DSP] Ignoring shared-service disconnect — active connection is a separate instance (probe finished while demo active)',
      );
      return;
    }
    if (this.anySessionLive()) this.log.log('[DSP] Transport disconnected while connected');
    this.active = null;
    if (!this.autoReconnect || this.connecting) {
      this.log.log(
        `[DSP] Transport disconnect → NOT reconnecting (autoReconnect=${this.autoReconnect}, isConnecting=${this.connecting})`,
      );
      await this.dropSessions();
      return;
    }
    if (!this.handle) {
      await this.dropSessions();
      this.log.log('[DSP] Transport disconnect → returning to launcher');
      onLinkLost();
      return;
    }
    this.log.log('[DSP] Transport disconnect → attempting quick reconnect...');
    await this.eachSession('suspend', (s) => s.suspendForReconnect?.());
    this.connecting = true;
    let result: QuickReconnectResult;
    try {
      result = await this.runQuickReconnect();
    } finally {
      this.connecting = false;
    }
    if (result === 'connected') return;
    await this.eachSession('abandon', (s) => s.abandonReconnect?.());
    if (result === 'refused') {
      this.log.log('[DSP] Quick reconnect refused by the firmware gate → returning to launcher');
      clearRebootWindow();
      this.forgetTarget();
      onLinkLost();
    } else if (rebootWindowState() !== 'idle') {
      this.log.log('[DSP] Device did not come back from the expected reboot → the wizard shows the timeout');
      markRebootTimedOut();
    } else {
      this.log.log('[DSP] Quick reconnect failed → returning to launcher');
      onLinkLost();
    }
  }

  /** Starts loss handling; the result stops it. */
  watchLinkLoss({ onLinkLost }: { onLinkLost: () => void }): () => void {
    this.autoReconnect = true;
    const stops: Array<() => void> = [];
    for (const s of this.sessions()) {
      try {
        const stop = s.watchLoss?.();
        if (typeof stop === 'function') stops.push(stop);
      } catch (error) {
        this.log.warn('[DSP] session loss watch failed:', error);
      }
    }
    let stopped = false;
    const subscribe = (source: LinkObject | ConnectionService) => {
      const handler = () => void this.onTransportDisconnected(source, onLinkLost);
      source.on(CONNECTION_EVENTS.DISCONNECTED, handler);
      stops.push(() => source.off(CONNECTION_EVENTS.DISCONNECTED, handler));
    };
    if (this.linked && this.lentConnection) subscribe(this.lentConnection);
    void this.deps.getService().then((service) => {
      if (service && !stopped) subscribe(service);
    });
    return () => {
      stopped = true;
      for (const stop of stops.splice(0)) {
        try {
          stop();
        } catch {
          // A watch that is already gone.
        }
      }
      this.cancelTimer();
    };
  }
}

/** The connection controller of this window. */
export const connectionController = new ConnectionController();
