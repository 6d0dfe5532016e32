/**
 * What the launcher and the link probes read of the Dravo family before one
 * of its devices is opened; the rest of the plugin loads with the first
 * device.
 */
import { DeviceFamily, DeviceModel, getFamilyDescriptor } from '@/catalog';
import { cardDrawing } from '@/drawings';
import type { FamilyLightPlugin } from '@/sessions';
import { dravoDrawingId } from './drawings';
import { withTexts } from '@/i18n';

const descriptor = getFamilyDescriptor(DeviceFamily.Dravo);

export const DRAVO_DEMO_CARDS = Object.freeze([
  {
    id: 'volak6',
    family: DeviceFamily.Dravo,
    label: 'ZUNO VOLA K6',
    inputs: 6,
    outputs: 8,
    badge: 'USB',
    badgeColor: descriptor.color,
    drawing: cardDrawing(dravoDrawingId(DeviceModel.Dravo_VOLAK6_V41)),
    connect: { dravoType: 'VOLAK6' },
    devOnly: true,
  },
]);

export const dravoLight: FamilyLightPlugin = {
  key: DeviceFamily.Dravo,
  descriptor,
  connection: {
    probeSerial: async (link) => (await import('../transport/probe')).probeSerial(link),
  },
  launcher: {
    identifySerial: async (link) => (await import('../controller/identify')).identifyDravo(link),
  },
  measurement: {
    rtaPage: withTexts(['rta'], () => import('@/pages/rta/ModelRtaPage')),
  },
  pages: {
    routes: () => import('../pages/DravoRoutes'),
  },
  demo: {
    devices: DRAVO_DEMO_CARDS,
    optionKeys: ['dravoType'],
    createLink: async (options) => {
      const { createDemoDravoConnection } = await import('../sim/demoDravoConnection');
      return createDemoDravoConnection(typeof options?.dravoType === 'string' ? options.dravoType : 'K4TXE3');
    },
  },
  load: async () => (await import('./plugin')).dravoPlugin,
};
