/** The test-signal bundle: one streamed ZIP save holding every file, with progress and cancel. */
import { unzipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import { ALL_TEST_SIGNALS, testSignalById, testSignalFileName } from './catalogue';
import { bundleFiles, exportTestSignalBundle, exportTestSignalFolder } from './bundle';
import { inPageProducer, isAbortError, type PieceProducer } from './exportFile';

/** Three pieces per file whose bytes name the file, so the archive's content can be checked. */
function namedProducer(): PieceProducer {
  let name = '';
  let left = 0;
  return {
    async open(id, format) {
      name = `${id}.${format}`;
      left = 3;
      return { fileName: name, frames: 3 };
    },
    async next() {
      if (left === 0) return null;
      left -= 1;
      return { bytes: new TextEncoder().encode(`${name}#${2 - left};`), progress: (3 - left) / 3 };
    },
    close() {},
  };
}

const bridge = () => new FakeHostBridge('main', { 'plugin:dialog|save': '/tmp/x/bundle.zip', save_file_chunk: null });
const archive = (host: FakeHostBridge) =>
  unzipSync(new Uint8Array(Buffer.concat(host.callsOf('save_file_chunk').map((c) => Buffer.from(c.body!)))));

describe('test-signal bundle', () => {
  it('counts every format of every signal as a file', () => {
    const files = bundleFiles(ALL_TEST_SIGNALS);
    expect(files.length).toBe(ALL_TEST_SIGNALS.reduce((n, s) => n + Math.max(1, s.formats.length), 0));
    expect(bundleFiles([{ ...testSignalById('lr')!, formats: [] }]).map((f) => f.format)).toEqual(['wav']);
  });

  it('streams every file into one archive that only the last piece completes', async () => {
    const host = bridge();
    const progress: number[] = [];
    const path = await exportTestSignalBundle(ALL_TEST_SIGNALS, {
      bridge: host,
      producer: namedProducer,
      onProgress: (p) => progress.push(p),
    });
    expect(path).toBe('/tmp/x/bundle.zip');
    const files = archive(host);
    for (const { signal, format } of bundleFiles(ALL_TEST_SIGNALS))
      expect(new TextDecoder().decode(files[testSignalFileName(signal, format)])).toBe(
        `${signal.id}.${format}#0;${signal.id}.${format}#1;${signal.id}.${format}#2;`,
      );
    const chunks = host.callsOf('save_file_chunk');
    expect(chunks[0].headers!['x-save-truncate']).toBe('1');
    expect(chunks.slice(0, -1).every((c) => c.headers!['x-save-continues'] === '1')).toBe(true);
    expect(chunks[chunks.length - 1].headers!['x-save-continues']).toBe('0');
    expect(progress[progress.length - 1]).toBe(1);
    expect(progress.every((p, i) => i === 0 || p >= progress[i - 1])).toBe(true);
  });

  it('holds the real WAV bytes of a signal', async () => {
    const host = bridge();
    await exportTestSignalBundle([testSignalById('lr')!], { bridge: host, producer: inPageProducer });
    const wav = archive(host)['zuno-lr-identify.wav'];
    expect(String.fromCharCode(...wav.subarray(0, 4))).toBe('RIFF');
  });

  it('a cancel stops before the archive is completed', async () => {
    const host = bridge();
    const abort = new AbortController();
    const run = exportTestSignalBundle(ALL_TEST_SIGNALS, {
      bridge: host,
      producer: namedProducer,
      signal: abort.signal,
      onProgress: (p) => p > 0.2 && abort.abort(),
    });
    const error = await run.catch((e: unknown) => e);
    expect(isAbortError(error)).toBe(true);
    expect(host.callsOf('save_file_chunk').every((c) => c.headers!['x-save-continues'] === '1')).toBe(true);
  });

  it('refuses without the desktop application', async () => {
    await expect(exportTestSignalBundle(ALL_TEST_SIGNALS, { bridge: null })).rejects.toThrow(/desktop application/);
  });

  it('saves every file into the folder the first dialog chose; a later cancel keeps what was written', async () => {
    const signals = ['pinkShort', 'lr'].map((id) => testSignalById(id)!);
    const names = bundleFiles(signals).map(({ signal, format }) => testSignalFileName(signal, format));
    let answered = 0;
    const host = new FakeHostBridge('main', {
      // The user confirms the first name in /media/stick and every later proposal, until the cancel.
      'plugin:dialog|save': (args: { defaultPath: string }) =>
        ++answered === 1 ? `/media/stick/${args.defaultPath}` : answered <= names.length - 1 ? args.defaultPath : null,
      save_file_chunk: null,
    });
    const progress: number[] = [];
    const result = await exportTestSignalFolder(signals, {
      bridge: host,
      producer: namedProducer,
      onProgress: (p) => progress.push(p),
    });
    const asked = host.callsOf('plugin:dialog|save').map((c) => (c.args as { defaultPath: string }).defaultPath);
    expect(asked).toEqual([names[0], ...names.slice(1).map((n) => `/media/stick/${n}`)]);
    expect(result).toEqual({ folder: '/media/stick', saved: names.length - 1, total: names.length });
    const written = new Set(
      host.callsOf('save_file_chunk').map((c) => decodeURIComponent(c.headers!['x-save-path'] as string)),
    );
    expect([...written]).toEqual(names.slice(0, -1).map((n) => `/media/stick/${n}`));
    expect(progress.every((p, i) => i === 0 || p >= progress[i - 1])).toBe(true);
  });

  it('saves nothing when the first folder dialog is cancelled, and refuses without the desktop application', async () => {
    const host = new FakeHostBridge('main', { 'plugin:dialog|save': null, save_file_chunk: null });
    expect(await exportTestSignalFolder(ALL_TEST_SIGNALS, { bridge: host, producer: namedProducer })).toBeNull();
    expect(host.callsOf('plugin:dialog|save')).toHaveLength(1);
    expect(host.callsOf('save_file_chunk')).toHaveLength(0);
    await expect(exportTestSignalFolder(ALL_TEST_SIGNALS, { bridge: null })).rejects.toThrow('desktop application');
  });
});
