/**
 * The speaker layout: a car seen from above with ten speaker places, lit
 * when an enabled output drives them and labelled with those outputs.
 */
import { useTranslation } from 'react-i18next';
import type { ChannelDescriptor } from '@/models';
import { useEndpoint, findFamilyPlugin } from '@/sessions';
import { Section } from '@/compact/controls/buttons';

/** Place → centre of its mark in the drawing (200 × 360 units, the car's nose at the top). */
export const PLACES: Readonly<Record<string, { x: number; y: number; small?: boolean }>> = {
  tweeterFL: { x: 52, y: 72, small: true },
  FL: { x: 34, y: 112 },
  centre: { x: 100, y: 78 },
  tweeterFR: { x: 148, y: 72, small: true },
  FR: { x: 166, y: 112 },
  tweeterRL: { x: 52, y: 248, small: true },
  RL: { x: 34, y: 282 },
  tweeterRR: { x: 148, y: 248, small: true },
  RR: { x: 166, y: 282 },
  sub: { x: 100, y: 322 },
};

/** "1, 3 BR": the outputs of a place, a parallel one marked. */
export const placeLabel = (list: readonly { channel: number; bridged: boolean }[]): string =>
  list.map((o) => `${o.channel + 1}${o.bridged ? ' BR' : ''}`).join(', ');

export function SpeakerLayout({ outputs }: { outputs: readonly ChannelDescriptor[] }) {
  const { t } = useTranslation();
  const endpoint = useEndpoint();
  const places = findFamilyPlugin(endpoint.family)?.compact?.speakerPlaces?.(outputs);
  if (!places) return null;
  return (
    <Section title={t('mobile.tuning.speakerLayout')}>
      <svg className="speaker-layout" viewBox="0 0 200 360" role="img" aria-label={t('mobile.tuning.speakerLayout')}>
        <rect className="car-body" x={20} y={20} width={160} height={320} rx={48} />
        <rect className="car-glass" x={40} y={120} width={120} height={46} rx={10} />
        <rect className="car-glass" x={44} y={214} width={112} height={30} rx={8} />
        {Object.entries(PLACES).map(([place, at]) => {
          const list = places[place] ?? [];
          const lit = list.length > 0;
          const label = placeLabel(list);
          return (
            <g
              key={place}
              className={`speaker-place${lit ? ' is-lit' : ''}`}
              data-place={place}
              aria-label={lit ? `${t(`app.mobile.layout.${place}`)}: ${label}` : t(`app.mobile.layout.${place}`)}
            >
              <circle cx={at.x} cy={at.y} r={at.small ? 7 : 11} />
              {lit && (
                <text x={at.x} y={at.y + (at.small ? 19 : 25)} textAnchor="middle">
                  {label}
                </text>
              )}
            </g>
          );
        })}
      </svg>
      <p className="note">{t('mobile.tuning.speakerLayoutHint')}</p>
    </Section>
  );
}
