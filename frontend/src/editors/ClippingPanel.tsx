/** CLIPPING: one LED per channel, lit while the channel's meter is above −3 dBFS. */
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { MeterKind, MeterModel } from '@/models';

export const CLIP_THRESHOLD_DB = -3;

export interface ClippingPanelProps {
  meters: MeterModel | null;
  kind: MeterKind;
  channels: readonly { index: number; label: string }[];
}

function ClipLed({
  meters,
  kind,
  index,
  label,
}: {
  meters: MeterModel;
  kind: MeterKind;
  index: number;
  label: string;
}) {
  const [db, setDb] = useState(() => meters.getDb({ kind, channel: index }));
  useEffect(() => {
    const at = { kind, channel: index };
    setDb(meters.getDb(at));
    return meters.subscribe(at, () => setDb(meters.getDb(at)));
  }, [meters, kind, index]);
  const lit = db > CLIP_THRESHOLD_DB;
  return (
    <span
      className={`zuno-clip__led${lit ? ' is-lit' : ''}`}
      data-clip={lit ? 'on' : 'off'}
      data-testid={`clip-${index}`}
    >
      <span className="zuno-clip__dot" aria-hidden />
      {label}
    </span>
  );
}

export function ClippingPanel({ meters, kind, channels }: ClippingPanelProps) {
  const { t } = useTranslation();
  const available = !!meters?.availableKinds.includes(kind);
  useEffect(() => (available && meters ? meters.attach(kind) : undefined), [available, meters, kind]);
  return (
    <section className="zuno-clip" aria-label={t('app.editor.clipping')}>
      <h3 className="zuno-clip__title">{t('app.editor.clipping')}</h3>
      {available && meters ? (
        <div className="zuno-clip__leds">
          {channels.map((c) => (
            <ClipLed key={c.index} meters={meters} kind={kind} index={c.index} label={c.label} />
          ))}
        </div>
      ) : (
        <p className="zuno-clip__none">{t('app.editor.clippingUnavailable')}</p>
      )}
    </section>
  );
}
