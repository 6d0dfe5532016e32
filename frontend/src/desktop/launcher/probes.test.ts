import { afterEach, describe, expect, it } from 'vitest';
import { DeviceFamily } from '@/catalog';
import { registerFakeFamily } from '@/sessions/testing/fakeFamily';
import { failedHandshakeProbe, identifyByHandshake } from './probes';

describe('handshake probes', () => {
  let unregister: (() => void) | null = null;
  afterEach(() => {
    unregister?.();
    unregister = null;
  });

  it('name the family that registers the launcher probe', () => {
    unregister = registerFakeFamily({}, DeviceFamily.Dravo);
    expect(failedHandshakeProbe('no answer')).toMatchObject({ family: DeviceFamily.Dravo, errorMessage: 'no answer' });
  });

  it('label the device by the family’s own label of its id', async () => {
    unregister = registerFakeFamily();
    const client = {
      getHandshake: async () => ({ deviceId: 9, firmwareVersion: '1.0.0', protocolVersion: 1, serialNumber: 5 }),
      handshake: async () => ({
        firmwareVersion: '1.0.0',
        identity: { serialNumber: 5, hwRevision: 1, productionYear: 2024, productionMonth: 3 },
      }),
    };
    const probe = await identifyByHandshake(client, () => null);
    expect(probe).toMatchObject({ family: DeviceFamily.QZ, modelLabel: 'Fake DSP (id=9)' });
  });

  it('name no family when none registers a launcher probe', () => {
    expect(failedHandshakeProbe('no answer').family).toBeNull();
  });
});
