/** The user texts of the input measurements' capture errors and of the input analysis' issue codes. */
import { CaptureFaultError, InputSpectrumCaptureError } from './inputSpectrumCapture';

type Translate = (key: string, values?: Record<string, unknown>) => string;

const FAULT_KEYS: Record<string, string> = {
  'app-background': 'inputMeasure.capture.appBackground',
  'silent-capture': 'inputMeasure.capture.silentCapture',
};

const CAPTURE_KEYS: Record<string, string> = {
  cancelled: 'inputMeasure.capture.cancelled',
  'another-running': 'inputMeasure.capture.anotherRunning',
  'usb-in-use': 'inputMeasure.capture.usbInUse',
  'no-frames': 'inputMeasure.capture.noFrames',
};

/** Device refusals by reason: a value that did not read back, or amplifier state that could not be kept. */
const DEVICE_KEYS: Record<string, string> = {
  'preset-changed': 'inputMeasure.device.presetChanged',
  'preset-check-unavailable': 'inputMeasure.device.presetCheckUnavailable',
  'attenuation-prepare-mismatch': 'inputMeasure.device.attenuationPrepareMismatch',
  'attenuation-restore-mismatch': 'inputMeasure.device.attenuationRestoreMismatch',
  'rollback-blocked': 'inputMeasure.device.rollbackBlocked',
  'restore-verify-failed': 'inputMeasure.device.restoreVerifyFailed',
  'apply-verify-failed': 'inputMeasure.device.applyVerifyFailed',
  'eq-snapshot-unavailable': 'inputMeasure.device.eqSnapshotUnavailable',
  'bypass-prepare-mismatch': 'inputMeasure.device.bypassPrepareMismatch',
  'bypass-restore-mismatch': 'inputMeasure.device.bypassRestoreMismatch',
  'attenuation-verify-mismatch': 'inputMeasure.device.attenuationVerifyMismatch',
  'calibration-snapshot-unavailable': 'inputMeasure.device.calibrationSnapshotUnavailable',
};

interface DeviceRefusal {
  reason?: unknown;
  params?: Readonly<Record<string, unknown>>;
  expectedSlot?: unknown;
}

/** The text of a device refusal that names its reason, or null for any other error. */
function deviceRefusalText(error: Error, t: Translate): string | null {
  const { reason, params = {}, expectedSlot } = error as Error & DeviceRefusal;
  if (reason === 'mute-readback')
    return t(params.state === 'on' ? 'inputMeasure.device.muteStayedOn' : 'inputMeasure.device.muteStayedOff');
  const key = typeof reason === 'string' && Object.hasOwn(DEVICE_KEYS, reason) ? DEVICE_KEYS[reason] : undefined;
  return key ? t(key, { ...params, expected: params.expected ?? expectedSlot }) : null;
}

/** The text of a failed input measurement in the user's language. */
export function inputMeasureErrorText(error: unknown, t: Translate): string {
  if (error instanceof CaptureFaultError) return t(FAULT_KEYS[error.reason] ?? 'inputMeasure.capture.captureStopped');
  if (error instanceof InputSpectrumCaptureError) {
    const reason = error.reason;
    if (FAULT_KEYS[reason] || reason === 'capture-stopped')
      return t(FAULT_KEYS[reason] ?? 'inputMeasure.capture.captureStopped');
    if (CAPTURE_KEYS[reason]) return t(CAPTURE_KEYS[reason]);
    if (reason === 'step-deadline') {
      const step = String(error.params.step ?? '');
      const known = ['clippingCheck', 'availability', 'fftEnable', 'audioStart'].includes(step);
      return t(`inputMeasure.capture.deadline.${known ? step : 'sampleRate'}`);
    }
    if (reason === 'few-frames') return t('inputMeasure.capture.fewFrames', { count: Number(error.params.count ?? 0) });
    if (reason === 'failed')
      return t('inputMeasure.capture.failed', { detail: String(error.params.detail ?? error.message) });
    return error.message;
  }
  if (error instanceof Error) return deviceRefusalText(error, t) ?? error.message;
  return String(error);
}

export type AnalysisIssueCode =
  'invalid-spectrum' | 'insufficient-frames' | 'no-signal' | 'low-snr' | 'clipping' | 'no-passband' | 'unstable';

export interface AnalysisIssue {
  code: AnalysisIssueCode | string;
  severity?: 'advisory' | 'blocking';
  measured?: number | null;
  limit?: number;
  frames?: number | null;
  message?: string;
}

/** The text of one issue of the input analysis. */
export function analysisIssueText(issue: AnalysisIssue, t: Translate, fixed: (v: number, d: number) => string): string {
  switch (issue.code) {
    case 'invalid-spectrum':
      return t('inputMeasure.issue.invalidSpectrum');
    case 'insufficient-frames':
      return t('inputMeasure.issue.insufficientFrames');
    case 'no-signal':
      return t('inputMeasure.issue.noSignal');
    case 'low-snr':
      return t('inputMeasure.issue.lowSnr');
    case 'clipping':
      return t('inputMeasure.issue.clipping');
    case 'no-passband':
      return t('inputMeasure.issue.noPassband');
    case 'unstable': {
      const measured =
        typeof issue.measured === 'number' && Number.isFinite(issue.measured)
          ? `${fixed(issue.measured, 2)} dB`
          : t('inputMeasure.issue.noEstimate');
      const frames = typeof issue.frames === 'number' ? t('inputMeasure.issue.frames', { count: issue.frames }) : '';
      return t('inputMeasure.issue.unstable', { measured, limit: fixed(issue.limit ?? 0, 2), frames });
    }
    default:
      return issue.message ?? issue.code;
  }
}

/** The texts of a list of issues joined by spaces, optionally only those of one severity. */
export function analysisIssuesText(
  issues: readonly AnalysisIssue[],
  t: Translate,
  fixed: (v: number, d: number) => string,
  severity?: 'advisory' | 'blocking',
): string {
  return issues
    .filter((i) => !severity || i.severity === severity)
    .map((i) => analysisIssueText(i, t, fixed))
    .join(' ');
}
