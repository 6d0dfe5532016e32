/**
 * The workspace's display settings dialog: the time gate and absolute level
 * of the SPL curves, the phase mode, the coherence shading and its
 * threshold, the time origin of the time views, the distortion unit and
 * series, the decay projection, the axes of the views this page draws
 * itself, and the palette, colour mode, line width, grid and legend.
 */
import { useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import type { WorkspaceStore } from '@/measurement';
import type { MicCalibration } from '@/tuning';
import { Modal, formatFixed } from '@/ui';
import { PALETTE_IDS } from '@/ui';
import { coherenceThreshold, isDecayView, isTimeView, PHASE_MODES } from './workspaceView';
import { DISTORTION_SERIES, distortionOptions } from './CurveViewPlot';
import { DECAY_RENDERS, decayRenderOf } from './decayView';
import { MicCalToggle } from './MicCalToggle';

/** The axes a distortion unit brings: percent 0 … 10 in steps of 1, fitted; dBc −90 … −10 in steps of 10. */
export const DISTORTION_UNIT_AXES = Object.freeze({
  percent: { yMin: 0, yMax: 10, yStep: 1, yAuto: true },
  dbc: { yMin: -90, yMax: -10, yStep: 10, yAuto: false },
});

/** Whether this page draws the view on a plot of its own, whose axes the dialog sets. */
const ownAxes = (view: unknown) => isTimeView(view) || isDecayView(view) || view === 'distortion';

/** Gate lengths offered (ms; 0 is off). */
export const GATE_CHOICES: readonly number[] = Object.freeze([0, 2, 3, 5, 10, 20, 50, 100, 300]);
/** Line widths offered: 1 … 4 px in 0.5 px steps. */
export const LINE_WIDTHS: readonly number[] = Object.freeze([1, 1.5, 2, 2.5, 3, 3.5, 4]);

/** The display's line width, clamped to 1 … 4 px on the 0.5 px grid (2 px when unset). */
export function displayLineWidth(display: Record<string, unknown>): number {
  const w = typeof display.lineWidth === 'number' && Number.isFinite(display.lineWidth) ? display.lineWidth : 2;
  return Math.min(4, Math.max(1, Math.round(w * 2) / 2));
}

/** A view's axis step on the 0.25 grid, at least 0.25. */
export const axisStep = (v: number) => Math.max(0.25, Math.round(v * 4) / 4);

interface AxisSettings {
  xMin: number;
  xMax: number;
  yMin: number;
  yMax: number;
  yAuto: boolean;
  yStep: number;
}

/** The label of each axis field. */
const AXIS_FIELD_KEYS = {
  xMin: 'app.rtaWorkspace.display.xMin',
  xMax: 'app.rtaWorkspace.display.xMax',
  yMin: 'app.rtaWorkspace.display.yMin',
  yMax: 'app.rtaWorkspace.display.yMax',
  yStep: 'rtaWorkspace.settings.step',
} as const;

/** The label of each switch of the display. */
const TOGGLE_KEYS = {
  absoluteLevel: 'rtaWorkspace.toolbar.absolute',
  grid: 'rtaWorkspace.toolbar.grid',
  legend: 'rtaWorkspace.settings.legend',
} as const;

/**
 * The axes of the current view when this page's own plot draws it (the time
 * views); the analyser graph keeps its own zoom, which the fields then say.
 */
function AxesFields({ store, display }: { store: WorkspaceStore; display: Record<string, unknown> }) {
  const { t } = useTranslation();
  const view = display.view as string;
  if (!ownAxes(view))
    return (
      <fieldset disabled data-testid="ws-display-axes" title={t('rtaWorkspace.settings.axesHint')}>
        <legend>{t('rtaWorkspace.settings.axes')}</legend>
        <p className="zuno-rta-status">{t('rtaWorkspace.settings.axesHint')}</p>
      </fieldset>
    );
  const axes = (display.axes as Record<string, AxisSettings>)[view];
  const field = (key: keyof typeof AXIS_FIELD_KEYS, step: number) => (
    <label>
      {t(AXIS_FIELD_KEYS[key])}
      <input
        key={`${view}-${key}-${axes[key]}`}
        type="number"
        step={step}
        data-testid={`ws-display-${key}`}
        defaultValue={axes[key]}
        disabled={key.startsWith('y') && key !== 'yStep' && axes.yAuto}
        onBlur={(e) => {
          const v = Number(e.target.value);
          if (e.target.value.trim() === '' || !Number.isFinite(v)) e.target.value = String(axes[key]);
          else store.setAxes(view, { [key]: key === 'yStep' ? axisStep(v) : v });
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter') e.currentTarget.blur();
        }}
      />
    </label>
  );
  return (
    <fieldset data-testid="ws-display-axes">
      <legend>{t('rtaWorkspace.settings.axes')}</legend>
      <span>{isTimeView(view) ? t('rtaWorkspace.settings.timeRange') : t('rtaWorkspace.settings.freqRange')}</span>
      {field('xMin', 0.5)}
      {field('xMax', 0.5)}
      <span>{t('rtaWorkspace.settings.valueRange')}</span>
      {field('yMin', 1)}
      {field('yMax', 1)}
      <label>
        <input
          type="checkbox"
          data-testid="ws-display-yAuto"
          checked={axes.yAuto}
          onChange={(e) => store.setAxes(view, { yAuto: e.target.checked })}
        />
        {t('app.rtaWorkspace.display.yAuto')}
      </label>
      {field('yStep', 0.25)}
      <button type="button" data-testid="ws-display-axesReset" onClick={() => store.setAxes(view, 'reset')}>
        {t('rtaWorkspace.settings.resetAxes')}
      </button>
    </fieldset>
  );
}

export interface DisplaySettingsProps {
  store: WorkspaceStore;
  onClose(): void;
  /** The microphone calibration the audio configuration selects, or null. */
  calibration?: MicCalibration | null;
}

export function DisplaySettings({ store, onClose, calibration = null }: DisplaySettingsProps) {
  const { t, i18n } = useTranslation();
  const display = useSyncExternalStore(store.subscribe, store.getState).workspace.display;
  const lang = i18n.language;
  const gate = typeof display.gateMs === 'number' ? display.gateMs : 0;
  const threshold = coherenceThreshold(display);
  const distortion = distortionOptions(display);
  const toggle = (field: keyof typeof TOGGLE_KEYS, fallback: boolean) => (
    <label>
      <input
        type="checkbox"
        data-testid={`ws-display-${field}`}
        checked={typeof display[field] === 'boolean' ? (display[field] as boolean) : fallback}
        onChange={(e) => store.setDisplay({ [field]: e.target.checked })}
      />
      {t(TOGGLE_KEYS[field])}
    </label>
  );
  return (
    <Modal title={t('rtaWorkspace.settings.title')} closeLabel={t('app.rtaSuite.hub.close')} onClose={onClose}>
      <div className="zuno-ws__display" data-testid="ws-display">
        <p className="zuno-rta-hint">{t('rtaWorkspace.settings.subtitle')}</p>
        <fieldset data-testid="ws-display-curves">
          <legend>{t('rtaWorkspace.settings.curves')}</legend>
          <MicCalToggle store={store} display={display} calibration={calibration} testId="ws-display-applyMicCal" />
          {!calibration && (
            <span className="zuno-rta-status" data-testid="ws-display-micCal-reason">
              {t('app.rtaWorkspace.settings.micCalNone')}
            </span>
          )}
          <label>
            {t('rtaWorkspace.toolbar.gate')}
            <select
              data-testid="ws-display-gate"
              value={String(gate)}
              onChange={(e) => store.setDisplay({ gateMs: Number(e.target.value) })}
            >
              {GATE_CHOICES.map((ms) => (
                <option key={ms} value={ms}>
                  {ms === 0 ? t('rtaWorkspace.toolbar.gateOff') : `${formatFixed(ms, 0, lang)} ms`}
                </option>
              ))}
            </select>
          </label>
          {toggle('absoluteLevel', false)}
        </fieldset>
        <label title={t('rtaWorkspace.settings.timeOriginHint')}>
          {t('rtaWorkspace.settings.timeOrigin')}
          <select
            data-testid="ws-display-timeOrigin"
            value={String(display.timeOrigin ?? 'peak')}
            onChange={(e) => store.setDisplay({ timeOrigin: e.target.value })}
          >
            {['peak', 'loopback', 'absolute'].map((o) => (
              <option key={o} value={o}>
                {t(`rtaWorkspace.settings.timeOrigin.${o}`)}
              </option>
            ))}
          </select>
        </label>
        <label>
          {t('rtaWorkspace.settings.lineWidth')}
          <select
            data-testid="ws-display-lineWidth"
            value={String(displayLineWidth(display))}
            onChange={(e) => store.setDisplay({ lineWidth: Number(e.target.value) })}
          >
            {LINE_WIDTHS.map((w) => (
              <option key={w} value={w}>
                {formatFixed(w, 1, lang)} px
              </option>
            ))}
          </select>
        </label>
        <AxesFields store={store} display={display} />
        {toggle('grid', true)}
        {toggle('legend', true)}
        <label>
          {t('rtaWorkspace.toolbar.phaseMode')}
          <select
            data-testid="ws-display-phaseMode"
            title={t('rtaWorkspace.phaseMode.hint')}
            value={PHASE_MODES.includes(display.phaseMode as never) ? String(display.phaseMode) : 'wrapped'}
            onChange={(e) => store.setDisplay({ phaseMode: e.target.value })}
          >
            {PHASE_MODES.map((m) => (
              <option key={m} value={m}>
                {t(`rtaWorkspace.phaseMode.${m}`)}
              </option>
            ))}
          </select>
        </label>
        <fieldset data-testid="ws-display-coherence">
          <legend>{t('rtaWorkspace.coherence.title')}</legend>
          <label title={t('rtaWorkspace.coherence.hint')}>
            <input
              type="checkbox"
              data-testid="ws-display-showCoherence"
              checked={display.showCoherence !== false}
              onChange={(e) => store.setDisplay({ showCoherence: e.target.checked })}
            />
            {t('rtaWorkspace.coherence.show')}
          </label>
          <label>
            {t('rtaWorkspace.coherence.threshold')}
            <input
              type="range"
              min={0}
              max={1}
              step={0.05}
              data-testid="ws-display-coherenceThreshold"
              disabled={display.showCoherence === false}
              value={threshold}
              onChange={(e) => store.setDisplay({ coherenceThreshold: Math.round(Number(e.target.value) * 20) / 20 })}
            />
            <output data-testid="ws-display-coherenceValue">{formatFixed(threshold, 2, lang)}</output>
          </label>
        </fieldset>
        <fieldset data-testid="ws-display-distortion">
          <legend>{t('rtaWorkspace.view.distortion')}</legend>
          <label>
            {t('rtaWorkspace.distortion.unit')}
            <select
              data-testid="ws-display-distortionUnit"
              value={distortion.unit}
              onChange={(e) => {
                const unit = e.target.value === 'percent' ? 'percent' : 'dbc';
                store.setDisplay({ distortionUnit: unit });
                store.setAxes('distortion', DISTORTION_UNIT_AXES[unit]);
              }}
            >
              <option value="dbc">{t('rtaWorkspace.distortion.unitDbc')}</option>
              <option value="percent">{t('rtaWorkspace.distortion.unitPercent')}</option>
            </select>
          </label>
          <span>{t('rtaWorkspace.distortion.series')}</span>
          {DISTORTION_SERIES.map((id) => (
            <label key={id}>
              <input
                type="checkbox"
                data-testid={`ws-display-distortion-${id}`}
                checked={distortion.series.includes(id)}
                onChange={(e) =>
                  store.setDisplay({
                    distortionSeries: DISTORTION_SERIES.filter((s) =>
                      s === id ? e.target.checked : distortion.series.includes(s),
                    ),
                  })
                }
              />
              {t(`rtaWorkspace.distortion.${id}`)}
            </label>
          ))}
        </fieldset>
        <label>
          {t('rtaWorkspace.decayRender.label')}
          <select
            data-testid="ws-display-decayRender"
            value={decayRenderOf(display)}
            onChange={(e) => store.setDisplay({ decayRender: e.target.value })}
          >
            {DECAY_RENDERS.map((r) => (
              <option key={r} value={r}>
                {t(`rtaWorkspace.decayRender.${r}`)}
              </option>
            ))}
          </select>
        </label>
        <fieldset data-testid="ws-display-look">
          <legend>{t('rtaWorkspace.settings.look')}</legend>
          <label title={t('rtaWorkspace.toolbar.paletteHint')}>
            {t('rtaWorkspace.settings.palette')}
            <select
              data-testid="ws-display-palette"
              value={PALETTE_IDS.includes(display.palette as never) ? String(display.palette) : 'spectrum'}
              onChange={(e) => store.setDisplay({ palette: e.target.value })}
            >
              {PALETTE_IDS.map((id) => (
                <option key={id} value={id}>
                  {t(`rtaWorkspace.palette.${id}`)}
                </option>
              ))}
            </select>
          </label>
          <label title={t('rtaWorkspace.toolbar.colorModeHint')}>
            {t('rtaWorkspace.settings.colorMode')}
            <select
              data-testid="ws-display-colorMode"
              value={display.colorMode === 'order' ? 'order' : 'speaker'}
              onChange={(e) => store.setDisplay({ colorMode: e.target.value })}
            >
              {['speaker', 'order'].map((m) => (
                <option key={m} value={m}>
                  {t(`rtaWorkspace.colorMode.${m}`)}
                </option>
              ))}
            </select>
          </label>
        </fieldset>
      </div>
    </Modal>
  );
}
