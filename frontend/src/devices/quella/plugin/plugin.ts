/**
 * The Quella family's plugin record: engine, session hooks with the password
 * prompt, capabilities, editing services, pages, demo devices, link openers
 * and the connect dialog.
 */
import { DeviceFamily, type ModelCapabilities } from '@/catalog';
import { RawTextPanel } from './RawTextPanel';
import { QUELLA_FEATURE_GATES } from '@/devices/quella/protocol/featureGates';
import {
  defineFamilyPlugin,
  modelFor,
  type FamilyPlugin,
  type FamilySession,
  addEndpoint,
  closeSession,
  openSession,
  updateEndpoint,
  endpointIdFor,
  bindInspectorFields,
} from '@/sessions';
import { quellaEngine, type QuellaDSP } from '@/devices/quella/engine/dsp';
import { QUELLA_DEFAULT_NAME, type QuellaModelId } from '@/devices/quella/model/catalogue';
import { openDemoQuellaLink } from '@/devices/quella/links/openers';
import { QuellaPasswordCancelled, attachWithPassword, type AskPassword } from '@/devices/quella/session/login';
import { QUELLA_SEMANTICS } from '@/devices/quella/semantics';
import { QuellaSessionError } from '@/devices/quella/errors';
import { QuellaPasswordDialog } from '@/devices/quella/pages/PasswordDialog';
import { makeError } from '@/i18n/errors';
import { QuellaHidConnection, asQuellaHidConnection } from './connection';
import { QuellaController } from './controller';
import { QUELLA_DEMO_DEVICES, demoIdOf, quellaLight, type QuellaDemoDevice } from './light';
import { askQuellaPassword } from './passwordPrompt';
import { quellaTrafficLogger } from './trafficLog';
import { QUELLA_HARDWARE_TESTS, QUELLA_INSPECTOR_SPEC } from './inspector';

export { QUELLA_DEMO_DEVICES, demoIdOf, type QuellaDemoDevice };

/** A simulated processor (with Bluetooth and loudness EQ) in a connection object. */
export async function createQuellaDemoConnection(
  model: QuellaModelId = 'Quella A7',
  replyDelayMs = 0,
): Promise<QuellaHidConnection> {
  return new QuellaHidConnection(
    await openDemoQuellaLink({ model, flags: { bluetoothExist: true, loudnessEqExist: true } }, replyDelayMs),
  );
}

/** The engine's capabilities as the family-neutral pages read them. */
export function quellaEngineCapabilities(engine: QuellaDSP): ModelCapabilities | null {
  const caps = engine.caps();
  if (!caps) return null;
  return {
    hasSPDIF: caps.hasDigitalRoute,
    hasBluetooth: caps.flags.bluetoothExist,
    hasUSBAudio: false,
    hasMicroSD: false,
    hasIR: false,
    hasPhaseOut: true,
    hasPerInputDelay: false,
    hasSignalGenerator: false,
    hasRTA: false,
    hasOTAUpdate: false,
    hasChannelLinking: false,
    hasFaderLevelLink: false,
    hasAnalogInputTypeToggle: false,
    biquadsPerMaster: 0,
    hasBridging: false,
    presetCount: caps.presetSlots,
    outputChannels: caps.outputs,
    analogInputs: caps.analogInputs,
    digitalInputs: 2,
    biquadsPerInput: caps.model.bands.standardInput,
    biquadsPerOutput: caps.model.bands.output,
  };
}

const SESSION_ERROR_KEYS: Record<string, string> = {
  'password-required': 'app.jwxQuella.error.passwordRequired',
  'password-broken': 'app.jwxQuella.error.passwordBroken',
  'not-a-quella-dsp': 'app.jwxQuella.error.notAQuella',
  'unknown-model': 'app.jwxQuella.error.unknownModel',
  'dump-incomplete': 'app.jwxQuella.error.dumpIncomplete',
  'writes-disabled': 'app.jwxQuella.error.writesDisabled',
};

/**
 * A failed attach as the connect flow shows it: the session's error codes
 * and a cancelled password prompt become texts in the user's language; the
 * code, the original message and the error's name stay on the error.
 */
export function attachErrorText(error: unknown): unknown {
  if (error instanceof QuellaSessionError && SESSION_ERROR_KEYS[error.code]) {
    return makeError(SESSION_ERROR_KEYS[error.code], undefined, {
      code: error.code,
      detail: error.message,
      cause: error,
    });
  }
  if (error instanceof QuellaPasswordCancelled)
    return makeError('app.jwxQuella.error.cancelled', undefined, { name: 'AbortError', cause: error });
  return error;
}

export function createQuellaSession(
  engine: QuellaDSP = quellaEngine,
  ask: AskPassword = askQuellaPassword,
): FamilySession {
  let sessionId: string | null = null;
  const end = () => {
    engine.detach();
    if (sessionId) closeSession(sessionId);
    sessionId = null;
  };
  return {
    async attach(connection: unknown, handle?: unknown) {
      const quella = asQuellaHidConnection(connection);
      // eslint-disable-next-line zuno/no-literal-text -- a wiring fault: the connect flow hands this family its own links only
      if (!quella) throw new Error('[Quella] the connection does not carry a Quella link');
      const ble = quella.kind === 'host-ble';
      let identity;
      try {
        identity = await attachWithPassword(
          engine,
          quella.quellaLink,
          {
            helloVerb: ble ? 'devType' : 'devInfo',
            silenceMeansUnknown: ble,
            linkKind: quella.kind,
            onTraffic: quellaTrafficLogger(undefined, quella.tag),
          },
          ask,
        );
      } catch (error) {
        throw attachErrorText(error);
      }
      const h = typeof handle === 'string' ? handle : quella.handle;
      sessionId = `quella:${h}`;
      openSession({
        sessionId,
        family: DeviceFamily.Quella,
        transport: ble ? 'bluetooth' : 'hid',
        handle: h,
        status: 'connected',
      });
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

export const quellaPlugin: FamilyPlugin = defineFamilyPlugin<QuellaDSP>({
  ...quellaLight,
  engine: {
    current: () => quellaEngine,
    connectionEvents: ['connected', 'disconnected'],
    capabilityEvents: ['connected', 'disconnected', 'stateLoaded'],
    featureGates: QUELLA_FEATURE_GATES,
    semantics: QUELLA_SEMANTICS,
    capabilities: quellaEngineCapabilities,
    hydrationStatus: (engine) => modelFor(DeviceFamily.Quella, engine, 'createHydrationStatus'),
  },
  connection: {
    session: createQuellaSession(),
    createController: () => new QuellaController(quellaEngine),
    ...quellaLight.connection,
    windowDialogs: [QuellaPasswordDialog],
  },
  serviceTools: {
    inspector: {
      ...QUELLA_INSPECTOR_SPEC,
      ready: (engine) => engine.getController() !== null,
      fields: bindInspectorFields((engine: QuellaDSP) => engine.getController(), QUELLA_INSPECTOR_SPEC.fields),
      rawCommand: { titleKey: QUELLA_INSPECTOR_SPEC.rawCommand.titleKey, panel: RawTextPanel },
    },
    hardwareTests: QUELLA_HARDWARE_TESTS,
  },
});
