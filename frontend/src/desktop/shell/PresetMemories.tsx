/** The preset memories panel: up to four slot buttons and an overflow menu. */
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { failureText } from '@/i18n/errors';
import { FailureNotice } from '@/ui';
import type { DeviceSettingsModel, PresetStoreModel } from '@/models';
import { modelOf, useEndpoint, usePresetStore } from '@/sessions';
import { effectiveSlotName, slotLabelText, slotNumber, splitSlots } from './presetSlots';
import { useOutsideClose } from './useOutsideClose';

interface BankStore extends PresetStoreModel {
  capabilities: PresetStoreModel['capabilities'] & { bankLabels?: boolean };
}

export function PresetMemories({ onSelect }: { onSelect?: (slot: number) => void }) {
  const { t, i18n } = useTranslation();
  const endpoint = useEndpoint();
  const store = usePresetStore() as BankStore;
  const settings = modelOf<DeviceSettingsModel>(endpoint, 'createDeviceSettings');
  const [, setVersion] = useState(0);
  const [menuOpen, setMenuOpen] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const menu = useRef<HTMLDivElement>(null);
  useOutsideClose(menu, menuOpen, () => setMenuOpen(false));

  useEffect(() => settings?.subscribe(() => setVersion((v) => v + 1)), [settings]);
  useEffect(() => {
    if (!settings || !endpoint.connected) return;
    if (settings.getSlotNames().every((n) => n === null)) void settings.loadSlotNames().catch(() => undefined);
  }, [settings, endpoint.connected]);

  const slots = store.list();
  const names = settings?.getSlotNames() ?? [];
  const activeName = settings?.getActivePresetName() ?? null;
  const nameOf = (index: number, active: boolean): string | null =>
    effectiveSlotName(names[index] ?? (active && activeName ? activeName.name : null), index);
  const bank = store.capabilities.bankLabels === true;
  const select = (index: number) => {
    setMenuOpen(false);
    if (onSelect) onSelect(index);
    else
      void store.select(index).catch((error) => {
        console.warn('[presets] select failed:', error);
        setFailure(
          failureText(
            'app.failure.presetSelect',
            error,
            { slot: slots[index] ? slotNumber(slots[index], bank) : index + 1 },
            i18n,
          ),
        );
      });
  };
  const { visible, overflow } = splitSlots(slots);
  const button = (slot: (typeof slots)[number]) => {
    const number = slotNumber(slot, bank);
    const name = nameOf(slot.index, slot.active);
    const label = name ? t('file.memSlotNamed', { slot: number, name }) : undefined;
    const classes = [
      'zuno-mem__slot',
      slot.active ? 'is-active' : '',
      store.capabilities.emptySlots && !slot.filled ? 'is-empty' : '',
    ].join(' ');
    return (
      <button
        key={slot.index}
        type="button"
        className={classes}
        title={label}
        aria-label={label ?? t('file.memSlot', { slot: number })}
        aria-pressed={slot.active}
        onClick={() => select(slot.index)}
      >
        {name && <span className="zuno-mem__name">{name}</span>}
        <span className="zuno-mem__number">{t('file.memSlot', { slot: number })}</span>
      </button>
    );
  };
  return (
    <section className="zuno-panel zuno-mem" aria-label={t('app.appShell.presetTitle')}>
      <h3 className="zuno-panel__title">{t('app.appShell.presetTitle')}</h3>
      <div className="zuno-mem__row">
        {visible.map(button)}
        {overflow.length > 0 && (
          <div className="zuno-mem__more" ref={menu}>
            <button
              type="button"
              className="zuno-mem__slot"
              title={t('file.memOverflow', { count: overflow.length })}
              onClick={() => setMenuOpen((o) => !o)}
            >
              … {overflow.length}
            </button>
            {menuOpen && (
              <ul className="zuno-menu" role="menu">
                {overflow.map((slot) => (
                  <li key={slot.index}>
                    <button type="button" role="menuitem" onClick={() => select(slot.index)}>
                      {slotLabelText(
                        slotNumber(slot, bank),
                        nameOf(slot.index, slot.active),
                        store.capabilities.emptySlots && !slot.filled,
                        (k, p) => t(k, p ?? {}),
                      )}
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </div>
        )}
      </div>
      <FailureNotice text={failure} onDismiss={() => setFailure(null)} />
    </section>
  );
}
