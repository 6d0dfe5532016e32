import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SimRcPanel } from '@/devices/zuno/qz/sim/simPanel';
import { NorSectionId } from '@/devices/zuno/qz/protocol/constants';
import {
  advance,
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { buildStillAsset, emptyBootLogoAsset, logoUploadSnapshot } from './bootLogo';
import { LOGO_BULK_LABEL, runLogoUpload } from './logoUpload';
import type { NorProgress } from './rcClient';

let rig: EngineRig;
let panel: SimRcPanel;

beforeEach(async () => {
  vi.useFakeTimers();
  panel = new SimRcPanel();
  rig = await openEngineRig({ panel });
  await attachAndSettle(rig, true);
});

afterEach(async () => {
  await closeEngineRig(rig);
  vi.useRealTimers();
});

const logo = () => buildStillAsset(20, 10, new Uint8Array(400).fill(0x5a));

describe('start-up logo upload on the simulated amplifier', () => {
  it('writes the Assets section inside the exclusive bulk transfer and reads the custom logo back', async () => {
    expect(rig.engine.getState().rc.connected).toBe(true);
    const labels: string[] = [];
    const bulk = rig.engine.queue.runExclusiveBulkTransfer.bind(rig.engine.queue);
    vi.spyOn(rig.engine.queue, 'runExclusiveBulkTransfer').mockImplementation((label, work) => {
      labels.push(label);
      return bulk(label, work);
    });
    const progress: NorProgress[] = [];
    const upload = runLogoUpload(rig.engine, logo(), { restoresDefault: false, onProgress: (p) => progress.push(p) });
    expect(logoUploadSnapshot(rig.engine).uploading).toBe(true);
    await advance(2000);
    const outcome = await upload;
    expect(outcome).toMatchObject({ ok: true, custom: true });
    expect(labels).toEqual([LOGO_BULK_LABEL]);
    expect(panel.committed.get(NorSectionId.Assets)?.size).toBe(436);
    expect(progress.map((p) => p.phase)).toEqual(['erasing', 'writing', 'verifying']);
    expect(logoUploadSnapshot(rig.engine)).toEqual({ uploading: false, stop: null });

    // The default logo is the empty asset: the panel no longer holds a custom one.
    const reset = runLogoUpload(rig.engine, emptyBootLogoAsset(), { restoresDefault: true });
    await advance(2000);
    expect(await reset).toMatchObject({ ok: true, custom: false });
  });

  it('stops on cancel during the writes, aborts the panel session and keeps the stop record', async () => {
    const control = new AbortController();
    const image = buildStillAsset(100, 100, new Uint8Array(20000));
    const upload = runLogoUpload(rig.engine, image, {
      restoresDefault: false,
      signal: control.signal,
      onProgress: (p) => p.phase === 'writing' && control.abort(),
    });
    await advance(20000);
    const outcome = await upload;
    expect(outcome).toEqual({
      ok: false,
      stop: expect.objectContaining({ reason: 'cancelled', panelTouched: true, committing: false }),
    });
    expect(panel.session).toBeNull();
    expect(panel.committed.has(NorSectionId.Assets)).toBe(false);
    expect(logoUploadSnapshot(rig.engine).stop?.reason).toBe('cancelled');
  });

  it('counts a lost panel link as link lost', async () => {
    const control = new AbortController();
    const upload = runLogoUpload(rig.engine, buildStillAsset(100, 100, new Uint8Array(20000)), {
      restoresDefault: false,
      signal: control.signal,
      onProgress: (p) => {
        if (p.phase !== 'writing') return;
        rig.engine.getState().rc.connected = false;
        control.abort();
      },
    });
    await advance(20000);
    expect(await upload).toMatchObject({ ok: false, stop: { reason: 'linkLost', panelTouched: true } });
  });
});
