/**
 * The RTA page of a family that registers it without a family-specific port:
 * the page on the current endpoint's measurement target and models.
 */
import { useMemo } from 'react';
import { useModelChanges, useSemanticModel } from '@/sessions';
import type { HookTarget } from '@/measurement/spine/targetHooks';
import { modelRtaPort } from './modelRtaPort';
import { RtaPage } from './RtaPage';

export interface ModelRtaPageProps {
  onFocusExit?: () => void;
}

export default function ModelRtaPage({ onFocusExit }: ModelRtaPageProps) {
  const target = useSemanticModel('createMeasurementTarget') as HookTarget | null;
  const gain = useSemanticModel('createChannelGainModel');
  const channels = useSemanticModel('createChannelModel');
  useModelChanges(channels);
  const device = useMemo(() => (target ? modelRtaPort({ target, gain, channels }) : null), [target, gain, channels]);
  return <RtaPage device={device} onFocusExit={onFocusExit} />;
}
