/**
 * The envelope of a `zuno1` preset file: the ASCII magic "ZNOX", a fresh
 * 12-byte initialisation vector, then the AES-256-GCM encryption of the
 * preset's JSON text with its 16-byte tag appended (no additional data).
 */
import { FileCheckError } from '@/models';
import { presetFileKeyBytes } from './fileKey';

export const PRESET_MAGIC = Uint8Array.from([0x5a, 0x4e, 0x4f, 0x58]); // "ZNOX"
export const IV_BYTES = 12;
export const TAG_BYTES = 16;
export const ENVELOPE_HEADER_BYTES = PRESET_MAGIC.length + IV_BYTES;

export const hasPresetMagic = (bytes: Uint8Array): boolean =>
  bytes.length >= 4 && PRESET_MAGIC.every((b, i) => bytes[i] === b);

async function aesKey(raw: Uint8Array, usage: 'encrypt' | 'decrypt'): Promise<CryptoKey> {
  return crypto.subtle.importKey('raw', raw as BufferSource, { name: 'AES-GCM' }, false, [usage]);
}

export interface EnvelopeOptions {
  /** The 32 key bytes; the preset-file key setting by default. */
  key?: Uint8Array;
  /** Source of the initialisation vector; the cryptographic random source by default. */
  iv?: () => Uint8Array;
}

export async function encryptPreset(json: string, options: EnvelopeOptions = {}): Promise<Uint8Array> {
  const iv = options.iv?.() ?? crypto.getRandomValues(new Uint8Array(IV_BYTES));
  // eslint-disable-next-line zuno/no-literal-text -- a check of the injected vector of the tests
  if (iv.length !== IV_BYTES) throw new Error(`The initialisation vector must have ${IV_BYTES} bytes`);
  const key = await aesKey(options.key ?? presetFileKeyBytes(), 'encrypt');
  const sealed = new Uint8Array(
    await crypto.subtle.encrypt({ name: 'AES-GCM', iv: iv as BufferSource }, key, new TextEncoder().encode(json)),
  );
  const out = new Uint8Array(ENVELOPE_HEADER_BYTES + sealed.length);
  out.set(PRESET_MAGIC, 0);
  out.set(iv, PRESET_MAGIC.length);
  out.set(sealed, ENVELOPE_HEADER_BYTES);
  return out;
}

/**
 * The JSON text of a preset file. A text is returned as it is; bytes with
 * the magic are decrypted (an envelope too short to hold a tag counts as
 * truncated; a failed authentication means a corrupted file or another
 * key); any other bytes are read as UTF-8.
 */
export async function decryptPreset(
  input: string | Uint8Array,
  options: Pick<EnvelopeOptions, 'key'> = {},
): Promise<string> {
  if (typeof input === 'string') return input;
  if (!hasPresetMagic(input)) return new TextDecoder('utf-8', { fatal: false }).decode(input);
  if (input.length < ENVELOPE_HEADER_BYTES + TAG_BYTES) {
    throw new FileCheckError(
      'truncated',
      'The preset file ends early (truncated): it is too short to hold encrypted data',
    );
  }
  const iv = input.subarray(PRESET_MAGIC.length, ENVELOPE_HEADER_BYTES);
  const key = await aesKey(options.key ?? presetFileKeyBytes(), 'decrypt');
  let plain: ArrayBuffer;
  try {
    plain = await crypto.subtle.decrypt(
      { name: 'AES-GCM', iv: iv as BufferSource },
      key,
      input.subarray(ENVELOPE_HEADER_BYTES) as BufferSource,
    );
  } catch {
    throw new FileCheckError(
      'undecryptable',
      'The preset file failed its authenticity check: it is truncated or corrupted, or it was encrypted with another preset-file key',
    );
  }
  return new TextDecoder('utf-8', { fatal: false }).decode(plain);
}
