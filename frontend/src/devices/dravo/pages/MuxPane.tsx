/** Chooses the input source of each mixer scene. */
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { DravoDSP } from '../engine/engine';
import { MUX_SOURCES } from './logic';
import { errorText, useDravoState } from './hooks';

export default function MuxPane({ engine }: { engine: DravoDSP }) {
  const { t } = useTranslation();
  const state = useDravoState(engine);
  const controller = state.connected ? engine.getController() : null;
  const [playing, setPlaying] = useState<number | null>(null);
  const [scene, setScene] = useState(1);
  const [source, setSource] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    controller?.getMixerPosition().then(setPlaying, () => undefined);
  }, [controller]);
  useEffect(() => {
    if (!controller) return;
    setSource(null);
    controller.getMixerPositionSnapshot(scene).then(
      (cells) => setSource(cells[9]),
      (e) => setError(errorText(e)),
    );
  }, [controller, scene]);
  if (!controller) return <p>{t('app.dravo.mux.disconnected')}</p>;
  return (
    <section className="zuno-dravo-page">
      <h3>{t('app.dravo.mux.title')}</h3>
      <div>
        <span>{t('app.dravo.mux.scene')}</span>
        {[1, 2, 3, 4].map((s) => (
          <button
            key={s}
            type="button"
            aria-pressed={scene === s}
            title={playing === s ? t('app.dravo.mux.playing') : undefined}
            onClick={() => setScene(s)}
          >
            {playing === s ? `${s} •` : s}
          </button>
        ))}
      </div>
      <div>
        <span>{t('app.dravo.mux.source')}</span>
        {source === null ? (
          <span>{t('app.dravo.mux.loading')}</span>
        ) : (
          MUX_SOURCES.map((m) => (
            <button
              key={m.id}
              type="button"
              aria-pressed={source === m.id}
              onClick={() => {
                setSource(m.id);
                setError(null);
                controller.setMixerCell(scene, 1, 10, m.id).catch((e) => setError(errorText(e)));
              }}
            >
              {m.pair !== undefined ? t('app.dravo.mux.inputPair', { n: m.pair }) : m.label}
            </button>
          ))
        )}
      </div>
      {error && (
        <p className="zuno-dravo-error" role="alert">
          {error}
        </p>
      )}
      <p>
        {t('app.dravo.mux.footnote', { n: scene })}
        {playing !== null && playing !== scene ? t('app.dravo.mux.footnotePlaying', { p: playing }) : ''}
        {t('app.dravo.mux.footnoteFirmware')}
      </p>
    </section>
  );
}
