/**
 * Live preview of the remote control panel: runs the panel's own renderer
 * module, feeds it the engine's state, draws its framebuffer on a round
 * canvas and applies what the user edits on it to the amplifier.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { QzEngineEventName } from '@/devices/zuno/qz/dspEngine/events';
import { loadRenderer, RC_SCREEN, type RcRendererModule } from '@/devices/zuno/qz/remote/rcRenderer';
import {
  applyPanelEvents,
  forgetPageShape,
  framebufferToRgba,
  packDspState,
} from '@/devices/zuno/qz/remote/rcPreviewHost';

export interface RcPreviewPanel {
  brightness: number;
  btPageVisible?: boolean;
  powerPageVisible?: boolean;
  channelPageVisible?: boolean;
  masterPowerOverlay?: boolean;
  encoderReverse?: boolean;
}

const REDRAW_EVENTS: readonly QzEngineEventName[] = [
  'masterVolume',
  'generalMuting',
  'selectedPreset',
  'speakerGroupLevel',
  'speakerGroupConfig',
  'connected',
  'stateLoaded',
  'outputMeters',
  'outputLevel',
  'outputDelay',
  'outputPhase',
  'outputHPF',
  'outputLPF',
  'outputEQBand',
  'outputEqsBypass',
  'outputOutputSpeakerType',
  'outputBridged',
  'inputAttenuation',
  'inputSensitivity',
  'inputEQBand',
  'inputEqsBypass',
];

/** The developer command that builds the module into the front end's assets. */
const BUILD_COMMAND = 'scripts/build-rc-renderer.sh';

type Status = { kind: 'loading' } | { kind: 'ready' } | { kind: 'error'; error: string };

const flag = (v: boolean | undefined) => (v === false ? 0 : 1);
const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function RcDisplayPreview({
  engine,
  panel,
  displayScale = 1.25,
  pointerInput = true,
  onBrightnessFromPreview,
}: {
  engine: DSP;
  panel: RcPreviewPanel;
  displayScale?: number;
  pointerInput?: boolean;
  onBrightnessFromPreview?: (brightness: number) => void;
}) {
  const { t } = useTranslation();
  const [status, setStatus] = useState<Status>({ kind: 'loading' });
  const [notice, setNotice] = useState<string | null>(null);
  const moduleRef = useRef<RcRendererModule | null>(null);
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const imageRef = useRef<ImageData | null>(null);
  const panelRef = useRef(panel);
  const brightnessFromSettings = useRef(true);
  const lastReported = useRef<number | null>(null);
  const drag = useRef<{ y: number; acc: number; moved: boolean } | null>(null);

  if (panelRef.current.brightness !== panel.brightness) brightnessFromSettings.current = true;
  panelRef.current = panel;

  const renderPreview = useCallback(() => {
    const m = moduleRef.current;
    const canvas = canvasRef.current;
    if (!m || !canvas) return;
    const p = panelRef.current;
    packDspState(m, engine, m.rc_tuning_modal_active() !== 0);
    const brightness = brightnessFromSettings.current ? p.brightness : m.rc_get_brightness();
    brightnessFromSettings.current = false;
    m.rc_set_panel_settings(
      brightness,
      flag(p.btPageVisible),
      flag(p.powerPageVisible),
      flag(p.channelPageVisible),
      p.masterPowerOverlay ? 1 : 0,
      p.encoderReverse ? 1 : 0,
    );
    m.rc_render();
    const b = m.rc_get_brightness();
    const ctx = canvas.getContext('2d');
    if (ctx) {
      imageRef.current ??= ctx.createImageData(RC_SCREEN, RC_SCREEN);
      framebufferToRgba(m, b, imageRef.current.data);
      ctx.putImageData(imageRef.current, 0, 0);
    }
    if (onBrightnessFromPreview && b !== p.brightness && b !== lastReported.current) {
      lastReported.current = b;
      onBrightnessFromPreview(b);
    }
  }, [engine, onBrightnessFromPreview]);

  // Load the module once per page; a remount starts the panel afresh.
  useEffect(() => {
    let live = true;
    loadRenderer().then(
      (m) => {
        if (!live) return;
        m.rc_dsp_state_size();
        m.rc_init();
        forgetPageShape(m);
        m.rc_set_demo_mode(0);
        moduleRef.current = m;
        setStatus({ kind: 'ready' });
      },
      (e: unknown) => live && setStatus({ kind: 'error', error: errorText(e) }),
    );
    return () => {
      live = false;
      moduleRef.current = null;
    };
  }, []);

  const ready = status.kind === 'ready';
  useEffect(() => {
    if (!ready) return;
    renderPreview();
    const offs = REDRAW_EVENTS.map((name) => engine.on(name, () => renderPreview()));
    let frame = 0;
    const poll = () => {
      if (moduleRef.current?.rc_anim_active()) renderPreview();
      frame = requestAnimationFrame(poll);
    };
    frame = requestAnimationFrame(poll);
    return () => {
      offs.forEach((off) => off());
      cancelAnimationFrame(frame);
    };
  }, [ready, engine, renderPreview]);

  useEffect(() => {
    if (ready) renderPreview();
  }, [
    ready,
    renderPreview,
    panel.brightness,
    panel.btPageVisible,
    panel.powerPageVisible,
    panel.channelPageVisible,
    panel.masterPowerOverlay,
    panel.encoderReverse,
  ]);

  // The wheel turns the encoder, not the page: React's wheel handler is passive.
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!ready || !pointerInput || !canvas) return;
    const stop = (e: WheelEvent) => e.preventDefault();
    canvas.addEventListener('wheel', stop, { passive: false });
    return () => canvas.removeEventListener('wheel', stop);
  }, [ready, pointerInput]);

  const interact = useCallback(
    (action: (m: RcRendererModule) => void) => {
      const m = moduleRef.current;
      if (!m) return;
      void (async () => {
        try {
          action(m);
          await applyPanelEvents(m, engine);
          setNotice(null);
        } catch (e) {
          // A refused write (for example while another host holds the
          // amplifier) is shown; the preview keeps running.
          console.error('[RcDisplayPreview] interaction failed:', e);
          setNotice(errorText(e));
        }
        renderPreview();
      })();
    },
    [engine, renderPreview],
  );

  if (status.kind === 'loading') return <p className="qz-hint">{t('rcTab.previewLoading')}</p>;
  if (status.kind === 'error')
    return (
      <div className="zuno-rc-preview__error" role="alert">
        <p>{t('rcTab.previewUnavailable', { error: status.error })}</p>
        <p className="qz-hint">
          {t('rcTab.previewBuildWasm')} <code>{BUILD_COMMAND}</code>
        </p>
      </div>
    );

  const size = Math.round(RC_SCREEN * displayScale);
  const pointer = pointerInput
    ? {
        onWheel: (e: React.WheelEvent) => interact((m) => m.rc_encoder(e.deltaY > 0 ? -2 : 2)),
        onPointerDown: (e: React.PointerEvent<HTMLCanvasElement>) => {
          e.currentTarget.setPointerCapture?.(e.pointerId);
          drag.current = { y: e.clientY, acc: 0, moved: false };
        },
        onPointerMove: (e: React.PointerEvent<HTMLCanvasElement>) => {
          const d = drag.current;
          if (!d) return;
          const delta = d.y - e.clientY;
          d.y = e.clientY;
          if (Math.abs(delta) > 2) d.moved = true;
          d.acc += delta;
          let steps = 0;
          while (d.acc >= 8) {
            d.acc -= 8;
            steps++;
          }
          while (d.acc <= -8) {
            d.acc += 8;
            steps--;
          }
          // One interaction per detent: each encoder call is followed by a drain of the mailbox.
          for (let i = 0; i < Math.abs(steps); i++) interact((m) => m.rc_encoder(steps > 0 ? 2 : -2));
        },
        onPointerUp: (e: React.PointerEvent<HTMLCanvasElement>) => {
          const d = drag.current;
          drag.current = null;
          e.currentTarget.releasePointerCapture?.(e.pointerId);
          if (!d || d.moved) return;
          const rect = e.currentTarget.getBoundingClientRect();
          const s = rect.width / RC_SCREEN || 1;
          const x = Math.round((e.clientX - rect.left) / s);
          const y = Math.round((e.clientY - rect.top) / s);
          const shift = e.shiftKey;
          const alt = e.altKey;
          interact((m) => {
            if (shift) m.rc_back();
            else if (alt) m.rc_button_click();
            else if (m.rc_tuning_modal_active()) m.rc_touch(x, y);
            else m.rc_button_click();
          });
        },
        onPointerCancel: () => {
          drag.current = null;
        },
      }
    : {};
  return (
    <div className="zuno-rc-preview">
      <div className="zuno-rc-preview__display" style={{ width: size, height: size }}>
        <canvas
          ref={canvasRef}
          width={RC_SCREEN}
          height={RC_SCREEN}
          data-rc-preview="canvas"
          aria-label={t('app.qzRc.preview')}
          title={pointerInput ? t('rcTab.previewGestures') : undefined}
          style={{ width: size, height: size }}
          {...pointer}
        />
      </div>
      {notice && (
        <p role="alert" className="qz-rc__error">
          {notice}
        </p>
      )}
    </div>
  );
}
