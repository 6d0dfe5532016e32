/**
 * One start-up logo upload as the pages run it: an exclusive bulk transfer
 * on the amplifier that writes the panel's Assets section, with progress,
 * cancel, the stop record for pages opened later and the custom-logo state
 * read back from the panel's section table.
 */
import { NorSectionId } from '@/devices/zuno/qz/protocol/constants';
import { causeText } from '@/devices/zuno/qz/protocol/errors';
import { beginLogoUpload, finishLogoUpload, hasCustomLogo, type LogoStop } from './bootLogo';
import type { NorInfo, NorProgress, RcPanelClient } from './rcClient';

export const LOGO_BULK_LABEL = 'RC NOR asset upload';

/** What the upload needs of the QZ engine. */
export interface LogoUploadEngine {
  queue: { runExclusiveBulkTransfer<T>(label: string, work: () => Promise<T>): Promise<T> };
  getController(): unknown;
  getState(): { rc: { connected: boolean } };
}

/** The panel client of the engine's current link, or null. */
export function panelClientOf(engine: { getController(): unknown }): RcPanelClient | null {
  const controller = engine.getController() as { rc?: unknown } | null;
  const rc = controller?.rc as RcPanelClient | null | undefined;
  return rc && !rc.isDisposed ? rc : null;
}

export class NoPanelError extends Error {
  override name = 'NoPanelError';
  readonly i18nKey = 'app.qzService.rc.noPanel';
  constructor() {
    super('No remote-control panel is connected');
  }
}

export type LogoUploadOutcome = { ok: true; info: NorInfo; custom: boolean } | { ok: false; stop: LogoStop };

const isAbort = (e: unknown) =>
  (e as Error)?.name === 'AbortError' || /cancel/i.test(String((e as Error)?.message ?? ''));

export async function runLogoUpload(
  engine: LogoUploadEngine,
  bundle: Uint8Array,
  options: { restoresDefault: boolean; signal?: AbortSignal; onProgress?: (p: NorProgress) => void },
): Promise<LogoUploadOutcome> {
  const token = beginLogoUpload(engine);
  let client: RcPanelClient | null = null;
  let touched = false;
  let committing = false;
  try {
    const result = await engine.queue.runExclusiveBulkTransfer(LOGO_BULK_LABEL, async () => {
      client = panelClientOf(engine);
      if (!client || !engine.getState().rc.connected) throw new NoPanelError();
      return client.uploadNorSection(NorSectionId.Assets, bundle, {
        signal: options.signal,
        onProgress: (p) => {
          touched = true;
          if (p.phase === 'verifying') committing = true;
          options.onProgress?.(p);
        },
      });
    });
    finishLogoUpload(engine, token, null);
    return { ok: true, info: result.info, custom: hasCustomLogo(result.info) };
  } catch (error) {
    const lost = client !== null && (!engine.getState().rc.connected || panelClientOf(engine) !== client);
    const stop: LogoStop = {
      reason: lost ? 'linkLost' : isAbort(error) ? 'cancelled' : client === null ? 'notStarted' : 'failed',
      panelTouched: touched,
      committing,
      restoresDefault: options.restoresDefault,
      error: error instanceof Error ? error.message : String(error),
      errorText: causeText(error),
    };
    finishLogoUpload(engine, token, stop);
    return { ok: false, stop };
  }
}
