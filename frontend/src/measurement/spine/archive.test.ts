import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync, strToU8, zipSync, type Zippable } from 'fflate';
import { afterAll, describe, expect, it } from 'vitest';
import {
  ArchiveError,
  archiveRecords,
  readMeasurementArchive,
  writeMeasurementArchive,
  type WriteOptions,
} from './archive';
import { runToVerifying } from './runFixtures';
import type { MeasurementRun } from './runTypes';

const dir = mkdtempSync(join(tmpdir(), 'zuno-archive-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

function completedRun(): MeasurementRun {
  const d = runToVerifying({
    targetCurvePoints: [
      { freq: 20, db: 3 },
      { freq: 20000, db: -2 },
    ],
    targetCurveId: 'custom-1',
    targetCurveName: 'Warm',
  });
  d.send('cancel-requested', { restoreOperationId: 'r', restoreAttemptId: 'ra' });
  return d.send('restore-succeeded', {}, { operationId: 'r', attemptId: 'ra' });
}

async function writeArchive(extra: Partial<WriteOptions> = {}) {
  const chunks: Uint8Array[] = [];
  let inFlight = 0;
  const manifest = await writeMeasurementArchive({
    run: completedRun(),
    workspace: {
      schema: 1,
      records: [{ id: 'm1', kind: 'sweep', phase: [0.1, 0.2], filterSet: { filters: [{ mode: 'Notch', gain: 5 }] } }],
      notes: 'x',
    },
    audioConfig: { input: 'mic' },
    devicePresetBytes: new Uint8Array([1, 2, 3, 0, 255]),
    now: () => new Date('2026-02-03T04:05:06Z'),
    onChunk: async (chunk) => {
      inFlight += 1;
      expect(inFlight).toBe(1);
      await new Promise((r) => setTimeout(r, 0));
      chunks.push(chunk.slice());
      inFlight -= 1;
    },
    ...extra,
  });
  const bytes = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) {
    bytes.set(c, at);
    at += c.length;
  }
  return { manifest, bytes, chunks };
}

const PY_CHECK = `
import hashlib, json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
bad = z.testzip()
m = json.loads(z.read('manifest.json'))
out = {'bad': bad, 'names': z.namelist(), 'methods': sorted({i.compress_type for i in z.infolist()}), 'checked': []}
for e in m['entries']:
    data = z.read(e['path'])
    out['checked'].append([e['path'], len(data) == e['bytes'], hashlib.sha256(data).hexdigest() == e['sha256']])
out['readme'] = z.read('README.txt').decode().split('\\n')[12]
print(json.dumps(out))
`;

describe('measurement archive', () => {
  it("keeps a measurement's data where the run holds only a reference to it, and takes the run's own fields", () => {
    const run = {
      captures: {
        timing: { 'out-1': { record: { id: 'm13', name: 'TW FL timing', channelIndex: 0, quality: { ok: true } } } },
        verification: { 'out-1': { record: { id: 'm20', impulse: [0, 1], freq: [20, 40] } } },
      },
    } as unknown as MeasurementRun;
    const workspace = {
      records: [
        { id: 'm13', name: 'old name', channelIndex: 0, impulse: [0, 0.5, 0.2], freq: [20, 40], magnitude: [0, -1] },
      ],
    };
    const [timing, verification] = archiveRecords(run, workspace);
    expect(timing).toEqual({
      id: 'm13',
      name: 'TW FL timing',
      channelIndex: 0,
      quality: { ok: true },
      impulse: [0, 0.5, 0.2],
      freq: [20, 40],
      magnitude: [0, -1],
    });
    expect(verification).toEqual({ id: 'm20', impulse: [0, 1], freq: [20, 40] });
  });

  it('streams an archive that Python zipfile and hashlib accept, and reads it back', async () => {
    const { manifest, bytes, chunks } = await writeArchive();
    expect(chunks.length).toBeGreaterThan(1);
    const file = join(dir, 'run-1.zuno-measurement.zip');
    writeFileSync(file, bytes);
    const checked = JSON.parse(execFileSync('/usr/bin/python3', ['-c', PY_CHECK, file], { encoding: 'utf8' }));
    expect(checked.bad).toBeNull();
    expect(checked.methods).toEqual([0]);
    expect(checked.names.at(-1)).toBe('manifest.json');
    expect(checked.checked).toHaveLength(manifest.entries.length);
    expect(checked.checked.every(([, size, hash]: [string, boolean, boolean]) => size && hash)).toBe(true);
    expect(checked.readme).toBe('- device/preset.zuno1: active preset captured at export');
    expect(manifest.entries.map((e) => e.path)).toEqual([
      'measurement/session.json',
      'workspace/session.json',
      'configuration/audio.json',
      'configuration/device.json',
      'reproduction/stimuli.json',
      'raw/README.txt',
      'configuration/target-curve.txt',
      'device/preset.zuno1',
      'README.txt',
    ]);

    const read = await readMeasurementArchive(bytes);
    expect(read.session.runId).toBe('run-1');
    expect(read.session.phase).toBe('cancelled');
    expect(read.workspace.records).toMatchObject([
      { id: 'm1', phaseUnit: 'radians', filterSet: { filters: [{ mode: 'Notch', gain: 0 }] } },
    ]);
    expect(read.files.get('device/preset.zuno1')).toEqual(new Uint8Array([1, 2, 3, 0, 255]));
  });

  it('writes large entries in pieces without holding them whole in one chunk', async () => {
    const big = new Uint8Array(1_300_000).map((_, i) => i % 251);
    const { bytes, chunks } = await writeArchive({ devicePresetBytes: big });
    expect(Math.max(...chunks.map((c) => c.length))).toBeLessThanOrEqual(512 * 1024 + 64);
    // Compared as one buffer: an element-wise deep equal of 1.3 MB takes seconds.
    const read = (await readMeasurementArchive(bytes)).files.get('device/preset.zuno1')!;
    expect(Buffer.from(read).equals(Buffer.from(big))).toBe(true);
  });

  it('refuses a missing onChunk and a runtime without SHA-256', async () => {
    await expect(writeMeasurementArchive({ run: completedRun() } as unknown as WriteOptions)).rejects.toThrow(
      /onChunk must be a function/,
    );
    await expect(writeArchive({ sha256: null })).rejects.toMatchObject({ code: 'sha256Unavailable' });
    await expect(readMeasurementArchive('zip' as unknown as Uint8Array)).rejects.toThrow(/must be a Uint8Array/);
  });

  describe('refuses damaged and hostile archives, loading nothing', async () => {
    const { bytes } = await writeArchive();
    const { unzipSync } = await import('fflate');
    const entries = unzipSync(bytes);
    const manifest = JSON.parse(new TextDecoder().decode(entries['manifest.json']));
    const rezip = (files: Zippable, level: 0 | 6 = 0) => zipSync(files, { level });
    const withManifest = (change: (m: typeof manifest) => void, files: Zippable = entries) => {
      const m = JSON.parse(JSON.stringify(manifest));
      change(m);
      return rezip({ ...files, 'manifest.json': strToU8(JSON.stringify(m)) });
    };
    const patchCentral = (zip: Uint8Array, name: string, offset: number, value: number, size: 2 | 4) => {
      const copy = zip.slice();
      const view = new DataView(copy.buffer);
      const target = strToU8(name);
      for (let i = 0; i < copy.length - 46; i += 1) {
        if (view.getUint32(i, true) !== 0x02014b50) continue;
        const len = view.getUint16(i + 28, true);
        if (len === target.length && copy.subarray(i + 46, i + 46 + len).every((b, k) => b === target[k])) {
          if (size === 2) view.setUint16(i + offset, value, true);
          else view.setUint32(i + offset, value, true);
        }
      }
      return copy;
    };
    const flipped = (() => {
      const copy = bytes.slice();
      const text = new TextDecoder('latin1').decode(copy);
      const at = text.indexOf('"schema"');
      copy[at + 1] ^= 0x01;
      return copy;
    })();
    const bomb = (() => {
      // a tiny deflated entry that declares 1 KiB but inflates to 64 MiB
      const zip = rezip({ ...entries, 'signals/bomb.bin': new Uint8Array(64 * 1024 * 1024) }, 6);
      return patchCentral(zip, 'signals/bomb.bin', 24, 1024, 4);
    })();
    const eocdAt = (zip: Uint8Array) => zip.length - 22;

    it.each<[string, () => Uint8Array, string, Record<string, unknown>?]>([
      [
        'an extra entry the manifest does not declare',
        () => rezip({ ...entries, 'extra.txt': strToU8('x') }),
        'entryUndeclared',
        { path: 'extra.txt' },
      ],
      ['a flipped byte in the workspace', () => flipped, 'checksumMismatch', { path: 'workspace/session.json' }],
      [
        'a flipped byte in the manifest',
        () => {
          const c = bytes.slice();
          const at = new TextDecoder('latin1').decode(c).lastIndexOf('"entries"');
          c[at + 2] ^= 1;
          return c;
        },
        'zipUnreadable',
      ],
      [
        'a climbing path',
        () => rezip({ ...entries, '../evil.txt': strToU8('x') }),
        'zipUnsafePath',
        { name: '../evil.txt' },
      ],
      ['an absolute path', () => rezip({ ...entries, '/etc/passwd': strToU8('x') }), 'zipUnsafePath'],
      ['a backslash', () => rezip({ ...entries, 'a\\b.txt': strToU8('x') }), 'zipUnsafePath'],
      ['a control character', () => rezip({ ...entries, 'a\u0001b': strToU8('x') }), 'zipUnsafePath'],
      [
        'a directory entry',
        () => rezip({ ...entries, 'signals/': new Uint8Array(0) }),
        'zipUnsafePath',
        { name: 'signals/' },
      ],
      [
        'a manifest without device.json',
        () =>
          withManifest(
            (m) => (m.entries = m.entries.filter((e: { path: string }) => e.path !== 'configuration/device.json')),
          ),
        'requiredEntryMissing',
        { path: 'configuration/device.json' },
      ],
      [
        'a wrong checksum',
        () => withManifest((m) => (m.entries[1].sha256 = '0'.repeat(64))),
        'checksumMismatch',
        { path: 'workspace/session.json' },
      ],
      [
        'a wrong size',
        () => withManifest((m) => (m.entries[2].bytes += 1)),
        'sizeMismatch',
        { path: 'configuration/audio.json' },
      ],
      ['a declared path twice', () => withManifest((m) => m.entries.push(m.entries[0])), 'entryPathDuplicated'],
      ['a declared climbing path', () => withManifest((m) => (m.entries[0].path = 'a/../b')), 'entryPathInvalid'],
      ['an unknown kind', () => withManifest((m) => (m.kind = 'other')), 'kindUnknown'],
      ['another schema', () => withManifest((m) => (m.schemaVersion = 2)), 'schemaVersionUnknown'],
      ['another run id', () => withManifest((m) => (m.runId = 'run-2')), 'runIdMismatch'],
      [
        'no manifest',
        () => rezip(Object.fromEntries(Object.entries(entries).filter(([k]) => k !== 'manifest.json'))),
        'fileMissing',
        { path: 'manifest.json' },
      ],
      ['an archive bomb', () => bomb, 'zipUnreadable'],
      ['an encrypted entry', () => patchCentral(bytes, 'README.txt', 8, 1, 2), 'zipEncrypted'],
      ['an unknown compression', () => patchCentral(bytes, 'README.txt', 10, 12, 2), 'zipCompression'],
      [
        'a declared size beyond the limit',
        () => patchCentral(bytes, 'README.txt', 24, 300 * 1024 * 1024, 4),
        'tooLarge',
      ],
      ['a truncated file', () => bytes.subarray(0, bytes.length - 30), 'zipDirectoryMissing'],
      ['ten bytes', () => bytes.subarray(0, 10), 'zipTooSmall'],
      [
        'a multi-part marker',
        () => {
          const c = bytes.slice();
          new DataView(c.buffer).setUint16(eocdAt(c) + 4, 1, true);
          return c;
        },
        'zipMultiPart',
      ],
      [
        'a ZIP64 marker',
        () => {
          const c = bytes.slice();
          const v = new DataView(c.buffer);
          v.setUint16(eocdAt(c) + 8, 0xffff, true);
          v.setUint16(eocdAt(c) + 10, 0xffff, true);
          return c;
        },
        'zip64',
      ],
      [
        'a directory past its record',
        () => {
          const c = bytes.slice();
          const v = new DataView(c.buffer);
          v.setUint32(eocdAt(c) + 12, v.getUint32(eocdAt(c) + 12, true) + 10, true);
          return c;
        },
        'zipDirectoryInvalid',
      ],
      [
        'a broken session',
        () => withManifest(() => undefined, { ...entries, 'measurement/session.json': strToU8('{}') }),
        'sizeMismatch',
      ],
      ['a deflated but otherwise sound archive', () => rezip(entries, 6), ''],
      [
        'a deflate stream that stops short',
        () => patchCentral(rezip(entries, 6), 'workspace/session.json', 24, 999_999, 4),
        'zipUnreadable',
      ],
    ])('%s', async (_, make, code, params) => {
      const input = make();
      if (code === '') {
        await expect(readMeasurementArchive(input)).resolves.toMatchObject({ session: { runId: 'run-1' } });
        return;
      }
      const error = await readMeasurementArchive(input).then(
        () => null,
        (e: unknown) => e,
      );
      expect(error).toBeInstanceOf(ArchiveError);
      expect(error).toMatchObject({ code, i18nKey: `rtaSuite.errors.archive.${code}` });
      if (params) expect((error as ArchiveError).i18nParams).toMatchObject(params);
    });

    it('a session that fails its own validation is refused with the session error', async () => {
      const bad = strToU8('{"kind":"other"}');
      const hash = Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', bad)), (b) =>
        b.toString(16).padStart(2, '0'),
      ).join('');
      const zip = withManifest((m) => Object.assign(m.entries[0], { bytes: bad.length, sha256: hash }), {
        ...entries,
        'measurement/session.json': bad,
      });
      await expect(readMeasurementArchive(zip)).rejects.toMatchObject({ i18nKey: 'rtaSuite.errors.session.kind' });
      expect(deflateSync).toBeTypeOf('function');
    });
  });
});
