/**
 * The report section of the measurement page: the table of what was written
 * per channel, the before and after chart of each channel, the whole-system
 * takes, the reasons, and the PDF saved through the save dialog.
 */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { FileText } from 'lucide-react';
import { saveFileBytes } from '@/platform';
import { reportPdfFileName, smoothSixthOctave, writeReportPdf, type PdfCurve, type PdfReportTexts } from './pdfWriter';
import { reportChartWindow, reportExplanations, type MeasurementReport, type ReportChannel } from './report';
import './report.css';
import { svgNumber, formatGrouped } from '@/ui';

const W = 460;
const H = 150;

export interface ReportSectionProps {
  report: MeasurementReport;
  /** The meta values as shown (target curve name, strategy, recipe). */
  meta: { curve: string; strategy: string; recipe: string };
  save?: typeof saveFileBytes;
}

function path(curve: PdfCurve | null, values: readonly number[] | null, win: { top: number; bottom: number }): string {
  if (!curve || !values) return '';
  const parts: string[] = [];
  curve.freq.forEach((f, i) => {
    const v = values[i];
    if (!(f >= 20 && f <= 20000) || !Number.isFinite(v)) return;
    const x = (Math.log10(f / 20) / 3) * W;
    const y = H - ((Math.max(v, win.bottom) - win.bottom) / (win.top - win.bottom)) * H;
    parts.push(`${parts.length ? 'L' : 'M'}${svgNumber(x)},${svgNumber(y)}`);
  });
  return parts.join(' ');
}

const smoothed = (c: PdfCurve | null) =>
  c && c.freq.length && c.freq.length === c.magnitude.length ? smoothSixthOctave(c) : null;

function Grid() {
  return (
    <>
      {[100, 1000, 10000].map((f) => {
        const x = (Math.log10(f / 20) / 3) * W;
        return <line key={f} x1={x} x2={x} y1={0} y2={H} className="zuno-report__grid" />;
      })}
    </>
  );
}

function ChannelChart({ channel }: { channel: ReportChannel }) {
  const { t } = useTranslation();
  const before = smoothed(channel.before);
  const after = smoothed(channel.after);
  const win = reportChartWindow([
    before && channel.before ? { freq: channel.before.freq, magnitude: before } : null,
    after && channel.after ? { freq: channel.after.freq, magnitude: after } : null,
  ]);
  return (
    <figure className="zuno-report__chart" data-testid={`report-chart-${channel.channelIndex}`}>
      <figcaption>{channel.label}</figcaption>
      {win && (
        <svg
          viewBox={`0 0 ${W} ${H}`}
          width={W}
          height={H}
          role="img"
          aria-label={t('rtaSuite.report.chartAria', { label: channel.label })}
        >
          <Grid />
          <path d={path(channel.before, before, win)} className="zuno-report__before" />
          {after && <path d={path(channel.after, after, win)} className="zuno-report__after" strokeDasharray="6 4" />}
        </svg>
      )}
      <div className="zuno-report__legend">
        <span className="zuno-report__swatch is-before" /> {t('rtaSuite.report.beforeMeasured')}
        {after && (
          <>
            <span className="zuno-report__swatch is-after" /> {t('rtaSuite.report.afterComputed')}
          </>
        )}
      </div>
      {!channel.after && <p className="zuno-report__note">{t('rtaSuite.report.afterUnavailable')}</p>}
    </figure>
  );
}

export function ReportSection({ report, meta, save = saveFileBytes }: ReportSectionProps) {
  const { t, i18n } = useTranslation();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const f = (v: number, d: number) => formatGrouped(v, d, i18n.language);
  const time = (iso: string) => new Date(iso).toLocaleString(i18n.language);
  const metaLine = t('rtaSuite.report.meta', {
    curve: meta.curve || '—',
    strategy: meta.strategy || '—',
    level: f(report.levelDbfs, 0),
    recipe: meta.recipe || '—',
  });
  const explanations = reportExplanations(report, (key, values) => t(key, values ?? {}), i18n.language);
  const columns = ['colChannel', 'colDelay', 'colPolarity', 'colGain', 'colHpf', 'colLpf', 'colEq', 'colArrival'].map(
    (k) => t(`rtaSuite.report.${k}`),
  );
  const takes = report.systemTakes;

  const download = async () => {
    setBusy(true);
    setError(null);
    try {
      // The PDF gets the curves raised to the chart's bottom, unsmoothed: the writer smooths them.
      const raise = (c: PdfCurve | null, win: { bottom: number } | null) =>
        c && win
          ? { freq: c.freq, magnitude: c.magnitude.map((v) => (Number.isFinite(v) ? Math.max(v, win.bottom) : v)) }
          : c;
      const channels = report.channels.map((c) => {
        const win = reportChartWindow([c.before, c.after]);
        return { ...c, before: raise(c.before, win), after: raise(c.after, win) };
      });
      const texts: PdfReportTexts = {
        language: i18n.language,
        title: t('rtaSuite.report.title'),
        summary: t('rtaSuite.report.summary'),
        meta: metaLine,
        columns,
        beforeAfter: t('rtaSuite.report.beforeAfterComputed'),
        before: t('rtaSuite.report.beforeMeasured'),
        after: t('rtaSuite.report.afterComputed'),
        whyTitle: t('rtaSuite.report.whyTitle'),
        whyItems: explanations,
        system: {
          title: t('rtaSuite.report.systemTitle'),
          hint: t('rtaSuite.report.systemHint'),
          left: t('rtaSuite.report.systemLeft'),
          right: t('rtaSuite.report.systemRight'),
          all: t('rtaSuite.report.systemAll'),
          house: t('rtaSuite.report.systemHouse'),
        },
      };
      const bytes = writeReportPdf({ ...report, channels }, texts, { formatTime: time });
      await save(bytes, {
        defaultPath: reportPdfFileName(report),
        filters: [{ name: 'PDF', extensions: ['pdf'] }],
        mimeType: 'application/pdf',
      });
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    } finally {
      setBusy(false);
    }
  };

  const systemWin = takes ? reportChartWindow([takes.left, takes.right, takes.all, takes.house]) : null;
  return (
    <section className="zuno-report" data-testid="measurement-report">
      <header className="zuno-report__head">
        <FileText aria-hidden="true" />
        <div>
          <h2>{t('rtaSuite.report.title')}</h2>
          <p>{[report.vehicleName, time(report.createdAt), report.runId].filter(Boolean).join(' · ')}</p>
        </div>
      </header>
      <h3>{t('rtaSuite.report.summary')}</h3>
      <p className="zuno-report__meta">{metaLine}</p>
      <table className="zuno-report__table" data-testid="report-table">
        <thead>
          <tr>
            {columns.map((c) => (
              <th key={c}>{c}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {report.channels.map((c) => (
            <tr key={c.channelIndex}>
              <td>{c.label}</td>
              <td>
                {f(c.delayMs, 2)} ms{c.delayEstimated ? ` (${t('rtaSuite.report.delayEstimatedMark')})` : ''}
              </td>
              <td>{c.polarityInverted ? '180°' : '0°'}</td>
              <td>{f(c.gainDb, 1)} dB</td>
              <td>{c.hpf}</td>
              <td>{c.lpf}</td>
              <td>{c.eqBandCount}</td>
              <td>{c.arrivalMs === null ? '—' : `${f(c.arrivalMs, 2)} ms`}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <h3>{t('rtaSuite.report.beforeAfterComputed')}</h3>
      <p className="zuno-report__note">{t('rtaSuite.report.beforeAfterComputedHint')}</p>
      <div className="zuno-report__charts">
        {report.channels.map((c) => (
          <ChannelChart key={c.channelIndex} channel={c} />
        ))}
      </div>
      {takes && (
        <>
          <h3>{t('rtaSuite.report.systemTitle')}</h3>
          <p className="zuno-report__note">{t('rtaSuite.report.systemHint')}</p>
          {systemWin && (
            <svg viewBox={`0 0 ${W} ${H}`} width={W} height={H} role="img" aria-label={t('rtaSuite.report.systemAria')}>
              <Grid />
              {takes.house && (
                <path
                  d={path(takes.house, takes.house.magnitude, systemWin)}
                  className="zuno-report__house"
                  strokeDasharray="5 4"
                />
              )}
              {takes.left && (
                <path d={path(takes.left, smoothed(takes.left), systemWin)} className="zuno-report__left" />
              )}
              {takes.right && (
                <path d={path(takes.right, smoothed(takes.right), systemWin)} className="zuno-report__right" />
              )}
              {takes.all && <path d={path(takes.all, smoothed(takes.all), systemWin)} className="zuno-report__all" />}
            </svg>
          )}
          {!takes.house && <p className="zuno-report__note">{t('rtaSuite.report.systemNoHouse')}</p>}
        </>
      )}
      <h3>{t('rtaSuite.report.whyTitle')}</h3>
      <ul className="zuno-report__why" data-testid="report-why">
        {explanations.map((e, i) => (
          <li key={i}>{e}</li>
        ))}
      </ul>
      <button
        type="button"
        className="zuno-btn"
        disabled={busy}
        onClick={() => void download()}
        data-testid="report-pdf"
      >
        {busy ? t('rtaSuite.report.exporting') : t('rtaSuite.report.print')}
      </button>
      {error && (
        <p role="alert" className="zuno-rta-alert" data-testid="report-pdf-error">
          {error}
        </p>
      )}
    </section>
  );
}
