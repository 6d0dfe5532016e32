/** The write plan of a run: per layer the passes proposed, written or replaced, with their channel lines. */
import { useTranslation } from 'react-i18next';
import type { WriteIntent } from '@/measurement/spine/runTypes';
import { writePlanChannelLine, writePlanSections, writeStatusKey } from '@/measurement';

export function WritePlanDialog({
  open,
  intents,
  onClose,
}: {
  open: boolean;
  intents: readonly WriteIntent[];
  onClose(): void;
}) {
  const { t } = useTranslation();
  if (!open) return null;
  return (
    <div
      className="zuno-hub-modal"
      role="dialog"
      aria-modal="true"
      aria-labelledby="zuno-write-plan-title"
      data-testid="write-plan"
    >
      <div className="zuno-hub-modal__box">
        <header>
          <h3 id="zuno-write-plan-title">{t('rtaSuite.writeIntent.title')}</h3>
          <p className="zuno-hub-muted">{t('rtaSuite.writeIntent.subtitle')}</p>
        </header>
        {writePlanSections(intents).map((section) => (
          <section key={section.layer} data-testid={`write-plan-${section.layer}`}>
            <h4>
              {t(`rtaSuite.writeIntent.layer.${section.layer}`)} ·{' '}
              {section.intents.length
                ? t('rtaSuite.writeIntent.passCount', { n: section.intents.length })
                : t('rtaSuite.writeIntent.emptyLayer')}
            </h4>
            {section.intents.map((intent) => (
              <article key={intent.id} className={`zuno-hub-intent is-${intent.status}`}>
                <p>
                  <strong>{t('rtaSuite.writeIntent.pass', { n: intent.pass })}</strong> ·{' '}
                  {t(`rtaSuite.pipeline.stage.${intent.sourceStage}`, { defaultValue: intent.sourceStage })} ·{' '}
                  {t(writeStatusKey(intent.status))}
                </p>
                {intent.summary && <p className="zuno-hub-muted">{intent.summary}</p>}
                {intent.channels.length ? (
                  <ul>
                    {intent.channels.map((c) => {
                      const line = writePlanChannelLine(section.layer, c);
                      return (
                        <li key={c.channelIndex}>
                          {line.label}: {line.text}
                        </li>
                      );
                    })}
                  </ul>
                ) : (
                  <p className="zuno-hub-muted">{t('rtaSuite.writeIntent.noChannels')}</p>
                )}
              </article>
            ))}
          </section>
        ))}
        <footer>
          <button type="button" data-testid="write-plan-close" onClick={onClose}>
            {t('app.rtaSuite.hub.close')}
          </button>
        </footer>
      </div>
    </div>
  );
}
