/**
 * Openers of a Quella link: over the host's USB-HID commands, over WebHID,
 * to the simulated device, or over a Bluetooth LE connection. Each gives a
 * link object whose `request` carries one enveloped text and its reply.
 */
import { CONNECTION_EVENTS } from '@/devices/connection';
import { QuellaBleRequestQueue, type QuellaBleRequestQueueOptions } from '@/devices/quella/framing/bleQueue';
import { QUELLA_BLE_CHARACTERISTIC, QUELLA_BLE_SERVICE } from '@/devices/quella/framing/bleFrame';
import {
  QuellaHidTextLink,
  QuellaHidTransfer,
  type QuellaHidTransferOptions,
} from '@/devices/quella/framing/hidTransfer';
import { HostQuellaReportIo } from '@/devices/quella/hid/hostReportIo';
import { openWebHidQuellaReportIo } from '@/devices/quella/hid/webHidReportIo';
import type { WebHid } from '@/platform';
import { maskQuellaSecrets } from '@/devices/quella/protocol/commands';
import { QuellaSimulator, type QuellaSimulatorOptions } from '@/devices/quella/sim/simulator';
import { type ConnectionService, invokeHost } from '@/platform';
import { requireHostBridge } from '@/platform/host/current';
import type { HostBridge } from '@/platform/host/types';
import { connectionBleIo } from './bleIo';

export type QuellaLinkKind = 'host-hid' | 'webhid' | 'demo' | 'host-ble';

export interface QuellaRequestLink {
  request(text: string): Promise<string>;
  close?(): Promise<void>;
}

export interface QuellaLink {
  kind: QuellaLinkKind;
  link: QuellaRequestLink;
  handle: string;
  close(): Promise<void>;
  /** The Bluetooth LE connection under a "host-ble" link. */
  transport?: ConnectionService;
}

export async function openHostQuellaLink(
  path = '',
  options: QuellaHidTransferOptions & { bridge?: HostBridge } = {},
): Promise<QuellaLink> {
  const io = await HostQuellaReportIo.open(path, options.bridge);
  return {
    kind: 'host-hid',
    link: new QuellaHidTextLink(new QuellaHidTransfer(io, options)),
    handle: io.info.path,
    close: () => io.close(),
  };
}

/** A granted processor (the one named `id`, else the first), or the one the user picks now. */
export async function openWebHidQuellaLink(
  options: QuellaHidTransferOptions & { hid?: WebHid | null; id?: string } = {},
): Promise<QuellaLink> {
  const io = await openWebHidQuellaReportIo(options);
  return {
    kind: 'webhid',
    link: new QuellaHidTextLink(new QuellaHidTransfer(io, options)),
    handle: io.device.productName || 'DSP USB-HID',
    close: () => io.close(),
  };
}

export type DemoQuellaOptions = QuellaSimulatorOptions;

/** `replyDelayMs` makes the simulated processor answer each request that much later, like a slow link (a test fixture). */
export async function openDemoQuellaLink(
  options: DemoQuellaOptions,
  replyDelayMs = 0,
): Promise<QuellaLink & { simulator: QuellaSimulator }> {
  const simulator = new QuellaSimulator(options);
  const slow = Math.max(0, replyDelayMs);
  return {
    kind: 'demo',
    link: {
      request: async (text) => {
        if (slow > 0) await new Promise((resolve) => setTimeout(resolve, slow));
        return simulator.request(text);
      },
    },
    handle: `demo:${options.model}`,
    close: async () => undefined,
    simulator,
  };
}

export interface HostBleOptions extends QuellaBleRequestQueueOptions {
  name?: string;
  /** Sends one BLE value; by default the host's `ble_write_value`. */
  writeValue?: (bytes: Uint8Array) => Promise<void>;
  bridge?: HostBridge;
}

export async function openHostQuellaBleLink(
  connection: ConnectionService,
  deviceId: string,
  options: HostBleOptions = {},
): Promise<QuellaLink> {
  const label = options.name || deviceId;
  console.info(`[Quella BLE] ${label}: service ${QUELLA_BLE_SERVICE}, characteristic ${QUELLA_BLE_CHARACTERISTIC}`);
  await connection.connectBle({
    deviceId,
    txCharacteristicUuid: QUELLA_BLE_CHARACTERISTIC,
    rxCharacteristicUuid: QUELLA_BLE_CHARACTERISTIC,
  });
  const writeValue =
    options.writeValue ??
    (async (bytes: Uint8Array) => {
      await invokeHost(options.bridge ?? requireHostBridge(), 'ble_write_value', { data: Array.from(bytes) });
    });
  const queue = new QuellaBleRequestQueue(connectionBleIo(connection, writeValue), {
    ...options,
    onAsync: options.onAsync ?? ((text) => console.info('[Quella BLE] device push:', maskQuellaSecrets(text))),
  });
  const lost = () => queue.fail('BLE link lost');
  connection.on(CONNECTION_EVENTS.DISCONNECTED, lost);
  let closed = false;
  return {
    kind: 'host-ble',
    link: { request: (text) => queue.request(text), close: () => queue.close() },
    handle: deviceId,
    transport: connection,
    async close() {
      if (closed) return;
      closed = true;
      connection.off(CONNECTION_EVENTS.DISCONNECTED, lost);
      await queue.close();
      try {
        await connection.disconnect();
      } catch (error) {
        console.warn(`[Quella BLE] disconnect ${label} failed:`, error);
      }
    },
  };
}
