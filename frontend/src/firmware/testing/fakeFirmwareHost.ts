/**
 * A stand-in for the host's firmware commands, for tests: an in-memory cache
 * with the host's checks (naming, SHA-256, size, integrity on load), a table
 * of remote URLs, and the manifest cache. Byte results come back as lists of
 * numbers, as the desktop bridge delivers them.
 */
import { createHash } from 'node:crypto';
import { FakeHostBridge } from '@/platform/host/fakeBridge';

export function sha256(bytes: Uint8Array | string): string {
  return createHash('sha256').update(bytes).digest('hex');
}

interface Stored {
  bytes: Uint8Array;
  entry: Record<string, unknown>;
}

type Args = Record<string, unknown>;
type Remote = { text: string } | { bytes: Uint8Array } | { error: string };

const SAFE = /^[A-Za-z0-9_.-]{1,64}$/;

export class FakeFirmwareHost {
  readonly bridge: FakeHostBridge;
  readonly cache = new Map<string, Stored>();
  readonly remote = new Map<string, Remote>();
  cachedManifest: string | null = null;
  now = 1_700_000_000;

  constructor() {
    this.bridge = new FakeHostBridge('main', {
      firmware_cache_dir: () => '/home/user/.local/share/app/firmware-cache',
      list_cached_firmwares: () => [...this.cache.values()].map((s) => s.entry),
      load_cached_firmware: (args: Args) => this.load(args),
      delete_cached_firmware: (args: Args) => {
        const prefix = `${String(args.model)}/${String(args.channel)}/v${String(args.version)}/`;
        for (const key of [...this.cache.keys()]) if (key.startsWith(prefix)) this.cache.delete(key);
        return null;
      },
      read_cached_firmware_manifest: () => this.cachedManifest,
      cache_remote_firmware_manifest: (args: Args) => {
        this.cachedManifest = String(args.text);
        return null;
      },
      fetch_remote_firmware_manifest: (args: Args) => {
        const r = this.remote.get(String(args.url));
        if (!r) throw `HTTP 404 Not Found fetching manifest from ${String(args.url)}`;
        if ('error' in r) throw r.error;
        if ('text' in r) return r.text;
        return new TextDecoder().decode(r.bytes);
      },
      download_remote_firmware: (args: Args) => this.download(args),
    });
  }

  static key(model: string, channel: string, version: string, kind: string): string {
    return `${model}/${channel}/v${version}/${kind}`;
  }

  serveText(url: string, text: string): void {
    this.remote.set(url, { text });
  }

  serveBytes(url: string, bytes: Uint8Array): void {
    this.remote.set(url, { bytes });
  }

  serveError(url: string, error: string): void {
    this.remote.set(url, { error });
  }

  /** Puts an artifact in the cache as a download would. */
  put(model: string, channel: string, version: string, kind: string, bytes: Uint8Array, cachedAt = this.now): void {
    this.cache.set(FakeFirmwareHost.key(model, channel, version, kind), {
      bytes,
      entry: {
        model,
        channel,
        version,
        kind,
        size: bytes.length,
        sha256: sha256(bytes),
        cached_at_epoch_secs: cachedAt,
      },
    });
  }

  private load(args: Record<string, unknown>): number[] {
    const key = FakeFirmwareHost.key(String(args.model), String(args.channel), String(args.version), String(args.kind));
    const stored = this.cache.get(key);
    if (!stored) throw `Not cached: ${key}`;
    if (sha256(stored.bytes) !== stored.entry.sha256) {
      this.cache.delete(key);
      throw `Cached firmware failed its integrity check (checksum mismatch) — the cache entry was removed, please re-download: ${key}`;
    }
    return Array.from(stored.bytes);
  }

  private download(args: Record<string, unknown>): Record<string, unknown> {
    for (const name of ['model', 'channel', 'version']) {
      if (!SAFE.test(String(args[name])) || /^\.+$/.test(String(args[name]))) throw `Invalid ${name}`;
    }
    if (!['firmware', 'bootloader', 'bundle'].includes(String(args.kind))) throw `Invalid kind "${String(args.kind)}"`;
    const expectedSha = args.expectedSha256 as string | null;
    if (!expectedSha) throw 'Missing expected SHA-256: firmware is only cached when its checksum is known';
    const r = this.remote.get(String(args.url));
    if (!r || 'error' in r) throw `HTTP 404 Not Found downloading ${String(args.url)}`;
    const bytes = 'bytes' in r ? r.bytes : new TextEncoder().encode(r.text);
    const expectedSize = args.expectedSize as number | null;
    if (expectedSize && bytes.length !== expectedSize) {
      throw `Size mismatch: got ${bytes.length}, expected ${expectedSize}`;
    }
    const computed = sha256(bytes);
    if (computed !== expectedSha.toLowerCase()) throw `SHA-256 mismatch: got ${computed}, expected ${expectedSha}`;
    this.put(String(args.model), String(args.channel), String(args.version), String(args.kind), bytes);
    return this.cache.get(
      FakeFirmwareHost.key(String(args.model), String(args.channel), String(args.version), String(args.kind)),
    )!.entry;
  }
}

/** A QZ main image of `size` bytes with a valid vector table. */
export function qzImage(size: number, seed = 1): Uint8Array {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i += 1) bytes[i] = (i * 31 + seed * 17) & 0xff;
  const view = new DataView(bytes.buffer);
  if (size >= 4) view.setUint32(0, 0x20004000, true);
  if (size >= 8) view.setUint32(4, 0x4001 + 2 * seed, true);
  return bytes;
}

/** A QZ bootloader image of `size` bytes with a vector table for the bootloader region. */
export function qzBootloader(size = 8192): Uint8Array {
  const bytes = new Uint8Array(size).fill(0xaa);
  const view = new DataView(bytes.buffer);
  view.setUint32(0, 0x20002000, true);
  view.setUint32(4, 0x00000101, true);
  return bytes;
}
