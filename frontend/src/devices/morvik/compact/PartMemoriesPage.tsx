/**
 * Part memories: per part of the tuning two slots (A, B) kept in the app
 * per amplifier; SAVE reads the part, LOAD asks and writes it back with a
 * count, DELETE empties the slot. One load runs at a time.
 */
import { useCallback, useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BackButton, Button, ConfirmDialog, NavBar, PageFrame, Section, createCompactPreferences } from '@/compact';
import { describeError } from '@/i18n/errors';
import { useSemanticModel } from '@/sessions';
import {
  MEMORY_DOMAINS,
  MEMORY_SLOTS,
  memoryKey,
  memoryName,
  memoryWriteCount,
  parseMemory,
  type MemoryDomain,
  type MemoryEntry,
  type MemorySlot,
} from './compactLogic';
import { PartLoadRefused, loadPart, readPart, type PartModels } from './partMemories';
import { useMorvikChannels } from './useMorvikCompact';

const DOMAIN_KEYS: Record<MemoryDomain, string> = {
  outEq: 'mobile.morvik.mp.outEq',
  inEq: 'mobile.morvik.mp.inEq',
  level: 'mobile.morvik.mp.level',
  delay: 'mobile.morvik.mp.delay',
  xover: 'mobile.morvik.mp.xover',
};

type Slots = Partial<Record<string, MemoryEntry | null>>;
const slotId = (domain: MemoryDomain, slot: MemorySlot) => `${domain}.${slot}`;

export default function PartMemoriesPage() {
  const { t } = useTranslation();
  const prefs = useMemo(() => createCompactPreferences(), []);
  const info = useSemanticModel('createDeviceInfo');
  const serial = info?.get().serial ?? null;
  const models: PartModels = {
    eq: useSemanticModel('createEqChain'),
    gain: useSemanticModel('createChannelGainModel'),
    delay: useSemanticModel('createDelayModel'),
    xover: useSemanticModel('createXoverModel'),
    outputs: useMorvikChannels('out')
      .filter((c) => c.enabled)
      .map((c) => c.index),
    inputs: useMorvikChannels('in').map((c) => c.index),
  };
  const [slots, setSlots] = useState<Slots>({});
  const [asking, setAsking] = useState<{ domain: MemoryDomain; slot: MemorySlot } | null>(null);
  const [loading, setLoading] = useState<{ id: string; done: number; total: number } | null>(null);
  const [message, setMessage] = useState<string | null>(null);

  const readAll = useCallback(async () => {
    const next: Slots = {};
    for (const domain of MEMORY_DOMAINS)
      for (const slot of MEMORY_SLOTS)
        next[slotId(domain, slot)] = parseMemory(await prefs.get(memoryKey(serial, domain, slot)), domain);
    setSlots(next);
  }, [prefs, serial]);
  useEffect(() => {
    void readAll();
  }, [readAll]);

  const save = async (domain: MemoryDomain, slot: MemorySlot) => {
    setMessage(null);
    const entry: MemoryEntry = { schema: 1, savedAt: new Date().toISOString(), name: '', ...readPart(domain, models) };
    await prefs.set(memoryKey(serial, domain, slot), entry);
    await readAll();
  };
  const remove = async (domain: MemoryDomain, slot: MemorySlot) => {
    await prefs.set(memoryKey(serial, domain, slot), null);
    await readAll();
  };
  const load = async (domain: MemoryDomain, slot: MemorySlot) => {
    setAsking(null);
    const entry = slots[slotId(domain, slot)];
    if (!entry || loading) return;
    const total = memoryWriteCount(entry);
    const id = slotId(domain, slot);
    setMessage(null);
    setLoading({ id, done: 0, total });
    try {
      await loadPart(entry, models, (done) => setLoading({ id, done, total }), total);
    } catch (error) {
      const why = error instanceof PartLoadRefused ? describeError(error.reason) : describeError(error);
      setMessage(t('mobile.morvik.mp.applyFailed', { error: why }));
    } finally {
      setLoading(null);
    }
  };
  const askEntry = asking ? slots[slotId(asking.domain, asking.slot)] : null;

  return (
    <PageFrame nav={<NavBar title={t('mobile.morvik.mp.title')} left={<BackButton to="/home" />} />}>
      {message && (
        <p className="error-text" role="alert">
          {message}
        </p>
      )}
      {MEMORY_DOMAINS.map((domain) => (
        <Section key={domain} title={t(DOMAIN_KEYS[domain])}>
          {MEMORY_SLOTS.map((slot) => {
            const id = slotId(domain, slot);
            const entry = slots[id];
            const busy = loading?.id === id;
            return (
              <div key={slot} className="morvik-select-row" data-memory={memoryName(domain, slot)}>
                <strong>
                  {memoryName(domain, slot)}
                  {' · '}
                  {entry ? new Date(entry.savedAt).toLocaleString() : t('mobile.morvik.mp.empty')}
                </strong>
                <div className="pills">
                  <Button size="small" disabled={loading !== null} onClick={() => void save(domain, slot)}>
                    {t('mobile.morvik.mp.save')}
                  </Button>
                  {entry && (
                    <Button
                      size="small"
                      variant="primary"
                      disabled={loading !== null}
                      onClick={() => setAsking({ domain, slot })}
                    >
                      {busy && loading ? `${loading.done}/${loading.total}` : t('mobile.morvik.mp.load')}
                    </Button>
                  )}
                  {entry && (
                    <Button size="small" disabled={loading !== null} onClick={() => void remove(domain, slot)}>
                      {t('mobile.morvik.mp.erase')}
                    </Button>
                  )}
                </div>
              </div>
            );
          })}
        </Section>
      ))}
      {asking && askEntry && (
        <ConfirmDialog
          danger
          title={t('mobile.morvik.mp.loadTitle', { name: memoryName(asking.domain, asking.slot) })}
          message={t('mobile.morvik.mp.loadMessage', {
            part: t(DOMAIN_KEYS[asking.domain]),
            steps: memoryWriteCount(askEntry),
          })}
          confirmLabel={t('mobile.morvik.mp.load')}
          onConfirm={() => void load(asking.domain, asking.slot)}
          onCancel={() => setAsking(null)}
        />
      )}
    </PageFrame>
  );
}
