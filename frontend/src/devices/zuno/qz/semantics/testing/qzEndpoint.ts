/** Test support: an offline QZ engine as the active endpoint of a session, with the QZ editing models. */
import { DeviceFamily, DeviceModel, getFamilyDescriptor } from '@/catalog';
import {
  clearEndpointHistory,
  registerFamilyPlugin,
  unregisterFamilyPlugin,
  addEndpoint,
  openSession,
  resetSessionsForTests,
} from '@/sessions';
import { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { QZ_SEMANTICS_TABLE } from '@/devices/zuno/qz/semantics/index';

const quiet = { debug: () => undefined, info: () => undefined, warn: () => undefined, error: () => undefined };

export interface QzTestEndpoint {
  engine: DSP;
  endpointId: string;
  close(): void;
}

/** An offline engine of the model as the endpoint, or the given engine (for example one on a simulated amplifier). */
export function openQzTestEndpoint(model: DeviceModel = DeviceModel.QZ_GRAND, given?: DSP): QzTestEndpoint {
  const engine = given ?? new DSP(1, { model }, { log: quiet, now: () => Date.now() });
  registerFamilyPlugin({
    key: DeviceFamily.QZ,
    descriptor: getFamilyDescriptor(DeviceFamily.QZ),
    engine: {
      current: () => engine,
      connectionEvents: ['connected'],
      capabilityEvents: [],
      semantics: QZ_SEMANTICS_TABLE,
    },
    connection: { createController: () => null },
  });
  openSession({
    sessionId: 'qz-test',
    family: DeviceFamily.QZ,
    transport: 'demo',
    handle: 'demo:qz',
    status: 'connected',
  });
  const endpointId = addEndpoint('qz-test', {
    role: 'device',
    engine,
    connected: true,
    hydrated: true,
    displayName: 'QZ Grand',
  })!.endpointId;
  return {
    engine,
    endpointId,
    close() {
      clearEndpointHistory(endpointId);
      resetSessionsForTests();
      unregisterFamilyPlugin(DeviceFamily.QZ);
    },
  };
}
