// @vitest-environment jsdom
import { act, renderHook, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { createWorkspaceStore } from '@/measurement/spine/workspace';
import type { SweepResult } from '@/platform';
import { fakeCaptureDsp } from '@/measurement/guided/capture/testing/fakeCaptureDsp';
import { fakeCaptureServices } from '@/measurement/guided/capture/testing/fakeCaptureServices';
import { useGuidedMeasurementFlow } from './useGuidedMeasurementFlow';

const impulse = (at: number) => Array.from({ length: 256 }, (_, i) => (i === at ? 1 : 0));
const SWEEP = {
  impulse_response: impulse(40),
  loopback_impulse: impulse(10),
  frequencies: [100, 1000],
  magnitude: [0, -1],
  phase: [0, 0],
  sample_rate: 48000,
} as unknown as SweepResult;

describe('useGuidedMeasurementFlow', () => {
  it('on the virtual route runs the pre-EQ captures by itself after the start check', async () => {
    const dsp = fakeCaptureDsp(2);
    const services = fakeCaptureServices(dsp, async () => SWEEP);
    const workspace = createWorkspaceStore();
    const { result } = renderHook(() =>
      useGuidedMeasurementFlow({
        audioConfig: {
          sourceMode: 'pc',
          inputDevice: 'Zuno Virtual Measurement Input',
          outputDevice: 'Zuno Virtual Measurement Output',
          micChannel: 0,
          loopbackChannel: 1,
        },
        workspace,
        dsp: () => dsp,
        speakers: () => [
          { channelIndex: 0, label: 'Tweeter left' },
          { channelIndex: 1, label: 'Tweeter right' },
        ],
        services: services.s,
      }),
    );
    act(() => {
      result.current.createFreshRun(
        [
          { id: 'out-1', label: 'Tweeter left', role: 'speaker', timingMethod: 'ir-arrival' },
          { id: 'out-2', label: 'Tweeter right', role: 'speaker', timingMethod: 'ir-arrival' },
        ],
        { wedelnDurationS: 1 },
      );
    });
    await act(() => result.current.startMeasurement());
    await waitFor(() => expect(result.current.currentPhase).toBe('pre-eq-spatial-ready'), { timeout: 10000 });
    expect(workspace.getState().workspace.records.map((r) => r.name)).toEqual([
      'Tweeter left before EQ',
      'Tweeter right before EQ',
    ]);
  });
});
