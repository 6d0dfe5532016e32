/** The inspector's raw text-command panel: one command line, the exchange logged by the page. */
import { describeError } from '@/i18n/errors';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { QuellaDSP } from '@/devices/quella/engine/dsp';
import { quellaRawCommand } from './inspector';
import type { InspectorRawPanelProps } from '@/sessions';

export function RawTextPanel({ engine, log = () => undefined }: InspectorRawPanelProps<QuellaDSP>) {
  const controller = engine.getController();
  const { t } = useTranslation();
  const [command, setCommand] = useState('getMainVolume?');
  const [busy, setBusy] = useState(false);
  const send = async () => {
    if (!controller) return;
    setBusy(true);
    try {
      await quellaRawCommand(controller, command, log);
    } catch (error) {
      // A failed exchange is already in the log; an empty command is not.
      if (command.trim() === '') log(`✗ ${describeError(error)}`);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="zuno-rawcmd">
      <input
        aria-label={t('app.serviceConsole.quella.raw.command')}
        // eslint-disable-next-line zuno/no-literal-text -- the text protocol's own form of a command
        placeholder="verb?args"
        value={command}
        onChange={(e) => setCommand(e.target.value)}
      />
      <button type="button" disabled={busy || !controller} onClick={() => void send()}>
        {t('app.raw.send')}
      </button>
    </div>
  );
}
