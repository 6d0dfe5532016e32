/** RC NOR FONT: the panel's flash identity, the installed font, and a checked font upload with cancel. */
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { NorSectionId } from '@/devices/zuno/qz/protocol/constants';
import { describeError } from '@/i18n/errors';
import { useEngineEvents } from '@/sessions';
import { ConfirmBox } from './ConfirmBox';
import { crcText, sizeText, uploadPercent } from './debugLogic';
import { readFontFile, type FontImageInfo } from './fontImage';

export const FONT_BULK_LABEL = 'RC NOR font upload';

interface NorSectionInfo {
  id: number;
  formatVersion: number;
  size: number;
  crc16: number;
}
interface NorInfoLike {
  jedecId: string;
  layoutVersion: number;
  sections: NorSectionInfo[];
}
interface NorProgressLike {
  phase: 'erasing' | 'writing' | 'verifying';
  bytesWritten: number;
  totalBytes: number;
}

/** What the font tool needs of the remote-panel client of the engine's link. */
export interface RcFontClient {
  getNorInfo(signal?: AbortSignal): Promise<NorInfoLike>;
  uploadNorSection(
    id: number,
    image: Uint8Array,
    options: { signal?: AbortSignal; onProgress?(p: NorProgressLike): void },
  ): Promise<{ bytesWritten: number; imageCrc: number; info: NorInfoLike }>;
}

/** The panel client of the engine's current link, when the link has one. */
export function rcClientOf(engine: { getController(): unknown }): RcFontClient | null {
  const rc = (engine.getController() as { rc?: unknown } | null)?.rc as
    (Partial<RcFontClient> & { isDisposed?: boolean }) | null | undefined;
  return rc && !rc.isDisposed && typeof rc.getNorInfo === 'function' && typeof rc.uploadNorSection === 'function'
    ? (rc as RcFontClient)
    : null;
}

export type RcLinkStatus = 'application' | 'bootloader' | 'none';

export function rcLinkStatus(rc: { connected: boolean; fwVersion: string }): RcLinkStatus {
  if (!rc.connected) return 'none';
  return /^BL/i.test(rc.fwVersion) ? 'bootloader' : 'application';
}

const isAbort = (e: unknown) =>
  (e as Error)?.name === 'AbortError' || /cancel/i.test(String((e as Error)?.message ?? ''));

export function RcFontSection({
  engine,
  onUploadChange,
}: {
  engine: DSP;
  onUploadChange(abort: (() => void) | null): void;
}) {
  const { t, i18n } = useTranslation();
  useEngineEvents(engine, ['rcState', 'connected']);
  const [nor, setNor] = useState<NorInfoLike | null>(null);
  const [chosen, setChosen] = useState<{ image: Uint8Array; info: FontImageInfo; name: string } | null>(null);
  const [line, setLine] = useState<string | null>(null);
  const [confirm, setConfirm] = useState(false);
  const [progress, setProgress] = useState<{ phase: NorProgressLike['phase']; percent: number } | null>(null);
  const abort = useRef<AbortController | null>(null);

  // Leaving (closing the panel) stops a running upload.
  useEffect(() => () => abort.current?.abort(), []);

  const status = rcLinkStatus(engine.getState().rc);
  const client = rcClientOf(engine);
  const reason =
    status !== 'application'
      ? t(`app.qzService.debug.font.link.${status}`)
      : !client
        ? t('app.qzService.debug.font.noClient')
        : null;

  const readNor = async () => {
    if (!client) return;
    try {
      setNor(await engine.runCommandAsync('getRcNorInfo', () => client.getNorInfo(), true));
      setLine(null);
    } catch (e) {
      setLine(describeError(e, i18n));
    }
  };

  const choose = async (file: File | undefined) => {
    setChosen(null);
    if (!file) return;
    try {
      const { image, info } = await readFontFile(file);
      setChosen({ image, info, name: file.name });
      setLine(null);
    } catch (e) {
      setLine(describeError(e, i18n));
    }
  };

  const flash = async () => {
    if (!client || !chosen) return;
    const controller = new AbortController();
    abort.current = controller;
    onUploadChange(() => controller.abort());
    setProgress({ phase: 'erasing', percent: 0 });
    setLine(null);
    try {
      const result = await engine.queue.runExclusiveBulkTransfer(FONT_BULK_LABEL, () =>
        client.uploadNorSection(NorSectionId.Font, chosen.image, {
          signal: controller.signal,
          onProgress: (p) => setProgress({ phase: p.phase, percent: uploadPercent(p) }),
        }),
      );
      setNor(result.info);
      setLine(
        t('app.qzService.debug.font.done', {
          size: sizeText(result.bytesWritten, i18n.language),
          crc: crcText(result.imageCrc),
        }),
      );
    } catch (e) {
      setLine(isAbort(e) ? t('app.qzService.debug.font.cancelled') : describeError(e, i18n));
    } finally {
      abort.current = null;
      setProgress(null);
      onUploadChange(null);
    }
  };

  const font = nor?.sections.find((s) => s.id === NorSectionId.Font);
  return (
    <section className="zuno-qzdebug__section" aria-label={t('app.qzService.debug.font.title')}>
      <h3>{t('app.qzService.debug.font.title')}</h3>
      <div className="zuno-qzdebug__row">
        <span>{t('app.qzService.debug.font.rcLink')}</span>
        <strong data-testid="qz-debug-rc-link">{t(`app.qzService.debug.font.link.${status}`)}</strong>
        <button type="button" disabled={reason !== null} title={reason ?? undefined} onClick={() => void readNor()}>
          {t('app.qzService.debug.font.readNor')}
        </button>
      </div>
      {nor && (
        <p>
          {/* eslint-disable-next-line zuno/no-literal-text -- the flash chip's and the font image's own field names */}
          {`JEDEC ${nor.jedecId} · layout v${nor.layoutVersion}`} ·{' '}
          {/* eslint-disable-next-line zuno/no-literal-text -- the flash chip's and the font image's own field names */}
          {font
            ? `${sizeText(font.size, i18n.language)} · fmt ${font.formatVersion} · ${crcText(font.crc16)}`
            : t('app.qzService.debug.font.empty')}
        </p>
      )}
      <div className="zuno-qzdebug__row">
        <label>
          {t('app.qzService.debug.font.file')}
          <input
            type="file"
            accept=".bin,application/octet-stream"
            disabled={progress !== null}
            onChange={(e) => void choose(e.target.files?.[0])}
          />
        </label>
        {chosen && (
          <span>
            {t('app.qzService.debug.font.chosen', {
              size: sizeText(chosen.info.bytes, i18n.language),
              glyphs: chosen.info.glyphCount,
              crc: crcText(chosen.info.crc16),
            })}
          </span>
        )}
      </div>
      <div className="zuno-qzdebug__row">
        <button
          type="button"
          className="is-danger"
          disabled={reason !== null || !chosen || progress !== null}
          title={reason ?? (!chosen ? t('app.qzService.debug.font.chooseFirst') : undefined)}
          onClick={() => setConfirm(true)}
        >
          {t('app.qzService.debug.font.flash')}
        </button>
        {progress && (
          <>
            <progress max={100} value={progress.percent} />
            <span>{`${t(`app.qzService.debug.font.phase.${progress.phase}`)} ${progress.percent}%`}</span>
            <button type="button" onClick={() => abort.current?.abort()}>
              {t('app.qzService.debug.font.cancelUpload')}
            </button>
          </>
        )}
      </div>
      {reason && <p className="zuno-qzdebug__empty">{reason}</p>}
      {line && (
        <p className="zuno-qzdebug__status" role="status">
          {line}
        </p>
      )}
      {confirm && (
        <ConfirmBox
          text={t('app.qzService.debug.font.confirmText')}
          confirm={t('app.qzService.debug.font.confirm')}
          cancel={t('app.qzService.debug.cancel')}
          onCancel={() => setConfirm(false)}
          onConfirm={() => {
            setConfirm(false);
            void flash();
          }}
        />
      )}
    </section>
  );
}
