import { afterEach, describe, expect, it } from 'vitest';
import { DeviceFamily } from '@/catalog';
import { registerFakeFamily } from '@/sessions/testing/fakeFamily';
import { isCandidateBleName } from './scanning';

const unregister: Array<() => void> = [];
afterEach(() => unregister.splice(0).forEach((u) => u()));

describe('Bluetooth candidates of the scan', () => {
  it('lists the names a family may advertise under, nameless devices and the brand, and nothing else', () => {
    unregister.push(
      registerFakeFamily({ connection: { bleCandidateName: (name) => name.toLowerCase().startsWith('amp') } }),
      registerFakeFamily(
        { connection: { bleModelOfName: (name) => (name === 'Box 7' ? 'Box 7' : null) } },
        DeviceFamily.Dravo,
      ),
    );
    expect(['AMP-12', 'Box 7', '', 'ZUNO speaker', 'Headphones', 'Box 8'].map(isCandidateBleName)).toEqual([
      true,
      true,
      true,
      true,
      false,
      false,
    ]);
  });
});
