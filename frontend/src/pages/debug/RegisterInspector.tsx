/**
 * The register inspector: reads and writes the connected device's registers
 * one field at a time, from the table the device's family registers, and
 * hosts the family's raw command panel.
 */
import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { DeviceFamily, getAllFamilies, getFamilyDescriptor } from '@/catalog';
import { describeError, failureText } from '@/i18n/errors';
import {
  findFamilyPlugin,
  type FamilyEngine,
  type FamilyInspector,
  type InspectorFieldInfo,
  getActiveEndpoint,
  sessionsVersion,
  subscribeSessions,
} from '@/sessions';
import { appendLog, clampPick, editRows, inspectorSections, isEditable } from './inspectorModel';
import './debug.css';

export interface RegisterInspectorProps {
  /** Connects the hardware found on USB. */
  connectUsb: () => Promise<void>;
  /** Opens the family's demo device. */
  openDemo: (family: DeviceFamily) => Promise<void>;
}

/** The inspector table of the family's plugin, or null. */
export function inspectorSpecOf(family: DeviceFamily): FamilyInspector | null {
  return findFamilyPlugin(family)?.serviceTools?.inspector ?? null;
}

export function RegisterInspector({ connectUsb, openDemo }: RegisterInspectorProps) {
  const { t } = useTranslation();
  useSyncExternalStore(subscribeSessions, sessionsVersion, sessionsVersion);
  const endpoint = getActiveEndpoint();
  const family = endpoint?.family ?? DeviceFamily.Unknown;
  const spec = inspectorSpecOf(family);
  const engine = endpoint?.engine ?? null;
  // Without a table the page names the family; with one it needs a device that answers.
  const ready = !!engine && (!spec || spec.ready(engine));
  // The picks belong to the page: a new table keeps them where they still fit.
  const [slot, setSlot] = useState(1);
  const [channel, setChannel] = useState(0);
  useEffect(() => {
    if (!spec) return;
    setSlot((s) => clampPick(s, spec.slotCount));
    setChannel((c) => clampPick(c, spec.channelCount));
  }, [spec]);

  if (!endpoint || !engine || !ready) return <NoDevice connectUsb={connectUsb} openDemo={openDemo} />;
  if (!spec) return <NoSpec family={getFamilyDescriptor(family).name} />;
  return (
    <SpecView
      key={family}
      spec={spec}
      engine={engine}
      deviceName={endpoint.displayName || t('app.serviceTools.inspector.connectedDevice')}
      picks={{ slot, channel, setSlot, setChannel }}
    />
  );
}

function Header({ title, subtitle }: { title: string; subtitle: string }) {
  return (
    <header className="zuno-inspector__head">
      <h1>{title}</h1>
      <p>{subtitle}</p>
    </header>
  );
}

function NoSpec({ family }: { family: string }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  return (
    <div className="zuno-inspector" data-page="inspector">
      <button type="button" className="zuno-btn" onClick={() => navigate('/debug')}>
        {t('app.serviceTools.inspector.backToHub')}
      </button>
      <Header
        title={t('app.serviceTools.inspector.title')}
        subtitle={t('app.serviceTools.inspector.noSpec', { family })}
      />
    </div>
  );
}

function NoDevice({ connectUsb, openDemo }: RegisterInspectorProps) {
  const { t, i18n } = useTranslation();
  const [running, setRunning] = useState<'usb' | DeviceFamily | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const run = async (what: 'usb' | DeviceFamily) => {
    setRunning(what);
    setNotice(null);
    setError(null);
    try {
      if (what === 'usb') {
        await connectUsb();
        if (!getActiveEndpoint()) setNotice(t('app.serviceTools.inspector.noUsb'));
      } else await openDemo(what);
    } catch (e) {
      setError(failureText('app.failure.demo', e, {}, i18n));
    } finally {
      setRunning(null);
    }
  };
  return (
    <div className="zuno-inspector" data-page="inspector">
      <Header title={t('app.serviceTools.inspector.title')} subtitle={t('app.serviceTools.inspector.noDevice')} />
      <p>{t('app.serviceTools.inspector.noDeviceText')}</p>
      <button type="button" className="zuno-btn" disabled={running !== null} onClick={() => void run('usb')}>
        {running === 'usb' ? t('app.serviceTools.inspector.connecting') : t('app.serviceTools.inspector.connectUsb')}
      </button>
      {notice && <p className="zuno-inspector__notice">{notice}</p>}
      <div className="zuno-inspector__caption">{t('app.serviceTools.inspector.orDemo')}</div>
      <div className="zuno-inspector__demos">
        {getAllFamilies().map((d) => (
          <button
            key={d.id}
            type="button"
            className="zuno-btn"
            style={{ borderColor: d.color, color: d.color }}
            disabled={running !== null}
            onClick={() => void run(d.id as DeviceFamily)}
          >
            {running === d.id ? t('app.serviceTools.inspector.loading') : d.name}
          </button>
        ))}
      </div>
      {error && (
        <div className="zuno-inspector__error" role="alert">
          {error}
        </div>
      )}
    </div>
  );
}

function Picker({
  label,
  count,
  value,
  onChange,
}: {
  label: string;
  count: number;
  value: number;
  onChange: (n: number) => void;
}) {
  return (
    <label className="zuno-inspector__picker">
      {label}{' '}
      <select aria-label={label} value={value} onChange={(e) => onChange(Number(e.target.value))}>
        {Array.from({ length: count }, (_, i) => (
          <option key={i} value={i}>
            {i}
          </option>
        ))}
      </select>
    </label>
  );
}

interface Picks {
  slot: number;
  channel: number;
  setSlot: (n: number) => void;
  setChannel: (n: number) => void;
}

function SpecView({
  spec,
  engine,
  deviceName,
  picks: { slot, channel, setSlot, setChannel },
}: {
  spec: FamilyInspector;
  engine: FamilyEngine;
  deviceName: string;
  picks: Picks;
}) {
  const { t } = useTranslation();
  const slotCount = spec.slotCount ?? 0;
  const channelCount = spec.channelCount ?? 0;
  const title = spec.family
    ? t('app.serviceTools.inspector.titleFamily', { family: spec.family.toUpperCase() })
    : t('app.serviceTools.inspector.title');
  return (
    <div className="zuno-inspector" data-page="inspector">
      <Header
        title={title}
        subtitle={t('app.serviceTools.inspector.subtitle', { device: deviceName, count: spec.fields.length })}
      />
      <div className="zuno-inspector__pickers">
        {slotCount > 0 && (
          <Picker label={t('app.serviceTools.inspector.slot')} count={slotCount} value={slot} onChange={setSlot} />
        )}
        {channelCount > 0 && (
          <Picker
            label={t('app.serviceTools.inspector.channel')}
            count={channelCount}
            value={channel}
            onChange={setChannel}
          />
        )}
      </div>
      {inspectorSections(spec).map((section) => (
        <section key={section.group?.id ?? ''} className="zuno-inspector__group">
          {section.group && (
            <h2>
              {t(section.group.labelKey)}
              {section.fields.some((f) => f.needsChannel) && (
                <span className="zuno-inspector__hint"> {t('app.serviceTools.inspector.perChannelHint')}</span>
              )}
            </h2>
          )}
          {section.fields.map((field) => (
            <FieldRow
              key={field.id}
              field={field}
              engine={engine}
              slot={field.needsSlot ? slot : 0}
              channel={field.needsChannel ? channel : 0}
            />
          ))}
        </section>
      ))}
      {spec.rawCommand?.panel && (
        <RawPanel title={t(spec.rawCommand.titleKey)} Panel={spec.rawCommand.panel} engine={engine} />
      )}
    </div>
  );
}

interface RowProps {
  field: InspectorFieldInfo;
  engine: FamilyEngine;
  slot: number;
  channel: number;
}

export function FieldRow({ field, engine, slot, channel }: RowProps) {
  const { t, i18n } = useTranslation();
  const label = t(field.labelKey);
  const [value, setValue] = useState<{ text: string } | null>(null);
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const editable = isEditable(field);
  const context = { slot, channel };

  const read = async () => {
    if (!field.read) return;
    const shown = (await field.read(engine, context)) ?? t('app.serviceTools.inspector.noValue');
    setValue({ text: shown });
    setText(shown);
  };
  const guard = async (work: () => Promise<void>, dropValue: boolean) => {
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (e) {
      setError(describeError(e, i18n));
      if (dropValue) setValue(null);
    } finally {
      setBusy(false);
    }
  };
  const onRead = () => guard(read, true);
  const onWrite = () =>
    guard(async () => {
      await field.write!(engine, text, context);
      await read();
    }, false);

  const disabled = busy;
  return (
    <div className="zuno-inspector__row" data-field={field.id}>
      <div className="zuno-inspector__label">
        <div>{label}</div>
        {field.descriptionKey && <small>{t(field.descriptionKey)}</small>}
      </div>
      <button type="button" className="zuno-btn" disabled={disabled || !field.read} onClick={() => void onRead()}>
        {t('app.serviceTools.inspector.read')}
      </button>
      <div className="zuno-inspector__value">
        {editable ? (
          <textarea
            aria-label={label}
            value={text}
            rows={editRows(text)}
            placeholder={value === null ? t('app.serviceTools.inspector.editPlaceholder') : undefined}
            onChange={(e) => setText(e.target.value)}
          />
        ) : (
          <pre aria-label={label}>{value === null ? '—' : value.text}</pre>
        )}
        {error && <div className="zuno-inspector__error">{error}</div>}
      </div>
      {editable && (
        <button type="button" className="zuno-btn" disabled={disabled} onClick={() => void onWrite()}>
          {t('app.serviceTools.inspector.write')}
        </button>
      )}
    </div>
  );
}

function RawPanel({
  title,
  Panel,
  engine,
}: {
  title: string;
  Panel: NonNullable<NonNullable<FamilyInspector['rawCommand']>['panel']>;
  engine: FamilyEngine;
}) {
  const { t } = useTranslation();
  const [log, setLog] = useState<string[]>([]);
  const add = useCallback((text: string) => setLog((l) => appendLog(l, text, new Date())), []);
  return (
    <section className="zuno-inspector__raw">
      <h2>{title}</h2>
      <Panel engine={engine} log={add} />
      <pre className="zuno-inspector__log" aria-label={title}>
        {log.length ? log.join('\n') : t('app.serviceTools.inspector.logEmpty')}
      </pre>
    </section>
  );
}
