/**
 * The top row's memory banks and share-file buttons: recall A or B, the
 * verified save, export through the file-save service, and import of a
 * checked file. Save and import show their progress and can be cancelled.
 */
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { ProgressStep, ValidatedPreset } from '@/models';
import { saveFileBytes } from '@/platform';
import type { MorvikPresetStore } from '../plugin/presetStore';
import type { PresetDefect, ValidationReport } from '../share/blocks';
import { isAbortError } from '../timing';
import { morvikDefectText, morvikErrorText } from './errorText';
import { ProgressOverlay } from './ProgressOverlay';

/** What the application shell's file manager and memories run through this bar (with progress and cancel). */
export interface PresetBarActions {
  save(slot: number): void;
  exportBank(slot: number): void;
  pickImport(): void;
}

export interface PresetBarProps {
  store: MorvikPresetStore;
  /** Saves a file; the desktop save dialog by default. */
  saveFile?: (bytes: Uint8Array, name: string, filterName: string) => Promise<boolean>;
  /** Without buttons: the shell's panels start the work through `actions`. */
  compact?: boolean;
  actions?: { current: PresetBarActions | null };
}

/** The bytes of a picked file (FileReader where the blob has no arrayBuffer). */
function readBytes(file: Blob): Promise<Uint8Array> {
  if (typeof file.arrayBuffer === 'function') return file.arrayBuffer().then((b) => new Uint8Array(b));
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(file);
  });
}

const defaultSave = (bytes: Uint8Array, name: string, filterName: string): Promise<boolean> =>
  saveFileBytes(bytes, {
    defaultPath: name,
    filters: [{ name: filterName, extensions: ['bin'] }],
    mimeType: 'application/octet-stream',
  });

export function PresetBar({ store, saveFile = defaultSave, compact = false, actions }: PresetBarProps) {
  const { t } = useTranslation();
  const [, setTick] = useState(0);
  const [progress, setProgress] = useState<ProgressStep | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [pending, setPending] = useState<{ handle: ValidatedPreset; defects: PresetDefect[] } | null>(null);
  const abort = useRef<AbortController | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  useEffect(() => store.subscribe(() => setTick((n) => n + 1)), [store]);

  const run = async (work: (signal: AbortSignal) => Promise<string | null>): Promise<void> => {
    const controller = new AbortController();
    abort.current = controller;
    setMessage(null);
    try {
      setMessage(await work(controller.signal));
    } catch (error) {
      if (!isAbortError(error)) console.error('[Morvik preset]', error);
      setMessage(morvikErrorText(error, t));
    } finally {
      abort.current = null;
      setProgress(null);
    }
  };

  const slots = store.list();
  const active = store.activeSlot();
  const activeLabel = slots.find((s) => s.index === active)?.label ?? 'A';
  const blocked = store.saveBlockedReason();

  const saveSlot = (slot: number): void =>
    void run(async (signal) => {
      await store.save(slot, { signal, onProgress: setProgress });
      return t('app.morvik.preset.saved', { label: slots.find((s) => s.index === slot)?.label ?? activeLabel });
    });
  const onSave = (): void => saveSlot(active ?? 0);

  const exportSlot = (slot: number): void =>
    void run(async () => {
      setProgress({ labelKey: 'loading.exporting' });
      const file = await store.export(slot);
      setProgress(null);
      await saveFile(file.data, file.suggestedName, t('app.morvik.preset.fileFilter'));
      return null;
    });
  const onExport = (): void => exportSlot(active ?? 0);
  if (actions)
    actions.current = { save: saveSlot, exportBank: exportSlot, pickImport: () => fileInput.current?.click() };

  const startImport = (handle: ValidatedPreset): void =>
    void run(async (signal) => {
      setProgress({ labelKey: 'loading.importing' });
      await store.import(handle, setProgress, { signal });
      return t('app.morvik.preset.imported');
    });

  const onFile = async (file: File): Promise<void> => {
    setMessage(null);
    setProgress({ labelKey: 'loading.eqData' });
    try {
      const handle = await store.validate(await readBytes(file));
      setProgress(null);
      const report = handle.parsed as ValidationReport;
      if (report.complete) startImport(handle);
      else setPending({ handle, defects: report.defects });
    } catch (error) {
      console.error('[FileManager] Invalid preset file:', error);
      setProgress(null);
      setMessage(morvikErrorText(error, t));
    }
  };

  return (
    <div className="zuno-morvik-presetbar">
      {!compact &&
        slots.map((slot) => (
          <button
            key={slot.index}
            type="button"
            aria-pressed={slot.active}
            disabled={!!blocked || !!progress}
            onClick={() => void run(async () => (await store.select(slot.index), null))}
          >
            {t('app.morvik.preset.bank', { label: slot.label })}
          </button>
        ))}
      {!compact && (
        <>
          <button
            type="button"
            disabled={!!blocked || !!progress}
            title={blocked ? t(blocked) : undefined}
            onClick={onSave}
          >
            {t('app.morvik.preset.save', { label: activeLabel })}
          </button>
          <button type="button" disabled={!!blocked || !!progress} onClick={onExport}>
            {t('app.morvik.preset.export')}
          </button>
          <button type="button" disabled={!!blocked || !!progress} onClick={() => fileInput.current?.click()}>
            {t('app.morvik.preset.import')}
          </button>
        </>
      )}
      <input
        ref={fileInput}
        type="file"
        hidden
        data-testid="morvik-import-file"
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = '';
          if (file) void onFile(file);
        }}
      />
      {message && (
        <p className="zuno-morvik-message" role="status">
          {message}
        </p>
      )}
      {pending && (
        <div className="zuno-morvik-overlay" role="dialog" aria-modal="true">
          <div className="zuno-morvik-overlay-box">
            <p>{t('app.morvik.preset.defects')}</p>
            <ul>
              {pending.defects.map((defect, i) => (
                <li key={i}>{morvikDefectText(defect, t)}</li>
              ))}
            </ul>
            <button
              type="button"
              onClick={() => {
                const handle = pending.handle;
                setPending(null);
                startImport(handle);
              }}
            >
              {t('app.morvik.preset.continue')}
            </button>
            <button type="button" onClick={() => setPending(null)}>
              {t('app.morvik.preset.cancel')}
            </button>
          </div>
        </div>
      )}
      {progress && (
        <ProgressOverlay progress={progress} onCancel={abort.current ? () => abort.current?.abort() : undefined} />
      )}
    </div>
  );
}
