// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setHostBridge } from './host/current';
import { FakeHostBridge, type FakeCall } from './host/fakeBridge';
import {
  SAVE_CHUNK_BYTES,
  bytesToBase64,
  saveFileBytes,
  saveFileName,
  saveToDownloadFolder,
  setMobileFileShellLoader,
  writeFileChunks,
  writeWholeFile,
  type MobileFileShell,
} from './fileSave';

let bridge: FakeHostBridge;

beforeEach(() => {
  bridge = new FakeHostBridge('session-a', { save_file_chunk: null, truncate_save_file: null });
  setHostBridge(bridge);
});

afterEach(() => {
  setHostBridge(null);
  setMobileFileShellLoader(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function chunkCalls(): FakeCall[] {
  return bridge.callsOf('save_file_chunk');
}

function flags(calls: FakeCall[]): Array<[string | undefined, string | undefined]> {
  return calls.map((c) => [c.headers?.['x-save-truncate'], c.headers?.['x-save-continues']]);
}

describe('writeFileChunks', () => {
  it.each([
    ['exactly 1 MiB', SAVE_CHUNK_BYTES * 2, [SAVE_CHUNK_BYTES, SAVE_CHUNK_BYTES]],
    ['1 MiB and one byte', SAVE_CHUNK_BYTES * 2 + 1, [SAVE_CHUNK_BYTES, SAVE_CHUNK_BYTES, 1]],
    ['a small file', 10, [10]],
  ])('sends %s in slices of at most 512 KiB, in order', async (_name, size, sizes) => {
    const bytes = new Uint8Array(size).map((_, i) => i % 251);
    await writeFileChunks('/home/u/a.bin', bytes, true);
    const calls = chunkCalls();
    expect(calls.map((c) => c.body?.length)).toEqual(sizes);
    const joined = new Uint8Array(size);
    let at = 0;
    for (const c of calls) {
      joined.set(c.body!, at);
      at += c.body!.length;
    }
    expect(Buffer.compare(joined, bytes)).toBe(0);
    // Only the first slice truncates; every slice but the last says more follow.
    expect(flags(calls)).toEqual(sizes.map((_, i) => [i === 0 ? '1' : '0', i === sizes.length - 1 ? '0' : '1']));
  });

  it('encodes the path as a URI component', async () => {
    const path = '/home/jürgen/My presets/#1 & 2.zuno1';
    await writeFileChunks(path, new Uint8Array([1]), false);
    const header = chunkCalls()[0].headers?.['x-save-path'];
    expect(header).toBe(encodeURIComponent(path));
    expect(header).not.toMatch(/[^\x20-\x7e]/);
    expect(decodeURIComponent(header!)).toBe(path);
  });

  it('sends an empty body only to start a file', async () => {
    await writeFileChunks('/x', new Uint8Array(0), false);
    expect(chunkCalls()).toEqual([]);
    await writeFileChunks('/x', new Uint8Array(0), true);
    expect(chunkCalls().map((c) => c.body?.length)).toEqual([0]);
    expect(flags(chunkCalls())).toEqual([['1', '0']]);
  });

  it('stops at the first failing slice', async () => {
    let n = 0;
    bridge.handle('save_file_chunk', () => {
      n += 1;
      if (n === 2) throw "Failed to write file '/x': No space left on device";
    });
    await expect(writeFileChunks('/x', new Uint8Array(SAVE_CHUNK_BYTES * 3), true)).rejects.toBe(
      "Failed to write file '/x': No space left on device",
    );
    expect(chunkCalls()).toHaveLength(2);
  });

  it('keeps a save open across calls until one ends it', async () => {
    await writeFileChunks('/archive.zip', new Uint8Array(3), true, { continues: true });
    await writeFileChunks('/archive.zip', new Uint8Array(2), false, { continues: true });
    await writeFileChunks('/archive.zip', new Uint8Array(0), false);
    expect(flags(chunkCalls())).toEqual([
      ['1', '1'],
      ['0', '1'],
      ['0', '0'],
    ]);
    expect(chunkCalls()[2].body?.length).toBe(0);
  });
});

describe('writeWholeFile', () => {
  it('makes an empty file with truncate_save_file and sends no chunk', async () => {
    await writeWholeFile('/empty.bin', new Uint8Array(0));
    expect(bridge.commandLog()).toEqual(['truncate_save_file']);
    expect(bridge.callsOf('truncate_save_file')[0].args).toEqual({ path: '/empty.bin' });
  });

  it('starts any other file afresh with its first chunk', async () => {
    await writeWholeFile('/full.bin', new Uint8Array([1, 2, 3]));
    expect(bridge.commandLog()).toEqual(['save_file_chunk']);
    expect(flags(chunkCalls())).toEqual([['1', '0']]);
  });
});

describe('saveFileBytes on the desktop', () => {
  it('asks the save dialog, then writes the chosen file', async () => {
    bridge.handle('plugin:dialog|save', '/home/u/preset.zuno1');
    const filters = [{ name: 'ZUNO preset', extensions: ['zuno1'] }];
    expect(await saveFileBytes(new Uint8Array([5, 6]), { defaultPath: 'preset.zuno1', filters })).toBe(true);
    expect(bridge.callsOf('plugin:dialog|save')[0].args).toEqual({ defaultPath: 'preset.zuno1', filters });
    expect(chunkCalls()[0].headers?.['x-save-path']).toBe(encodeURIComponent('/home/u/preset.zuno1'));
    expect(Array.from(chunkCalls()[0].body!)).toEqual([5, 6]);
  });

  it('returns false and writes nothing when the dialog is cancelled', async () => {
    bridge.handle('plugin:dialog|save', null);
    expect(await saveFileBytes(new Uint8Array([1]), { defaultPath: 'a.bin' })).toBe(false);
    expect(bridge.commandLog()).toEqual(['plugin:dialog|save']);
  });

  it('passes the host failure on', async () => {
    bridge.handle('plugin:dialog|save', '/home/u/a.bin');
    bridge.fail('save_file_chunk', "Failed to open file '/home/u/a.bin': Permission denied");
    await expect(saveFileBytes(new Uint8Array([1]))).rejects.toBe(
      "Failed to open file '/home/u/a.bin': Permission denied",
    );
  });
});

function fakeMobile(overrides: Partial<MobileFileShell> = {}): MobileFileShell & { written: Array<[string, string]> } {
  const written: Array<[string, string]> = [];
  return {
    written,
    isNativePlatform: () => true,
    platform: () => 'android',
    writeCacheFile: async (path, data) => {
      written.push([`cache:${path}`, data]);
      return `file:///cache/${path}`;
    },
    share: async () => undefined,
    writeExternalFile: async (path, data) => {
      written.push([`external:${path}`, data]);
    },
    writeDocumentsFile: async (path, data) => {
      written.push([`documents:${path}`, data]);
    },
    ...overrides,
  };
}

describe('saveFileBytes without the desktop shell', () => {
  beforeEach(() => setHostBridge(null));

  it('shares the file from the mobile shell', async () => {
    const shell = fakeMobile();
    const share = vi.spyOn(shell, 'share');
    setMobileFileShellLoader(async () => shell);
    const bytes = new Uint8Array(70000).map((_, i) => (i * 31) % 256);
    expect(await saveFileBytes(bytes, { defaultPath: 'C:\\Users\\u\\backup.vuvuzo1' })).toBe(true);
    expect(shell.written).toEqual([['cache:backup.vuvuzo1', Buffer.from(bytes).toString('base64')]]);
    expect(share).toHaveBeenCalledWith({
      title: 'backup.vuvuzo1',
      url: 'file:///cache/backup.vuvuzo1',
      dialogTitle: 'Save ZUNO file',
    });
  });

  it('treats a cancelled share sheet as a cancel and other failures as failures', async () => {
    setMobileFileShellLoader(async () =>
      fakeMobile({ share: async () => Promise.reject(new Error('Share CANCELED')) }),
    );
    expect(await saveFileBytes(new Uint8Array([1]))).toBe(false);
    setMobileFileShellLoader(async () => fakeMobile({ share: async () => Promise.reject(new Error('no activity')) }));
    await expect(saveFileBytes(new Uint8Array([1]))).rejects.toThrow('no activity');
  });

  it('downloads in a plain browser and releases the address afterwards', async () => {
    vi.useFakeTimers();
    setMobileFileShellLoader(async () => {
      throw new Error('no native core');
    });
    const create = vi.fn(() => 'blob:zuno/1');
    const revoke = vi.fn();
    Object.assign(URL, { createObjectURL: create, revokeObjectURL: revoke });
    const clicked: HTMLAnchorElement[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this);
    });
    expect(await saveFileBytes(new Uint8Array([1, 2]), { defaultPath: 'curve.txt', mimeType: 'text/plain' })).toBe(
      true,
    );
    expect(clicked).toHaveLength(1);
    expect(clicked[0].download).toBe('curve.txt');
    expect(clicked[0].href).toBe('blob:zuno/1');
    expect(document.body.contains(clicked[0])).toBe(false);
    const blob = (create.mock.calls[0] as unknown as [Blob])[0];
    expect(blob.type).toBe('text/plain');
    expect(blob.size).toBe(2);
    expect(revoke).not.toHaveBeenCalled();
    vi.runAllTimers();
    expect(revoke).toHaveBeenCalledWith('blob:zuno/1');
  });
});

describe('saveToDownloadFolder', () => {
  beforeEach(() => setHostBridge(null));

  it('is for Android only', async () => {
    await expect(saveToDownloadFolder(new Uint8Array([1]))).rejects.toThrow(
      "Saving into the device's Download folder is implemented for Android only",
    );
    setMobileFileShellLoader(async () => fakeMobile({ platform: () => 'ios' }));
    await expect(saveToDownloadFolder(new Uint8Array([1]))).rejects.toThrow('Android only');
  });

  it('falls back to the documents folder, and names both failures', async () => {
    const ok = fakeMobile();
    setMobileFileShellLoader(async () => ok);
    expect(await saveToDownloadFolder(new Uint8Array([1]), { defaultPath: 'a/b.bin' })).toEqual({
      folder: 'download',
      fileName: 'b.bin',
    });
    expect(ok.written[0][0]).toBe('external:Download/b.bin');

    setMobileFileShellLoader(async () =>
      fakeMobile({ writeExternalFile: async () => Promise.reject(new Error('denied')) }),
    );
    expect(await saveToDownloadFolder(new Uint8Array([1]))).toEqual({ folder: 'documents', fileName: 'backup.bin' });

    setMobileFileShellLoader(async () =>
      fakeMobile({
        writeExternalFile: async () => Promise.reject(new Error('denied')),
        writeDocumentsFile: async () => Promise.reject(new Error('full')),
      }),
    );
    await expect(saveToDownloadFolder(new Uint8Array([1]))).rejects.toThrow('Download: denied; Documents: full');
  });
});

describe('helpers', () => {
  it.each([
    [undefined, 'backup.bin'],
    ['', 'backup.bin'],
    ['dir/', 'backup.bin'],
    ['a/b\\c.zuno1', 'c.zuno1'],
    ['plain.bin', 'plain.bin'],
  ])('names %s as %s', (path, name) => {
    expect(saveFileName(path)).toBe(name);
  });

  it('encodes Base64 across slice borders', () => {
    for (const size of [0, 1, 32767, 32768, 32769, 100000]) {
      const bytes = new Uint8Array(size).map((_, i) => (i * 7) % 256);
      expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
    }
  });
});
