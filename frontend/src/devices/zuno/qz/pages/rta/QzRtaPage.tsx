/** The QZ family's RTA view: the family-neutral RTA page on the session's QZ engine. */
import { useMemo } from 'react';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { qzRtaPort } from '@/devices/zuno/qz/measurement/qzRtaPort';
import { RtaPage } from '@/pages/rta/RtaPage';
import { useQzEngine } from '@/devices/zuno/qz/pages/qzEngine';

export default function QzRtaPage() {
  const engine = useQzEngine() as DSP | null;
  const device = useMemo(() => (engine ? qzRtaPort(engine) : null), [engine]);
  return <RtaPage device={device} />;
}
