/**
 * The workspace's import / export dialog: a picked curve file is read and,
 * when the user adds it, stored as a new sweep of the focused record's
 * output; a picked filter file opens as the filter editor's draft; the
 * focused record's curve (as the plot shows it) and its filters are saved
 * through the application's save service (the native save dialog in the
 * desktop application).
 */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { describeError } from '@/i18n/errors';
import { saveFileBytesTo, type SaveFileOptions } from '@/platform';
import type { MeasurementRecord, WorkspaceFilter, WorkspaceStore } from '@/measurement';
import { decodeCurveBytes, parseCurveText, type CurveParseResult } from '@/tuning';
import { Modal, formatFixed } from '@/ui';
import { FilePickButton } from '../FilePickButton';
import { storedFilters } from './FilterEditor';
import {
  CURVE_EXTENSIONS,
  FILTER_EXTENSIONS,
  curveExport,
  curveWarnings,
  exportableFilters,
  filterExport,
  importedCurveRecord,
  importedFilters,
  type CurveFormatOut,
  type FilterFormatOut,
  type ImportedFilters,
} from './interop';
import type { RecordMicCalibration } from './micCalView';

export type SaveText = (bytes: Uint8Array, options: SaveFileOptions) => Promise<string | null>;

export interface InteropDialogProps {
  store: WorkspaceStore;
  focused: MeasurementRecord | null;
  display: Record<string, unknown>;
  /** The microphone calibration the plot adds to a record (an exported curve carries it too). */
  micCal?: RecordMicCalibration | null;
  /** Opens the filter editor with these bands as the focused record's draft. */
  onFilterDraft(recordId: string, filters: WorkspaceFilter[]): void;
  onClose(): void;
  /** Where files are saved (the application's save service unless a test puts its own). */
  save?: SaveText;
  /** The clock of an import's time stamp. */
  now?: () => Date;
}

interface PickedFile {
  name: string;
  arrayBuffer(): Promise<ArrayBuffer>;
}

type Notice = { kind: 'error' | 'info'; text: string } | null;

const CURVE_FORMATS: readonly CurveFormatOut[] = ['frd', 'csv', 'graphicEq'];
const FILTER_FORMATS: readonly FilterFormatOut[] = ['rew', 'apo'];

export function InteropDialog({
  store,
  focused,
  display,
  micCal = null,
  onFilterDraft,
  onClose,
  save = saveFileBytesTo,
  now = () => new Date(),
}: InteropDialogProps) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const [curve, setCurve] = useState<{ fileName: string; result: CurveParseResult } | null>(null);
  const [filters, setFilters] = useState<{ fileName: string; result: ImportedFilters } | null>(null);
  const [notice, setNotice] = useState<Notice>(null);

  const read = async (file: PickedFile): Promise<string | null> => {
    try {
      return decodeCurveBytes(new Uint8Array(await file.arrayBuffer()));
    } catch (e) {
      setNotice({ kind: 'error', text: t('rtaWorkspace.interop.readFailed', { error: describeError(e) }) });
      return null;
    }
  };
  const pickCurve = async (file: PickedFile) => {
    setNotice(null);
    const text = await read(file);
    if (text !== null) setCurve({ fileName: file.name, result: parseCurveText(text, file.name) });
  };
  const pickFilters = async (file: PickedFile) => {
    setNotice(null);
    const text = await read(file);
    if (text !== null) setFilters({ fileName: file.name, result: importedFilters(text) });
  };
  const addCurve = () => {
    if (!curve || curve.result.points.length === 0) return;
    // the new record is plotted and focused
    store.addRecord(importedCurveRecord(curve.result, curve.fileName, focused, now()));
    setNotice({ kind: 'info', text: t('app.rtaWorkspace.interop.added', { name: curve.fileName }) });
    setCurve(null);
  };
  const useFilters = () => {
    if (!filters || !focused || filters.result.filters.length === 0) return;
    onFilterDraft(focused.id, filters.result.filters);
    onClose();
  };
  const write = async (out: { text: string; fileName: string; mimeType: string }, extensions: string[]) => {
    setNotice(null);
    try {
      const where = await save(new TextEncoder().encode(out.text), {
        defaultPath: out.fileName,
        filters: [{ name: out.fileName, extensions }],
        mimeType: out.mimeType,
      });
      setNotice(
        where === null
          ? { kind: 'info', text: t('app.rtaWorkspace.interop.cancelled') }
          : { kind: 'info', text: t('app.rtaWorkspace.interop.saved', { path: where }) },
      );
    } catch (e) {
      setNotice({ kind: 'error', text: t('app.rtaWorkspace.interop.saveFailed', { error: describeError(e) }) });
    }
  };
  const shown = {
    smoothing: typeof display.smoothing === 'string' ? display.smoothing : 'off',
    gateMs: typeof display.gateMs === 'number' ? display.gateMs : 0,
    gateWindow: typeof display.gateWindow === 'string' ? display.gateWindow : 'tukey',
    absolute: display.absoluteLevel === true,
    micCalPoints: focused && micCal ? micCal(focused) : null,
  };
  const focusedFilters = exportableFilters(storedFilters(focused));

  return (
    <Modal title={t('rtaWorkspace.interop.title')} closeLabel={t('rtaWorkspace.modal.close')} onClose={onClose}>
      <div className="zuno-ws__interop" data-testid="ws-interop">
        <p>{t('rtaWorkspace.interop.subtitle')}</p>
        {notice && (
          <p
            role={notice.kind === 'error' ? 'alert' : 'status'}
            className={notice.kind === 'error' ? 'zuno-rta-alert' : 'zuno-rta-status'}
            data-testid="ws-interop-notice"
          >
            {notice.text}
          </p>
        )}
        <section>
          <h4>{t('rtaWorkspace.interop.importCurve')}</h4>
          <p className="zuno-rta-status">{t('rtaWorkspace.interop.importCurveHint')}</p>
          <FilePickButton
            label={t('rtaWorkspace.interop.chooseFile')}
            accept={CURVE_EXTENSIONS.join(',')}
            testId="ws-interop-curve-pick"
            fileTestId="ws-interop-curve-file"
            onFile={(file) => void pickCurve(file)}
          />
          {curve && (
            <div data-testid="ws-interop-curve">
              <p>
                {t('rtaWorkspace.interop.curveSummary', {
                  name: curve.fileName,
                  points: formatFixed(curve.result.points.length, 0, lang),
                })}{' '}
                ·{' '}
                {curve.result.hasPhase ? t('rtaWorkspace.interop.withPhase') : t('rtaWorkspace.interop.magnitudeOnly')}
              </p>
              {curveWarnings(curve.result).map((w) => (
                <p key={w} className="zuno-hub-warning" data-testid={`ws-interop-warning-${w}`}>
                  {t(`rtaWorkspace.interop.warning.curve.${w}`)}
                </p>
              ))}
              <button
                type="button"
                data-testid="ws-interop-add"
                disabled={curve.result.points.length === 0}
                title={curve.result.points.length === 0 ? t('rtaWorkspace.interop.warning.curve.empty') : undefined}
                onClick={addCurve}
              >
                {t('rtaWorkspace.interop.addToLibrary')}
              </button>
            </div>
          )}
        </section>
        <section>
          <h4>{t('rtaWorkspace.interop.importFilters')}</h4>
          <p className="zuno-rta-status">{t('rtaWorkspace.interop.importFiltersHint')}</p>
          <FilePickButton
            label={t('rtaWorkspace.interop.chooseFile')}
            accept={FILTER_EXTENSIONS.join(',')}
            testId="ws-interop-filters-pick"
            fileTestId="ws-interop-filters-file"
            onFile={(file) => void pickFilters(file)}
          />
          {filters && (
            <div data-testid="ws-interop-filters">
              <p>
                {t('rtaWorkspace.interop.filterSummary', {
                  name: filters.fileName,
                  count: filters.result.filters.length,
                })}
              </p>
              {filters.result.unsupported.length > 0 && (
                <p className="zuno-hub-warning" data-testid="ws-interop-unsupported">
                  {t('rtaWorkspace.interop.unsupported', { types: filters.result.unsupported.join(', ') })}
                </p>
              )}
              {filters.result.preampDb !== 0 && (
                <p className="zuno-hub-warning" data-testid="ws-interop-preamp">
                  {t('rtaWorkspace.interop.preampIgnored', { db: formatFixed(filters.result.preampDb, 1, lang) })}
                </p>
              )}
              <button
                type="button"
                data-testid="ws-interop-draft"
                disabled={!focused || filters.result.filters.length === 0}
                title={!focused ? t('rtaWorkspace.interop.exportNoRecord') : undefined}
                onClick={useFilters}
              >
                {t('rtaWorkspace.interop.useAsDraft')}
              </button>
            </div>
          )}
        </section>
        <section>
          <h4>{t('rtaWorkspace.interop.export')}</h4>
          {focused ? (
            <p className="zuno-rta-status">
              {t('rtaWorkspace.interop.exportHint', { name: String(focused.name ?? focused.id) })}
            </p>
          ) : (
            <p className="zuno-rta-status" data-testid="ws-interop-no-record">
              {t('rtaWorkspace.interop.exportNoRecord')}
            </p>
          )}
          <div className="zuno-ws__row">
            <span>{t('rtaWorkspace.interop.exportCurve')}</span>
            {CURVE_FORMATS.map((f) => (
              <button
                key={f}
                type="button"
                data-testid={`ws-interop-export-${f}`}
                disabled={!focused}
                onClick={() =>
                  focused &&
                  void write(
                    curveExport(focused, f, shown),
                    f === 'csv' ? ['csv'] : f === 'frd' ? ['frd', 'txt'] : ['txt'],
                  )
                }
              >
                {t(`app.rtaWorkspace.interop.format.${f}`)}
              </button>
            ))}
          </div>
          <div className="zuno-ws__row">
            <span>{t('rtaWorkspace.interop.exportFilters')}</span>
            {FILTER_FORMATS.map((f) => (
              <button
                key={f}
                type="button"
                data-testid={`ws-interop-export-${f}`}
                disabled={!focused || focusedFilters.length === 0}
                title={focused && focusedFilters.length === 0 ? t('app.rtaWorkspace.interop.noFilters') : undefined}
                onClick={() => focused && void write(filterExport(focused, focusedFilters, f), ['txt'])}
              >
                {t(`app.rtaWorkspace.interop.format.${f}`)}
              </button>
            ))}
          </div>
          {focused && focusedFilters.length === 0 && (
            <p className="zuno-rta-status">{t('app.rtaWorkspace.interop.noFilters')}</p>
          )}
        </section>
      </div>
    </Modal>
  );
}
