/**
 * The launcher's scan, identification, ownership and open logic, apart from
 * the page: it scans every transport, probes what answers, tracks which
 * devices other windows hold, and opens the chosen device in a session
 * window (or, outside the desktop application, in this page).
 *
 * Only recognised ports (the amplifier's own USB ids and the laboratory
 * port) are probed and opened automatically; a generic USB serial bridge is
 * listed and identified only when the user clicks it.
 */
import { DeviceFamily } from '@/catalog';
import {
  connectErrorText,
  familyLauncherHids,
  familyName,
  familyOfBleName,
  handshakeProbeFamily,
  networkFamilyPlugin,
  type LauncherHidDevice,
  type LauncherHidProbe,
  type NetworkProbeInfo,
} from '@/sessions';
import { type ConnectionService, isHostIpcError } from '@/platform';
import { connectTargetKey, type ConnectTarget } from '@/desktop/connectTarget';
import type { ConnectionController } from '@/desktop/connection/controller';
import { isCandidatePort, recognizeSerialDevice, type RecognisedDevice } from '@/desktop/connection/recognition';
import {
  listSerialPorts,
  scanBle,
  stopBleScanBounded,
  type BleEntry,
  type ListedPort,
} from '@/desktop/connection/scanning';
import { describeError } from '@/i18n/errors';
import { pickAutoConnect } from './autoConnect';
import { ownerOf, ownershipMap, PendingOpens, type ConnectionInfoLike } from './ownership';
import {
  failedHandshakeProbe,
  probeBleDevice,
  probeNetworkDevice,
  probeSerialPort,
  type DeviceProbe,
  type ProbeDeps,
} from './probes';
import { isHandshakeRow, probeErrorText, serialTargetName } from './rows';
import type { LauncherSettings } from './settings';

export interface PortRow {
  kind: 'port';
  port: ListedPort;
  recognised: RecognisedDevice | null;
}

export interface BleRow {
  kind: 'handshakeBle';
  device: BleEntry;
}

/** A device of the network family at its endpoint. */
export interface NetworkRow {
  kind: 'network';
  family: DeviceFamily;
  info: NetworkProbeInfo;
}

/** A USB-HID device of a family that lists its own. */
export interface HidRow {
  kind: 'hid';
  family: DeviceFamily;
  device: LauncherHidDevice;
}

/** A Bluetooth LE device whose advertised name a family claims (not one the handshake identifies). */
export interface FamilyBleRow {
  kind: 'familyBle';
  family: DeviceFamily;
  device: BleEntry;
}

export type LauncherRow = PortRow | BleRow | HidRow | FamilyBleRow | NetworkRow;

export interface LauncherState {
  ports: ListedPort[];
  handshakeBle: BleEntry[];
  hid: HidRow[];
  familyBle: FamilyBleRow[];
  /** The network family's device, when its endpoint answered (or another window holds it). */
  networkDevice: NetworkProbeInfo | null;
  scanning: { serial: boolean; ble: boolean; network: boolean; hid: boolean };
  probes: ReadonlyMap<string, DeviceProbe>;
  /** Identifications of USB-HID devices, by path. */
  hidProbes: ReadonlyMap<string, LauncherHidProbe>;
  probing: ReadonlySet<string>;
  owners: ReadonlyMap<string, string>;
  busy: string | null;
  error: string | null;
}

type Translate = (key: string, params?: Record<string, unknown>) => string;

export interface LauncherDeps {
  probes: ProbeDeps;
  controller: Pick<
    ConnectionController,
    'connectPort' | 'connectQzBle' | 'connectNetwork' | 'connectHid' | 'connectFamilyBle'
  >;
  /** The label of this window in the desktop application, else null (in-page mode). */
  windowLabel(): string | null;
  listConnections(): Promise<ConnectionInfoLike[]>;
  openSessionWindow(target: ConnectTarget): Promise<unknown>;
  openUpdateTool(route: string): Promise<unknown>;
  focusWindow(label: string): Promise<unknown>;
  hideLauncher(): Promise<void>;
  settings(): LauncherSettings;
  devMode(): boolean;
  navigate(to: string, options?: { replace?: boolean; state?: unknown }): void;
  resizeWindowForApp(): Promise<void>;
  updateRoute(model?: string): string;
  translate: Translate;
  clock?: () => number;
  /** Limits of each scan step (tests shorten them). */
  timings?: Partial<LauncherTimings>;
  timers?: LauncherTimers;
}

/** How long each step of a scan may take before the launcher goes on without its answer. */
export interface LauncherTimings {
  ownershipMs: number;
  serviceMs: number;
  listPortsMs: number;
  serialProbeMs: number;
  bleScanMs: number;
  bleProbeMs: number;
  networkMs: number;
}

export const DEFAULT_LAUNCHER_TIMINGS: Readonly<LauncherTimings> = Object.freeze({
  ownershipMs: 3000,
  serviceMs: 5000,
  listPortsMs: 5000,
  serialProbeMs: 15000,
  bleScanMs: 12000,
  bleProbeMs: 25000,
  networkMs: 6000,
});

export interface LauncherTimers {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const pageTimers: LauncherTimers = {
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof globalThis.setTimeout>),
};

/** The step's answer, or `fallback` once `ms` passed without one (the step itself is left to finish on its own). */
export function bounded<T>(
  work: Promise<T>,
  ms: number,
  fallback: () => T,
  what: string,
  timers: LauncherTimers = pageTimers,
): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = timers.setTimeout(() => {
      console.warn(`[Launcher] ${what} gave no answer within ${ms} ms`);
      resolve(fallback());
    }, ms);
    work.then(
      (value) => {
        timers.clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        timers.clearTimeout(timer);
        reject(error);
      },
    );
  });
}

/** The network family and where the launcher looks for its device (the family's stored address), or null. */
function networkTarget(): { family: DeviceFamily; host: string; port: number } | null {
  const plugin = networkFamilyPlugin();
  const endpoint = plugin?.connection?.wifiEndpoint?.();
  return plugin && endpoint ? { family: plugin.key, ...endpoint } : null;
}
const networkHandle = (t: { host: string; port: number }): string => `${t.host}:${t.port}`;

/** The browser's chooser closed without a device: the user changed their mind, nothing failed. */
const isChooserCancel = (error: unknown) => (error as { name?: unknown } | null)?.name === 'NotFoundError';

const BLANK_HID_PROBE: LauncherHidProbe = {
  model: '',
  label: '',
  serial: '',
  hwVersion: '',
  fwVersion: '',
  fwBuild: 0,
  locked: false,
  error: null,
};

export class LauncherModel {
  private state: LauncherState = {
    ports: [],
    handshakeBle: [],
    hid: [],
    familyBle: [],
    networkDevice: null,
    scanning: { serial: false, ble: false, network: false, hid: false },
    probes: new Map(),
    hidProbes: new Map(),
    probing: new Set(),
    owners: new Map(),
    busy: null,
    error: null,
  };
  private readonly listeners = new Set<() => void>();
  private readonly pending: PendingOpens;
  private scanRunning: Promise<void> | null = null;
  private autoConnectDone = false;
  /** The service the last scan used, at hand without waiting when the user's click must reach it at once. */
  private knownService: ConnectionService | null = null;

  private readonly timings: LauncherTimings;

  constructor(private readonly deps: LauncherDeps) {
    this.pending = new PendingOpens(deps.clock);
    this.timings = { ...DEFAULT_LAUNCHER_TIMINGS, ...deps.timings };
  }

  private bound<T>(work: Promise<T>, limit: keyof LauncherTimings, fallback: () => T, what: string): Promise<T> {
    return bounded(work, this.timings[limit], fallback, what, this.deps.timers);
  }

  private async service() {
    const service = await this.bound(this.deps.probes.service(), 'serviceMs', () => null, 'the connection service');
    this.knownService = service;
    return service;
  }

  // ── Store ───────────────────────────────────────────────────────────────

  get(): LauncherState {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private set(patch: Partial<LauncherState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  private setProbe(handle: string, probe: DeviceProbe | null): void {
    const probes = new Map(this.state.probes);
    if (probe) probes.set(handle, probe);
    const probing = new Set(this.state.probing);
    probing.delete(handle);
    this.set({ probes, probing });
  }

  private markProbing(handles: readonly string[]): void {
    this.set({ probing: new Set([...this.state.probing, ...handles]) });
  }

  /** A window label, "" while it is still opening, or null. */
  ownerOf(handle: string): string | null {
    return ownerOf(handle, this.state.owners, this.pending);
  }

  private unowned = (handle: string) => this.ownerOf(handle) === null;

  get windowed(): boolean {
    return this.deps.windowLabel() !== null;
  }

  // ── Ownership ───────────────────────────────────────────────────────────

  async refreshOwnership(): Promise<void> {
    const label = this.deps.windowLabel();
    if (label === null) return;
    const owners = ownershipMap(await this.deps.listConnections(), label);
    this.pending.prune(owners);
    this.set({ owners });
  }

  // ── Scan ────────────────────────────────────────────────────────────────

  /**
   * One scan of every transport; a scan never overlaps another. A manual
   * rescan in a plain browser first lets the user grant devices: call it from
   * the click handler itself, since the browser opens its choosers only
   * while the user's click is fresh.
   */
  scan(manual = false): Promise<void> {
    if (this.scanRunning) return this.scanRunning;
    this.scanRunning = this.runScan(manual).finally(() => {
      this.scanRunning = null;
    });
    return this.scanRunning;
  }

  private async runScan(manual: boolean): Promise<void> {
    this.set({ scanning: { serial: true, ble: true, network: true, hid: true }, error: null });
    // Before anything is awaited: the browser's choosers need the click's activation.
    const grants = manual ? this.askForGrants() : Promise.resolve();
    try {
      await this.bound(this.refreshOwnership(), 'ownershipMs', () => undefined, 'the connection list');
      await grants;
      const service = await this.service();
      const ble: Promise<BleEntry[]> = service
        ? this.bound(scanBle(service), 'bleScanMs', () => [], 'the Bluetooth scan').catch((error) => {
            console.warn('[Launcher] BLE scan failed:', error);
            return [];
          })
        : Promise.resolve([]);
      const hid = this.scanHid();
      const network = this.scanNetwork().catch((error) => console.warn('[Launcher] network probe failed:', error));
      await this.scanSerial(service !== null);
      await this.scanBluetooth(ble);
      await hid;
      await network;
    } catch (error) {
      console.warn('[Launcher] scan failed:', error);
      this.set({ error: this.failure('app.failure.scan', error) });
    } finally {
      // Whatever happened, the scan is over and a rescan can start.
      this.set({ scanning: { serial: false, ble: false, network: false, hid: false } });
    }
    if (!manual) await this.autoConnect();
  }

  /** The browser's device choosers (a browser's own service only); a closed chooser is no failure. */
  private async askForGrants(): Promise<void> {
    const service = this.knownService;
    if (!service?.scanTransports) return;
    try {
      await service.scanTransports({ interactive: true });
    } catch (error) {
      if (isHostIpcError(error) || isChooserCancel(error)) return;
      console.warn('[Launcher] Browser transport scan:', error);
      this.set({ error: this.failure('app.failure.grant', error) });
    }
  }

  /**
   * A browser's USB-HID chooser, then the USB-HID list again with what the
   * user granted. Call it from the click itself: `request` opens the chooser
   * before anything is awaited. A closed chooser is no failure.
   */
  async grantHid(request: () => Promise<readonly unknown[]>): Promise<void> {
    let granted: readonly unknown[];
    try {
      granted = await request();
    } catch (error) {
      if (isChooserCancel(error)) return;
      console.warn('[Launcher] USB-HID grant failed:', error);
      this.set({ error: this.failure('app.failure.grant', error) });
      return;
    }
    if (granted.length === 0) return;
    await this.scanRunning;
    this.set({ scanning: { ...this.state.scanning, hid: true }, error: null });
    await this.scanHid();
  }

  /** A failed action's text in the user's language, with the error's text. */
  private failure(key: string, error: unknown): string {
    return this.deps.translate(key, { message: describeError(error) });
  }

  private async scanNetwork(): Promise<void> {
    const target = networkTarget();
    if (!target) {
      this.set({ networkDevice: null });
    } else if (this.ownerOf(networkHandle(target)) !== null) {
      this.set({ networkDevice: { host: target.host, port: target.port, responded: true } });
    } else {
      const { family, host, port } = target;
      const probe = probeNetworkDevice(this.deps.probes, family, host, port);
      this.set({
        networkDevice: await this.bound(probe, 'networkMs', () => null, `the ${familyName(family)} probe`),
      });
    }
    this.set({ scanning: { ...this.state.scanning, network: false } });
  }

  /** In developer mode only: the families' USB-HID devices, each unowned one identified in turn. */
  private async scanHid(): Promise<void> {
    try {
      if (!this.deps.devMode()) {
        this.set({ hid: [] });
        return;
      }
      const families = familyLauncherHids();
      const rows: HidRow[] = [];
      for (const { family, hid } of families) {
        const devices = await this.bound(hid.list(), 'listPortsMs', () => [], 'the USB-HID list');
        rows.push(...devices.map((device) => ({ kind: 'hid' as const, family, device })));
      }
      const todo = rows.filter((r) => this.unowned(r.device.path) && !this.state.hidProbes.has(r.device.path));
      this.set({ hid: rows });
      this.markProbing(todo.map((r) => r.device.path));
      for (const row of todo) {
        const hid = families.find((f) => f.family === row.family)!.hid;
        const probe = await this.bound(
          hid.identify(row.device),
          'serialProbeMs',
          () => ({ ...BLANK_HID_PROBE, error: this.noAnswer() }),
          `the identification of ${row.device.path}`,
        );
        const hidProbes = new Map(this.state.hidProbes);
        hidProbes.set(row.device.path, probe);
        const probing = new Set(this.state.probing);
        probing.delete(row.device.path);
        this.set({ hidProbes, probing });
      }
    } catch (error) {
      console.warn('[Launcher] USB-HID scan failed:', error);
      this.set({ hid: [] });
    } finally {
      this.set({ scanning: { ...this.state.scanning, hid: false } });
    }
  }

  private async scanSerial(hasService: boolean): Promise<void> {
    let ports: ListedPort[] = [];
    if (hasService) {
      try {
        const service = await this.service();
        ports = service
          ? (await this.bound(listSerialPorts(service), 'listPortsMs', () => [], 'the serial port list')).filter(
              isCandidatePort,
            )
          : [];
      } catch (error) {
        this.set({
          error:
            isHostIpcError(error) && this.deps.windowLabel() === null
              ? this.deps.translate('launcher.browserNeedsPicker')
              : this.failure('app.failure.portList', error),
        });
      }
    }
    const auto = ports.filter(
      (p) => recognizeSerialDevice(p) !== null && this.unowned(p.id) && !this.state.probes.has(p.id),
    );
    this.set({ ports });
    this.markProbing(auto.map((p) => p.id));
    for (const port of auto) {
      const probe = await this.bound(
        probeSerialPort(this.deps.probes, port.id, recognizeSerialDevice(port)),
        'serialProbeMs',
        () => failedHandshakeProbe(this.noAnswer()),
        `the probe of ${port.id}`,
      );
      this.setProbe(port.id, probe);
    }
    this.set({ scanning: { ...this.state.scanning, serial: false } });
  }

  private async scanBluetooth(scan: Promise<BleEntry[]>): Promise<void> {
    try {
      const all = await scan;
      // In developer mode, devices another family claims by their advertised name get rows of their own.
      const familyOf = (d: BleEntry) => (this.deps.devMode() ? familyOfBleName(d.name) : null);
      const familyBle: FamilyBleRow[] = all.flatMap((device) => {
        const family = familyOf(device);
        return family === null ? [] : [{ kind: 'familyBle' as const, family, device }];
      });
      const devices = all.filter((d) => familyOf(d) === null);
      this.set({ handshakeBle: devices, familyBle });
      const todo = devices.filter((d) => this.unowned(d.id) && !this.state.probes.has(d.id));
      this.markProbing(todo.map((d) => d.id));
      for (const d of todo)
        this.setProbe(
          d.id,
          await this.bound(
            probeBleDevice(this.deps.probes, d.id),
            'bleProbeMs',
            () => failedHandshakeProbe(this.noAnswer()),
            `the probe of ${d.id}`,
          ),
        );
    } catch (error) {
      console.warn('[Launcher] BLE probe phase failed:', error);
    }
    this.set({ scanning: { ...this.state.scanning, ble: false } });
  }

  private noAnswer(): string {
    return this.deps.translate('app.launcher.probe.noAnswer');
  }

  // ── Auto-connect ────────────────────────────────────────────────────────

  private async autoConnect(): Promise<void> {
    if (this.autoConnectDone || !this.deps.settings().autoConnect || this.state.busy !== null) return;
    this.autoConnectDone = true;
    const { ports, handshakeBle, hid, familyBle, hidProbes, networkDevice, probes } = this.state;
    const port =
      ports.find((p) => recognizeSerialDevice(p) !== null && probes.get(p.id)?.connectable && this.unowned(p.id)) ??
      null;
    const ble = handshakeBle.find((d) => probes.get(d.id)?.connectable && this.unowned(d.id)) ?? null;
    const wifi = networkDevice?.responded && this.unowned(networkHandle(networkDevice)) ? networkDevice : null;
    const networkFamily = networkTarget()?.family;
    const hidRow =
      hid.find((r) => {
        const probe = hidProbes.get(r.device.path);
        return !!probe && !probe.locked && probe.error === null && this.unowned(r.device.path);
      }) ?? null;
    const familyBleRow = familyBle.find((r) => this.unowned(r.device.id)) ?? null;
    const pick = pickAutoConnect<LauncherRow>(
      {
        port: port ? { kind: 'port', port, recognised: recognizeSerialDevice(port) } : null,
        hid: hidRow,
        handshakeBle: ble ? { kind: 'handshakeBle', device: ble } : null,
        familyBle: familyBleRow,
        network: wifi && networkFamily !== undefined ? { kind: 'network', family: networkFamily, info: wifi } : null,
      },
      this.deps.settings().preferredTransport,
    );
    if (!pick) return;
    console.log('[Launcher] auto-connect: opening the first device found');
    await this.click(pick.item);
  }

  // ── Opening ─────────────────────────────────────────────────────────────

  /** The handle a row is owned and opened under. */
  static handleOf(row: LauncherRow): string {
    if (row.kind === 'port') return row.port.id;
    if (row.kind === 'handshakeBle' || row.kind === 'familyBle') return row.device.id;
    if (row.kind === 'hid') return row.device.path;
    return `${row.info.host}:${row.info.port}`;
  }

  rowName(row: LauncherRow): string {
    if (row.kind === 'port')
      return serialTargetName(
        this.state.probes.get(row.port.id),
        row.recognised?.brand ?? null,
        row.port.name,
        row.port.id,
      );
    if (row.kind === 'handshakeBle') {
      const probe = this.state.probes.get(row.device.id);
      return (probe?.connectable && probe.modelLabel) || row.device.name || row.device.id;
    }
    if (row.kind === 'hid') return this.state.hidProbes.get(row.device.path)?.label || row.device.product;
    if (row.kind === 'familyBle') return row.device.name || row.device.id;
    return row.info.ssid || `ZUNO ${familyName(row.family)}`;
  }

  /** What a click on a row does. */
  async click(row: LauncherRow): Promise<void> {
    const handle = LauncherModel.handleOf(row);
    const owner = this.ownerOf(handle);
    if (owner !== null) {
      if (owner !== '') await this.deps.focusWindow(owner).catch(() => undefined);
      return;
    }
    if (this.state.busy !== null) return;
    const t = this.deps.translate;
    if (row.kind === 'port') {
      let probe = this.state.probes.get(row.port.id);
      if (!probe && !row.recognised) {
        // A generic bridge is identified only now, on the user's click.
        this.markProbing([row.port.id]);
        this.set({ busy: handle });
        probe = (await probeSerialPort(this.deps.probes, row.port.id, null)) ?? undefined;
        this.setProbe(row.port.id, probe ?? null);
        this.set({ busy: null });
      }
      if (probe && probe.family !== null && probe.family === handshakeProbeFamily() && probe.updateRequired) {
        await this.openUpdate(probe, 'usb');
        return;
      }
      if (isHandshakeRow(probe) && !probe!.connectable) {
        this.set({ error: `${this.rowName(row)}: ${probeErrorText(probe, false, t)}` });
        return;
      }
      if (!row.recognised && !probe?.connectable) {
        this.set({ error: `${this.rowName(row)}: ${probeErrorText(probe, false, t)}` });
        return;
      }
      // The device's own answer names its family (the laboratory port is recognised as the handshake family's but may hold any).
      const family = (probe?.connectable ? (probe.family ?? undefined) : undefined) ?? row.recognised?.family;
      await this.open(
        { kind: 'serial', port: row.port.id, ...(family !== undefined ? { family } : {}), name: this.rowName(row) },
        row,
      );
      return;
    }
    if (row.kind === 'handshakeBle') {
      const probe = this.state.probes.get(row.device.id);
      if (!probe?.connectable) {
        this.set({ error: `${this.rowName(row)}: ${probeErrorText(probe, true, t)}` });
        return;
      }
      await this.open({ kind: 'bluetooth', deviceId: row.device.id, name: this.rowName(row) }, row);
      return;
    }
    if (row.kind === 'hid') {
      await this.open({ kind: 'hid', path: row.device.path, family: row.family, name: row.device.product }, row);
      return;
    }
    if (row.kind === 'familyBle') {
      await this.open({ kind: 'familyBle', deviceId: row.device.id, family: row.family, name: this.rowName(row) }, row);
      return;
    }
    await this.open({ kind: 'wifi', host: row.info.host, port: row.info.port }, row);
  }

  private async openUpdate(probe: DeviceProbe, transport: 'usb'): Promise<void> {
    const route = this.deps.updateRoute(probe.firmwareModel ?? undefined);
    if (this.windowed) {
      await this.deps
        .openUpdateTool(route)
        .catch((error) => this.set({ error: this.failure('app.failure.openWindow', error) }));
    } else {
      this.deps.navigate(route, {
        state: { reason: 'firmware-update-required', fwVersion: probe.fwVersion, transport },
      });
    }
  }

  private async stopBle(): Promise<void> {
    const service = await this.deps.probes.service();
    if (service) await stopBleScanBounded(service);
  }

  private async open(target: ConnectTarget, row: LauncherRow): Promise<void> {
    const handle = connectTargetKey(target);
    const name = this.rowName(row);
    this.set({ busy: handle, error: null });
    try {
      if (this.windowed) {
        if (target.kind !== 'bluetooth') await this.stopBle();
        this.pending.add(handle);
        try {
          await this.deps.openSessionWindow(target);
        } catch (error) {
          this.pending.remove(handle);
          throw error;
        }
        await this.refreshOwnership();
        if (this.deps.settings().hideLauncherOnOpen) await this.deps.hideLauncher();
        return;
      }
      await this.stopBle();
      if (target.kind === 'serial') await this.deps.controller.connectPort(target.port, target.family);
      else if (target.kind === 'bluetooth') await this.deps.controller.connectQzBle(target.deviceId, target.name);
      else if (target.kind === 'wifi') await this.deps.controller.connectNetwork(target.host, target.port);
      else if (target.kind === 'hid') await this.deps.controller.connectHid(target.path, target.family);
      else if (target.kind === 'familyBle')
        await this.deps.controller.connectFamilyBle(target.deviceId, target.name, target.family);
      this.deps.navigate('/app');
      await this.deps.resizeWindowForApp();
    } catch (error) {
      if (target.kind === 'wifi') console.warn('[Launcher] network connect failed:', error);
      const known = connectErrorText(error);
      this.set({
        error: `${name}: ${known ? this.deps.translate(known.key, known.params) : this.failure('app.failure.connect', error)}`,
      });
    } finally {
      this.set({ busy: null });
    }
  }

  /** Every shown row: USB first (Bluetooth first with that preference), then USB-HID, other Bluetooth, network. */
  rows(preferred: 'usb' | 'bluetooth'): LauncherRow[] {
    const usb: LauncherRow[] = this.state.ports.map((port) => ({
      kind: 'port',
      port,
      recognised: recognizeSerialDevice(port),
    }));
    const bt: LauncherRow[] = this.state.handshakeBle.map((device) => ({ kind: 'handshakeBle', device }));
    const family = networkTarget()?.family;
    const network: LauncherRow[] =
      this.state.networkDevice && family !== undefined
        ? [{ kind: 'network', family, info: this.state.networkDevice }]
        : [];
    return [
      ...(preferred === 'bluetooth' ? [...bt, ...usb] : [...usb, ...bt]),
      ...this.state.hid,
      ...this.state.familyBle,
      ...network,
    ];
  }
}
