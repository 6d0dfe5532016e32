/**
 * What the launcher and the link probes read of the QZ family before one of
 * its amplifiers is opened: names, Bluetooth LE rules, the handshake probe,
 * firmware limits, page loaders and the demo cards. The rest of the plugin
 * (engine, session, models, service tools) loads with the first device.
 */
import { DeviceFamily, DeviceModel, getFamilyDescriptor, getModelSpec } from '@/catalog';
import type { FamilyLightPlugin } from '@/sessions';
import { modelFromDeviceId } from '@/devices/zuno/qz/controller/deviceIds';
import { BL_FLASH_SIZE, MIN_FW_VERSION } from '@/devices/zuno/qz/protocol/constants';
import { QZ_FIRMWARE_CATALOGUE } from '@/devices/zuno/qz/firmware/releases';
import { evaluateQzFirmwareGate } from '@/devices/zuno/qz/firmware/gate';
import { ProtocolService } from '@/devices/zuno/qz/transport/protocolService';
import { QZ_DEMO_CARDS } from './demoCards';
import { withTexts } from '@/i18n';

/** The serial-over-Bluetooth-LE characteristics of QZ amplifiers. */
export const QZ_BLE_TX_UUID = '0000fff2-0000-1000-8000-00805f9b34fb';
export const QZ_BLE_RX_UUID = '0000fff1-0000-1000-8000-00805f9b34fb';

/** How long the demo head unit keeps sounding after the app's test signal stopped (Bluetooth and radio buffers). */
const DEMO_RADIO_TAIL_MS = 800;

const quietLog = {
  log: () => undefined,
  info: () => undefined,
  debug: () => undefined,
  warn: () => undefined,
  error: () => undefined,
};

export const qzLight: FamilyLightPlugin = {
  key: DeviceFamily.QZ,
  descriptor: getFamilyDescriptor(DeviceFamily.QZ),
  connection: {
    bleCharacteristics: { txCharacteristicUuid: QZ_BLE_TX_UUID, rxCharacteristicUuid: QZ_BLE_RX_UUID },
    bleCandidateName: (name) => name.toLowerCase().startsWith('qz'),
    fallback: true,
  },
  launcher: {
    probe: {
      identifyClient: (service, bluetooth) => {
        const client = new ProtocolService(service, { log: quietLog });
        client.setConnectionType(bluetooth ? 'bluetooth' : 'serial');
        return client;
      },
      modelFromDeviceId,
      modelLabel: (deviceId) => {
        const model = modelFromDeviceId(deviceId);
        return model === DeviceModel.Unknown ? `QZ DSP (id=${deviceId})` : getModelSpec(model, DeviceFamily.QZ).name;
      },
      firmwareGate: evaluateQzFirmwareGate,
    },
  },
  firmware: {
    limits: { minVersion: MIN_FW_VERSION, bootloaderMaxSize: BL_FLASH_SIZE },
    catalogue: QZ_FIRMWARE_CATALOGUE,
    updatePage: () => import('@/devices/zuno/qz/firmware/QzFirmwareUpdatePage'),
    displayUpdatePage: () => import('@/devices/zuno/qz/firmware/DisplayUpdatePage'),
  },
  measurement: {
    rtaPage: withTexts(['rta'], () => import('@/devices/zuno/qz/pages/rta/QzRtaPage')),
  },
  pages: {
    routes: () => import('@/devices/zuno/qz/pages/QzRoutes'),
    chain: () => import('@/devices/zuno/qz/pages/chain/ChainPage'),
    fallback: true,
  },
  demo: {
    devices: QZ_DEMO_CARDS,
    // Test fixtures: qzUnpreparedSends (1) starts the chain with its master's A2B sends not set up;
    // qzSpeakers ("<CH>=<speaker type>", …) gives the amplifier's outputs other speakers;
    // qzRefuseMute (n) refuses the first n speaker-mute writes; qzRadioTailMs sets how long
    // the demo head unit keeps sounding after this app stopped its test signal; qzReplyDelayMs
    // makes the amplifier answer each request that much later, so long transfers can be cancelled.
    optionKeys: [
      'qzModel',
      'qzSlaves',
      'qzUnpreparedSends',
      'qzSpeakers',
      'qzRefuseMute',
      'qzRadioTailMs',
      'qzReplyDelayMs',
    ],
    createLink: async (options) => {
      const { createDemoQZConnection } = await import('@/devices/zuno/qz/sim/demoQzConnection');
      const { SimRcPanel } = await import('@/devices/zuno/qz/sim/simPanel');
      const { onLoopActivity } = await import('@/compact');
      type Model = NonNullable<Parameters<typeof createDemoQZConnection>[0]>;
      const model = typeof options?.qzModel === 'string' ? options.qzModel : 'qz_grand';
      const slaves = Array.isArray(options?.qzSlaves) ? options.qzSlaves : [];
      // The demo amplifier carries a remote-control panel on its UART, and its
      // factory reset wipes every preset slot, so the live service tests start from empty flash.
      const link = createDemoQZConnection(model as Model, slaves as Model[], {
        panel: new SimRcPanel(),
        unpreparedSends: options?.qzUnpreparedSends === 1,
        speakers: Array.isArray(options?.qzSpeakers) ? options.qzSpeakers : undefined,
        // The demo head unit plays what this app plays, like a radio paired over Bluetooth.
        headUnit: {
          subscribe: onLoopActivity,
          tailMs: typeof options?.qzRadioTailMs === 'number' ? options.qzRadioTailMs : DEMO_RADIO_TAIL_MS,
        },
        refuseMuteWrites: typeof options?.qzRefuseMute === 'number' ? options.qzRefuseMute : 0,
        replyDelayMs: typeof options?.qzReplyDelayMs === 'number' ? options.qzReplyDelayMs : 0,
      });
      link.master.factoryResetSlots = [false, false, false, false];
      return link;
    },
  },
  load: async () => (await import('./heavy')).loadQzPlugin(),
};
