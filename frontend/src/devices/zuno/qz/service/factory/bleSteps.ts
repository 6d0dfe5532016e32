/**
 * Reaching an installed amplifier over Bluetooth for the protocol diagnosis:
 * scan, pick the peripheral, connect and try a handshake (its failure is
 * logged, the protocol tests then show which commands answer), and let go
 * of it afterwards.
 */
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import { messageOf } from '@/devices/zuno/qz/service/protocol/helpers';
import { sessionOf } from '@/devices/zuno/qz/service/protocol/sweep';
import { checkAbort, clockOf, waitOf } from './ampLink';
import type { BleAmp, FactoryStep } from './fixture';

export const BLE_TX_UUID = '0000fff2-0000-1000-8000-00805f9b34fb';
export const BLE_RX_UUID = '0000fff1-0000-1000-8000-00805f9b34fb';

export const bleScanConnectStep: FactoryStep = {
  id: 'ble-scan-connect',
  nameKey: 'app.serviceConsole.step.bleScanConnect.name',
  category: 'connect',
  descriptionKey: 'app.serviceConsole.step.bleScanConnect.description',
  async run(ctx) {
    checkAbort(ctx.signal);
    try {
      await ctx.io.disconnect();
      ctx.log('dropped any prior connection');
    } catch (error) {
      ctx.log(`disconnect cleanup warning: ${messageOf(error)}`);
    }
    const ble = ctx.io.ble;
    if (!ble) throw new Error('no desktop connection service is available');
    if (!ble.connect) throw new Error('BLE not supported on this platform');
    ctx.log('scanning BLE (~5 s window)...');
    const found = await ble.scan();
    checkAbort(ctx.signal);
    if (found.length === 0) throw new Error('no ZUNO BLE peripherals found — is the amp powered + advertising?');
    found.forEach((d, i) => ctx.log(`  [${i}] ${d.name}  (${d.id})`));
    let device: BleAmp = found[0];
    if (found.length > 1) {
      const answer = await ctx.requestUserInput({
        kind: 'text',
        label: `${found.length} BLE peripherals found. Index to test (0..${found.length - 1}):`,
        placeholder: '0',
      });
      const text = typeof answer === 'string' ? answer.trim() : '0';
      const index = /^\d+$/.test(text) ? Number(text) : NaN;
      if (!(index >= 0 && index < found.length)) throw new Error(`invalid index "${text}"`);
      device = found[index];
    }
    ctx.log(`connecting to ${device.name} (${device.id})...`);
    ctx.state.bleDevice = device;
    await ble.connect(device, BLE_TX_UUID, BLE_RX_UUID);
    await ble.stopScan().catch(() => undefined);
    await waitOf(ctx)(250, ctx.signal);
    const controller = await ble.createController();
    ctx.state.controller = controller;
    ctx.log('connectBle OK — attempting handshake (best-effort, non-fatal)');
    const now = clockOf(ctx);
    const started = now();
    try {
      const hs = await sessionOf(controller).handshake();
      ctx.log(`handshake OK in ${Math.round(now() - started)} ms`);
      ctx.log(`  fw=${hs.firmwareVersion}  vendor=${hs.handshake.vendorId}  device=${hs.identity.deviceId}`);
      ctx.log(`  serial=${hs.identity.serialNumber}  hw=${hs.identity.hwRevision}`);
    } catch (error) {
      ctx.log(`handshake FAILED in ${Math.round(now() - started)} ms — ${messageOf(error)}`);
      ctx.log('(continuing — protocol-test battery will tell us *which* commands respond over BT)');
    }
  },
};

export const bleTeardownStep: FactoryStep = {
  id: 'ble-teardown',
  nameKey: 'app.serviceConsole.step.bleTeardown.name',
  category: 'finalize',
  descriptionKey: 'app.serviceConsole.step.bleTeardown.description',
  async run(ctx) {
    const controller = ctx.state.controller as QzEngineController | undefined;
    if (controller) {
      try {
        controller.destroy();
      } catch {
        // the link may already be gone
      }
      delete ctx.state.controller;
    }
    try {
      await ctx.io.disconnect();
      ctx.log('disconnected');
    } catch (error) {
      ctx.log(`disconnect failed: ${messageOf(error)}`);
    }
  },
};
