/** The compact shell's autosave: runs from connect to disconnect and shows a failed write as a notice. */
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { useCompactUi } from '@/compact/state/uiStore';
import { describeError } from '@/i18n/errors';
import { endpointModel, useEndpoint, usePresetStore, useSemanticModel } from '@/sessions';
import type { PresetStoreModel } from '@/models';
import { presetDirty, presetPeers, useChainRule } from '../shared/chainWide';
import { autosaveSwitch, startAutosave } from './autosave';
import { useFamilyFeature } from '../shared/hooks';
import { changedForAutosave } from '../logic/presets';

export function useAutosaveOn(): boolean {
  return useSyncExternalStore(autosaveSwitch.subscribe, autosaveSwitch.get, autosaveSwitch.get);
}

export function AutosaveEffect() {
  const { t } = useTranslation();
  const { connection } = useCompactUi();
  const endpoint = useEndpoint();
  const presets = usePresetStore() as PresetStoreModel | null;
  const dirty = useSemanticModel('createDirtyStateModel');
  const { chainWide, chain } = useChainRule();
  const enabled = useAutosaveOn();
  const hostClients = useFamilyFeature('hostClients').supported;
  const [failed, setFailed] = useState<string | null>(null);
  const live = useRef({ enabled, hostClients, chainWide, chain });
  live.current = { enabled, hostClients, chainWide, chain };
  const connected = connection === 'connected';
  useEffect(() => {
    if (!connected || !presets) return undefined;
    return startAutosave({
      state: () => ({
        enabled: live.current.enabled,
        firmwareReportsPeers: live.current.hostClients,
        activeSlot: presets.activeSlot(),
        peerAttached:
          presetPeers(
            live.current.chainWide,
            endpoint.engine,
            live.current.chain.map((e) => e.engine),
          ).length > 0,
        outputsHeld: (live.current.chainWide ? live.current.chain.map((e) => e.engine) : [endpoint.engine]).some(
          (engine) => !!(engine as { outputsHeldForMeasurement?: boolean } | null)?.outputsHeldForMeasurement,
        ),
        dirty: live.current.chainWide
          ? presetDirty(
              true,
              null,
              live.current.chain.map((e) => endpointModel(e, 'createDirtyStateModel')),
            )
          : changedForAutosave(dirty),
      }),
      save: (slot) => presets.save(slot),
      onResult: ({ error }) =>
        setFailed(error === null ? null : t('mobile.prefs.saveFailed', { error: describeError(error) })),
    });
  }, [connected, presets, dirty, endpoint.engine, t]);
  if (!failed) return null;
  return (
    <div className="autosave-failure write-failure" role="alert">
      <span>{failed}</span>
      <button
        type="button"
        className="write-failure-close"
        onClick={() => setFailed(null)}
        aria-label={t('mobile.common.close')}
      >
        ×
      </button>
    </div>
  );
}
