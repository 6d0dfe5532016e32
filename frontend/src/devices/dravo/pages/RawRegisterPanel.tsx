/** Raw register access for the debug inspector: a GET or SET of any register, with a log. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { parseDravoValue, type DravoOutgoingValue } from '../protocol/line';
import { errorText } from './hooks';
import type { InspectorRawPanelProps } from '@/sessions';
import type { DravoDSP } from '../engine/engine';

/** A typed value from the text field: numbers, lists and quoted texts as the device writes them. */
export function valueFromText(text: string): DravoOutgoingValue {
  const toOutgoing = (v: ReturnType<typeof parseDravoValue>): DravoOutgoingValue =>
    v.kind === 'array' ? v.value.map(toOutgoing) : v.kind === 'void' ? undefined : (v.value as DravoOutgoingValue);
  return toOutgoing(parseDravoValue(text.trim()));
}

export default function RawRegisterPanel({ engine, log: hostLog }: InspectorRawPanelProps<DravoDSP>) {
  const controller = engine.getController();
  const { t } = useTranslation();
  const [register, setRegister] = useState('system.firmware');
  const [value, setValue] = useState('');
  const [busy, setBusy] = useState(false);
  const [lines, setLines] = useState<string[]>([]);
  const add = (text: string) => (hostLog ? hostLog(text) : setLines((l) => [...l, text]));
  const run = async (verb: 'get' | 'set') => {
    if (!controller) return;
    setBusy(true);
    const started = performance.now();
    try {
      const result =
        verb === 'get' ? await controller.rawGet(register) : await controller.rawSet(register, valueFromText(value));
      add(
        `${verb.toUpperCase()} ${register} → ${JSON.stringify(result.value)} (${Math.round(performance.now() - started)}ms)`,
      );
    } catch (e) {
      add(`✗ ${verb} ${register}: ${errorText(e)}`);
    } finally {
      setBusy(false);
    }
  };
  return (
    <section>
      {!hostLog && <h4>{t('app.dravo.raw.title')}</h4>}
      <input
        aria-label={t('app.dravo.raw.register')}
        placeholder="mixer.volume"
        value={register}
        onChange={(e) => setRegister(e.target.value)}
      />
      <input
        aria-label={t('app.dravo.raw.value')}
        placeholder="42"
        value={value}
        onChange={(e) => setValue(e.target.value)}
      />
      {/* eslint-disable-next-line zuno/no-literal-text -- the register protocol's own verbs */}
      <button type="button" disabled={busy || !controller} onClick={() => void run('get')}>
        GET
      </button>
      {/* eslint-disable-next-line zuno/no-literal-text -- the register protocol's own verbs */}
      <button type="button" disabled={busy || !controller} onClick={() => void run('set')}>
        SET
      </button>
      {!hostLog && <pre>{lines.join('\n')}</pre>}
    </section>
  );
}
