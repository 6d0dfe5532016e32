/**
 * The channel editor of the QZ INPUT and OUTPUT pages: the shared editor
 * with the delay set-aside toggle of the DSP pages and, for inputs, the
 * CLIPPING LEDs of the enabled inputs.
 */
import { useState } from 'react';
import { ChannelEditor } from '@/editors/ChannelEditor';
import { useModelChanges, useSemanticModel } from '@/sessions/modelHooks';
import { useDspDelayAside } from './useDspDelayAside';

export function QzChannelEditor({ direction }: { direction: 'in' | 'out' }) {
  const channels = useSemanticModel('createChannelModel');
  useModelChanges(channels);
  const list = channels?.getChannels(direction) ?? [];
  const [channel, setChannel] = useState(0);
  const aside = useDspDelayAside(direction, channel, list.length);
  return (
    <>
      <ChannelEditor
        direction={direction}
        onChannelChange={setChannel}
        delayToggle={aside.toggle}
        asideChannels={aside.aside}
        showClipping={direction === 'in'}
      />
      {aside.note && (
        <p className="zuno-ldp__note" role="status" data-testid="qz-delay-aside-note">
          {aside.note}
        </p>
      )}
    </>
  );
}
