/**
 * The canvas plot of an EQ target: the curve's outline and the area below it
 * in the theme's accent, sharp on high-DPI screens; the large plot carries the
 * frequency labels (20 Hz and 20 kHz at the edges).
 */
import { useEffect, useRef, useState } from 'react';
import { themeAccent } from '@/styles';
import { targetPlot, type PanelPoint } from './targetDisplay';

const AXIS = [
  { f: 20, label: '20 Hz', edge: true },
  { f: 100, label: '100 Hz', edge: false },
  { f: 1000, label: '1 kHz', edge: false },
  { f: 10000, label: '10 kHz', edge: false },
  { f: 20000, label: '20 kHz', edge: true },
];

export interface TargetCurvePlotProps {
  points: readonly PanelPoint[];
  width: number;
  height: number;
  axes?: boolean;
  label?: string;
  /** Narrows to its container when that is smaller than the width asked for. */
  fit?: boolean;
}

export function TargetCurvePlot({
  points,
  width: asked,
  height,
  axes = false,
  label,
  fit = false,
}: TargetCurvePlotProps) {
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const [room, setRoom] = useState<number | null>(null);
  const width = room && room < asked ? room : asked;
  useEffect(() => {
    const parent = canvas.current?.parentElement;
    if (!fit || !parent || typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(() => setRoom(parent.clientWidth || null));
    observer.observe(parent);
    return () => observer.disconnect();
  }, [fit]);
  useEffect(() => {
    const el = canvas.current;
    const ctx = el?.getContext('2d');
    if (!el || !ctx) return;
    const dpr = typeof window === 'undefined' ? 1 : window.devicePixelRatio || 1;
    el.width = Math.round(width * dpr);
    el.height = Math.round(height * dpr);
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.clearRect(0, 0, width, height);
    const plot = targetPlot(points, width, height);
    const accent = themeAccent();
    const bottom = height - 12;
    if (axes) {
      ctx.strokeStyle = 'rgba(128,128,128,0.35)';
      ctx.fillStyle = 'rgba(160,160,160,0.9)';
      ctx.font = '10px sans-serif';
      ctx.lineWidth = 1;
      for (const a of AXIS) {
        const x = plot.xOf(a.f);
        ctx.beginPath();
        ctx.moveTo(Math.round(x) + 0.5, 12);
        ctx.lineTo(Math.round(x) + 0.5, bottom);
        ctx.stroke();
        ctx.textAlign = a.f === 20 ? 'left' : a.f === 20000 ? 'right' : 'center';
        ctx.fillText(a.label, x, height - 1);
      }
    }
    ctx.beginPath();
    plot.line.forEach((p, i) => (i === 0 ? ctx.moveTo(p.x, p.y) : ctx.lineTo(p.x, p.y)));
    ctx.strokeStyle = accent;
    ctx.lineWidth = axes ? 2 : 1.25;
    ctx.stroke();
    ctx.lineTo(plot.line[plot.line.length - 1].x, bottom);
    ctx.lineTo(plot.line[0].x, bottom);
    ctx.closePath();
    ctx.globalAlpha = 0.18;
    ctx.fillStyle = accent;
    ctx.fill();
    ctx.globalAlpha = 1;
  }, [points, width, height, axes]);
  return (
    <canvas ref={canvas} className="zuno-hub-target-plot" style={{ width, height }} role="img" aria-label={label} />
  );
}
