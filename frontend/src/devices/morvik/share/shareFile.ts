/**
 * The Morvik preset share file: standard Base64 of the AES-256-CBC (PKCS#7)
 * ciphertext of a JSON `ShareFileBean`, whose `data` holds the preset as a
 * hexadecimal stream of device frames.
 */
import { shareCipherTexts, type ShareCipherTexts } from '../settings';

export interface ShareFileBean {
  dateStr: string;
  type: number;
  typeStr: string;
  name: string;
  data: string;
}

/** Why a file is not a readable preset: the key of the user's text, under `morvik.presetFormat`. */
export type MorvikPresetFormatReason =
  | 'keyMaterial'
  | 'tooLarge'
  | 'empty'
  | 'notBase64'
  | 'cipherLength'
  | 'decrypt'
  | 'notText'
  | 'notJson'
  | 'notBean'
  | 'field'
  | 'data';

export class MorvikPresetFormatError extends Error {
  override name = 'MorvikPresetFormatError';
  /** The English message is for the log; the page shows the reason's text. */
  readonly reason: MorvikPresetFormatReason;
  readonly params: Record<string, string | number>;
  constructor(
    reason: MorvikPresetFormatReason,
    options: { cause?: unknown; params?: Record<string, string | number> },
    message: string,
  ) {
    super(message, options);
    this.reason = reason;
    this.params = options?.params ?? {};
  }
}

const utf8 = new TextEncoder();

/** Key bytes: the UTF-8 text, left-padded with spaces to 32; longer material is refused. */
export function shareKeyBytes(text: string): Uint8Array {
  const raw = utf8.encode(text);
  if (raw.length > 32)
    throw new MorvikPresetFormatError(
      'keyMaterial',
      {},
      `Key material is ${raw.length} B; AES-256 needs 32 and only left-padding of shorter keys is defined`,
    );
  const key = new Uint8Array(32).fill(0x20);
  key.set(raw, 32 - raw.length);
  return key;
}

export function shareIvBytes(text: string): Uint8Array {
  const iv = utf8.encode(text);
  if (iv.length !== 16) throw new MorvikPresetFormatError('keyMaterial', {}, `IV is ${iv.length} B; AES-CBC needs 16`);
  return iv;
}

async function cipherKey(
  texts: ShareCipherTexts,
  usage: 'encrypt' | 'decrypt',
): Promise<{ key: CryptoKey; iv: Uint8Array }> {
  const key = await crypto.subtle.importKey(
    'raw',
    shareKeyBytes(texts.key) as BufferSource,
    { name: 'AES-CBC' },
    false,
    [usage],
  );
  return { key, iv: shareIvBytes(texts.iv) };
}

const STANDARD_BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

/** The largest share file read; a whole preset is some tens of kilobytes. */
export const MAX_SHARE_FILE_CHARS = 1024 * 1024;

/** The JSON text inside a share file. */
export async function decryptMorvikShareFile(
  text: string,
  texts: ShareCipherTexts = shareCipherTexts(),
): Promise<string> {
  if (text.length > MAX_SHARE_FILE_CHARS)
    throw new MorvikPresetFormatError('tooLarge', {}, 'Preset file is larger than 1 MB');
  const compact = text.trim().replace(/\s+/g, '');
  if (!compact) throw new MorvikPresetFormatError('empty', {}, 'Preset file is empty');
  if (!STANDARD_BASE64.test(compact) || compact.length % 4 === 1) {
    throw new MorvikPresetFormatError(
      'notBase64',
      {},
      'Preset file is not standard Base64 (URL-safe Base64 is not accepted)',
    );
  }
  let cipher: Uint8Array;
  try {
    cipher = base64ToBytes(compact);
  } catch (cause) {
    throw new MorvikPresetFormatError('notBase64', { cause }, 'Preset file is not valid Base64');
  }
  if (cipher.length === 0 || cipher.length % 16 !== 0) {
    throw new MorvikPresetFormatError(
      'cipherLength',
      {
        params: { bytes: cipher.length },
      },
      `Ciphertext is ${cipher.length} B, not a whole number of AES blocks`,
    );
  }
  let plain: ArrayBuffer;
  try {
    const { key, iv } = await cipherKey(texts, 'decrypt');
    plain = await crypto.subtle.decrypt({ name: 'AES-CBC', iv: iv as BufferSource }, key, cipher as BufferSource);
  } catch (cause) {
    if (cause instanceof MorvikPresetFormatError) throw cause;
    throw new MorvikPresetFormatError(
      'decrypt',
      {
        cause,
      },
      'AES-256-CBC decrypt failed — wrong key/IV, or the file is not a Morvik preset',
    );
  }
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(plain);
  } catch (cause) {
    throw new MorvikPresetFormatError('notText', { cause }, 'Decrypted payload is not UTF-8 text');
  }
}

export async function encryptMorvikShareFile(
  json: string,
  texts: ShareCipherTexts = shareCipherTexts(),
): Promise<string> {
  const { key, iv } = await cipherKey(texts, 'encrypt');
  const cipher = await crypto.subtle.encrypt(
    { name: 'AES-CBC', iv: iv as BufferSource },
    key,
    utf8.encode(json) as BufferSource,
  );
  return bytesToBase64(new Uint8Array(cipher));
}

const HEX = /^[0-9a-fA-F]*$/;

export async function readMorvikShareFile(text: string, texts?: ShareCipherTexts): Promise<ShareFileBean> {
  const json = await decryptMorvikShareFile(text, texts);
  let value: unknown;
  try {
    value = JSON.parse(json);
  } catch (cause) {
    throw new MorvikPresetFormatError('notJson', { cause }, 'Decrypted payload is not JSON');
  }
  if (!value || typeof value !== 'object' || Array.isArray(value))
    throw new MorvikPresetFormatError('notBean', {}, 'Decrypted JSON is not a ShareFileBean object');
  const bean = value as Record<string, unknown>;
  for (const field of ['dateStr', 'typeStr', 'name', 'data']) {
    if (typeof bean[field] !== 'string')
      throw new MorvikPresetFormatError(
        'field',
        {
          params: { field },
        },
        `ShareFileBean.${field} is missing or not a string`,
      );
  }
  if (typeof bean.type !== 'number' || !Number.isFinite(bean.type))
    throw new MorvikPresetFormatError(
      'field',
      {
        params: { field: 'type' },
      },
      'ShareFileBean.type is missing or not a number',
    );
  const data = bean.data as string;
  if (!HEX.test(data)) throw new MorvikPresetFormatError('data', {}, 'ShareFileBean.data contains non-hex characters');
  if (data.length % 2 !== 0)
    throw new MorvikPresetFormatError(
      'data',
      {},
      `ShareFileBean.data has an odd length (${data.length} chars) — a nibble is missing`,
    );
  return {
    dateStr: bean.dateStr as string,
    type: bean.type,
    typeStr: bean.typeStr as string,
    name: bean.name as string,
    data,
  };
}

/** The file text of a bean (keys in the order the maker's tools write them). */
export async function writeMorvikShareFile(bean: ShareFileBean, texts?: ShareCipherTexts): Promise<string> {
  if (!HEX.test(bean.data) || bean.data.length % 2 !== 0)
    throw new MorvikPresetFormatError('data', {}, 'refusing to write a bean whose data is not whole hex bytes');
  const json = JSON.stringify({
    data: bean.data,
    dateStr: bean.dateStr,
    name: bean.name,
    type: bean.type,
    typeStr: bean.typeStr,
  });
  return encryptMorvikShareFile(json, texts);
}

export function decodeShareData(hex: string): Uint8Array {
  const out = new Uint8Array(hex.length >> 1);
  for (let i = 0; i < out.length; i++) out[i] = parseInt(hex.slice(2 * i, 2 * i + 2), 16);
  return out;
}

export function encodeShareData(bytes: ArrayLike<number>): string {
  let s = '';
  for (let i = 0; i < bytes.length; i++) s += (bytes[i] & 0xff).toString(16).padStart(2, '0');
  return s;
}

/** Local time as "YYYY-MM-DD-hh-mm-ss". */
export function shareDateStr(date: Date = new Date()): string {
  const p = (n: number): string => String(n).padStart(2, '0');
  return [
    date.getFullYear(),
    p(date.getMonth() + 1),
    p(date.getDate()),
    p(date.getHours()),
    p(date.getMinutes()),
    p(date.getSeconds()),
  ].join('-');
}
