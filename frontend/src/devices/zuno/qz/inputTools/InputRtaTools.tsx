/**
 * The RTA toolbar of the selected input on the QZ INPUT › PARAMETER page:
 * the live curve of the amplifier's analyser with HOLD, the settings panel
 * and the curves stored for this DSP and preset. A digital input and a chain
 * slave say why they have none; over Bluetooth it is not offered.
 */
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { DeviceRole, InputType } from '@/catalog';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { QzEngineEventName } from '@/devices/zuno/qz/dspEngine/events';
import { useQzEngine } from '@/devices/zuno/qz/pages/qzEngine';
import { ParameterRtaToolbar, useLiveParameterRta } from '@/measurement/inputTools/ParameterRtaToolbar';
import { getHostBridge } from '@/platform';
import { useEngineEvents } from '@/sessions';
import { qzConnectionKey, qzParameterRtaContext } from './outputAutoEq';
import { parameterCurves, useParameterRtaStore } from '@/editors';
import { qzHostFftPort } from './liveRtaPorts';

const ENGINE_EVENTS: readonly QzEngineEventName[] = ['connected', 'stateLoaded', 'selectedPreset', 'slotLoading'];

/** The amplifier's analyser reaches the first ten inputs. */
const ANALYSER_INPUTS = 10;

/** Why the input has no RTA here, or null. */
export function inputRtaReason(
  engine: Pick<DSP, 'getState'>,
  channel: number,
  t: (key: string) => string,
): string | null {
  const state = engine.getState();
  if (state.role === DeviceRole.Slave) return t('mobile.rta.chainSlave');
  const input = state.inputChannels[channel];
  if (!input || input.inputType !== InputType.Analog || channel >= ANALYSER_INPUTS)
    return t('parameterRta.digitalInputUnsupported');
  return null;
}

export function InputRtaTools({
  channel,
  hostAudio = getHostBridge() !== null,
}: {
  channel: number;
  /** Whether the desktop application's audio is there (the USB analyser source needs it). */
  hostAudio?: boolean;
}) {
  const { t } = useTranslation();
  const host = useMemo(() => (hostAudio ? qzHostFftPort() : null), [hostAudio]);
  const engine = useQzEngine() as DSP | null;
  useEngineEvents(engine, ENGINE_EVENTS);
  const { store, all } = useParameterRtaStore();
  const connected = !!engine?.connected;
  const contextKey = engine && connected ? qzParameterRtaContext(engine) : '';
  const label = engine?.getState().inputChannels[channel]?.label || `CH ${channel + 1}`;
  const channelLabel = t('app.parameterRta.input', { number: channel + 1, label });
  const reason = engine ? inputRtaReason(engine, channel, t) : null;
  const live = useLiveParameterRta({
    direction: 'in',
    channelIndex: channel,
    channelLabel,
    connected: connected && reason === null,
    connectionKey: engine ? qzConnectionKey(engine) : '',
    contextKey,
    save: (record) => void store.add(record),
    host,
  });
  if (!engine || engine.isBle) return null;
  const curves = contextKey ? parameterCurves(all, 'in', contextKey) : [];
  return (
    <ParameterRtaToolbar
      direction="in"
      live={live}
      unavailableReason={reason}
      panel={{
        channelLabel,
        curves: curves.map((m) => ({ id: m.id, name: m.name, color: m.color, visible: m.visible })),
        onToggleCurve: (id) => store.toggleVisibility(id),
        onRenameCurve: (id, name) => store.rename(id, name),
        onRemoveCurve: (id) => store.remove(id),
      }}
    />
  );
}
