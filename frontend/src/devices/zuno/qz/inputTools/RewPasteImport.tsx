/**
 * The paste path of the REW EQ table import in the QZ app: registers the
 * importer the page calls for pasted REW text and shows the import dialog.
 * The import is guarded against a disconnect, a reconnect and a preset
 * change between the paste and the last write.
 */
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { setRewPasteImporter } from '@/devices/zuno/qz/pages/pasteImport';
import { useQzEngine } from '@/devices/zuno/qz/pages/qzEngine';
import { RewEqImportDialog } from '@/measurement/inputTools/RewEqImportDialog';
import { parseRewEqTable, type RewEqTable } from '@/measurement';
import { useModelChanges, useSemanticModel } from '@/sessions';

/** A text when the engine is no longer the connection and preset it was at the start. */
export function qzImportGuard(engine: Pick<DSP, 'getState'>, t: (key: string) => string): () => string | null {
  const start = engine.getState();
  const generation = start.connectionGeneration;
  const preset = start.selectedPreset;
  return () => {
    const now = engine.getState();
    if (!now.connected) return t('app.inputTools.rew.disconnected');
    if (now.connectionGeneration !== generation) return t('app.inputTools.rew.connectionChanged');
    if (now.selectedPreset !== preset) return t('app.inputTools.rew.presetChanged');
    return null;
  };
}

export function RewPasteImport() {
  const { t } = useTranslation();
  const engine = useQzEngine() as DSP | null;
  const chain = useSemanticModel('createEqChain');
  const channels = useSemanticModel('createChannelModel');
  useModelChanges(channels);
  const [open, setOpen] = useState<{ table: RewEqTable; guard: (() => string | null) | undefined } | null>(null);
  const latest = useRef({ engine, chain, t });
  latest.current = { engine, chain, t };

  useEffect(() => {
    setRewPasteImporter((text) => {
      const { engine: e, chain: model, t: tr } = latest.current;
      const table = parseRewEqTable(text);
      if (!table || !model) return null;
      const scope = table.target === 'input' ? 'per-input' : 'per-output';
      if (!model.availableScopes.includes(scope)) return null;
      return {
        bandCount: table.bands.length,
        target: table.target,
        open: () => setOpen({ table, guard: e ? qzImportGuard(e, tr) : undefined }),
      };
    });
    return () => setRewPasteImporter(null);
  }, []);

  if (!open || !chain || !channels) return null;
  return (
    <RewEqImportDialog
      table={open.table}
      model={chain}
      channels={channels.getChannels(open.table.target === 'input' ? 'in' : 'out')}
      guard={open.guard}
      onClose={() => setOpen(null)}
    />
  );
}
