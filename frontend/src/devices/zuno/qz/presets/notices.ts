/**
 * The user's texts for the outcome of a file or preset action: a refused
 * file names its reason, an unfinished restore says where it stopped and
 * what state it left, anything else names the action and the error.
 */
import { describeError } from '@/i18n/errors';
import { presetSaveErrorText } from '@/sessions';
import { isFileCheckError, type FileCheckError } from '@/models';
import { summarizeBackupVerifyReport, type BackupVerifyReport } from '@/devices/zuno/qz/files/verify';
import type { BackupIncompleteError, PresetImportError, RestoreIncompleteError } from './errors';

export type Translate = (key: string, params?: Record<string, unknown>) => string;
export type FileAction =
  'export' | 'import' | 'backup' | 'restore' | 'verify' | 'save' | 'delete' | 'select' | 'reload' | 'reset';

/** An error's text, a keyed one in the current language. */
const messageOf = (error: unknown): string => describeError(error);
const slotList = (slots: readonly number[], t: Translate): string =>
  slots.length > 0 ? slots.map((s) => s + 1).join(', ') : t('app.qzFiles.none');

/** A refusal's detail in the user's language: what does not fit, in which backup slot. */
function refusalDetail(error: FileCheckError, t: Translate): string {
  const { detail } = error;
  if (!detail) return error.message;
  const text = t(detail.key, detail.params);
  const slot = detail.params?.slot;
  return slot === undefined ? text : t('app.qzFiles.detail.inSlot', { slot, detail: text });
}

export function fileActionErrorText(action: FileAction, error: unknown, t: Translate): string {
  if (isFileCheckError(error))
    return t(`app.qzFiles.refused.${error.reason}`, { ...error.params, message: refusalDetail(error, t) });
  if (error instanceof Error && error.name === 'PresetImportError') {
    const { slot, outcome, cause } = error as PresetImportError;
    return t(outcome.rolledBack ? 'app.qzFiles.importStopped.putBack' : 'app.qzFiles.importStopped.partial', {
      slot: slot + 1,
      written: outcome.written,
      total: outcome.total,
      reason: messageOf(cause),
    });
  }
  if (error instanceof Error && error.name === 'RestoreIncompleteError') {
    const { outcome } = error as RestoreIncompleteError;
    const params = {
      step: outcome.failedStep ?? '?',
      restored: slotList(outcome.restoredSlots, t),
      untouched: slotList(outcome.untouchedSlots, t),
      mute: t(outcome.unmuted ? 'app.qzFiles.restoreStopped.unmuted' : 'app.qzFiles.restoreStopped.muted'),
    };
    return t(outcome.cancelled ? 'app.qzFiles.restoreStopped.cancelled' : 'app.qzFiles.restoreStopped.text', params);
  }
  if (error instanceof Error && error.name === 'BackupIncompleteError') {
    const { failedSlots } = error as BackupIncompleteError;
    const slots = [...new Set(failedSlots.map((f) => f.slot))].sort((a, b) => a - b);
    return t('app.pageWords.backupIncomplete', {
      slots: slotList(slots, t),
      reason: failedSlots.length > 0 ? messageOf(failedSlots[0].error) : t('app.qzFiles.none'),
    });
  }
  // A cancelled backup has put the active slot back (or never left it) and wrote no file.
  if (action === 'backup' && error instanceof Error && error.name === 'TransferCancelledError')
    return t('app.qzFiles.backupCancelled');
  if (error instanceof Error && (error.name === 'PresetSaveError' || error.name === 'PeerHostError'))
    return presetSaveErrorText(error, t);
  return t(`app.qzFiles.failed.${action}`, { message: messageOf(error) });
}

export interface ReportView {
  ok: boolean;
  /** The headline in the user's language. */
  headline: string;
  /** Further lines (other amplifier, expected differences, truncation). */
  notes: string[];
  /** The one-line summary in the file's own wording (logs, tooltips). */
  summary: string;
  mismatches: string[];
  info: string[];
}

/** How many differences the report lists before "…and <n> more". */
export const REPORT_SHOWN_MISMATCHES = 8;

/** What the report dialog shows, from a verification report. */
export function backupReportView(
  report: BackupVerifyReport,
  t: Translate,
  describe: (e: BackupVerifyReport['mismatches'][number]) => string,
): ReportView {
  const s = report.summary;
  const notes: string[] = [];
  if (s.otherDevice)
    notes.push(
      t('app.qzFiles.report.otherDevice', { from: s.otherDevice.backupSerial, to: s.otherDevice.deviceSerial }),
    );
  // The serial number's own entry is told by the other-amp line, not counted as a runtime value.
  const runtime = report.infoCount - (s.otherDevice ? 1 : 0);
  if (runtime > 0) notes.push(t('app.qzFiles.report.runtime', { count: runtime }));
  const headline = report.ok
    ? t('app.qzFiles.report.ok', { presets: s.presetsChecked })
    : t('app.qzFiles.report.mismatch', {
        count: report.mismatchCount,
        presets: s.presetsMatched,
        total: s.presetsChecked,
      });
  const mismatches = report.mismatches.slice(0, REPORT_SHOWN_MISMATCHES).map(describe);
  const more = report.mismatchCount - mismatches.length;
  if (more > 0) mismatches.push(t('app.qzFiles.report.more', { count: more }));
  return {
    ok: report.ok,
    headline,
    notes,
    summary: summarizeBackupVerifyReport(report),
    mismatches,
    info: report.info.map(describe),
  };
}
