/**
 * The channel editor of the QZ INPUT and OUTPUT pages: the shared editor
 * with the delay set-aside toggle of the DSP pages and, for inputs, the
 * CLIPPING LEDs of the enabled inputs; for outputs, the SPL meter.
 */
import { useCallback, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { DeviceRole } from '@/catalog';
import { ChannelEditor } from '@/editors';
import { useModelChanges, useSemanticModel } from '@/sessions';
import { InputRtaTools } from '@/devices/zuno/qz/inputTools/InputRtaTools';
import { OutputAutoEqTools } from '@/devices/zuno/qz/inputTools/OutputAutoEqTools';
import { useQzEngine } from './qzEngine';
import { SplMeter } from './SplMeter';
import { useDspDelayAside } from './useDspDelayAside';

/** The SPL panel: the meter, or on a chain slave why it is not here; nothing over Bluetooth. */
function QzSplPanel({ channel }: { channel: number }) {
  const { t } = useTranslation();
  const engine = useQzEngine();
  const connected = !!engine?.connected;
  const route = useCallback(
    (source: number, left: number, right: number) => engine.setRTARoutingAsync(source, left, right),
    [engine],
  );
  if (!engine || engine.isBle) return null;
  if (engine.getState().role === DeviceRole.Slave)
    return <p className="zuno-qzapp__pending">{t('app.qzApp.spl.chainSlave')}</p>;
  return <SplMeter channel={channel} route={connected ? route : null} />;
}

export function QzChannelEditor({ direction }: { direction: 'in' | 'out' }) {
  const channels = useSemanticModel('createChannelModel');
  useModelChanges(channels);
  const list = channels?.getChannels(direction) ?? [];
  const [channel, setChannel] = useState(0);
  const aside = useDspDelayAside(direction, channel, list.length);
  // A moving measurement or an Auto EQ stops the live monitors; the SPL meter starts again after it.
  const [monitorRound, setMonitorRound] = useState(0);
  const restartMonitors = useCallback(() => setMonitorRound((n) => n + 1), []);
  return (
    <>
      <ChannelEditor
        direction={direction}
        onChannelChange={setChannel}
        delayToggle={aside.toggle}
        asideChannels={aside.aside}
        showClipping={direction === 'in'}
      />
      {direction === 'in' && <InputRtaTools channel={channel} />}
      {direction === 'out' && <OutputAutoEqTools channel={channel} onAudioReleased={restartMonitors} />}
      {direction === 'out' && <QzSplPanel key={monitorRound} channel={channel} />}
      {aside.note && (
        <p className="zuno-ldp__note" role="status" data-testid="qz-delay-aside-note">
          {aside.note}
        </p>
      )}
    </>
  );
}
