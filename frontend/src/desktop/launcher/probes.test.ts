import { afterEach, describe, expect, it } from 'vitest';
import { DeviceFamily, DeviceModel } from '@/catalog';
import { OPEN_FIRMWARE_GATE, registerFakeFamily } from '@/sessions/testing/fakeFamily';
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

  it('stop at the family’s firmware gate: its message, no full handshake, not connectable', async () => {
    let fullHandshakes = 0;
    const asked: unknown[][] = [];
    unregister = registerFakeFamily({
      launcher: {
        probe: {
          identifyClient: () => {
            throw new Error('the test hands its own client');
          },
          modelFromDeviceId: () => DeviceModel.QZ_GRAND,
          modelLabel: () => 'Gated DSP',
          firmwareGate: (...args) => {
            asked.push(args);
            return { ...OPEN_FIRMWARE_GATE, updateRequired: true, requiredVersion: '2.0.0', gateMessage: 'too old' };
          },
        },
      },
    });
    const client = {
      getHandshake: async () => ({ deviceId: 2, firmwareVersion: '1.0.0', protocolVersion: 3, serialNumber: 5 }),
      handshake: async () => {
        fullHandshakes++;
        throw new Error('not asked');
      },
    };
    const result = await identifyByHandshake(client, () => '1.5.0');
    expect(asked).toEqual([['1.0.0', 3, '1.5.0']]);
    expect(fullHandshakes).toBe(0);
    expect(result).toMatchObject({
      connectable: false,
      updateRequired: true,
      requiredVersion: '2.0.0',
      errorMessage: 'too old',
      fwVersion: '1.0.0',
      modelLabel: 'Gated DSP',
    });
  });

  it('name no family when none registers a launcher probe', () => {
    expect(failedHandshakeProbe('no answer').family).toBeNull();
  });
});
