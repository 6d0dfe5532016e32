/** Short output labels derived from speaker assignments. */
import { BridgeMode, SpeakerType, speakerCategory } from '@/catalog';

/** Key → text lookup of the caller (the UI translator or a stand-in). */
export type Translate = (key: string) => string;

/** Text keys of the output labels and their built-in short texts. */
export const OUTPUT_LABEL_DEFAULTS: Readonly<Record<string, string>> = Object.freeze({
  'outputLabel.tweeter': 'TW',
  'outputLabel.mid': 'MID',
  'outputLabel.woofer': 'WO',
  'outputLabel.coaxial': 'COAX',
  'outputLabel.component': 'COMP',
  'outputLabel.fullrange': 'FULL',
  'outputLabel.subFront': 'SUB FRONT',
  'outputLabel.subRear': 'SUB REAR',
  'outputLabel.subMono': 'SUB MONO',
});

const CATEGORY_KEYS: Readonly<Record<string, string>> = {
  Tweeter: 'outputLabel.tweeter',
  Midrange: 'outputLabel.mid',
  Woofer: 'outputLabel.woofer',
  Coaxial: 'outputLabel.coaxial',
  Component: 'outputLabel.component',
  FullRange: 'outputLabel.fullrange',
};

const SPEAKER_TYPES: ReadonlySet<string> = new Set(Object.values(SpeakerType));

/** The built-in lookup: every label key gives its short text. */
export const builtInOutputLabel: Translate = (key) => OUTPUT_LABEL_DEFAULTS[key] ?? key;

function labelText(key: string, translate: Translate): string {
  const text = translate(key);
  return typeof text === 'string' && text !== '' && text !== key ? text : (OUTPUT_LABEL_DEFAULTS[key] ?? key);
}

function subKey(type: string): string {
  if (type.endsWith('Front')) return 'outputLabel.subFront';
  if (type.endsWith('Mono')) return 'outputLabel.subMono';
  return 'outputLabel.subRear';
}

function sideOf(type: string): string {
  for (const side of ['FL', 'FR', 'RL', 'RR']) if (type.endsWith(side)) return side;
  return type.endsWith('Rureri') ? 'C' : '';
}

/** The label of an output driving the given speaker type; empty when nothing is connected. */
export function outputLabelFor(type: SpeakerType | string, translate: Translate): string {
  if (typeof type !== 'string' || !SPEAKER_TYPES.has(type) || type === SpeakerType.NotConnected) return '';
  const category = speakerCategory(type);
  if (category === 'Sub') return labelText(subKey(type), translate);
  const key = CATEGORY_KEYS[category];
  if (!key) return '';
  return `${labelText(key, translate)} ${sideOf(type)}`.trim();
}

/** What label derivation needs of an output channel. */
export interface LabelledOutput {
  speakerType: SpeakerType | string;
  bridged?: BridgeMode | string;
  label?: string;
}

/** Outputs `index` and `index ^ 1` form a bridged pair when their roles complement and the speaker types agree. */
export function bridgedPairOf(
  outputs: readonly LabelledOutput[],
  index: number,
): { lo: number; hi: number; primary: number } | null {
  const own = outputs[index];
  const partner = outputs[index ^ 1];
  if (!own || !partner) return null;
  const roles = [own.bridged, partner.bridged];
  const complement =
    (roles[0] === BridgeMode.First && roles[1] === BridgeMode.Second) ||
    (roles[0] === BridgeMode.Second && roles[1] === BridgeMode.First);
  if (!complement || own.speakerType !== partner.speakerType) return null;
  const lo = index & ~1;
  return { lo, hi: lo + 1, primary: own.bridged === BridgeMode.First ? index : index ^ 1 };
}

/** Labels of every output: numbered subs of the same type, bridged halves share their First's label. */
export function deriveOutputLabels(outputs: readonly LabelledOutput[], translate: Translate): string[] {
  const labels = outputs.map((output) => outputLabelFor(output.speakerType, translate));
  const subGroups = new Map<string, number[]>();
  outputs.forEach((output, index) => {
    if (speakerCategory(output.speakerType) !== 'Sub' || labels[index] === '') return;
    if (output.bridged === BridgeMode.Second) return;
    const group = subGroups.get(output.speakerType) ?? [];
    group.push(index);
    subGroups.set(output.speakerType, group);
  });
  for (const group of subGroups.values()) {
    if (group.length < 2) continue;
    group.forEach((index, n) => {
      labels[index] = `${labels[index]} ${n + 1}`;
    });
  }
  outputs.forEach((output, index) => {
    if (output.bridged !== BridgeMode.Second) return;
    const partner = outputs[index ^ 1];
    if (partner && partner.bridged === BridgeMode.First && partner.speakerType === output.speakerType) {
      labels[index] = labels[index ^ 1];
    }
  });
  return labels;
}

/** The labels with the built-in short texts. */
export function defaultOutputLabels(outputs: readonly LabelledOutput[]): string[] {
  return deriveOutputLabels(outputs, builtInOutputLabel);
}

/** Writes each output's `label` from the built-in labels. */
export function relabelOutputs<T extends LabelledOutput>(outputs: T[]): T[] {
  const labels = defaultOutputLabels(outputs);
  outputs.forEach((output, index) => {
    output.label = labels[index];
  });
  return outputs;
}

const STORED_LABEL = /\b(?:(TW|MID|WO|COAX|COMP|FULL) (FL|FR|RL|RR|C)|(SUB FRONT|SUB REAR|SUB MONO))\b/g;

const SHORT_TO_KEY: Readonly<Record<string, string>> = Object.fromEntries(
  Object.entries(OUTPUT_LABEL_DEFAULTS).map(([key, text]) => [text, key]),
);

/** Translates the built-in short labels inside a stored label text, keeping the sides. */
export function translateStoredLabels(text: string, translate: Translate): string {
  return text.replace(
    STORED_LABEL,
    (whole, short: string | undefined, side: string | undefined, sub: string | undefined) => {
      if (sub) return labelText(SHORT_TO_KEY[sub], translate);
      if (short && side) return `${labelText(SHORT_TO_KEY[short], translate)} ${side}`;
      return whole;
    },
  );
}
