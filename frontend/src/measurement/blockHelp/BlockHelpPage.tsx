/** The block help: a modal reference of every block of a tuning flow, in the UI language. */
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { canonicalStageId, lookupStage, STAGE_GROUPS } from '@/measurement/spine/catalogue';
import { pairText, writeBadgeKey, type TextPair } from './model';
import { OVERVIEW, recordFor } from './records';
import './blockHelp.css';

export interface BlockHelpPageProps {
  /** The block to show first; the overview when empty or unknown. */
  readonly stageId?: string | null;
  readonly onClose: () => void;
}

const stageName = (id: string) => `rtaSuite.pipeline.stage.${id}`;
const stageSummary = (id: string) => `rtaSuite.pipeline.stage.${id}Summary`;

/** The rails' blocks that stay under a search; an empty query keeps all. */
export function filterRails(
  query: string,
  translate: (key: string) => string,
): { key: string; stages: readonly string[] }[] {
  const q = query.trim().toLowerCase();
  return STAGE_GROUPS.map((group) => ({
    key: group.key,
    stages: group.stages.filter(
      (id) =>
        q === '' ||
        id.includes(q) ||
        translate(stageName(id)).toLowerCase().includes(q) ||
        translate(stageSummary(id)).toLowerCase().includes(q),
    ),
  })).filter((group) => group.stages.length > 0);
}

function Section({
  title,
  paragraphs = [],
  items = [],
  language,
}: {
  title: string;
  paragraphs?: readonly TextPair[];
  items?: readonly TextPair[];
  language: string;
}) {
  return (
    <section className="pipe-help__section">
      <h3>{title}</h3>
      {paragraphs.map((pair) => (
        <p key={pair.en}>{pairText(pair, language)}</p>
      ))}
      {items.length > 0 && (
        <ul>
          {items.map((pair) => (
            <li key={pair.en}>{pairText(pair, language)}</li>
          ))}
        </ul>
      )}
    </section>
  );
}

export default function BlockHelpPage({ stageId, onClose }: BlockHelpPageProps) {
  const { t, i18n } = useTranslation();
  const language = i18n.language;
  const [selected, setSelected] = useState<string | null>(() => canonicalStageId(stageId));
  const [query, setQuery] = useState('');

  useEffect(() => {
    const resolved = canonicalStageId(stageId);
    if (resolved) setSelected(resolved);
  }, [stageId]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopImmediatePropagation();
      onClose();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [onClose]);

  const rails = useMemo(() => filterRails(query, (key) => t(key)), [query, t]);
  const record = recordFor(selected);
  const stage = lookupStage(selected);

  let article: ReactNode;
  if (record && stage) {
    article = (
      <>
        <div className="pipe-help__title-row">
          <h2 id="pipe-help-heading">{t(stageName(record.id))}</h2>
          <span className={`pipe-help__badge pipe-help__badge--${stage.kind}`}>
            {t(`rtaSuite.pipeline.help.kind.${stage.kind}`)}
          </span>
          <span className={`pipe-help__badge pipe-help__badge--write-${record.writes}`}>
            {t(writeBadgeKey(record.writes))}
          </span>
        </div>
        <p className="pipe-help__lede">{t(stageSummary(record.id))}</p>
        <Section title={t('rtaSuite.pipeline.help.section.what')} paragraphs={record.what} language={language} />
        <Section title={t('rtaSuite.pipeline.help.section.need')} items={record.need} language={language} />
        <Section title={t('rtaSuite.pipeline.help.section.get')} items={record.get} language={language} />
        <Section title={t('rtaSuite.pipeline.help.section.where')} paragraphs={record.where} language={language} />
        <Section title={t('rtaSuite.pipeline.help.section.how')} items={record.how} language={language} />
        <Section
          title={t('rtaSuite.pipeline.help.section.writes')}
          paragraphs={record.writesDetail}
          language={language}
        />
        <Section title={t('rtaSuite.pipeline.help.section.gear')} items={record.gear} language={language} />
        <Section title={t('rtaSuite.pipeline.help.section.tips')} items={record.tips} language={language} />
      </>
    );
  } else {
    article = (
      <>
        <div className="pipe-help__title-row">
          <h2 id="pipe-help-heading">{t('rtaSuite.pipeline.help.overviewTitle')}</h2>
        </div>
        <p className="pipe-help__lede">{t('rtaSuite.pipeline.help.overviewLede')}</p>
        <Section title={t('rtaSuite.pipeline.help.section.what')} paragraphs={OVERVIEW.what} language={language} />
        <Section title={t('rtaSuite.pipeline.help.section.how')} items={OVERVIEW.how} language={language} />
      </>
    );
  }

  return createPortal(
    <div
      className="pipe-help-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        className="pipe-help"
        role="dialog"
        aria-modal="true"
        aria-labelledby="pipe-help-title"
        data-testid="pipeline-help-page"
      >
        <header className="pipe-help__head">
          <div>
            <div className="pipe-help__eyebrow">{t('rtaSuite.pipeline.help.eyebrow')}</div>
            <h1 id="pipe-help-title">{t('rtaSuite.pipeline.help.title')}</h1>
            <p>{t('rtaSuite.pipeline.help.intro')}</p>
          </div>
          <button
            type="button"
            className="pipe-help__close"
            aria-label={t('rtaSuite.pipeline.help.close')}
            title={t('rtaSuite.pipeline.help.close')}
            data-testid="pipeline-help-close"
            onClick={onClose}
          >
            ×
          </button>
        </header>
        <div className="pipe-help__body">
          <nav className="pipe-help__nav" aria-label={t('rtaSuite.pipeline.help.catalog')}>
            <input
              type="search"
              value={query}
              placeholder={t('rtaSuite.pipeline.help.search')}
              aria-label={t('rtaSuite.pipeline.help.search')}
              data-testid="pipeline-help-search"
              onChange={(event) => setQuery(event.target.value)}
            />
            {rails.map((group) => (
              <div key={group.key} className="pipe-help__group">
                <h4>{t(`rtaSuite.pipeline.rail.${group.key}`)}</h4>
                {group.stages.map((id) => (
                  <button
                    key={id}
                    type="button"
                    className={`pipe-help__item${id === selected ? ' is-active' : ''}`}
                    aria-current={id === selected ? 'true' : undefined}
                    data-testid={`pipeline-help-nav-${id}`}
                    onClick={() => setSelected(id)}
                  >
                    <strong>{t(stageName(id))}</strong>
                    <small>{t(stageSummary(id))}</small>
                  </button>
                ))}
              </div>
            ))}
          </nav>
          <article
            className="pipe-help__article"
            data-testid="pipeline-help-article"
            aria-labelledby="pipe-help-heading"
          >
            {article}
          </article>
        </div>
      </div>
    </div>,
    document.body,
  );
}
