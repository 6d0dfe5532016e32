/**
 * The workspace's display settings dialog: the time gate and absolute level
 * of the SPL curves, the time origin of the ETC and step views, the line width, grid and legend of the plot. The
 * distortion unit belongs to a view this page does not draw yet: it is shown
 * disabled with that reason.
 */
import { useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import type { WorkspaceStore } from '@/measurement';
import { Modal, formatFixed } from '@/ui';

/** Gate lengths offered (ms; 0 is off). */
export const GATE_CHOICES: readonly number[] = Object.freeze([0, 2, 3, 5, 10, 20, 50, 100, 300]);
/** Line widths offered: 1 … 4 px in 0.5 px steps. */
export const LINE_WIDTHS: readonly number[] = Object.freeze([1, 1.5, 2, 2.5, 3, 3.5, 4]);

/** The display's line width, clamped to 1 … 4 px on the 0.5 px grid (2 px when unset). */
export function displayLineWidth(display: Record<string, unknown>): number {
  const w = typeof display.lineWidth === 'number' && Number.isFinite(display.lineWidth) ? display.lineWidth : 2;
  return Math.min(4, Math.max(1, Math.round(w * 2) / 2));
}

export interface DisplaySettingsProps {
  store: WorkspaceStore;
  onClose(): void;
}

export function DisplaySettings({ store, onClose }: DisplaySettingsProps) {
  const { t, i18n } = useTranslation();
  const display = useSyncExternalStore(store.subscribe, store.getState).workspace.display;
  const lang = i18n.language;
  const gate = typeof display.gateMs === 'number' ? display.gateMs : 0;
  const toggle = (field: 'absoluteLevel' | 'grid' | 'legend', fallback: boolean) => (
    <label>
      <input
        type="checkbox"
        data-testid={`ws-display-${field}`}
        checked={typeof display[field] === 'boolean' ? (display[field] as boolean) : fallback}
        onChange={(e) => store.setDisplay({ [field]: e.target.checked })}
      />
      {t(`rtaWorkspace.display.${field}`)}
    </label>
  );
  return (
    <Modal title={t('rtaWorkspace.display.title')} closeLabel={t('rtaSuite.hub.close')} onClose={onClose}>
      <div className="zuno-ws__display" data-testid="ws-display">
        <label>
          {t('rtaWorkspace.display.gate')}
          <select
            data-testid="ws-display-gate"
            value={String(gate)}
            onChange={(e) => store.setDisplay({ gateMs: Number(e.target.value) })}
          >
            {GATE_CHOICES.map((ms) => (
              <option key={ms} value={ms}>
                {ms === 0 ? t('rtaWorkspace.display.gateOff') : `${formatFixed(ms, 0, lang)} ms`}
              </option>
            ))}
          </select>
        </label>
        {toggle('absoluteLevel', false)}
        <label>
          {t('rtaWorkspace.display.timeOrigin')}
          <select
            data-testid="ws-display-timeOrigin"
            value={String(display.timeOrigin ?? 'peak')}
            onChange={(e) => store.setDisplay({ timeOrigin: e.target.value })}
          >
            {['peak', 'loopback', 'absolute'].map((o) => (
              <option key={o} value={o}>
                {t(`rtaWorkspace.display.origin.${o}`)}
              </option>
            ))}
          </select>
        </label>
        <label>
          {t('rtaWorkspace.display.lineWidth')}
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
        {toggle('grid', true)}
        {toggle('legend', true)}
        <label title={t('rtaWorkspace.display.viewMissing', { view: t('rtaWorkspace.view.distortion') })}>
          {t('rtaWorkspace.display.distortionUnit')}
          <select data-testid="ws-display-distortionUnit" value={String(display.distortionUnit ?? 'dbc')} disabled>
            <option value="dbc">dBc</option>
            <option value="percent">%</option>
          </select>
        </label>
        <p className="zuno-rta-status">
          {t('rtaWorkspace.display.viewMissing', { view: t('rtaWorkspace.view.distortion') })}
        </p>
      </div>
    </Modal>
  );
}
