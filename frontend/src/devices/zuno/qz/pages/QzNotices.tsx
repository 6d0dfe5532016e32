/**
 * The notices of the QZ app page: other tuners, refused or failed saves,
 * aborted preset work, pair links, partner EQ bypass, refused writes, held
 * unmutes, dropped and inactive parallel pairs, the pending input restore,
 * and the lost connection.
 */
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { SpeakerType } from '@/catalog';
import {
  useEngineEvents,
  deferredRestoreText,
  retryDeferredInputRestore,
  useDeferredInputRestore,
  presetAbortText,
  presetSaveReasonText,
  useDeviceWriteNotice,
  useMuteRestoreNotice,
  useDroppedPairsNotice,
  useHeldUnmuteNotice,
  useOnPresetSaveFailed,
  useOnPresetWorkAborted,
  usePairLinkNotice,
  usePartnerFailureNotice,
  type PresetAbortNotice,
  bridgePairLabel,
} from '@/sessions';
import { sourcedPairsNotAllowed } from '@/devices/zuno/qz/pairs/bridgeRules';
import { Modal, FailureNotice } from '@/ui';
import { failureText } from '@/i18n/errors';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';

export const TIMED_NOTICE_MS = 6000;

function Notice({
  text,
  onDismiss,
  children,
  tone = 'info',
  dismissLabel,
}: {
  text: string;
  onDismiss?: () => void;
  dismissLabel?: string;
  children?: React.ReactNode;
  tone?: 'info' | 'warn';
}) {
  const { t } = useTranslation();
  return (
    <div className={`zuno-notice zuno-qzapp__notice is-${tone}`} role={tone === 'warn' ? 'alert' : 'status'}>
      <span>{text}</span>
      {children}
      {onDismiss && (
        <button type="button" className="zuno-btn" onClick={onDismiss}>
          {dismissLabel ?? t('button.ok')}
        </button>
      )}
    </div>
  );
}

/** A text that stays for six seconds. */
function useTimedText(): [string | null, (text: string) => void] {
  const [text, setText] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return [
    text,
    (next: string) => {
      setText(next);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setText(null), TIMED_NOTICE_MS);
    },
  ];
}

export interface QzNoticesProps {
  engine: DSP;
  /** A save of the page failed with this text (shown for six seconds). */
  saveError: { text: string; at: number } | null;
  onBackToStart(): void;
}

function ParallelPairNotices({ engine }: { engine: DSP }) {
  const { t, i18n } = useTranslation();
  const [split, setSplit] = useState<number | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const s = engine.getState();
  const inactive = sourcedPairsNotAllowed(s.outputChannels, engine.deviceSpec);
  if (inactive.length === 0) return null;
  const slaveOf = (even: number) => (String(s.outputChannels[even + 1]?.bridged) === 'Second' ? even + 1 : even);
  const confirm = (even: number) => {
    setSplit(null);
    try {
      engine.setOutputOutputSpeakerType(slaveOf(even), SpeakerType.NotConnected);
    } catch (error) {
      console.warn('[QzParallelPairNotices] split failed:', error);
      setFailure(failureText('app.failure.pairSplit', error, { pair: bridgePairLabel(even) }, i18n));
    }
  };
  return (
    <>
      <FailureNotice text={failure} onDismiss={() => setFailure(null)} />
      <Notice
        tone="warn"
        text={`${t('parallelPairs.inactiveTitle', { pairs: inactive.map(bridgePairLabel).join(', ') })} ${t('parallelPairs.inactiveHint')}`}
      >
        {inactive.map((even) => (
          <button key={even} type="button" className="zuno-btn" onClick={() => setSplit(even)}>
            {t('parallelPairs.split', { pair: bridgePairLabel(even) })}
          </button>
        ))}
      </Notice>
      {split !== null && (
        <Modal
          title={t('parallelPairs.split', { pair: bridgePairLabel(split) })}
          closeLabel={t('parallelPairs.cancel')}
          onClose={() => setSplit(null)}
          footer={
            <>
              <button
                type="button"
                className="zuno-btn zuno-btn--danger"
                title={t('parallelPairs.splitConfirmAction')}
                onClick={() => confirm(split)}
              >
                {t('parallelPairs.splitConfirm')}
              </button>
              <button type="button" className="zuno-btn" autoFocus onClick={() => setSplit(null)}>
                {t('parallelPairs.cancel')}
              </button>
            </>
          }
        >
          <p>
            {t('app.qzApp.parallel.splitText', {
              slave: `CH ${slaveOf(split) + 1}`,
              primary: `CH ${(slaveOf(split) ^ 1) + 1}`,
            })}
          </p>
        </Modal>
      )}
    </>
  );
}

function InputRestoreNotice({ engine }: { engine: DSP }) {
  const { t } = useTranslation();
  const view = useDeferredInputRestore(engine as never);
  if (!view) return null;
  return (
    <Notice tone="warn" text={deferredRestoreText(view, (k, p) => t(k, p ?? {}))}>
      <button
        type="button"
        className="zuno-btn"
        disabled={view.busy}
        onClick={() => void retryDeferredInputRestore(engine as never).catch(() => undefined)}
      >
        {view.busy ? t('inputRestorePending.retrying') : t('inputRestorePending.retry')}
      </button>
    </Notice>
  );
}

export function QzNotices({ engine, saveError, onBackToStart }: QzNoticesProps) {
  const { t } = useTranslation();
  const tr = (k: string, p?: Record<string, unknown>) => t(k, p ?? {});
  useEngineEvents(engine, [
    'hostClients',
    'peerHostBlocked',
    'connected',
    'stateLoaded',
    'outputBridged',
    'outputOutputSpeakerType',
  ]);
  const [saveText, showSave] = useTimedText();
  const [aborted, setAborted] = useState<PresetAbortNotice | null>(null);
  const [lost, setLost] = useState(false);
  const pairLink = usePairLinkNotice(tr);
  const partner = usePartnerFailureNotice(tr);
  const held = useHeldUnmuteNotice(tr);
  const dropped = useDroppedPairsNotice(tr);
  const refused = useDeviceWriteNotice(engine, tr);
  const muteRestore = useMuteRestoreNotice(tr);

  useOnPresetSaveFailed(engine, (failure) =>
    showSave(t('presetSave.failed', { slot: failure.slot + 1, reason: presetSaveReasonText(failure.reason, tr) })),
  );
  useOnPresetWorkAborted(engine, setAborted);
  useEffect(() => {
    if (saveError) showSave(saveError.text);
  }, [saveError]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    const off = engine.on('connected', (payload: { connected?: boolean }) => setLost(payload?.connected === false));
    return off;
  }, [engine]);

  return (
    <div className="zuno-qzapp__notices">
      {engine.hasPeerHost && (
        <Notice
          text={t('app.qzApp.peers.connected', { peers: engine.peerHostLabels.join(', ') || t('hostPeers.unknown') })}
        />
      )}
      {saveText && <Notice tone="warn" text={saveText} />}
      {aborted && (
        <Notice
          tone="warn"
          text={presetAbortText(aborted, tr)}
          onDismiss={() => setAborted(null)}
          dismissLabel={t('presetAbort.dismiss')}
        />
      )}
      {pairLink && <Notice tone="warn" text={pairLink.message} onDismiss={pairLink.dismiss} />}
      {partner && <Notice tone="warn" text={partner.message} onDismiss={partner.dismiss} />}
      {refused && <Notice tone="warn" text={refused.message} onDismiss={refused.dismiss} />}
      {muteRestore && <Notice tone="warn" text={muteRestore.message} onDismiss={muteRestore.dismiss} />}
      {held && <Notice tone="warn" text={held} />}
      {dropped && (
        <Notice
          tone="warn"
          text={dropped.message}
          onDismiss={dropped.dismiss}
          dismissLabel={t('parallelPairs.dismiss')}
        />
      )}
      <ParallelPairNotices engine={engine} />
      <InputRestoreNotice engine={engine} />
      {lost && (
        <div className="zuno-overlay zuno-qzapp__lost" role="alertdialog" aria-modal="true">
          <div className="zuno-overlay__card">
            <h2>{t('app.qzApp.lost.title')}</h2>
            <p>{t('app.qzApp.lost.text')}</p>
            <p>{t('app.qzApp.lost.wait')}</p>
            <button type="button" className="zuno-btn" onClick={onBackToStart}>
              {t('app.qzApp.lost.back')}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
