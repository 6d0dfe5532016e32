/**
 * What the launcher and the link probes read of the Quella family before
 * one of its processors is opened; the rest of the plugin (engine, session
 * with the password prompt, models, service tools) loads with the first
 * device.
 */
import { DeviceFamily, getFamilyDescriptor } from '@/catalog';
import type { FamilyLightPlugin } from '@/sessions';
import { QUELLA_MODELS, modelOfBleName, type QuellaModelId } from '@/devices/quella/model/catalogue';
import { QUELLA_WEBHID_FILTERS } from '@/devices/quella/hid/webHidReportIo';
import { QUELLA_DRAWINGS, quellaTypeName } from './drawings';
import { withTexts } from '@/i18n';

export interface QuellaDemoDevice {
  id: string;
  family: DeviceFamily.Quella;
  connect: { quellaModel: QuellaModelId };
  label: string;
  inputs: number;
  outputs: number;
  badge: 'USB';
  devOnly: true;
  drawing: { src: string; aspect: string } | null;
}

/** "Quella A7" → "quella-a7". */
export const demoIdOf = (model: QuellaModelId) =>
  `quella-${model
    .replace(/^Quella\s+/, '')
    .toLowerCase()
    .replace(/[.\s]/g, '-')}`;

export const QUELLA_DEMO_DEVICES: readonly QuellaDemoDevice[] = QUELLA_MODELS.map((m) => ({
  id: demoIdOf(m.id),
  family: DeviceFamily.Quella as const,
  connect: { quellaModel: m.id },
  label: m.label,
  inputs: m.analogInputs,
  outputs: m.outputs,
  badge: 'USB' as const,
  devOnly: true as const,
  drawing: QUELLA_DRAWINGS[quellaTypeName(m.id)] ?? null,
}));

export const quellaLight: FamilyLightPlugin = {
  key: DeviceFamily.Quella,
  descriptor: getFamilyDescriptor(DeviceFamily.Quella),
  connection: {
    linkOpeners: () => import('@/devices/quella/links/controllerOpeners').then((m) => m.quellaLinkOpeners),
    bleModelOfName: (name) => modelOfBleName(name)?.id ?? null,
  },
  launcher: {
    hid: {
      list: async () => (await import('./launcherHid')).listLauncherQuellaHid(),
      identify: async (device) => (await import('./launcherHid')).identifyLauncherQuellaHid(device),
      webHidGrant: { filters: QUELLA_WEBHID_FILTERS, label: { key: 'launcher.grantHidDevice' } },
    },
  },
  measurement: {
    rtaPage: withTexts(['rta'], () => import('@/pages/rta/ModelRtaPage')),
  },
  pages: {
    routes: () => import('@/devices/quella/pages/QuellaRoutes'),
  },
  demo: {
    devices: QUELLA_DEMO_DEVICES,
    // Test fixture: quellaReplyDelayMs makes the processor answer each request that much later.
    optionKeys: ['quellaModel', 'quellaReplyDelayMs'],
    createLink: async (options) =>
      (await import('./plugin')).createQuellaDemoConnection(
        typeof options?.quellaModel === 'string' ? (options.quellaModel as QuellaModelId) : 'Quella A7',
        typeof options?.quellaReplyDelayMs === 'number' ? options.quellaReplyDelayMs : 0,
      ),
  },
  load: async () => (await import('./plugin')).quellaPlugin,
};
