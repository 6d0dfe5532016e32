/**
 * What the launcher and the link probes read of the Morvik family before one
 * of its amplifiers is opened; the rest of the plugin loads with the first
 * device.
 */
import { DeviceFamily, DeviceModel, getFamilyDescriptor } from '@/catalog';
import { cardDrawing } from '@/drawings';
import type { DemoDeviceCard, FamilyLightPlugin } from '@/sessions';
import { morvikEndpoint } from '../settings';
import { morvikDrawingId } from './drawings';
import { withTexts } from '@/i18n';

const badgeColor = getFamilyDescriptor(DeviceFamily.Morvik).color;

/** The simulated amplifiers of the demo page. */
export const MORVIK_DEMO_DEVICES: readonly DemoDeviceCard[] = Object.freeze([
  {
    id: 'morvik-s2',
    family: DeviceFamily.Morvik,
    connect: { morvikVariant: 0 },
    label: 'ZUNO Morvik S2',
    inputs: 6,
    outputs: 8,
    badge: 'WIFI',
    badgeColor,
    drawing: cardDrawing(morvikDrawingId(DeviceModel.Morvik_S2)),
  },
  {
    id: 'kavi-90-3',
    family: DeviceFamily.Morvik,
    connect: { morvikVariant: 1 },
    label: 'ZUNO KAVI 90.3 DSP',
    inputs: 4,
    outputs: 8,
    badge: 'WIFI',
    badgeColor,
    drawing: cardDrawing(morvikDrawingId(DeviceModel.Zuno_Kavi_90_3)),
  },
]);

/** The hardware variant a demo card or a session window's query asks for (0 when absent or unreadable). */
export function demoVariantOf(options: unknown): number {
  const raw = (options as { morvikVariant?: unknown } | null | undefined)?.morvikVariant;
  const variant = typeof raw === 'number' ? raw : typeof raw === 'string' && raw.trim() !== '' ? Number(raw) : 0;
  return Number.isInteger(variant) && variant >= 0 && variant <= 255 ? variant : 0;
}

export const morvikLight: FamilyLightPlugin = {
  key: DeviceFamily.Morvik,
  descriptor: getFamilyDescriptor(DeviceFamily.Morvik),
  connection: {
    wifiEndpoint: () => morvikEndpoint(),
  },
  launcher: {
    probeNetwork: (service, host, port) => service.probeMorvik(host, port),
  },
  firmware: {
    updatePage: () => import('../firmware/MorvikMcuUpdatePage'),
  },
  measurement: {
    rtaPage: withTexts(['rta'], () => import('@/pages/rta/ModelRtaPage')),
  },
  pages: {
    routes: () => import('../pages/MorvikRoutes'),
  },
  demo: {
    devices: MORVIK_DEMO_DEVICES,
    optionKeys: ['morvikVariant'],
    createLink: async (options) =>
      (await import('../sim/demoMorvikConnection')).createDemoMorvikConnection(demoVariantOf(options)),
  },
  load: async () => (await import('./plugin')).morvikPlugin,
};
