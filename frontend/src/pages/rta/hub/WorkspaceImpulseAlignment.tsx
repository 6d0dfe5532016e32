/**
 * The workspace's impulse alignment: the plotted sweeps' impulses on one time
 * axis in the impulse editor, with their delays to the latest arrival and the
 * delay writes to the connected amplifier.
 */
import { useMemo, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { ImpulseEditor, impulseDelayWriter } from '@/measurement';
import type { WorkspaceStore } from '@/measurement';
import { useEndpoint } from '@/sessions';
import { analyzeImpulseTiming, tuningPortOf } from '@/tuning';
import { Modal } from '@/ui';

export function WorkspaceImpulseAlignment({ store }: { store: WorkspaceStore }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const endpoint = useEndpoint();
  const port = useMemo(() => tuningPortOf(endpoint.family, endpoint.engine), [endpoint.family, endpoint.engine]);
  const writeDelay = useMemo(() => impulseDelayWriter(port), [port]);
  const ws = useSyncExternalStore(store.subscribe, store.getState).workspace;
  const records = useMemo(() => {
    const plotted = new Set(ws.plotted);
    return ws.records.filter(
      (r) => r.kind === 'sweep' && Array.isArray(r.impulse) && (plotted.size === 0 || plotted.has(r.id)),
    );
  }, [ws.records, ws.plotted]);
  return (
    <>
      <button type="button" data-testid="ws-impulse-align" onClick={() => setOpen(true)}>
        {t('rtaSuite.pipeline.impulse.title')}
      </button>
      {open && (
        <Modal
          title={t('rtaSuite.pipeline.impulse.title')}
          closeLabel={t('rtaSuite.hub.close')}
          onClose={() => setOpen(false)}
          className="zuno-modal--xl"
        >
          <ImpulseEditor
            records={records}
            connected={port !== null}
            analyse={analyzeImpulseTiming}
            onWriteDelay={writeDelay}
          />
        </Modal>
      )}
    </>
  );
}
