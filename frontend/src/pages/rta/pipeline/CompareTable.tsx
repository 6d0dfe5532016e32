/**
 * The comparison of finished runs below the tuning-flow editor: per run its
 * recipe, every channel's delay and polarity, and the StageFocus result.
 */
import { useTranslation } from 'react-i18next';
import type { ComparisonSnapshot } from '@/measurement';
import { formatFixed } from '@/ui';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

/** "<n>:<delay>ms" per channel (n from 1, " ⌀" for inverted polarity) joined by " · ", or "–". */
export function channelsText(snapshot: ComparisonSnapshot, format: (v: number) => string): string {
  const parts = snapshot.channels
    .filter((c) => c.delayMs !== null)
    .map((c) => `${c.channelIndex + 1}:${format(c.delayMs!)}ms${c.polarityInverted ? ' ⌀' : ''}`);
  return parts.length ? parts.join(' · ') : '–';
}

/** "<side> <freq> Hz Q<q>" when the all-pass was recommended, else the verdict, else "–". */
export function stageFocusText(value: unknown): string {
  if (!isObj(value)) return '–';
  const a = isObj(value.allpass) ? value.allpass : null;
  if (value.verdict === 'improve' && a && typeof value.side === 'string')
    return `${value.side} ${Math.round(Number(a.freq))} Hz Q${Number(a.q)}`;
  return typeof value.verdict === 'string' && value.verdict ? value.verdict : '–';
}

export function CompareTable({ snapshots, onClear }: { snapshots: readonly ComparisonSnapshot[]; onClear(): void }) {
  const { t, i18n } = useTranslation();
  if (!snapshots.length) return null;
  const two = (v: number) => formatFixed(v, 2, i18n.language);
  return (
    <section className="pipe-compare" data-testid="pipeline-compare">
      <header>
        <h4>{t('rtaSuite.pipeline.editor.compare')}</h4>
        <button type="button" onClick={onClear} data-testid="pipe-compare-clear">
          {t('rtaSuite.pipeline.editor.clear')}
        </button>
      </header>
      <table>
        <thead>
          <tr>
            <th>{t('rtaSuite.pipeline.editor.recipe')}</th>
            <th>{t('rtaSuite.pipeline.editor.channels')}</th>
            <th>{t('rtaSuite.pipeline.editor.stageFocus')}</th>
          </tr>
        </thead>
        <tbody>
          {snapshots.map((s, i) => (
            <tr key={`${s.at}-${i}`}>
              <td>{s.recipeId}</td>
              <td>{channelsText(s, two)}</td>
              <td>{stageFocusText(s.stageFocus)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}
