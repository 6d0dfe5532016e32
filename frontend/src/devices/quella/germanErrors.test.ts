/**
 * Failures of the Quella stack (framing of both carriers, the command
 * builders, the simulated HID device) reach the user in German: each carries
 * its text key, and its English words stay the message for the log.
 */
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { describeError } from '@/i18n/errors';
import { failureOf } from '@/testing';
import { fragmentQuellaBleText, parseQuellaBlePacket, QUELLA_BLE_MAX_TEXT } from './framing/bleFrame';
import { fragmentQuellaCommand, parseQuellaFrame, QUELLA_MAX_COMMAND } from './framing/hidFrame';
import { decodeFilterCode, QuellaCommands } from './protocol/commands';
import { SimulatedQuellaHidDevice } from './sim/hidDevice';

const DAMAGED = 'Die Daten des Prozessors kamen beschädigt an. Versuchen Sie es erneut.';
const TOO_LONG = 'Der Befehl ist zu lang für den Prozessor; es wurde nichts gesendet.';

/** The error a call fails with. */
const frame = (first: number) => {
  const bytes = new Uint8Array(64);
  bytes[0] = first;
  return bytes;
};

const CASES: Array<[string, () => unknown, string, string | RegExp]> = [
  ['a Bluetooth packet too short', () => parseQuellaBlePacket(new Uint8Array(3)), DAMAGED, /minimum 6/],
  ['a Bluetooth packet with a wrong mark', () => parseQuellaBlePacket(new Uint8Array(8)), DAMAGED, /expected 0xFC/],
  [
    'a Bluetooth request too long',
    () => fragmentQuellaBleText(new Uint8Array(QUELLA_BLE_MAX_TEXT + 1)),
    TOO_LONG,
    /exceeds 3968/,
  ],
  ['a HID frame with a wrong mark', () => parseQuellaFrame(frame(0)), DAMAGED, 'wrong mark'],
  [
    'a HID command too long',
    () => fragmentQuellaCommand(new Uint8Array(QUELLA_MAX_COMMAND + 1)),
    TOO_LONG,
    /cmd too long/,
  ],
  [
    'a crossover code the device sent that names no type',
    () => decodeFilterCode(25),
    'Der Prozessor hat auf eine Weise geantwortet, die dieses Programm nicht versteht.',
    'Quella filterType 25 decodes to unknown type 3',
  ],
  [
    'a preset name the device does not take',
    () => QuellaCommands.saveConfig(1, 'zu lang für eins'),
    'Ein Presetname hat 1 bis 10 Zeichen: Buchstaben A–Z, Ziffern und „_“.',
    /preset name/,
  ],
  [
    'a write to the simulated HID device after it closed',
    async () => {
      const device = new SimulatedQuellaHidDevice(() => '');
      await device.close();
      await device.write(new Uint8Array(64));
    },
    'Das USB-Gerät ist nicht mehr verfügbar.',
    'hid have not opened',
  ],
];

describe('Quella failures in German', () => {
  beforeAll(() => i18n.changeLanguage('de'));
  afterAll(() => i18n.changeLanguage('en'));

  it.each(CASES)('%s', async (_case, run, german, english) => {
    const error = await failureOf(run);
    expect(describeError(error)).toBe(german);
    expect((error as Error).message).toMatch(english);
  });
});
