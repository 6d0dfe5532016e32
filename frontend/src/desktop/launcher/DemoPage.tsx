/** The demo page: the simulated devices of every family, filtered and started from here. */
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { failureText } from '@/i18n/errors';
import { useNavigate } from 'react-router-dom';
import { DeviceFamily, getFamilyDescriptor } from '@/catalog';
import { useGuiDevMode } from '@/firmware';
import { connectionController } from '@/desktop/connection/controller';
import { stopBleScanBounded } from '@/desktop/connection/scanning';
import { peekConnectionService } from '@/desktop/connection/serviceAccess';
import { openSessionWindow, windowContext } from '@/desktop/windowFamilies';
import { markAppLayout, markLauncherLayout, resizeWindowForApp } from '@/desktop/windowLayout';
import {
  collectDemoCards,
  entryDelayMs,
  familyCounts,
  filterDemoCards,
  groupDemoCards,
  showsFamilyFilter,
  showsSearch,
  type DemoCard,
} from './demoCards';

function Glyph({ card }: { card: DemoCard }) {
  const ins = Math.min(card.inputs, 12);
  const outs = Math.min(card.outputs, 14);
  return (
    <svg className="zuno-demo__glyph" viewBox="0 0 240 140" aria-hidden="true">
      {Array.from({ length: ins }, (_, i) => (
        <circle key={`i${i}`} cx={24} cy={14 + (i * 112) / Math.max(1, ins - 1)} r={3.5} />
      ))}
      <rect x={84} y={34} width={72} height={72} rx={8} />
      {Array.from({ length: outs }, (_, i) => (
        <rect key={`o${i}`} x={188} y={12 + (i * 112) / Math.max(1, outs - 1)} width={30} height={4} rx={2} />
      ))}
    </svg>
  );
}

export function DemoPage() {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const devMode = useGuiDevMode();
  const cards = useMemo(() => collectDemoCards(devMode), [devMode]);
  const [family, setFamily] = useState<DeviceFamily | null>(null);
  const [query, setQuery] = useState('');
  const [starting, setStarting] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const shown = filterDemoCards(cards, family, query);
  const groups = groupDemoCards(shown);

  const start = async (card: DemoCard) => {
    setStarting(card.id);
    setError(null);
    try {
      if (windowContext()) {
        await openSessionWindow({ kind: 'demo', family: card.family, options: card.connect });
      } else {
        markAppLayout();
        const service = await peekConnectionService();
        if (service)
          await stopBleScanBounded(service).catch((e) =>
            console.warn('[Demo] BLE scan stop during demo startup failed:', e),
          );
        await connectionController.connectDemo(card.family, card.connect);
        navigate('/app');
        await resizeWindowForApp();
      }
    } catch (e) {
      markLauncherLayout();
      setError(failureText('failure.demo', e, {}, i18n));
    } finally {
      setStarting(null);
    }
  };

  let index = 0;
  return (
    <div className="zuno-demo" data-page="demo">
      <header className="zuno-demo__head">
        <button type="button" className="zuno-btn" disabled={starting !== null} onClick={() => navigate('/')}>
          {t('demo.back')}
        </button>
        <div>
          <div className="zuno-modal__kicker">{t('demo.eyebrow')}</div>
          <p className="zuno-demo__lead">{t('demo.lead')}</p>
        </div>
      </header>
      {(showsFamilyFilter(cards) || showsSearch(cards)) && (
        <div className="zuno-demo__filters">
          {showsFamilyFilter(cards) && (
            <div role="group" aria-label={t('demo.filterLabel')}>
              <button
                type="button"
                className={`zuno-chip ${family === null ? 'is-active' : ''}`}
                onClick={() => setFamily(null)}
              >
                {t('demo.allFamilies')}
              </button>
              {familyCounts(cards).map((f) => (
                <button
                  key={f.family}
                  type="button"
                  className={`zuno-chip ${family === f.family ? 'is-active' : ''}`}
                  onClick={() => setFamily(f.family)}
                >
                  {f.label} {f.count}
                </button>
              ))}
            </div>
          )}
          {showsSearch(cards) && (
            <input
              type="search"
              value={query}
              placeholder={t('demo.searchPlaceholder')}
              onChange={(e) => setQuery(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Escape') setQuery('');
              }}
            />
          )}
        </div>
      )}
      {shown.length === 0 && (
        <p className="zuno-hint">
          {t('demo.noMatch', { query })}{' '}
          <button
            type="button"
            className="zuno-btn"
            onClick={() => {
              setQuery('');
              setFamily(null);
            }}
          >
            {t('demo.resetFilters')}
          </button>
        </p>
      )}
      {groups.map((group) => (
        <section key={group.family} className="zuno-demo__group">
          {groups.length > 1 && (
            <h2 className="zuno-demo__group-title">
              {group.label} <span>{group.cards.length}</span>
            </h2>
          )}
          <ul className="zuno-demo__cards">
            {group.cards.map((card) => {
              const color = card.badgeColor ?? getFamilyDescriptor(card.family).color;
              const delay = entryDelayMs(index++);
              return (
                <li
                  key={card.id}
                  className="zuno-demo__card"
                  style={{ animationDelay: `${delay}ms` }}
                  data-card={card.id}
                >
                  {card.drawing ? (
                    <div
                      className="zuno-demo__drawing"
                      style={{
                        aspectRatio: card.drawing.aspect,
                        maskImage: `url(${card.drawing.src})`,
                        WebkitMaskImage: `url(${card.drawing.src})`,
                      }}
                    />
                  ) : (
                    <Glyph card={card} />
                  )}
                  <h3>{card.label}</h3>
                  <p>
                    {card.chain
                      ? t('demo.chainSpec', { count: card.chain.slaves })
                      : t('demo.spec', { inputs: card.inputs, outputs: card.outputs })}
                  </p>
                  <span className="zuno-badge" style={{ background: color }}>
                    {card.badge}
                  </span>
                  {card.devOnly && <span className="zuno-badge">{t('demo.devOnly')}</span>}
                  <button
                    type="button"
                    className="zuno-btn zuno-btn--primary"
                    disabled={starting !== null}
                    onClick={() => void start(card)}
                  >
                    {starting === card.id ? t('demo.starting') : t('demo.start')}
                  </button>
                </li>
              );
            })}
          </ul>
        </section>
      ))}
      {error && (
        <p className="zuno-error" role="alert">
          {error}
        </p>
      )}
      <p className="zuno-hint">{t('demo.footnote')}</p>
    </div>
  );
}
