/**
 * The compact start-up logo editor: the picture with its crop frame (and,
 * filling the display, the round display circle), dragged by finger or
 * mouse; fill or whole picture, zoom and logo size.
 */
import { useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, CompactModal, PillGroup } from '@/compact';
import { useFormatFixed } from '@/ui';
import type { CropRequest } from '@/devices/zuno/qz/remote/bootLogo';
import type { LogoSource } from '@/devices/zuno/qz/remote/logoSource';
import { useDrawnPicture } from '@/devices/zuno/qz/pages/remote/CropDialog';
import {
  cropGeometry,
  cropRequest,
  initialCrop,
  moveCentre,
  LOGO_SIZE_MAX,
  LOGO_SIZE_MIN,
  ZOOM_MAX,
  ZOOM_MIN,
  type LogoCropMode,
} from './logoCrop';

const VIEW = 300;

export function LogoCropEditor({
  source,
  onCancel,
  onApply,
}: {
  source: LogoSource;
  onCancel(): void;
  onApply(crop: CropRequest): void;
}) {
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  const W = source.width;
  const H = source.height;
  const scale = Math.min(VIEW / W, VIEW / H);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [state, setState] = useState(() => initialCrop(W, H));
  const drag = useRef<{ x: number; y: number } | null>(null);
  const g = cropGeometry(W, H, state);

  useDrawnPicture(canvas, source, scale);

  const down = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (state.mode !== 'fill') return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    drag.current = { x: e.clientX, y: e.clientY };
  };
  const move = (e: ReactPointerEvent<HTMLDivElement>) => {
    const last = drag.current;
    if (!last) return;
    drag.current = { x: e.clientX, y: e.clientY };
    setState((s) => moveCentre(W, H, s, (e.clientX - last.x) / scale, (e.clientY - last.y) / scale));
  };
  const up = () => (drag.current = null);

  return (
    <CompactModal
      title={t('mobile.rc.cropTitle')}
      className="rc-crop"
      onClose={onCancel}
      actions={
        <>
          <Button variant="ghost" onClick={onCancel}>
            {t('mobile.common.cancel')}
          </Button>
          <Button variant="primary" data-action="logo-apply" onClick={() => onApply(cropRequest(W, H, state))}>
            {t('mobile.rc.cropApply')}
          </Button>
        </>
      }
    >
      <p className="note">
        {t('mobile.rc.cropInfo', { name: source.name, width: W, height: H })}
        {source.gif && ` · ${t('rcTab.cropGifFrames', { frames: source.gif.frames.length })}`}
      </p>
      <div
        className={`rc-crop-stage is-${state.mode}`}
        style={{ width: W * scale, height: H * scale }}
        onPointerDown={down}
        onPointerMove={move}
        onPointerUp={up}
        onPointerCancel={up}
        data-crop-stage
      >
        <canvas ref={canvas} width={Math.round(W * scale)} height={Math.round(H * scale)} />
        <div
          className="rc-crop-frame"
          data-crop="frame"
          style={{ left: g.rect.x * scale, top: g.rect.y * scale, width: g.rect.w * scale, height: g.rect.h * scale }}
        >
          {state.mode === 'fill' && <span className="rc-crop-circle" />}
        </div>
      </div>
      <PillGroup<LogoCropMode>
        label={t('app.mobile.rc.cropMode')}
        value={state.mode}
        onChange={(mode) => setState((s) => ({ ...s, mode }))}
        options={[
          { value: 'fill', label: t('app.rcLogo.fillDisplay') },
          { value: 'whole', label: t('mobile.rc.cropWhole') },
        ]}
      />
      <p className="note">{state.mode === 'fill' ? t('mobile.rc.cropFill') : t('mobile.rc.cropWholeHint')}</p>
      {source.gif && <p className="note">{t('mobile.rc.cropGifHint')}</p>}
      {state.mode === 'fill' && (
        <label className="rc-field">
          <span>
            {t('mobile.rc.cropZoom')} · {fmt(state.zoom, 1)}×
          </span>
          <input
            type="range"
            min={ZOOM_MIN}
            max={ZOOM_MAX}
            step={0.1}
            value={state.zoom}
            aria-label={t('mobile.rc.cropZoom')}
            onChange={(e) => setState((s) => ({ ...s, zoom: Number(e.target.value) }))}
          />
        </label>
      )}
      <label className="rc-field">
        <span>{t('app.mobile.rc.logoSize')}</span>
        <input
          type="range"
          min={LOGO_SIZE_MIN}
          max={LOGO_SIZE_MAX}
          step={1}
          value={state.size}
          aria-label={t('app.mobile.rc.logoSize')}
          onChange={(e) => setState((s) => ({ ...s, size: Number(e.target.value) }))}
        />
        <output data-crop="output">{t('mobile.rc.cropSize', { width: g.outputWidth, height: g.outputHeight })}</output>
      </label>
    </CompactModal>
  );
}
