/** The inspector's raw frame panel: command bytes and payload as hex, the exchange logged below. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { QZ_RAW_COMMAND_DEFAULTS, qzInspectorClient, sendRawCommand } from './inspector';
import type { InspectorRawPanelProps } from '@/sessions';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';

export function RawCommandPanel({ engine, log }: InspectorRawPanelProps<DSP>) {
  const { t } = useTranslation();
  const controller = qzInspectorClient(engine);
  const [hi, setHi] = useState<string>(QZ_RAW_COMMAND_DEFAULTS.cmdHi);
  const [lo, setLo] = useState<string>(QZ_RAW_COMMAND_DEFAULTS.cmdLo);
  const [payload, setPayload] = useState('');
  const [sending, setSending] = useState(false);
  const [lines, setLines] = useState<string[]>([]);
  const send = async () => {
    if (!controller) return;
    setSending(true);
    try {
      const out = await sendRawCommand(controller, hi, lo, payload);
      if (log) out.forEach(log);
      else setLines((previous) => [...previous, ...out]);
    } finally {
      setSending(false);
    }
  };
  return (
    <div className="zuno-rawcmd">
      {/* eslint-disable-next-line zuno/no-literal-text -- the command frame's own field names */}
      <input aria-label="cmdHi" value={hi} size={2} onChange={(e) => setHi(e.target.value)} />
      {/* eslint-disable-next-line zuno/no-literal-text -- the command frame's own field names */}
      <input aria-label="cmdLo" value={lo} size={2} onChange={(e) => setLo(e.target.value)} />
      <input
        aria-label={t('app.serviceConsole.raw.payload')}
        value={payload}
        placeholder={QZ_RAW_COMMAND_DEFAULTS.payloadPlaceholder}
        onChange={(e) => setPayload(e.target.value)}
      />
      <button type="button" disabled={sending || !controller} onClick={() => void send()}>
        {sending ? '…' : t('app.raw.send')}
      </button>
      {!log && <pre className="zuno-rawcmd__log">{lines.join('\n')}</pre>}
    </div>
  );
}
