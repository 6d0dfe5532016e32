/**
 * The Quella family's plugin record: engine, session hooks with the password
 * prompt, capabilities, demo devices and the family models built so far.
 * Exported for the registration step; nothing registers it here.
 */
import { DeviceFamily, getFamilyDescriptor } from '@/catalog';
import type { FamilyPlugin, FamilySession } from '@/sessions/familyPlugins';
import { addEndpoint, closeSession, openSession, updateEndpoint, endpointIdFor } from '@/sessions/registry';
import { quellaEngine, type QuellaDSP } from '@/devices/quella/engine/dsp';
import { QUELLA_MODELS, QUELLA_DEFAULT_NAME, type QuellaModelId } from '@/devices/quella/model/catalogue';
import { openDemoQuellaLink } from '@/devices/quella/links/openers';
import { attachWithPassword, type AskPassword } from '@/devices/quella/session/login';
import { createQuellaHydrationStatus, hydrationStatusOf } from '@/devices/quella/semantics/hydration';
import { createQuellaMeterModel } from '@/devices/quella/semantics/meters';
import { QuellaHidConnection, asQuellaHidConnection } from './connection';
import { QuellaController } from './controller';
import { askQuellaPassword } from './passwordPrompt';
import { quellaTrafficLogger } from './trafficLog';

export interface QuellaDemoDevice {
  id: string;
  connect: { quellaModel: QuellaModelId };
  label: string;
  inputs: number;
  outputs: number;
  badge: 'USB';
  developerOnly: true;
}

/** "Quella A7" → "quella-a7". */
export const demoIdOf = (model: QuellaModelId) => `quella-${model.replace(/^Quella\s+/, '').toLowerCase().replace(/[.\s]/g, '-')}`;

export const QUELLA_DEMO_DEVICES: readonly QuellaDemoDevice[] = QUELLA_MODELS.map((m) => ({
  id: demoIdOf(m.id),
  connect: { quellaModel: m.id },
  label: m.label,
  inputs: m.analogInputs,
  outputs: m.outputs,
  badge: 'USB' as const,
  developerOnly: true as const,
}));

/** A simulated processor (with Bluetooth and loudness EQ) in a connection object. */
export async function createQuellaDemoConnection(model: QuellaModelId = 'Quella A7'): Promise<QuellaHidConnection> {
  return new QuellaHidConnection(await openDemoQuellaLink({ model, flags: { bluetoothExist: true, loudnessEqExist: true } }));
}

/** The engine's capabilities as the family-neutral pages read them. */
export function quellaEngineCapabilities(engine: QuellaDSP) {
  const caps = engine.caps();
  if (!caps) return null;
  return {
    spdif: caps.hasDigitalRoute,
    bluetooth: caps.flags.bluetoothExist,
    phaseOnOutputs: true,
    presets: caps.presetSlots,
    outputChannels: caps.outputs,
    analogInputs: caps.analogInputs,
    digitalInputs: 2,
    eqBandsPerInput: caps.model.bands.standardInput,
    eqBandsPerOutput: caps.model.bands.output,
    usbAudio: false,
    bridging: false,
    inputDelay: false,
    rta: false,
    updateOverLink: false,
    channelLinking: false,
    faderLevelLink: false,
    analogInputTypeToggle: false,
  };
}

export function createQuellaSession(engine: QuellaDSP = quellaEngine, ask: AskPassword = askQuellaPassword): FamilySession {
  let sessionId: string | null = null;
  const end = () => {
    engine.detach();
    if (sessionId) closeSession(sessionId);
    sessionId = null;
  };
  return {
    async attach(connection: unknown, handle?: unknown) {
      const quella = asQuellaHidConnection(connection);
      if (!quella) throw new Error('[Quella] the connection does not carry a Quella link');
      const ble = quella.kind === 'host-ble';
      const identity = await attachWithPassword(
        engine,
        quella.quellaLink,
        { helloVerb: ble ? 'devType' : 'devInfo', silenceMeansUnknown: ble, linkKind: quella.kind, onTraffic: quellaTrafficLogger(undefined, quella.tag) },
        ask,
      );
      const h = typeof handle === 'string' ? handle : quella.handle;
      sessionId = `quella:${h}`;
      openSession({ sessionId, family: DeviceFamily.Quella, transport: ble ? 'bluetooth' : 'hid', handle: h, status: 'connected' });
      addEndpoint(sessionId, {
        role: 'device',
        displayName: identity.model.label || QUELLA_DEFAULT_NAME,
        connected: engine.state.connected,
        hydrated: engine.state.hydrated,
        engine,
      });
      updateEndpoint(endpointIdFor(sessionId, 'device'), { hydrated: engine.state.hydrated });
      return identity;
    },
    live: () => engine.state.connected,
    reset: end,
    detach: end,
    drop: end,
    abandonReconnect: end,
    suspendForReconnect: () => undefined,
    reconnectKeepsSession: () => false,
    refusedByGate: () => false,
    describe() {
      const who = engine.who();
      return who ? `model=${who.model.id} fw=${who.info.fwVersion}` : 'not attached';
    },
  };
}

export const quellaPlugin: FamilyPlugin = {
  key: DeviceFamily.Quella,
  descriptor: getFamilyDescriptor(DeviceFamily.Quella),
  engine: () => quellaEngine,
  connectionEvents: ['connected', 'disconnected'],
  capabilityEvents: ['connected', 'disconnected', 'stateLoaded'],
  semantics: {
    createMeterModel: (engine) => createQuellaMeterModel(engine as QuellaDSP),
    createHydrationStatus: (engine) => createQuellaHydrationStatus(engine as QuellaDSP),
  },
  createController: () => new QuellaController(quellaEngine),
  capabilities: (engine) => quellaEngineCapabilities(engine as QuellaDSP),
  featureEvidence: (engine) => {
    const caps = (engine as QuellaDSP).caps();
    return caps ? { ...caps.flags, meters: caps.hasMeters, expandedVolume: caps.expandedVolumeRange } : null;
  },
  hydrationStatus: (engine) => hydrationStatusOf((engine as QuellaDSP).state),
  demoDevices: QUELLA_DEMO_DEVICES,
  createDemoLink: (model?: unknown) => createQuellaDemoConnection((model as QuellaModelId | undefined) ?? 'Quella A7'),
  session: createQuellaSession(),
};
