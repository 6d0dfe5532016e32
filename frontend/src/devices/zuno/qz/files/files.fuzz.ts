// The preset and backup file readers under mutated files (see testing/fuzz.ts).
import { FileCheckError } from '@/models';
import type { FuzzTarget } from '@/testing';
import { BACKUP_TYPE, parseBackupFile } from './backupFile';
import { fromPresetFile, parsePresetFile } from './presetFile';

const text = (value: unknown) => new TextEncoder().encode(JSON.stringify(value));
const channel = { hpf: { freq: 80, slope: 24 }, eqBands: [{ freq: 100, gain: 1, q: 1, mode: 0 }], delay: 1 };
const preset = {
  version: 1,
  deviceModel: 2,
  presetName: 'P',
  outputs: [channel, channel],
  inputs: [channel],
  routing: [
    [100, 0],
    [0, 100],
  ],
  speakerGroupLevel: [1, 2, 3],
};
const older = { version: 1, outputChannels: [{ ...channel, speakerType: 'Woofer' }], routingMatrix: [[1, 2, 3]] };
const decode = (input: Uint8Array) => new TextDecoder().decode(input);
const refusal = (e: unknown) => e instanceof FileCheckError;

export const fuzzTargets: FuzzTarget[] = [
  {
    name: 'preset reader',
    seeds: [text(preset), text(older)],
    run: (input) => fromPresetFile(parsePresetFile(decode(input))),
    isRefusal: refusal,
  },
  {
    name: 'backup reader',
    seeds: [text({ type: BACKUP_TYPE, version: 1, global: { blePin: '1234' }, presets: [preset, null] })],
    run: (input) => parseBackupFile(decode(input)),
    isRefusal: refusal,
  },
];
