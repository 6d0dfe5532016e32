import { describe, expect, it } from 'vitest';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import { canOpenArchive, openMeasurementArchive, saveMeasurementArchive } from './archiveFile';
import { runToVerifying } from './runFixtures';
import type { MeasurementRun } from './runTypes';

function endedRun(): MeasurementRun {
  const d = runToVerifying({});
  d.send('cancel-requested', { restoreOperationId: 'r', restoreAttemptId: 'ra' });
  return d.send('restore-succeeded', {}, { operationId: 'r', attemptId: 'ra' });
}

// a preset big enough that the archive streams in several host chunks
const preset = new Uint8Array(200_000).map((_, i) => (i * 7) & 0xff);
const input = () => ({
  run: endedRun(),
  workspace: { schema: 1, records: [{ id: 'm3', kind: 'sweep' }] },
  audioConfig: {},
  devicePresetBytes: preset,
});

let bridge: FakeHostBridge;

function hostWithDialog(answer: string | null) {
  bridge = new FakeHostBridge('session-a', { save_file_chunk: null, 'plugin:dialog|save': answer });
  return bridge;
}

const joined = (parts: Uint8Array[]) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
};

describe('saving an archive', () => {
  it('streams to the picked path: only the first chunk truncates, only the last ends the save', async () => {
    const host = hostWithDialog('/home/u/run.zuno-measurement.zip');
    const run = input();
    expect(await saveMeasurementArchive({ ...run, bridge: host })).toBe(true);
    const dialog = host.callsOf('plugin:dialog|save')[0].args as { defaultPath: string; filters: unknown };
    expect(dialog).toMatchObject({
      defaultPath: `${run.run.runId}.zuno-measurement.zip`,
      filters: [{ name: 'ZUNO Measurement Archive', extensions: ['zip'] }],
    });
    const calls = host.callsOf('save_file_chunk');
    expect(calls.length).toBeGreaterThan(2);
    expect(
      calls.every((c) => c.headers?.['x-save-path'] === encodeURIComponent('/home/u/run.zuno-measurement.zip')),
    ).toBe(true);
    const flags = calls.map((c) => `${c.headers?.['x-save-truncate']}${c.headers?.['x-save-continues']}`);
    expect(flags[0]).toBe('11');
    expect(flags.slice(1, -1).every((f) => f === '01')).toBe(true);
    expect(flags[flags.length - 1]).toBe('00');
    // what the host was given opens again, checksums and all
    const bytes = joined(calls.map((c) => c.body as Uint8Array));
    const opened = await openMeasurementArchive({
      file: { name: 'x.zip', arrayBuffer: async () => bytes.slice().buffer },
      now: () => 5,
    });
    expect(opened.sessionId).toBe(`measurement-archive:${run.run.runId}:5`);
    expect(opened.files.get('device/preset.zuno1')).toEqual(preset);
  });

  it('writes nothing when the dialog is cancelled', async () => {
    const host = hostWithDialog(null);
    expect(await saveMeasurementArchive({ ...input(), bridge: host })).toBe(false);
    expect(host.callsOf('save_file_chunk')).toEqual([]);
  });

  it('hands the whole zip to the page save service without the desktop host', async () => {
    let given: { bytes: Uint8Array; mimeType: string } | null = null;
    const ok = await saveMeasurementArchive({
      ...input(),
      bridge: null,
      saveBytes: async (bytes, o) => {
        given = { bytes, mimeType: o.mimeType };
        return true;
      },
    });
    expect(ok).toBe(true);
    expect(given!.mimeType).toBe('application/zip');
    expect(Array.from(given!.bytes.subarray(0, 4))).toEqual([0x50, 0x4b, 0x03, 0x04]);
  });
});

describe('opening an archive', () => {
  it.each([
    [
      'a file that is no zip',
      { name: 'run.json', type: 'application/json' },
      null,
      'Only ZIP archives from the export can be opened',
    ],
    [
      'while a run is still going',
      { name: 'run.zip' },
      'running',
      'Only completed or safely ended measurements can be opened',
    ],
  ])('refuses %s', async (_name, file, current, message) => {
    const run = current ? runToVerifying({}).run : null;
    await expect(
      openMeasurementArchive({ file: { ...file, arrayBuffer: async () => new ArrayBuffer(0) }, current: run }),
    ).rejects.toThrow(message);
  });

  it('accepts a zip by its type, and a finished run on screen', () => {
    expect(canOpenArchive(endedRun())).toBe(true);
    expect(canOpenArchive(null)).toBe(true);
  });
});
