/**
 * The crossover response of an output: its high-pass and low-pass over the
 * EQ model's gain range, with the crossovers of the outputs chosen under
 * CH VIEW drawn as overlays.
 */
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import type { ChannelDescriptor, XoverFilter, XoverModel } from '@/models';
import { crossoverResponseDb } from '@/tuning';
import { outputTag } from '../logic/channels';
import { gainGrid, graphPath, graphX, graphY, LOG_FREQ_GRID, logFrequencies } from '../logic/eq';
import { ChOverlays, ChViewChips, chViewColor, useChView } from '../shared/ChView';
import { legOn } from '../logic/outputs';
import { useLiveModel } from '../shared/hooks';
import { outScope } from './OutputPage';

const DEFAULT_GAIN = { minDb: -15, maxDb: 15 };
const FREQS = logFrequencies(121);

/** The dB response of an output's active legs (a leg that is off or bypassed passes all). */
export function xoverCurve(
  freqs: readonly number[],
  hp: XoverFilter | null | undefined,
  lp: XoverFilter | null | undefined,
): number[] {
  return crossoverResponseDb(freqs, { hpf: legOn(hp) ? hp : null, lpf: legOn(lp) ? lp : null });
}

export function XoverGraph({
  xover,
  current,
  outputs,
}: {
  xover: XoverModel;
  current: ChannelDescriptor;
  outputs: readonly ChannelDescriptor[];
}) {
  const { t } = useTranslation();
  const eq = useLiveModel('createEqChain');
  const { shown, toggle } = useChView();
  const scope = outScope(current.index);
  const range = eq?.gainRange(scope) ?? DEFAULT_GAIN;
  const min = Number.isFinite(range.minDb) ? range.minDb : DEFAULT_GAIN.minDb;
  const max = Number.isFinite(range.maxDb) ? range.maxDb : DEFAULT_GAIN.maxDb;
  const all = outputs.map((o) => ({ index: o.index, tag: outputTag(o) }));
  const others = all.filter((o) => o.index !== current.index && xover.supports(outScope(o.index)));
  const hp = xover.getHpf(scope);
  const lp = xover.getLpf(scope);
  const path = useMemo(() => graphPath(FREQS, xoverCurve(FREQS, hp, lp), min, max), [hp, lp, min, max]);
  const overlays = others
    .filter((o) => shown.includes(o.index))
    .map((o) => {
      const s = outScope(o.index);
      return {
        index: o.index,
        color: chViewColor(all, o.index),
        d: graphPath(FREQS, xoverCurve(FREQS, xover.getHpf(s), xover.getLpf(s)), min, max),
      };
    });
  return (
    <div className="xover-graph">
      <svg
        className="eq-graph"
        viewBox="0 0 100 100"
        preserveAspectRatio="none"
        role="img"
        aria-label={t('mobile.xover.response')}
      >
        {gainGrid(min, max).map((db) => (
          <line
            key={`g${db}`}
            className={db === 0 ? 'grid-zero' : 'grid'}
            x1={0}
            x2={100}
            y1={graphY(db, min, max)}
            y2={graphY(db, min, max)}
          />
        ))}
        {LOG_FREQ_GRID.map((f) => (
          <line key={`f${f}`} className="grid" x1={graphX(f)} x2={graphX(f)} y1={0} y2={100} />
        ))}
        <ChOverlays overlays={overlays} />
        <path className="eq-curve" data-channel={current.index + 1} d={path} vectorEffect="non-scaling-stroke" />
      </svg>
      <ChViewChips all={all} others={others} shown={shown} toggle={toggle} />
    </div>
  );
}
