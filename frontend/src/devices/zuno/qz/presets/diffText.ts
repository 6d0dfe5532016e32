/**
 * One difference of a backup comparison in words for people: where it is
 * ("Preset M2 · Output 1 · EQ band 22 · frequency") and the two values in
 * the user's language and number format ("4.0 kHz in the backup, 3.0 kHz on
 * the amplifier"). Indexes of the file count from 0; people count from 1.
 */
import type { BackupVerifyReport } from '@/devices/zuno/qz/files/verify';
import qzFileTexts from '@/i18n/tables/qzFiles';
import type { Translate } from './notices';

type DiffEntry = BackupVerifyReport['mismatches'][number];
type Format = (value: number, decimals: number) => string;

/** Fields with a name of their own (those of the text table); any other field is named by its key. */
const FIELD_PREFIX = 'app.qzFiles.report.field.';
const FIELDS = new Set(
  Object.keys(qzFileTexts.en)
    .filter((key) => key.startsWith(FIELD_PREFIX))
    .map((key) => key.slice(FIELD_PREFIX.length)),
);

const LISTS: Record<string, string> = {
  presets: 'preset',
  outputs: 'output',
  inputs: 'input',
  eqBands: 'band',
  routing: 'routing',
};

/** The parts of a diff path: keys and 0-based indexes. */
function partsOf(path: string): Array<string | number> {
  const parts: Array<string | number> = [];
  for (const m of path.matchAll(/([A-Za-z_$][\w$]*)|\[(\d+)\]/g)) parts.push(m[2] !== undefined ? Number(m[2]) : m[1]);
  return parts;
}

export function diffPlace(path: string, t: Translate): { where: string; field: string | null } {
  const parts = partsOf(path);
  const where: string[] = [];
  let field: string | null = null;
  for (let i = 0; i < parts.length; i++) {
    const part = parts[i];
    const next = parts[i + 1];
    if (typeof part === 'string' && typeof next === 'number' && LISTS[part]) {
      where.push(t(`app.qzFiles.report.where.${LISTS[part]}`, { n: next + 1 }));
      i++;
    } else if (part === 'global') where.push(t('app.qzFiles.report.where.global'));
    else if (part === 'length') field = t('app.qzFiles.report.field.count');
    else if (typeof part === 'string' && part !== 'preset') field = part;
    else if (part === 'preset' && i === parts.length - 1) field = 'preset';
  }
  const name = field && FIELDS.has(field) ? t(`app.qzFiles.report.field.${field}`) : field;
  return { where: where.join(' · '), field: name };
}

function valueText(value: unknown, key: string | undefined, t: Translate, format: Format): string {
  if (value === undefined || value === null) return t('app.qzFiles.report.value.none');
  if (typeof value === 'boolean') {
    if (key === 'occupied') return t(value ? 'app.qzFiles.report.value.used' : 'app.qzFiles.report.value.empty');
    return t(value ? 'app.qzFiles.report.value.yes' : 'app.qzFiles.report.value.no');
  }
  if (typeof value === 'number') {
    if (key === 'freq') return value >= 1000 ? `${format(value / 1000, 1)} kHz` : `${format(value, 0)} Hz`;
    if (key === 'gain') return `${format(value, 1)} dB`;
    if (key === 'q') return format(value, 2);
    return Number.isInteger(value) ? String(value) : format(value, 2);
  }
  if (typeof value === 'string') return t('app.qzFiles.report.value.text', { text: value });
  return t(Array.isArray(value) ? 'app.qzFiles.report.value.list' : 'app.qzFiles.report.value.settings');
}

/** "<where> · <field>: <backup> in the backup, <device> on the amplifier" (with the note when there is one). */
export function describeDiffForPeople(entry: DiffEntry, t: Translate, format: Format): string {
  const { where, field } = diffPlace(entry.path, t);
  const key = partsOf(entry.path)
    .filter((p): p is string => typeof p === 'string')
    .at(-1);
  const place = [where, field].filter(Boolean).join(' · ') || t('app.qzFiles.report.where.file');
  const line = t('app.qzFiles.report.line', {
    where: place,
    backup: valueText(entry.expected, key, t, format),
    device: valueText(entry.actual, key, t, format),
  });
  return entry.note ? `${line} (${entry.note})` : line;
}
