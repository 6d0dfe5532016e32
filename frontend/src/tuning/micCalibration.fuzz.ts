// The microphone-calibration reader under mutated files (see testing/fuzz.ts).
import type { FuzzTarget } from '@/testing';
import { parseMicCalibrationFile } from './micCalibration';

const encode = (text: string) => new TextEncoder().encode(text);
const seeds = [
  encode('"Sens Factor =-1.5dB, SERNO: 7012345"\n20 1.0\n1000 0\n20000 -2\n'),
  encode('* 90deg\nFreq(Hz)\tSPL(dB)\tPhase\n20,5\t0,25\t0\n100\t0.1\t-3\n'),
  encode('GraphicEQ: 20 1; 100 0.5; 1000 0; 20000 -1'),
];

export const fuzzTargets: FuzzTarget[] = [
  {
    name: 'microphone-calibration reader',
    seeds,
    run: (input) => parseMicCalibrationFile(new TextDecoder().decode(input), 'mic.txt'),
    isRefusal: () => false,
  },
];
