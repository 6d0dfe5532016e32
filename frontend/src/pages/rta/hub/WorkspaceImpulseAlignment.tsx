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
import { makeError } from '@/i18n/errors';

export interface WorkspaceImpulseAlignmentProps {
  store: WorkspaceStore;
  /** Held open from outside (the page's tool key); its own button state otherwise. */
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
  /** Whether a measurement holds the amplifier now: delay writes are refused with the reason. */
  deviceBusy?: boolean;
}

export function WorkspaceImpulseAlignment({
  store,
  open: held,
  onOpenChange,
  deviceBusy = false,
}: WorkspaceImpulseAlignmentProps) {
  const { t } = useTranslation();
  const [own, setOwn] = useState(false);
  const open = held ?? own;
  const setOpen = (next: boolean) => (onOpenChange ? onOpenChange(next) : setOwn(next));
  const endpoint = useEndpoint();
  const port = useMemo(() => tuningPortOf(endpoint.family, endpoint.engine), [endpoint.family, endpoint.engine]);
  const write = useMemo(() => impulseDelayWriter(port), [port]);
  const writeDelay = useMemo(
    () =>
      write &&
      ((...args: Parameters<typeof write>) =>
        deviceBusy ? Promise.reject(makeError('rtaWorkspace.capture.deviceBusy')) : write(...args)),
    [write, deviceBusy],
  );
  const ws = useSyncExternalStore(store.subscribe, store.getState).workspace;
  // the alignment's members, reference first, when it has any; else the plotted sweeps
  const members = ws.alignment.memberIds;
  const reference = ws.alignment.referenceId;
  const records = useMemo(() => {
    const ids = Array.isArray(members) ? members.filter((id): id is string => typeof id === 'string') : [];
    const withImpulse = ws.records.filter((r) => r.kind === 'sweep' && Array.isArray(r.impulse));
    if (ids.length) {
      const ordered =
        typeof reference === 'string' && ids.includes(reference)
          ? [reference, ...ids.filter((id) => id !== reference)]
          : ids;
      const chosen = ordered.map((id) => withImpulse.find((r) => r.id === id)).filter((r) => !!r);
      if (chosen.length) return chosen;
    }
    const plotted = new Set(ws.plotted);
    return withImpulse.filter((r) => plotted.size === 0 || plotted.has(r.id));
  }, [ws.records, ws.plotted, members, reference]);
  return (
    <>
      <button type="button" data-testid="ws-impulse-align" onClick={() => setOpen(true)}>
        {t('rtaSuite.impulse.title')}
      </button>
      {open && (
        <Modal
          title={t('rtaSuite.impulse.title')}
          closeLabel={t('app.rtaSuite.hub.close')}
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
