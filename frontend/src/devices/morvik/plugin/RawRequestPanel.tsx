/** The inspector's raw request panel: frame type, control id and payload as hex, the exchange logged by the page. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { MorvikController } from '../engine/controller';
import type { InspectorRawPanelProps } from '@/sessions';
import type { MorvikDSP } from '@/devices/morvik/engine/morvikDsp';

export const MORVIK_RAW_TIMEOUT_MS = 5000;

const hex2 = (n: number) => n.toString(16).padStart(2, '0');

function hexByte(text: string, error: string): number {
  const t = text.trim();
  if (!/^[0-9a-fA-F]+$/.test(t)) throw new Error(error);
  return parseInt(t, 16) & 0xff;
}

/** Type, control id and payload from the panel's texts; payload bytes are separated by white space. */
export function parseMorvikRaw(typeText: string, idText: string, payloadText: string) {
  const type = hexByte(typeText, 'bad hex');
  const ctlId = hexByte(idText, 'bad hex');
  const payload = payloadText
    .split(/\s+/)
    .filter((b) => b !== '')
    .map((b) => hexByte(b, `bad payload byte: ${b}`));
  return { type, ctlId, payload };
}

/** Sends one request and reports each step to `log`; failures are logged, never thrown. */
export async function sendMorvikRaw(
  controller: MorvikController,
  texts: { type: string; ctlId: string; payload: string },
  log: (text: string) => void,
  now: () => number = () => performance.now(),
): Promise<void> {
  try {
    const { type, ctlId, payload } = parseMorvikRaw(texts.type, texts.ctlId, texts.payload);
    log(`→ type=0x${hex2(type)} ctlId=0x${hex2(ctlId)} [${payload.map(hex2).join(' ')}]`);
    const started = now();
    const reply = await controller.proto.request(type, ctlId, payload, MORVIK_RAW_TIMEOUT_MS);
    const ms = Math.round(now() - started);
    const bytes = Array.from(reply.payload, hex2);
    log(`← type=0x${hex2(type)} ctlId=0x${hex2(ctlId)} (${ms}ms, ${bytes.length}B): ${bytes.join(' ')}`);
  } catch (error) {
    log(`✗ ${error instanceof Error ? error.message : String(error)}`);
  }
}

export function RawRequestPanel({ engine, log = () => undefined }: InspectorRawPanelProps<MorvikDSP>) {
  const controller = engine.getController();
  const { t } = useTranslation();
  const [type, setType] = useState('00');
  const [ctlId, setCtlId] = useState('27');
  const [payload, setPayload] = useState('');
  const [busy, setBusy] = useState(false);
  const send = async () => {
    if (!controller) return;
    setBusy(true);
    try {
      await sendMorvikRaw(controller, { type, ctlId, payload }, log);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="zuno-rawcmd">
      {/* eslint-disable zuno/no-literal-text -- the request frame's own field names */}
      <label>
        type <input aria-label="type" value={type} size={2} onChange={(e) => setType(e.target.value)} />
      </label>
      <label>
        ctlId <input aria-label="ctlId" value={ctlId} size={2} onChange={(e) => setCtlId(e.target.value)} />
      </label>
      {/* eslint-enable zuno/no-literal-text */}
      <label>
        {t('app.serviceConsole.raw.payload')}{' '}
        <input
          aria-label={t('app.serviceConsole.raw.payload')}
          value={payload}
          onChange={(e) => setPayload(e.target.value)}
        />
      </label>
      <button type="button" disabled={busy || !controller} onClick={() => void send()}>
        {busy ? '…' : t('app.raw.request')}
      </button>
    </div>
  );
}
