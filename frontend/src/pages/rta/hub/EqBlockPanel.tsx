/**
 * The EQ solve-and-write panel: the EQ block's issues for the records, a
 * solve that yields one proposal per channel (filters and the RMS deviation
 * before and after), the review of that proposal in the EQ preview dialog,
 * and the write of the proposal through the write-EQ block. The solve and
 * the write are the host's (the guided flow, or the pipeline blocks on their
 * own through `blockEqOps`).
 */
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { describeError } from '@/i18n/errors';
import { EqPreviewDialog, type EqPreviewDialogProps } from '@/measurement/dialogs/EqPreviewDialog';
import { blockFor, createBlockContext, type BlockIssue } from '@/measurement';
import { chainPeakDb, previewEq, type TuningWritePort } from '@/tuning';
import { formatGrouped } from '@/ui';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export interface EqProposal {
  solutionId?: string;
  channels: Record<string, Obj>;
  diagnostics?: Obj;
}

export interface EqSpeaker {
  channelIndex: number;
  speakerType: string;
  label: string;
}

/** What the panel asks of its host. */
export interface EqOps {
  issues(): BlockIssue[];
  solve(options?: { targetToleranceDb?: number; boostStrategy?: string }): Promise<EqProposal | null>;
  apply(proposal: EqProposal): Promise<void>;
}

/** Records measured without protection may be solved only when every one is simulated or declared unprotected. */
export function unprotectedAllowed(records: readonly Obj[]): boolean {
  return (
    records.length > 0 &&
    records.every((r) => {
      const c = isObj(r.capture) ? r.capture : {};
      return c.simulated === true || (c.measurementProtection === false && c.protectionMode === 'none');
    })
  );
}

/** The EQ and write-EQ pipeline blocks as the panel's operations. */
export function blockEqOps(args: {
  records: readonly Obj[];
  speakers: readonly EqSpeaker[];
  settings: Obj;
  target: { targetCurveId: string; targetCurvePoints?: readonly { freq: number; db: number }[] | null };
  eqStrategy: 'driver' | 'flank';
  micCalibration?: unknown;
  port: TuningWritePort | null;
  expectedBinding?: unknown;
}): EqOps {
  const allow = unprotectedAllowed(args.records);
  const input = (extra: Obj = {}): Obj => ({
    measurements: args.records,
    speakers: args.speakers,
    targetCurve: args.target,
    settings: {
      ...args.settings,
      eqStrategy: args.eqStrategy,
      micCalibration: args.micCalibration ?? null,
      allowDeclaredUnprotected: allow,
      ...extra,
    },
  });
  const context = () =>
    createBlockContext({
      speakers: args.speakers as never,
      dspApi: args.port,
      expectedBinding: args.expectedBinding ?? null,
    } as never);
  return {
    issues: () => blockFor('eq')?.validate(input()) ?? [],
    solve: async (options = {}) => {
      const block = blockFor('eq');
      const result = block?.solve?.(input(options), context());
      return isObj(result) && isObj(result.channels) && Object.keys(result.channels).length
        ? (result as unknown as EqProposal)
        : null;
    },
    apply: async (proposal) => {
      const block = blockFor('write-eq');
      if (!block?.apply) throw new Error('write-eq');
      const issues = block.validate({ eqProposal: proposal, speakers: args.speakers });
      if (issues.length) throw new Error(issues[0].message);
      await block.apply({ eqProposal: proposal, speakers: args.speakers }, context());
    },
  };
}

/** Per channel: the filters and, when predicted, the RMS deviation before and after. */
export function proposalRows(
  proposal: EqProposal | null,
): { id: string; label: string; filters: number; before: number | null; after: number | null }[] {
  if (!proposal) return [];
  return Object.entries(proposal.channels).map(([id, c]) => {
    const set = c.hardwareFilterSet ?? c.filterSet;
    const filters = isObj(set) && Array.isArray(set.filters) ? set.filters.length : Array.isArray(set) ? set.length : 0;
    const m = isObj(c.metrics) ? c.metrics : {};
    return {
      id,
      label: typeof c.label === 'string' && c.label ? c.label : id,
      filters,
      before: finite(m.beforeRmsDb) ? m.beforeRmsDb : null,
      after: finite(m.predictedRmsDb) ? m.predictedRmsDb : null,
    };
  });
}

/** The EQ solver's preview evaluation in the form the review dialog draws. */
export const evaluateForDialog: EqPreviewDialogProps['evaluate'] = (proposal, record, filterSet) => {
  const r = previewEq(proposal, isObj(record) ? record : null, filterSet);
  const m = isObj(r.metrics) ? r.metrics : {};
  return {
    freq: r.freq as number[],
    before: r.beforeDb as number[],
    predicted: r.predictedDb as number[],
    target: r.targetDb as number[],
    chassisTarget: (r.chassisTargetDb as number[] | null) ?? null,
    flank: (r.flankDb as number[] | null) ?? null,
    rmsBefore: finite(m.beforeRmsDb) ? m.beforeRmsDb : null,
    rmsAfter: finite(m.predictedRmsDb) ? m.predictedRmsDb : null,
  } as ReturnType<EqPreviewDialogProps['evaluate']>;
};

export interface EqBlockPanelProps {
  ops: EqOps | null;
  connected: boolean;
  /** The channels of the review, with the record each was solved from. */
  channels: readonly { id: string; label: string; speakerType?: string; record: Obj | null }[];
  /** A proposal the host already holds (the run's), shown and written as it is. */
  proposal?: EqProposal | null;
  onApplied?(proposal: EqProposal): void;
  /** The host's check of the reviewed drafts; without one the panel keeps the edited proposal itself. */
  acceptEdits?(options: {
    draftsByChannelId: Record<string, unknown[]>;
    targetToleranceDb: number;
  }): Promise<boolean | void>;
  variant?: 'pipeline' | 'workspace';
  /** The run's EQ method, explained above the proposal (one EQ per driver, or on the crossover flanks). */
  eqMethod?: 'driver' | 'flank';
  /** The tolerance the re-measure is held to, in dB RMS, else none shown. */
  toleranceDb?: number | null;
  /** True while the run writes the EQ. */
  writing?: boolean;
  /**
   * Whether the run waits for the operator's review of the proposal: Apply
   * then only opens the review, and writes once it is closed.
   */
  reviewOpen?(): boolean;
}

export function EqBlockPanel({
  ops,
  connected,
  channels,
  proposal: held = null,
  onApplied,
  acceptEdits,
  variant = 'pipeline',
  reviewOpen,
  eqMethod,
  toleranceDb = null,
  writing = false,
}: EqBlockPanelProps) {
  const { t, i18n } = useTranslation();
  const one = (value: number) => formatGrouped(value, 1, i18n.language);
  const [own, setOwn] = useState<EqProposal | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [written, setWritten] = useState<string | null>(null);
  const [review, setReview] = useState(false);
  const proposal = own ?? held;
  const issues = useMemo(() => ops?.issues() ?? [], [ops]);
  const issueText = issues
    .map((i) => t(`rtaWorkspace.eq.issue.${i.code}`, { defaultValue: describeError(new Error(i.message)) }))
    .join(' · ');
  const key = proposal?.solutionId ?? (proposal ? JSON.stringify(Object.keys(proposal.channels)) : null);
  const alreadyWritten = key !== null && key === written;
  const rows = proposalRows(proposal);
  // A proposal keys its channels by channel id or by the id of the record solved.
  const keyed = channels.flatMap((c) => {
    const key = proposal?.channels[c.id] ? c.id : c.record && typeof c.record.id === 'string' ? c.record.id : null;
    return key && proposal?.channels[key] ? [{ ...c, id: key }] : [];
  });

  const solve = async (options?: { targetToleranceDb?: number; boostStrategy?: string }) => {
    if (!ops) return;
    setBusy(true);
    setError(null);
    setNotice(null);
    try {
      const next = await ops.solve(options);
      setOwn(next);
      if (!next) setNotice(t('rtaWorkspace.eq.noProposal'));
    } catch (e) {
      setError(describeError(e));
      throw e;
    } finally {
      setBusy(false);
    }
  };
  const apply = async () => {
    if (!ops || !proposal) return;
    if (reviewOpen?.()) {
      setReview(true);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await ops.apply(proposal);
      setWritten(key);
      setNotice(t('rtaWorkspace.eq.written'));
      onApplied?.(proposal);
    } catch (e) {
      setError(describeError(e));
    } finally {
      setBusy(false);
    }
  };
  const unavailable = !ops ? t('app.rtaSuite.hub.nav.notYet') : undefined;
  return (
    <section className={variant === 'pipeline' ? 'zuno-hub-card' : 'zuno-hub-compact'} data-testid="eq-block-panel">
      {variant === 'pipeline' && <h3>{t('app.rtaSuite.pipeline.eq.title')}</h3>}
      {eqMethod && (
        <p className="zuno-hub-muted" data-testid="eq-method-hint">
          {t(eqMethod === 'flank' ? 'rtaSuite.guided.eq.flankHint' : 'rtaSuite.guided.eq.driverHint')}
        </p>
      )}
      {issueText && (
        <p className="zuno-hub-warning" data-testid="eq-issues">
          {issueText}
        </p>
      )}
      {rows.length > 0 && (
        <table className="zuno-hub-table" data-testid="eq-proposal">
          <thead>
            <tr>
              <th>{t('app.rtaSuite.pipeline.eq.channel')}</th>
              <th>{t('rtaSuite.guided.eq.filters')}</th>
              <th>{t('app.rtaSuite.pipeline.eq.rms')}</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r) => (
              <tr key={r.id}>
                <td>{keyed.find((c) => c.id === r.id)?.label ?? r.label}</td>
                <td>{r.filters === 0 ? t('rtaSuite.guided.eq.noBands') : r.filters}</td>
                <td>
                  {r.before !== null && r.after !== null
                    ? t('app.rtaSuite.pipeline.eq.rmsValue', { before: one(r.before), after: one(r.after) })
                    : '–'}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {toleranceDb !== null && (
        <p className="zuno-hub-muted" data-testid="eq-tolerance-hint">
          {t('rtaSuite.guided.eq.toleranceHint', { db: one(toleranceDb) })}
        </p>
      )}
      {writing && (
        <p role="status" data-testid="eq-writing">
          {t('rtaSuite.guided.eq.applying')}
        </p>
      )}
      {notice && <p role="status">{notice}</p>}
      {error && (
        <p role="alert" className="zuno-hub-error">
          {error}
        </p>
      )}
      {unavailable && <p className="zuno-hub-muted">{unavailable}</p>}
      <div className="zuno-hub-row">
        <button
          type="button"
          data-testid="eq-solve"
          disabled={busy || !ops || !!issueText}
          title={unavailable ?? (issueText || undefined)}
          onClick={() => void solve().catch(() => undefined)}
        >
          {busy ? t('app.rtaSuite.pipeline.eq.solving') : t('rtaSuite.guided.eq.solve')}
        </button>
        <button type="button" data-testid="eq-review" disabled={!proposal} onClick={() => setReview(true)}>
          {t('rtaSuite.guided.eq.review')}
        </button>
        <button
          type="button"
          className="is-primary"
          data-testid="eq-apply"
          disabled={busy || !ops || !proposal || !connected || alreadyWritten}
          title={!connected ? t('app.rtaSuite.hub.needDsp') : undefined}
          onClick={() => void apply()}
        >
          {t('rtaSuite.guided.eq.apply')}
        </button>
      </div>
      <EqPreviewDialog
        open={review && !!proposal}
        onClose={() => setReview(false)}
        solution={proposal}
        requiredChannels={keyed}
        recordsByChannelId={Object.fromEntries(keyed.map((c) => [c.id, c.record]))}
        evaluate={evaluateForDialog}
        chainPeakDb={chainPeakDb}
        onRegenerate={(o) => solve(o)}
        onAccept={async ({ draftsByChannelId, targetToleranceDb }) => {
          if (acceptEdits) return acceptEdits({ draftsByChannelId, targetToleranceDb });
          if (!proposal) return;
          const next: EqProposal = { ...proposal, channels: { ...proposal.channels } };
          for (const [id, bands] of Object.entries(draftsByChannelId)) {
            const c = next.channels[id];
            if (!c) continue;
            const filters = bands.map((b) => ({ ...b }));
            next.channels[id] = {
              ...c,
              hardwareFilterSet: { ...(isObj(c.hardwareFilterSet) ? c.hardwareFilterSet : {}), filters },
            };
          }
          next.solutionId = `${proposal.solutionId ?? 'eq'}-edited`;
          setOwn(next);
        }}
      />
    </section>
  );
}
