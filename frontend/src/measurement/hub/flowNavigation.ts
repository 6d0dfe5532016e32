/**
 * The navigation bar of a guided run: one Back button, a hint, a "More" menu
 * and one Next button, decided from the flow state by an ordered list of
 * rules (the first that matches wins). Pure: the shell gathers the facts and
 * carries out the chosen action.
 */

export type FlowAction =
  | 'retreat'
  | 'complete-stage'
  | 'complete-report'
  | 'start-measurement'
  | 'accept-crossover'
  | 'apply-crossover'
  | 'run-capture'
  | 'pause-capture'
  | 'solve-eq'
  | 'apply-eq'
  | 'review-eq'
  | 'open-eq-preview'
  | 'freeze-eq'
  | 'solve-timing'
  | 'apply-timing'
  | 'accept-timing-fallback'
  | 'run-match-lr'
  | 'apply-lr-match'
  | 'preset-save'
  | 'preset-restore'
  | 'apply-workshop'
  | 'rerun-survey'
  | 'rerun-crossover'
  | 'rerun-post-eq'
  | 'rerun-timing'
  | 'rerun-capture'
  | 'skip-post-eq'
  | 'skip-verify'
  | 'view-workspace'
  | 'open-timing-analysis'
  | 'refine-eq';

export type CaptureBucket = 'preEq' | 'postEq' | 'lrMatch' | 'polarity' | 'verification' | 'timing';

export interface NavFacts {
  archive: boolean;
  pendingChoice: boolean;
  phase: string;
  stage: string | null;
  /** The stage after the current one in the recipe (for write-eq following match-lr). */
  previousStage?: string | null;
  safetyShown: boolean;
  recipeBlocked: boolean;
  checking: boolean;
  capturing: boolean;
  seriesRunning: boolean;
  seriesPaused: boolean;
  pauseRequested: boolean;
  refining: boolean;
  freezing: boolean;
  canRetreat: boolean;
  bucket: CaptureBucket | null;
  eqStrategy: 'driver' | 'flank';
  planAccepted: boolean;
  crossoverBlocksSolve: boolean;
  eqPreview: boolean;
  eqReviewRequired: boolean;
  applying: boolean;
  refineAvailable: boolean;
  timingFallback: boolean;
  timingSolution: boolean;
  polarityResult: boolean;
  lrPreview: boolean;
  lrReviewRequired: boolean;
  connected: boolean;
}

export interface NavButton {
  action: FlowAction;
  labelKey: string;
  enabled: boolean;
  payload?: Record<string, unknown>;
}

export interface FlowNavigation {
  back: NavButton | null;
  next: NavButton | null;
  more: NavButton[];
  hintKey: string | null;
}

const CONTINUE = 'rtaSuite.guided.continue';

const btn = (
  action: FlowAction,
  enabled = true,
  labelKey = CONTINUE,
  payload?: Record<string, unknown>,
): NavButton => ({
  action,
  labelKey,
  enabled,
  ...(payload ? { payload } : {}),
});
/** The text key of each action of the "More" menu. */
const MORE_KEYS = {
  'rerun-capture': 'rtaSuite.guided.capture.restartStage',
  'skip-post-eq': 'rtaSuite.guided.capture.skipPostEq',
  'skip-verify': 'rtaSuite.guided.capture.skipVerify',
  'apply-workshop': 'app.rtaSuite.hub.nav.more.apply-workshop',
  'rerun-survey': 'app.rtaSuite.hub.nav.more.rerun-survey',
  'view-workspace': 'app.rtaSuite.hub.nav.more.view-workspace',
  'rerun-crossover': 'rtaSuite.guided.eq.replan',
  'open-eq-preview': 'rtaSuite.guided.eq.edit',
  'refine-eq': 'app.rtaSuite.hub.nav.more.refine-eq',
  'rerun-post-eq': 'rtaSuite.guided.eq.rerunPost',
  'open-timing-analysis': 'rtaSuite.guided.timing.openAnalysis',
  'rerun-timing': 'rtaSuite.guided.timing.rerun',
  'preset-restore': 'app.rtaSuite.hub.nav.more.preset-restore',
} as const satisfies Partial<Record<FlowAction, string>>;

const more = (action: keyof typeof MORE_KEYS, enabled = true): NavButton => btn(action, enabled, MORE_KEYS[action]);

const STAGE_HINTS: Record<string, string> = {
  speakers: 'rtaSuite.guided.shell.hint.speakers',
  'eq-target': 'rtaSuite.guided.shell.hint.eqTarget',
  'mic-check': 'rtaSuite.guided.shell.hint.micCheck',
};

export function isBusy(f: NavFacts): boolean {
  return f.capturing || f.seriesRunning || f.refining || f.freezing || f.checking;
}

export function decideNavigation(f: NavFacts): FlowNavigation {
  const busy = isBusy(f);
  const back =
    (f.phase === 'draft' || f.phase === 'capability-ready') && f.canRetreat && !f.checking
      ? btn('retreat', !busy, 'rtaSuite.guided.shell.back')
      : null;
  const out = (next: NavButton | null, moreList: NavButton[] = [], hintKey: string | null = null): FlowNavigation => ({
    back,
    next,
    more: moreList,
    hintKey,
  });
  const phaseIn = (...p: string[]) => p.includes(f.phase);

  // 1, 2
  if (f.archive) return { back: null, next: null, more: [], hintKey: null };
  if (f.pendingChoice) return out(null);
  // 3
  if (f.stage && STAGE_HINTS[f.stage])
    return out(btn('complete-stage', !busy, CONTINUE, { id: f.stage }), [], STAGE_HINTS[f.stage]);
  // 4
  if (f.safetyShown)
    return out(
      btn('start-measurement', !f.checking && !f.capturing && !f.recipeBlocked),
      [],
      f.recipeBlocked ? 'rtaSuite.guided.shell.hint.recipeInvalid' : 'rtaSuite.guided.shell.hint.start',
    );
  // 5
  if (f.bucket) {
    const hint = f.seriesRunning
      ? 'rtaSuite.guided.capture.seriesRunning'
      : f.capturing
        ? 'rtaSuite.guided.shell.hint.captureBusy'
        : f.seriesPaused
          ? 'rtaSuite.guided.shell.hint.captureResume'
          : f.bucket === 'lrMatch'
            ? 'rtaSuite.guided.capture.lrMatchHint'
            : f.bucket === 'polarity'
              ? 'rtaSuite.guided.capture.polarityCheckHint'
              : 'rtaSuite.guided.shell.hint.capture';
    const list: NavButton[] = [];
    if (f.seriesRunning)
      list.push(
        btn(
          'pause-capture',
          !f.pauseRequested,
          f.pauseRequested ? 'rtaSuite.guided.capture.pauseQueued' : 'rtaSuite.guided.capture.pauseAfter',
        ),
      );
    list.push(more('rerun-capture', !busy));
    if (f.bucket === 'postEq') list.push(more('skip-post-eq', !busy));
    if (f.bucket === 'verification') list.push(more('skip-verify', !busy && f.timingSolution));
    return out(btn('run-capture', !f.capturing && !f.seriesRunning && !f.refining), list, hint);
  }
  // 6
  if (
    !f.planAccepted &&
    (phaseIn('pre-eq-spatial-ready', 'crossover-plan-ready') || (f.phase === 'eq-preview' && f.eqStrategy === 'driver'))
  )
    return out(
      btn('accept-crossover', !busy),
      [more('apply-workshop', !busy), more('rerun-survey', !busy), more('view-workspace')],
      'rtaSuite.guided.shell.hint.crossover',
    );
  // 7
  if (f.stage === 'write-crossover' && phaseIn('crossover-plan-ready', 'eq-preview', 'timing-preview'))
    return out(btn('apply-crossover', !busy && !f.applying), [], 'rtaSuite.guided.shell.hint.writeCrossover');
  // 8
  const eqPhase =
    (f.eqStrategy === 'driver' && f.phase === 'pre-eq-spatial-ready') ||
    phaseIn('crossover-plan-ready', 'eq-preview', 'eq-applying');
  if (eqPhase && !f.eqPreview)
    return out(
      btn('solve-eq', !busy && !f.crossoverBlocksSolve),
      [more('rerun-crossover', !busy)],
      'rtaSuite.guided.shell.hint.eqSolve',
    );
  if (eqPhase && f.eqPreview && f.stage === 'write-eq')
    return out(
      btn(f.eqReviewRequired ? 'review-eq' : 'apply-eq', !f.applying && !f.refining),
      f.applying ? [] : [more('open-eq-preview')],
      f.eqReviewRequired ? 'rtaSuite.guided.shell.hint.eqReview' : 'rtaSuite.guided.shell.hint.eqApply',
    );
  // 9
  if (f.phase === 'post-eq-spatial-ready')
    return out(
      btn('freeze-eq', !busy),
      [...(f.refineAvailable ? [more('refine-eq', !busy)] : []), more('rerun-post-eq', !busy)],
      'rtaSuite.guided.shell.hint.freeze',
    );
  // 10
  if (phaseIn('timing-ready', 'timing-preview', 'timing-applying')) {
    if (f.timingFallback && !f.timingSolution)
      return out(btn('accept-timing-fallback', !busy), [], 'rtaSuite.guided.shell.hint.timingFallback');
    const list = [more('open-timing-analysis'), more('rerun-timing', !busy)];
    if (f.stage === 'write-timing' && f.timingSolution)
      return out(btn('apply-timing', !f.applying), list, 'rtaSuite.guided.shell.hint.timingApply');
    if (f.stage !== 'write-timing' && f.stage !== 'write-crossover')
      return out(btn('solve-timing', !busy), list, 'rtaSuite.guided.shell.hint.timingSolve');
    return out(null, list);
  }
  // 11
  if (f.stage === 'polarity-check' && f.phase === 'verifying' && !f.polarityResult)
    return out(btn('run-capture', !busy), [], 'rtaSuite.guided.shell.hint.polarityCheck');
  // 12, 13
  if (f.stage === 'match-lr' || (f.stage === 'write-eq' && f.previousStage === 'match-lr' && f.lrPreview)) {
    if (f.lrPreview)
      return out(
        btn(f.lrReviewRequired ? 'review-eq' : 'apply-lr-match', !busy && !f.applying),
        [],
        f.lrReviewRequired ? 'rtaSuite.guided.shell.hint.matchLrReview' : 'rtaSuite.guided.shell.hint.writeLr',
      );
    return out(btn('run-capture', !busy), [], 'rtaSuite.guided.shell.hint.matchLr');
  }
  // 14
  if (f.stage === 'report')
    return out(btn('complete-report', !busy, CONTINUE, { id: 'report' }), [], 'rtaSuite.guided.shell.hint.report');
  // 15
  if (f.stage === 'preset-finish' && f.phase === 'complete')
    return out(
      btn('preset-save', !busy && f.connected, 'rtaSuite.guided.done.savePreset'),
      [more('preset-restore', !busy && f.connected)],
      'rtaSuite.guided.shell.hint.presetSave',
    );
  // 16
  if (phaseIn('complete', 'cancelled', 'failed')) return { back: null, next: null, more: [], hintKey: null };
  // 17
  if (f.stage === 'find-crossover' || f.stage === 'manual-phase' || f.stage === 'operator-stop')
    return out(btn('complete-stage', !busy, CONTINUE, { id: f.stage }), [], 'rtaSuite.guided.shell.hint.continue');
  // 18
  return out(null);
}

export const BASE_FACTS: NavFacts = {
  archive: false,
  pendingChoice: false,
  phase: 'draft',
  stage: null,
  previousStage: null,
  safetyShown: false,
  recipeBlocked: false,
  checking: false,
  capturing: false,
  seriesRunning: false,
  seriesPaused: false,
  pauseRequested: false,
  refining: false,
  freezing: false,
  canRetreat: false,
  bucket: null,
  eqStrategy: 'driver',
  planAccepted: false,
  crossoverBlocksSolve: false,
  eqPreview: false,
  eqReviewRequired: false,
  applying: false,
  refineAvailable: false,
  timingFallback: false,
  timingSolution: false,
  polarityResult: false,
  lrPreview: false,
  lrReviewRequired: false,
  connected: true,
};
