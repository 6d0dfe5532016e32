/**
 * Reaching an installed amplifier over Bluetooth for the protocol diagnosis:
 * scan, pick the peripheral, connect and try a handshake (its failure is
 * logged, the protocol tests then show which commands answer), and let go
 * of it afterwards.
 */
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import { errorLine, runError, runText } from '@/devices/zuno/qz/service/runText';
import { sessionOf } from '@/devices/zuno/qz/service/protocol/sweep';
import { checkAbort, clockOf, waitOf } from './ampLink';
import type { BleAmp, FactoryStep } from './fixture';

export const BLE_TX_UUID = '0000fff2-0000-1000-8000-00805f9b34fb';
export const BLE_RX_UUID = '0000fff1-0000-1000-8000-00805f9b34fb';

/** The failure of a step that needs the desktop host's connection service outside it. */
export const noConnectionService = () =>
  runError('noConnectionService', {}, 'no desktop connection service is available');

export const bleScanConnectStep: FactoryStep = {
  id: 'ble-scan-connect',
  nameKey: 'app.serviceConsole.step.bleScanConnect.name',
  category: 'connect',
  descriptionKey: 'app.serviceConsole.step.bleScanConnect.description',
  async run(ctx) {
    checkAbort(ctx.signal);
    try {
      await ctx.io.disconnect();
      ctx.log(runText('ble.droppedPrior'));
    } catch (error) {
      ctx.log(runText('ble.cleanupWarning', { reason: errorLine(error) }));
    }
    const ble = ctx.io.ble;
    if (!ble) throw noConnectionService();
    if (!ble.connect) throw runError('bleUnsupported', {}, 'BLE not supported on this platform');
    ctx.log(runText('ble.scanning', { seconds: 5 }));
    const found = await ble.scan();
    checkAbort(ctx.signal);
    if (found.length === 0)
      throw runError('bleNoneFound', {}, 'no ZUNO BLE peripherals found — is the amp powered + advertising?');
    found.forEach((d, i) => ctx.log(`  [${i}] ${d.name}  (${d.id})`));
    let device: BleAmp = found[0];
    if (found.length > 1) {
      const answer = await ctx.requestUserInput({
        kind: 'text',
        label: runText('ble.pickPrompt', { count: found.length, last: found.length - 1 }),
        placeholder: '0',
      });
      const text = typeof answer === 'string' ? answer.trim() : '0';
      const index = /^\d+$/.test(text) ? Number(text) : NaN;
      if (!(index >= 0 && index < found.length)) throw runError('bleBadIndex', { text }, `invalid index "${text}"`);
      device = found[index];
    }
    ctx.log(runText('ble.connecting', { name: device.name, id: device.id }));
    ctx.state.bleDevice = device;
    await ble.connect(device, BLE_TX_UUID, BLE_RX_UUID);
    await ble.stopScan().catch(() => undefined);
    await waitOf(ctx)(250, ctx.signal);
    const controller = await ble.createController();
    ctx.state.controller = controller;
    ctx.log(runText('ble.connected'));
    const now = clockOf(ctx);
    const started = now();
    try {
      const hs = await sessionOf(controller).handshake();
      ctx.log(runText('ble.handshakeOk', { ms: Math.round(now() - started) }));
      ctx.log(`  fw=${hs.firmwareVersion}  vendor=${hs.handshake.vendorId}  device=${hs.identity.deviceId}`);
      ctx.log(`  serial=${hs.identity.serialNumber}  hw=${hs.identity.hwRevision}`);
    } catch (error) {
      ctx.log(runText('ble.handshakeFailed', { ms: Math.round(now() - started), reason: errorLine(error) }));
      ctx.log(runText('ble.continuing'));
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
      ctx.log(runText('ble.disconnected'));
    } catch (error) {
      ctx.log(runText('ble.disconnectFailed', { reason: errorLine(error) }));
    }
  },
};
