/** The demo page: the simulated devices of every family, filtered and started from here. */
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { failureText } from '@/i18n/errors';
import { useNavigate } from 'react-router-dom';
import { DeviceFamily, getFamilyDescriptor } from '@/catalog';
import { drawingMaskStyle } from '@/drawings';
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

/** Item i of n spread over `span` units centred on y = 70 (a single item on the centre line). */
export const glyphY = (i: number, n: number, span: number): number =>
  n <= 1 ? 70 : 70 - span / 2 + (span * i) / (n - 1);

/** The schematic of a card without a drawing: inputs on the left, outputs on the right. */
function Glyph({ card }: { card: DemoCard }) {
  const ins = Math.max(0, card.inputs);
  const outs = Math.max(0, card.outputs);
  return (
    <svg className="zuno-demo__glyph" viewBox="0 0 240 140" aria-hidden="true" fill="none" stroke="currentColor">
      <rect x={6} y={6} width={228} height={128} rx={10} strokeDasharray="4 6" opacity={0.18} />
      <rect x={104} y={54} width={32} height={32} rx={6} strokeWidth={1.2} opacity={0.65} />
      <g opacity={0.5}>
        {Array.from({ length: ins }, (_, i) => (
          <g key={`i${i}`}>
            <line x1={46} y1={glyphY(i, ins, 96)} x2={112} y2={70} strokeWidth={0.6} opacity={0.35} />
            <circle cx={46} cy={glyphY(i, ins, 96)} r={3} fill="currentColor" stroke="none" data-glyph="input" />
          </g>
        ))}
      </g>
      <g opacity={0.72}>
        {Array.from({ length: outs }, (_, i) => (
          <g key={`o${i}`}>
            <line x1={136} y1={70} x2={182} y2={glyphY(i, outs, 116)} strokeWidth={0.6} opacity={0.35} />
            <rect
              x={182}
              y={glyphY(i, outs, 116) - 1.5}
              width={14}
              height={3}
              rx={1.5}
              fill="currentColor"
              stroke="none"
              data-glyph="output"
            />
          </g>
        ))}
      </g>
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
      setError(failureText('app.failure.demo', e, {}, i18n));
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
                      role="img"
                      aria-label={card.label}
                      data-testid="demo-device-drawing"
                      data-demo-device={card.id}
                      style={{
                        aspectRatio: card.drawing.aspect,
                        ...drawingMaskStyle(card.drawing.src, 'currentColor'),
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
                    {card.badge
                      .split(' · ')
                      .map((part) => t(`app.demo.transport.${part}`, { defaultValue: part }))
                      .join(' · ')}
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
