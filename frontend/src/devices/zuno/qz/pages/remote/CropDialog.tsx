/** The crop & resize dialog of the start-up logo: a crop frame over the picture, drawn on a canvas. */
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '@/ui';
import { LOGO_MAX_SIDE, type CropRequest } from '@/devices/zuno/qz/remote/bootLogo';
import type { LogoSource } from '@/devices/zuno/qz/remote/logoSource';

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

const MIN_CROP = 4;
const VIEW = 360;
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The largest centred square of a W × H picture. */
export const squareCrop = (w: number, h: number): Rect => {
  const s = Math.min(w, h);
  return { x: (w - s) / 2, y: (h - s) / 2, w: s, h: s };
};

/** The output size that keeps a crop's proportions within 240 × 240. */
export function fitOutput(crop: Rect): { w: number; h: number } {
  const s = Math.min(LOGO_MAX_SIDE / crop.w, LOGO_MAX_SIDE / crop.h);
  return { w: clamp(Math.round(crop.w * s), 1, LOGO_MAX_SIDE), h: clamp(Math.round(crop.h * s), 1, LOGO_MAX_SIDE) };
}

/** Moves a crop by (dx, dy) within the picture. */
export const moveCrop = (c: Rect, dx: number, dy: number, w: number, h: number): Rect => ({
  ...c,
  x: clamp(c.x + dx, 0, w - c.w),
  y: clamp(c.y + dy, 0, h - c.h),
});

/** Drags one corner (0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left) to (px, py); at least 4 source pixels. */
export function dragCorner(
  c: Rect,
  corner: number,
  px: number,
  py: number,
  w: number,
  h: number,
  aspect: number | null,
): Rect {
  const left = corner === 0 || corner === 3;
  const top = corner === 0 || corner === 1;
  const fixedX = left ? c.x + c.w : c.x;
  const fixedY = top ? c.y + c.h : c.y;
  let nw = clamp(left ? fixedX - px : px - fixedX, MIN_CROP, left ? fixedX : w - fixedX);
  let nh = clamp(top ? fixedY - py : py - fixedY, MIN_CROP, top ? fixedY : h - fixedY);
  if (aspect) {
    const maxW = left ? fixedX : w - fixedX;
    const maxH = top ? fixedY : h - fixedY;
    nh = nw / aspect;
    if (nh > maxH) {
      nh = maxH;
      nw = nh * aspect;
    }
    if (nw > maxW) {
      nw = maxW;
      nh = nw / aspect;
    }
    if (nw < MIN_CROP || nh < MIN_CROP) return c;
  }
  return { x: left ? fixedX - nw : fixedX, y: top ? fixedY - nh : fixedY, w: nw, h: nh };
}

/** Draws the picture into the editor's canvas at the given scale. */
export function useDrawnPicture(canvas: RefObject<HTMLCanvasElement | null>, source: LogoSource, scale: number): void {
  useEffect(() => {
    const ctx = canvas.current?.getContext('2d');
    if (!ctx) return;
    const w = source.width * scale;
    const h = source.height * scale;
    ctx.clearRect(0, 0, w, h);
    ctx.drawImage(source.image, 0, 0, w, h);
  }, [canvas, source, scale]);
}

export function CropDialog({
  source,
  onCancel,
  onApply,
}: {
  source: LogoSource;
  onCancel(): void;
  onApply(crop: CropRequest): void;
}) {
  const { t } = useTranslation();
  const W = source.width;
  const H = source.height;
  const scale = Math.min(VIEW / W, VIEW / H);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [crop, setCrop] = useState<Rect>(() => squareCrop(W, H));
  const [out, setOut] = useState({ w: LOGO_MAX_SIDE, h: LOGO_MAX_SIDE });
  const [keep, setKeep] = useState(true);
  const drag = useRef<{ kind: 'move' | number; px: number; py: number; start: Rect } | null>(null);

  useDrawnPicture(canvas, source, scale);

  const setCropKeeping = (next: Rect) => {
    setCrop(next);
    if (keep) setOut(fitOutput(next));
  };
  const pos = (e: ReactPointerEvent) => {
    const r = (e.currentTarget as HTMLElement).closest('.qz-crop__stage')!.getBoundingClientRect();
    return { px: (e.clientX - r.left) / scale, py: (e.clientY - r.top) / scale };
  };
  const start = (kind: 'move' | number) => (e: ReactPointerEvent) => {
    e.stopPropagation();
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
    drag.current = { kind, ...pos(e), start: crop };
  };
  const move = (e: ReactPointerEvent) => {
    const d = drag.current;
    if (!d) return;
    const { px, py } = pos(e);
    if (d.kind === 'move') setCrop(moveCrop(d.start, px - d.px, py - d.py, W, H));
    else setCropKeeping(dragCorner(d.start, d.kind, px, py, W, H, keep ? out.w / out.h : null));
  };
  const recentre = (e: ReactPointerEvent) => {
    const { px, py } = pos(e);
    setCrop(moveCrop(crop, px - (crop.x + crop.w / 2), py - (crop.y + crop.h / 2), W, H));
  };
  const setOutput = (side: 'w' | 'h', text: string) => {
    const v = clamp(Math.round(Number(text) || 1), 1, LOGO_MAX_SIDE);
    if (!keep) return setOut({ ...out, [side]: v });
    const ratio = crop.w / crop.h;
    setOut(
      side === 'w'
        ? { w: v, h: clamp(Math.round(v / ratio), 1, LOGO_MAX_SIDE) }
        : { w: clamp(Math.round(v * ratio), 1, LOGO_MAX_SIDE), h: v },
    );
  };

  return (
    <Modal title={t('app.rcLogo.cropTitle')} closeLabel={t('app.rcLogo.cancel')} onClose={onCancel} className="qz-crop">
      <p className="qz-hint">
        {t('app.rcLogo.cropSource', { name: source.name, width: W, height: H })}
        {source.gif && ` · ${t('rcTab.cropGifFrames', { frames: source.gif.frames.length })}`}
      </p>
      <div
        className="qz-crop__stage"
        style={{ width: W * scale, height: H * scale }}
        onPointerDown={recentre}
        onPointerMove={move}
        onPointerUp={() => (drag.current = null)}
      >
        <canvas ref={canvas} width={W * scale} height={H * scale} />
        <div
          className="qz-crop__frame"
          data-crop="frame"
          style={{ left: crop.x * scale, top: crop.y * scale, width: crop.w * scale, height: crop.h * scale }}
          onPointerDown={start('move')}
        >
          {[0, 1, 2, 3].map((c) => (
            <span key={c} className={`qz-crop__handle is-${c}`} onPointerDown={start(c)} />
          ))}
        </div>
      </div>
      <div className="qz-rc__row">
        <label>
          {t('rcTab.cropOutputWidth')}
          <input type="number" min={1} max={240} value={out.w} onChange={(e) => setOutput('w', e.target.value)} />
        </label>
        <label>
          {t('rcTab.cropOutputHeight')}
          <input type="number" min={1} max={240} value={out.h} onChange={(e) => setOutput('h', e.target.value)} />
        </label>
        <label>
          <input
            type="checkbox"
            checked={keep}
            onChange={(e) => {
              setKeep(e.target.checked);
              if (e.target.checked) setOut(fitOutput(crop));
            }}
          />{' '}
          {t('rcTab.cropKeepProportions')}
        </label>
      </div>
      <div className="qz-rc__row">
        <button
          type="button"
          onClick={() => {
            const whole = { x: 0, y: 0, w: W, h: H };
            setCrop(whole);
            setOut(fitOutput(whole));
          }}
        >
          {t('app.rcLogo.wholeImage')}
        </button>
        <button
          type="button"
          onClick={() => {
            setCrop(squareCrop(W, H));
            setOut({ w: LOGO_MAX_SIDE, h: LOGO_MAX_SIDE });
          }}
        >
          {t('app.rcLogo.fillDisplay')}
        </button>
      </div>
      <p>
        {t('rcTab.cropSummary', {
          cropWidth: Math.round(crop.w),
          cropHeight: Math.round(crop.h),
          width: out.w,
          height: out.h,
        })}
      </p>
      <footer>
        <button type="button" onClick={onCancel}>
          {t('app.rcLogo.cancel')}
        </button>
        <button
          type="button"
          data-action="logo-apply"
          onClick={() =>
            onApply({
              cropX: crop.x / W,
              cropY: crop.y / H,
              cropWidth: crop.w / W,
              cropHeight: crop.h / H,
              outputWidth: out.w,
              outputHeight: out.h,
            })
          }
        >
          {t('app.rcLogo.apply')}
        </button>
      </footer>
    </Modal>
  );
}
