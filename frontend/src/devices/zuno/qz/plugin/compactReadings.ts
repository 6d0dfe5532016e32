/**
 * What the compact UI reads live from a QZ engine: other tuners on the
 * amplifier, clipping outputs, and whether the firmware cache holds a newer
 * image for the amplifier.
 */
import { DeviceFamily, getModelSpec } from '@/catalog';
import { qzFirmwareModelFromDeviceName } from '@/devices/zuno/qz/firmware/releases';
import type { FamilyFirmwareNotice, FamilyKeptDelays } from '@/sessions';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { chainChannelKey } from '@/devices/zuno/qz/pages/chain/chainKeys';
import { parseOutputKey } from '@/devices/zuno/qz/pages/chain/outputKeys';

export const QZ_LIVE_EVENTS = ['hostClients', 'outputClipping', 'connected', 'stateLoaded', 'rcState'] as const;

type PeerSource = Pick<DSP, 'hasPeerHost' | 'peerHostLabels'>;
type ClipSource = { getState(): { outputChannels: readonly { clipping: boolean }[] } };
type NoticeSource = { getState(): { model: number; serialNumber: number; firmware: string } };

export const qzPeerHosts = (engine: PeerSource): string[] | null =>
  engine.hasPeerHost ? [...engine.peerHostLabels] : null;

export const qzClippingOutputs = (engine: ClipSource): number[] =>
  engine.getState().outputChannels.flatMap((channel, index) => (channel.clipping ? [index] : []));

/** The firmware model of the amplifier, taken from its catalogue name. */
function firmwareModel(engine: NoticeSource): string | null {
  try {
    return qzFirmwareModelFromDeviceName(getModelSpec(engine.getState().model, DeviceFamily.QZ).name);
  } catch {
    return null;
  }
}

export const qzFirmwareNotice: FamilyFirmwareNotice = {
  deviceKey(engine) {
    const { serialNumber, firmware } = (engine as unknown as NoticeSource).getState();
    return firmware ? `${serialNumber}:${firmware}` : null;
  },
  async check(engine) {
    const source = engine as unknown as NoticeSource;
    const model = firmwareModel(source);
    if (!model) return null;
    const { defaultQzFirmwareSource } = await import('@/devices/zuno/qz/firmware/latestFirmware');
    const cache = defaultQzFirmwareSource();
    if (!cache.catalogueConfigured()) return null;
    const result = await cache.ensureLatestCached({
      preferredModel: model,
      currentVersion: source.getState().firmware,
    });
    if ((result.status !== 'cached' && result.status !== 'downloaded') || !result.version) return null;
    return { channel: result.channel ?? '', version: result.version };
  },
};

/** Store keys carry the engine's number ("qz2:QZ_GRAND:sn41/out:3"); the unit drops it. */
export const qzKeptDelays: FamilyKeptDelays = {
  parseKey(key) {
    const parsed = parseOutputKey(key);
    return parsed ? { ...parsed, unit: parsed.unit.replace(/^qz\d+:/, '') } : null;
  },
  keyOf: (engine, kind, index) => chainChannelKey({ engine: engine as unknown as DSP }, kind, index),
  delayOf(engine, kind, index) {
    const state = (engine as unknown as DSP).getState();
    return (kind === 'out' ? state.outputChannels[index] : state.inputChannels[index])?.delay ?? 0;
  },
  selectedPreset: (engine) => (engine as unknown as DSP).getState().selectedPreset,
  loadingSlot: (engine) => (engine as unknown as DSP).getState().slotLoading,
};

/** The amplifier's factory reset; afterwards it needs the setup wizard again. */
export async function qzFactoryReset(engine: Pick<DSP, 'runCommandAsync' | 'triggerSetup'>): Promise<void> {
  await engine.runCommandAsync('factoryReset', (c) => c.factoryReset());
  engine.triggerSetup();
}
