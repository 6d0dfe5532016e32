/**
 * The remote panel's light settings around a firmware flash: taken before the
 * flash, written back once the amplifier is back (or 15 s after the flash
 * began), with up to three retries 3 s apart for the writes that failed.
 */
import { useCallback, useEffect, useRef, useState } from 'react';

export type Rgb = [number, number, number];

export interface PanelLightSnapshot {
  led1: { mainLevel: Rgb; subLevel: Rgb; memoryA: Rgb; memoryB: Rgb };
  led2: { powerOn: Rgb; wifi: Rgb; warning: Rgb };
  extControl: boolean;
}

type RawTriple = ArrayLike<number> | null | undefined;

export interface RawPanelLights {
  led1?: Partial<Record<keyof PanelLightSnapshot['led1'], RawTriple>> | null;
  led2?: Partial<Record<keyof PanelLightSnapshot['led2'], RawTriple>> | null;
  extControl?: boolean | null;
}

const triple = (raw: RawTriple): Rgb => [
  Number(raw?.[0] ?? 0) || 0,
  Number(raw?.[1] ?? 0) || 0,
  Number(raw?.[2] ?? 0) || 0,
];
const isOn = (rgb: Rgb) => rgb.some((v) => v !== 0);

/** The snapshot of what the controller reported, or null when there is nothing to restore. */
export function panelLightSnapshot(raw: RawPanelLights | null | undefined): PanelLightSnapshot | null {
  if (!raw) return null;
  const snapshot: PanelLightSnapshot = {
    led1: {
      mainLevel: triple(raw.led1?.mainLevel),
      subLevel: triple(raw.led1?.subLevel),
      memoryA: triple(raw.led1?.memoryA),
      memoryB: triple(raw.led1?.memoryB),
    },
    led2: { powerOn: triple(raw.led2?.powerOn), wifi: triple(raw.led2?.wifi), warning: triple(raw.led2?.warning) },
    extControl: raw.extControl === true,
  };
  const any = [...Object.values(snapshot.led1), ...Object.values(snapshot.led2)].some(isOn);
  return any || snapshot.extControl ? snapshot : null;
}

export type PanelLightItem =
  | 'LED main level'
  | 'LED sub level'
  | 'LED memory A'
  | 'LED memory B'
  | 'LED power-on'
  | 'LED wifi'
  | 'LED warning'
  | 'remote control';

export interface PanelLightWriter {
  readPanelLights(): Promise<RawPanelLights | null>;
  writeLed(item: Exclude<PanelLightItem, 'remote control'>, rgb: Rgb): Promise<void>;
  setExtControl(on: boolean): Promise<void>;
}

export interface RestoreReport {
  written: PanelLightItem[];
  failed: Array<{ item: PanelLightItem | 'settings'; message: string }>;
}

const LED1_ITEMS: Array<[keyof PanelLightSnapshot['led1'], PanelLightItem]> = [
  ['mainLevel', 'LED main level'],
  ['subLevel', 'LED sub level'],
  ['memoryA', 'LED memory A'],
  ['memoryB', 'LED memory B'],
];
const LED2_ITEMS: Array<[keyof PanelLightSnapshot['led2'], PanelLightItem]> = [
  ['powerOn', 'LED power-on'],
  ['wifi', 'LED wifi'],
  ['warning', 'LED warning'],
];

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** Writes the snapshot's items (all, or only those named); every write is reported. */
export async function writePanelLights(
  writer: PanelLightWriter,
  snapshot: PanelLightSnapshot,
  only?: ReadonlySet<string>,
): Promise<RestoreReport> {
  const report: RestoreReport = { written: [], failed: [] };
  const wanted = (item: string) => !only || only.has(item);
  try {
    for (const [key, item] of LED1_ITEMS) await put(item, snapshot.led1[key]);
    for (const [key, item] of LED2_ITEMS) await put(item, snapshot.led2[key]);
    if (snapshot.extControl && wanted('remote control')) {
      try {
        await writer.setExtControl(true);
        report.written.push('remote control');
      } catch (error) {
        report.failed.push({ item: 'remote control', message: messageOf(error) });
      }
    }
  } catch (error) {
    report.failed.push({ item: 'settings', message: messageOf(error) });
  }
  return report;

  async function put(item: PanelLightItem, rgb: Rgb) {
    if (!isOn(rgb) || !wanted(item)) return;
    try {
      await writer.writeLed(item as Exclude<PanelLightItem, 'remote control'>, rgb);
      report.written.push(item);
    } catch (error) {
      report.failed.push({ item, message: messageOf(error) });
    }
  }
}

export const RESTORE_FALLBACK_MS = 15000;
export const RESTORE_RETRY_MS = 3000;
export const RESTORE_RETRIES = 3;

/**
 * The restore around a flash for a page. `writer` is the controller while the
 * amplifier is reachable and null while it is away.
 */
export function usePanelLightRestore(writer: PanelLightWriter | null, flashing: boolean) {
  const [snapshot, setSnapshot] = useState<PanelLightSnapshot | null>(null);
  const [restored, setRestored] = useState<RestoreReport | null>(null);
  const wasAbsent = useRef(false);
  const done = useRef(false);

  const captureBeforeFlash = useCallback(async () => {
    done.current = false;
    wasAbsent.current = false;
    setRestored(null);
    const raw = writer ? await writer.readPanelLights().catch(() => null) : null;
    const taken = panelLightSnapshot(raw);
    setSnapshot(taken);
    return taken;
  }, [writer]);

  useEffect(() => {
    if (!flashing || !snapshot || done.current) return undefined;
    if (!writer) wasAbsent.current = true;
    let cancelled = false;
    const timers: Array<ReturnType<typeof setTimeout>> = [];
    const restore = async (target: PanelLightWriter, attempt: number, only?: ReadonlySet<string>) => {
      const report = await writePanelLights(target, snapshot, only);
      if (cancelled) return;
      setRestored(report);
      if (report.failed.length > 0 && attempt < RESTORE_RETRIES) {
        const retry = new Set<string>(report.failed.map((f) => f.item).filter((i) => i !== 'settings'));
        timers.push(
          setTimeout(() => void restore(target, attempt + 1, retry.size > 0 ? retry : undefined), RESTORE_RETRY_MS),
        );
      }
    };
    const start = (target: PanelLightWriter) => {
      if (done.current) return;
      done.current = true;
      void restore(target, 0);
    };
    if (writer && wasAbsent.current) start(writer);
    else if (writer) timers.push(setTimeout(() => start(writer), RESTORE_FALLBACK_MS));
    return () => {
      cancelled = true;
      timers.forEach(clearTimeout);
    };
  }, [flashing, snapshot, writer]);

  return { captureBeforeFlash, restored, pendingRestore: snapshot !== null && restored === null };
}
