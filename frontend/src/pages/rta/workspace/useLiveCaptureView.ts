/**
 * The live spectrum view of a running capture: the checked spectrum of the
 * runner's progress, the history of its recent frames, the block count and
 * convergence; null while no sweep or spatial average runs.
 */
import { useRef } from 'react';
import type { CaptureRunnerView } from '@/measurement/guided/capture/useCaptureRunner';
import { acceptLiveSpectrum, FrameHistory } from '@/measurement';
import type { SpatialLiveSpectrumProps } from '@/measurement/workspace/LiveSpectrumPlot';

export function useLiveCaptureView(
  capture: Pick<CaptureRunnerView, 'busy' | 'phase' | 'progress'>,
): SpatialLiveSpectrumProps | null {
  const live = capture.busy ? acceptLiveSpectrum(capture.progress) : null;
  const history = useRef(new FrameHistory());
  const frames = history.current.push(live?.liveDb ?? null, capture.busy, capture.phase);
  return capture.busy && (capture.phase === 'sweep' || capture.phase === 'wedeln')
    ? {
        spectrum: live,
        history: frames,
        mode: capture.phase,
        blockCount: capture.progress.blocks ?? null,
        convergenceDb: capture.progress.convergenceDb ?? null,
      }
    : null;
}
