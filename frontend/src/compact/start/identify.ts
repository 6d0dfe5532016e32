/**
 * Identifying an amplifier before it is opened: a short link of its own,
 * the handshake, and the firmware gate's verdict, always closed again, with
 * a time limit and a cancel. The loop identifies one row at a time.
 */
import type { ConnectionService } from '@/platform';
import type { FamilyPlugin, TextKey } from '@/sessions';
import { makeError } from '@/i18n/errors';

export const IDENTIFY_LIMIT_MS = { ble: 20000, usb: 6000 } as const;
export const IDENTIFY_REFERENCE_WAIT_MS = 3000;
export const IDENTIFY_BLE_SETTLE_MS = 250;
export const IDENTIFY_USB_BAUD = 115200;

export type IdentifyTarget = { kind: 'ble'; id: string } | { kind: 'usb'; deviceId: number };

export interface IdentifyOk {
  ok: true;
  modelLabel: string;
  serial: number;
  firmware: string;
  firmwareModel: string | null;
  updateRequired: boolean;
  appUpdateRequired: boolean;
  noApprovedFirmware: boolean;
  requiredVersion: string | null;
  refusalKind: string | null;
  gateMessage: string | null;
}

export interface IdentifyFailure {
  ok: false;
  error: string;
  stage: 'link' | 'handshake';
  busy?: boolean;
}

export type IdentifyAnswer = IdentifyOk | IdentifyFailure;
export type IdentifyResult = 'probing' | IdentifyAnswer;

export interface IdentifyDeps {
  plugin: FamilyPlugin;
  transportIdle(): boolean;
  /** Waits (up to the limit) for a firmware reference load that is under way. */
  awaitReference(limitMs: number): Promise<void>;
  stableVersion(model: number): string | null;
  firmwareModel(model: number): string | null;
  newService(): Promise<ConnectionService | null>;
  sleep(ms: number): Promise<void>;
  setTimer(run: () => void, ms: number): () => void;
}

class IdentifyStop extends Error {}

/** Probes one amplifier; never throws. */
export async function identifyAmplifier(
  target: IdentifyTarget,
  deps: IdentifyDeps,
  signal: AbortSignal,
): Promise<IdentifyAnswer> {
  const probe = deps.plugin.launcher?.probe;
  let stage: 'link' | 'handshake' = 'link';
  if (!probe) return { ok: false, error: 'No identification for this family', stage };
  await deps.awaitReference(IDENTIFY_REFERENCE_WAIT_MS);
  if (!deps.transportIdle()) return { ok: false, error: 'The connection is in use', stage, busy: true };
  const limit = IDENTIFY_LIMIT_MS[target.kind];
  let service: ConnectionService | null = null;
  let opened = false;
  let client: { destroy(): void } | null = null;
  let finished = false;
  let stopTimer = () => undefined as void;
  let onAbort = () => undefined as void;
  const stopped = new Promise<never>((_, reject) => {
    stopTimer = deps.setTimer(
      () => reject(new IdentifyStop(`Identify timed out after ${Math.round(limit / 1000)} s`)),
      limit,
    );
    onAbort = () => reject(new IdentifyStop('Identify aborted'));
    if (signal.aborted) onAbort();
    else signal.addEventListener('abort', onAbort, { once: true });
  });
  const work = async (): Promise<IdentifyOk> => {
    service = await deps.newService();
    if (!service) throw makeError('app.compact.errors.noConnectionService', {}, { message: 'No connection service' });
    if (target.kind === 'ble') {
      const uuids = deps.plugin.connection.bleCharacteristics;
      await service.connectBle({ deviceId: target.id, ...(uuids ?? {}) });
      opened = true;
      if (finished) throw new IdentifyStop('late');
      await deps.sleep(IDENTIFY_BLE_SETTLE_MS);
    } else {
      await service.connectSerial({
        portName: String(target.deviceId),
        baudRate: IDENTIFY_USB_BAUD,
        autoReconnect: false,
      });
      opened = true;
      if (finished) throw new IdentifyStop('late');
    }
    stage = 'handshake';
    const protocol = probe.identifyClient(service, target.kind === 'ble');
    client = protocol;
    const hs = await protocol.getHandshake();
    const model = probe.modelFromDeviceId(hs.deviceId);
    const gate = probe.firmwareGate(hs.firmwareVersion, hs.protocolVersion, deps.stableVersion(model));
    return {
      ok: true,
      modelLabel: probe.modelLabel(hs.deviceId),
      serial: hs.serialNumber,
      firmware: hs.firmwareVersion,
      firmwareModel: deps.firmwareModel(model),
      ...gate,
    };
  };
  const working = work();
  try {
    return await Promise.race([working, stopped]);
  } catch (error) {
    return { ok: false, error: error instanceof Error ? error.message : String(error), stage };
  } finally {
    finished = true;
    stopTimer();
    signal.removeEventListener('abort', onAbort);
    stopped.catch(() => undefined);
    try {
      (client as { destroy(): void } | null)?.destroy();
    } catch {
      /* gone with the link */
    }
    const svc = service as ConnectionService | null;
    if (svc && opened) await svc.disconnect().catch(() => undefined);
    // A link that opens after the time limit is closed as soon as it is up.
    else
      void working.catch((error: unknown) => {
        if (error instanceof IdentifyStop && svc) void svc.disconnect().catch(() => undefined);
      });
  }
}

/** A row counts as identified when the answer is ok and asks for no update. */
export const isIdentified = (result: IdentifyResult | undefined): boolean =>
  typeof result === 'object' &&
  result.ok &&
  !result.updateRequired &&
  !result.appUpdateRequired &&
  !result.noApprovedFirmware;

/** The row's identify line. */
export function identifyLine(result: IdentifyResult, kind: IdentifyTarget['kind']): TextKey {
  if (result === 'probing') return { key: 'app.mobile.launcher.identify.probing' };
  if (result.ok) {
    return {
      key: 'app.mobile.launcher.identify.found',
      params: { serial: String(result.serial).padStart(5, '0'), fw: result.firmware },
    };
  }
  if (result.stage === 'link')
    return { key: kind === 'ble' ? 'app.mobile.launcher.identify.noBluetooth' : 'mobile.launcher.probe.noUsb' };
  return { key: 'app.mobile.launcher.identify.noAnswer' };
}

/** The update issue an answer that needs one leaves on its row (the short texts), or null. */
export function identifyIssue(
  result: IdentifyResult,
  minFirmware: string,
): { kind: 'firmwareUpdate' | 'appUpdate'; message: TextKey; detail: string | null } | null {
  if (typeof result !== 'object' || !result.ok) return null;
  const detail = result.gateMessage;
  if (result.appUpdateRequired) {
    return {
      kind: 'appUpdate',
      message: { key: 'mobile.launcher.appUpdateRequired', params: { msg: result.gateMessage ?? '' } },
      detail,
    };
  }
  const params = { fw: result.firmware, required: result.requiredVersion ?? minFirmware, min: minFirmware };
  if (result.noApprovedFirmware)
    return { kind: 'firmwareUpdate', message: { key: 'mobile.launcher.fwNoApproved', params }, detail };
  if (!result.updateRequired) return null;
  const key = result.refusalKind === 'stable' ? 'mobile.launcher.fwStable' : 'mobile.launcher.fwOld';
  return { kind: 'firmwareUpdate', message: { key, params }, detail };
}

/**
 * The next row to identify: the Bluetooth ids the user asked for that are
 * still listed, else the first USB device with permission, not in recovery,
 * without a result and without an issue.
 */
export function nextIdentifyTarget(input: {
  asked: readonly string[];
  bleIds: readonly string[];
  usb: ReadonlyArray<{ deviceId: number; hasPermission: boolean; recovery: boolean }>;
  results: Readonly<Record<string, IdentifyResult>>;
  issues: Readonly<Record<string, unknown>>;
}): IdentifyTarget | null {
  const ble = input.asked.find((id) => input.bleIds.includes(id) && input.results[id] === undefined);
  if (ble) return { kind: 'ble', id: ble };
  const usb = input.usb.find(
    (d) =>
      d.hasPermission &&
      !d.recovery &&
      input.results[`usb:${d.deviceId}`] === undefined &&
      input.issues[`usb:${d.deviceId}`] === undefined,
  );
  return usb ? { kind: 'usb', deviceId: usb.deviceId } : null;
}

export const targetKey = (target: IdentifyTarget): string =>
  target.kind === 'ble' ? target.id : `usb:${target.deviceId}`;
