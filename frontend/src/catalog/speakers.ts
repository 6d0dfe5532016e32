import { InputSpeakerType, SpeakerType } from './enums';

export type SpeakerCategory =
  'Tweeter' | 'Midrange' | 'Woofer' | 'Sub' | 'Coaxial' | 'Component' | 'FullRange' | 'NotConnected';

const SPEAKER_PREFIXES: readonly SpeakerCategory[] = [
  'Tweeter',
  'Midrange',
  'Woofer',
  'Sub',
  'Coaxial',
  'Component',
  'FullRange',
];

/** The category of what an output drives, by the name's prefix. */
export function speakerCategory(type: SpeakerType | string | unknown): SpeakerCategory {
  if (typeof type !== 'string') return 'NotConnected';
  return SPEAKER_PREFIXES.find((prefix) => type.startsWith(prefix)) ?? 'NotConnected';
}

const CATEGORY_RANK: Readonly<Record<SpeakerCategory, number>> = {
  Tweeter: 0,
  Component: 1,
  Coaxial: 2,
  Midrange: 3,
  FullRange: 4,
  Woofer: 5,
  Sub: 6,
  NotConnected: 7,
};

/** Sort rank of a speaker category, high-frequency drivers first; 99 for anything else. */
export function speakerCategoryRank(category: SpeakerCategory | string): number {
  return Object.prototype.hasOwnProperty.call(CATEGORY_RANK, category)
    ? CATEGORY_RANK[category as SpeakerCategory]
    : 99;
}

/** Left member of a front or rear pair. */
export function isLeftPair(type: SpeakerType | string): boolean {
  return type.endsWith('FL') || type.endsWith('RL');
}

/** Right member of a front or rear pair. */
export function isRightPair(type: SpeakerType | string): boolean {
  return type.endsWith('FR') || type.endsWith('RR');
}

function isSided(type: string): boolean {
  return type !== '' && type !== 'NotConnected' && !type.endsWith('Rureri') && !type.endsWith('Mono');
}

export function isLeftSide(type: SpeakerType | InputSpeakerType | string): boolean {
  return isSided(type) && type.endsWith('L');
}

export function isRightSide(type: SpeakerType | InputSpeakerType | string): boolean {
  return isSided(type) && type.endsWith('R');
}

export type InputSourceCategory =
  'Tweeter' | 'Midrange' | 'Woofer' | 'Sub' | 'FullRange' | 'Component' | 'Aux' | 'Digital' | 'NotConnected';

const INPUT_PREFIXES: readonly InputSourceCategory[] = [
  'Tweeter',
  'Midrange',
  'Woofer',
  'Sub',
  'FullRange',
  'Component',
  'Aux',
  'Digital',
];

export function inputSourceCategory(type: InputSpeakerType | string): InputSourceCategory {
  if (typeof type !== 'string') return 'NotConnected';
  return INPUT_PREFIXES.find((prefix) => type.startsWith(prefix)) ?? 'NotConnected';
}

/** Short codes of the input categories. */
export const INPUT_CATEGORY_CODES: Readonly<Record<InputSourceCategory, string>> = Object.freeze({
  Tweeter: 'HT',
  Midrange: 'MT',
  Woofer: 'WO',
  Sub: 'SUB',
  FullRange: 'FR',
  Component: 'HT/MT',
  Aux: 'RCA',
  Digital: 'Digital',
  NotConnected: '',
});

const GENERIC_SIDES: ReadonlyArray<readonly [string, string]> = [
  ['FL', 'FL'],
  ['FR', 'FR'],
  ['RL', 'RL'],
  ['RR', 'RR'],
  ['Rureri', 'C'],
  ['Mono', 'MONO'],
  ['Rear', 'R'],
  ['Front', 'F'],
  ['L', 'L'],
  ['R', 'R'],
];

function driverSide(type: string): string {
  if (type.endsWith('RL')) return 'RL';
  if (type.endsWith('RR')) return 'RR';
  if (type.endsWith('Rureri')) return 'C';
  if (type.endsWith('L')) return 'FL';
  if (type.endsWith('R')) return 'FR';
  return '';
}

/** The short label of what feeds an input ("HT FL", "REAR L", "SUB MONO"). */
export function inputSourceLabel(type: InputSpeakerType | string): string {
  if (typeof type !== 'string' || type === InputSpeakerType.NotConnected) return '';
  const category = inputSourceCategory(type);
  const code = INPUT_CATEGORY_CODES[category];
  if (category === 'FullRange') {
    if (type.endsWith('RL')) return 'REAR L';
    if (type.endsWith('RR')) return 'REAR R';
    if (type.endsWith('Rureri')) return 'RURERI';
    if (type.endsWith('L')) return 'FRONT L';
    if (type.endsWith('R')) return 'FRONT R';
    return code;
  }
  if (category === 'Tweeter' || category === 'Midrange' || category === 'Woofer' || category === 'Component') {
    return `${code} ${driverSide(type)}`.trim();
  }
  const side = GENERIC_SIDES.find(([ending]) => type.endsWith(ending))?.[1] ?? '';
  return `${code} ${side}`.trim();
}
