/**
 * The hardware test center: the test profiles every device family registers,
 * with what they do, how to connect, their safety and the command line that
 * starts each in the headless runner.
 */
import { Suspense, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router-dom';
import { getFamilyPlugins, type FamilyHardwareTests } from '@/sessions';
import { chooseEntry, chooseProfile, profileCli, RUNNER_COMMAND, safetyBadge, transportKey } from './hardwareTestModel';
import './debug.css';

/** Every family's hardware test entry, in plugin order. */
export const hardwareTestRegistry = (): FamilyHardwareTests[] =>
  getFamilyPlugins().flatMap((p) => (p.serviceTools?.hardwareTests ? [p.serviceTools.hardwareTests] : []));

export interface HardwareTestCenterProps {
  /** Puts a text on the clipboard; rejects when the clipboard refuses. */
  copyText?: (text: string) => Promise<void>;
  /** How long "Copied" shows, in ms. */
  copiedMs?: number;
}

const clipboardCopy = (text: string) =>
  navigator.clipboard ? navigator.clipboard.writeText(text) : Promise.reject(new Error('no-clipboard'));

function SafetyBadge({ safety }: { safety: string }) {
  const { t } = useTranslation();
  const badge = safetyBadge(safety);
  return (
    <span className="zuno-hwtest__badge" style={{ color: badge.color, borderColor: badge.color }}>
      {badge.key ? t(badge.key) : badge.text}
    </span>
  );
}

export function HardwareTestCenter({ copyText = clipboardCopy, copiedMs = 1200 }: HardwareTestCenterProps) {
  const { t } = useTranslation();
  const [query, setQuery] = useSearchParams();
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const entries = hardwareTestRegistry();
  const entry = chooseEntry(entries, query.get('family'));
  const profile = entry ? chooseProfile(entry, query.get('profile')) : null;

  const copy = async (text: string) => {
    try {
      await copyText(text);
    } catch {
      return;
    }
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), copiedMs);
  };

  return (
    <div className="zuno-inspector zuno-hwtest" data-page="hw-test">
      <header className="zuno-inspector__head">
        <h1>{t('app.serviceTools.hwTest.title')}</h1>
        <p>{t('app.serviceTools.hwTest.lead')}</p>
        <code className="zuno-hwtest__runner" title={t('app.serviceTools.hwTest.runnerCommand')}>
          <span aria-hidden="true">{'>_'}</span> {RUNNER_COMMAND}
        </code>
      </header>
      {!entry && <p>{t('app.serviceTools.hwTest.none')}</p>}
      <div className="zuno-hwtest__families" role="group" aria-label={t('app.serviceTools.hwTest.families')}>
        {entries.map((e) => (
          <button
            key={e.id}
            type="button"
            data-family={e.id}
            className={`zuno-hwtest__card ${e === entry ? 'is-active' : ''}`}
            aria-pressed={e === entry}
            onClick={() => setQuery({ family: e.id })}
          >
            <span className="zuno-hwtest__dot" style={{ background: e.accent ?? 'currentColor' }} />
            <strong>{e.label}</strong>
            <small>{t(e.summaryKey)}</small>
          </button>
        ))}
      </div>
      {entry && (
        <div className="zuno-hwtest__panels">
          <section className="zuno-inspector__raw">
            <h2>{t('app.serviceTools.hwTest.profiles')}</h2>
            {entry.profiles.map((p) => (
              <button
                key={p.id}
                type="button"
                data-profile={p.id}
                className={`zuno-hwtest__profile ${p === profile ? 'is-active' : ''}`}
                aria-pressed={p === profile}
                onClick={() => setQuery({ family: entry.id, profile: p.id })}
              >
                <strong>{t(p.labelKey)}</strong> <SafetyBadge safety={p.safety} />
                <small>{t(p.descriptionKey)}</small>
                <small>
                  {p.transports
                    .map((x) => {
                      const key = transportKey(x);
                      return key ? t(key) : x.toUpperCase();
                    })
                    .join(' / ')}
                </small>
              </button>
            ))}
          </section>
          <section className="zuno-inspector__raw">
            <h2>{t('app.serviceTools.hwTest.runner')}</h2>
            <h3>{t('app.serviceTools.hwTest.connection')}</h3>
            <p>{t(entry.connectionHintKey)}</p>
            <h3>{t('app.serviceTools.hwTest.safety')}</h3>
            <p>{t(entry.safetyPolicyKey)}</p>
            {entry.profiles.map((p) => (
              <div key={p.id} className="zuno-hwtest__cli">
                <code>{profileCli(entry, p)}</code>
                <button
                  type="button"
                  className="zuno-btn"
                  title={t('app.serviceTools.hwTest.copy')}
                  aria-label={`${t('app.serviceTools.hwTest.copy')}: ${t(p.labelKey)}`}
                  onClick={() => void copy(profileCli(entry, p))}
                >
                  ⧉
                </button>
              </div>
            ))}
            {copied && <div role="status">{t('app.serviceTools.hwTest.copied')}</div>}
          </section>
        </div>
      )}
      {entry && profile?.panel && (
        <section className="zuno-hwtest__embedded" data-chosen={profile.id}>
          <Suspense fallback={<p>{t('app.serviceTools.inspector.loading')}</p>}>
            <profile.panel />
          </Suspense>
        </section>
      )}
      {entry && profile && !profile.panel && (
        <section className="zuno-inspector__raw" data-chosen={profile.id}>
          <h2>{t(profile.labelKey)}</h2>
          <p>{t('app.serviceTools.hwTest.headless')}</p>
          <code>{profileCli(entry, profile)}</code>
        </section>
      )}
    </div>
  );
}
