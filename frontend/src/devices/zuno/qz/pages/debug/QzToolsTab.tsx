/**
 * The QZ tab of the debug panel: debug mode, system mute, A2B role and
 * inventory, factory reset, the polled debug state, manufacturing data,
 * Source Detect rows, the RTA source and the remote panel's font.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { A2BNodeInfo, DebugStateRecord, MfgDataRecord } from '@/devices/zuno/qz/protocol/commands';
import { type SessionEndpoint, setA2bControlPolicy, useA2bControlPolicy } from '@/sessions';
import { readSetting, writeSetting } from '@/firmware';
import { SourceDetectRows } from '@/devices/zuno/qz/sourceDetect/SourceDetectRows';
import { ConfirmBox } from './ConfirmBox';
import {
  a2bModeLine,
  type A2bWords,
  barColour,
  debugStateRows,
  inventoryLine,
  isUnknownCommand,
  namesCommand,
  mfgValues,
  nodeKind,
  parseSerial,
  pollLabel,
  railBand,
  rtaBars,
  rtaExplanation,
  rtaSourceOf,
  RTA_SOURCE_KEY,
  serialDisplay,
  STATE_POLL_CHOICES,
  STATE_POLL_DEFAULT,
  type MfgForm,
  type RtaSourceChoice,
} from './debugLogic';
import { RcFontSection } from './RcFontSection';

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

interface ToolProps {
  engine: DSP;
  endpoint: SessionEndpoint;
}

function Section({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <section className="zuno-qzdebug__section" aria-label={title}>
      <h3>{title}</h3>
      {children}
    </section>
  );
}

function FocusedDebug({ engine, endpoint, onFactoryReset }: ToolProps & { onFactoryReset(): void }) {
  const { t } = useTranslation();
  const node = t(`qzService.debug.node.${nodeKind(endpoint.role === 'device' ? undefined : endpoint.role)}`);
  const policy = useA2bControlPolicy();
  const a2bWords: A2bWords = {
    role: (role) =>
      ['standalone', 'master', 'slave'].includes(role) ? t(`qzService.debug.role.${role}`) : role.toUpperCase(),
    slaves: (count) => t('qzService.debug.slaveCount', { count }),
  };
  const [debugMode, setDebugMode] = useState<boolean | null>(null);
  const [debugError, setDebugError] = useState<string | null>(null);
  const [debugBlocked, setDebugBlocked] = useState(false);
  const [muteLine, setMuteLine] = useState<string | null>(null);
  const [a2b, setA2b] = useState<{ role: string; slaves: number | null; nodes: A2BNodeInfo[] } | null>(null);
  const [a2bLine, setA2bLine] = useState<string | null>(null);
  const [pings, setPings] = useState<Record<number, string>>({});
  const [confirmReset, setConfirmReset] = useState(false);

  const readDebug = useCallback(async () => {
    try {
      setDebugMode(await engine.runCommandAsync('getDebugMode', (c) => c.getDebugMode(), true));
      setDebugError(null);
    } catch (e) {
      if (namesCommand(e, 0xd0)) {
        setDebugBlocked(true);
        setDebugError(t('qzService.debug.debugTimedOut', { node }));
      } else setDebugError(t('qzService.debug.error', { message: message(e) }));
    }
  }, [engine, node, t]);

  const toggleDebug = async () => {
    const next = !debugMode;
    try {
      await engine.runCommandAsync('setDebugMode', (c) => c.setDebugMode(next));
      setDebugMode(next);
      setDebugError(null);
    } catch (e) {
      if (namesCommand(e, 0xd0)) {
        setDebugBlocked(true);
        setDebugError(t('qzService.debug.debugToggleTimedOut', { node }));
      } else setDebugError(t('qzService.debug.error', { message: message(e) }));
    }
  };

  const mute = async (on: boolean) => {
    try {
      await engine.runCommandAsync(on ? 'systemMute' : 'systemUnmute', (c) => c.setSystemMute(on));
      setMuteLine(on ? 'System Mute ON' : 'System Mute OFF');
    } catch (e) {
      setMuteLine(t('qzService.debug.error', { message: message(e) }));
    }
  };

  const readA2b = useCallback(async () => {
    try {
      const role = await engine.runCommandAsync('getA2BRole', (c) => c.getA2BRole(), true);
      let slaves: number | null = null;
      let nodes: A2BNodeInfo[] = [];
      if (role === 'master') {
        slaves = await engine.runCommandAsync('getA2BNodeCount', (c) => c.getA2BNodeCount(), true);
        if (slaves > 0) nodes = await engine.runCommandAsync('getA2BInventory', (c) => c.getA2BInventory(), true);
      }
      setA2b({ role, slaves, nodes });
    } catch (e) {
      setA2bLine(t('qzService.debug.error', { message: message(e) }));
    }
  }, [engine, t]);

  const setRole = async (role: 'standalone' | 'master' | 'slave') => {
    try {
      await engine.runCommandAsync('setA2BRole', (c) => c.setA2BRole(role));
      setA2bLine(t('qzService.debug.a2bRebootNeeded', { role: a2bWords.role(role) }));
    } catch (e) {
      setA2bLine(t('qzService.debug.error', { message: message(e) }));
    }
  };

  const ping = async (index: number) => {
    try {
      const r = await engine.runCommandAsync(`pingA2BNode(${index})`, (c) => c.pingA2BNode(index), true);
      setPings((p) => ({ ...p, [index]: `OK v${r.version} (${r.ms}ms)` }));
    } catch (e) {
      setPings((p) => ({ ...p, [index]: `FAIL: ${message(e)}` }));
    }
  };

  useEffect(() => {
    void readDebug();
    void readA2b();
  }, [readDebug, readA2b]);

  return (
    <Section title={t('qzService.debug.focusedDebug')}>
      <p className="zuno-qzdebug__target">
        {endpoint.displayName || t('qzService.debug.noDsp')} · {node}
      </p>
      <div className="zuno-qzdebug__row">
        <span>{t('qzService.debug.debugMode')}</span>
        <strong>{debugMode === null ? '…' : debugMode ? t('serviceConsole.bt.on') : t('serviceConsole.bt.off')}</strong>
        <button type="button" disabled={debugMode === null || debugBlocked} onClick={() => void toggleDebug()}>
          {debugMode ? t('qzService.debug.disable') : t('qzService.debug.enable')}
        </button>
        <button type="button" onClick={() => void readDebug()}>
          {t('qzService.debug.refresh')}
        </button>
        {debugError && <span className="zuno-qzdebug__error">{debugError}</span>}
      </div>
      <div className="zuno-qzdebug__row">
        <span>{t('qzService.debug.systemMute')}</span>
        <button type="button" onClick={() => void mute(true)}>
          {t('qzService.debug.mute')}
        </button>
        <button type="button" onClick={() => void mute(false)}>
          {t('qzService.debug.unmute')}
        </button>
        {muteLine && <span>{muteLine}</span>}
      </div>
      <div className="zuno-qzdebug__row">
        <span>{t('qzService.debug.a2bControls')}</span>
        <button type="button" aria-pressed={policy === 'per-dsp'} onClick={() => setA2bControlPolicy('per-dsp')}>
          {t('qzService.debug.perDsp')}
        </button>
        <button
          type="button"
          aria-pressed={policy === 'chain-global'}
          onClick={() => setA2bControlPolicy('chain-global')}
        >
          {t('qzService.debug.chainGlobal')}
        </button>
      </div>
      <div className="zuno-qzdebug__row">
        <span>{t('qzService.debug.a2bMode')}</span>
        <strong data-testid="qz-debug-a2b-mode">{a2b ? a2bModeLine(a2b.role, a2b.slaves, a2bWords) : '…'}</strong>
        {(['standalone', 'master', 'slave'] as const).map((role) => (
          <button key={role} type="button" onClick={() => void setRole(role)}>
            {a2bWords.role(role)}
          </button>
        ))}
        <button type="button" onClick={() => void readA2b()}>
          {t('qzService.debug.refresh')}
        </button>
        {a2bLine && <span>{a2bLine}</span>}
      </div>
      {a2b?.nodes.map((n, i) => (
        <div key={i} className="zuno-qzdebug__row">
          <span>{t('qzService.debug.a2bNode', { i })}</span>
          {a2b.role === 'master' && (
            <button type="button" onClick={() => void ping(i)}>
              {t('qzService.debug.ping')}
            </button>
          )}
          {pings[i] && <span>{pings[i]}</span>}
          <code>{inventoryLine(n, t)}</code>
        </div>
      ))}
      <div className="zuno-qzdebug__row">
        <button type="button" className="is-danger" onClick={() => setConfirmReset(true)}>
          {t('qzService.debug.factoryReset')}
        </button>
      </div>
      {confirmReset && (
        <ConfirmBox
          text={t('qzService.debug.factoryResetAsk')}
          confirm={t('qzService.debug.factoryResetYes')}
          cancel={t('qzService.debug.factoryResetNo')}
          onCancel={() => setConfirmReset(false)}
          onConfirm={() => {
            setConfirmReset(false);
            onFactoryReset();
          }}
        />
      )}
    </Section>
  );
}

export function FocusedState({ engine, suspended }: { engine: DSP; suspended: boolean }) {
  const { t } = useTranslation();
  const [interval, setIntervalMs] = useState<number>(STATE_POLL_DEFAULT);
  const [paused, setPaused] = useState(false);
  const [record, setRecord] = useState<DebugStateRecord | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [unsupported, setUnsupported] = useState(false);

  const read = useCallback(async () => {
    try {
      setRecord(await engine.runCommandAsync('getDebugState', (c) => c.getDebugState(), true));
      setError(null);
    } catch (e) {
      if (isUnknownCommand(e) || namesCommand(e, 0x8e)) setUnsupported(true);
      else setError(t('qzService.debug.error', { message: message(e) }));
    }
  }, [engine, t]);

  // A new endpoint gets a new chance.
  useEffect(() => setUnsupported(false), [engine]);

  useEffect(() => {
    if (paused || suspended || unsupported) return undefined;
    void read();
    const handle = setInterval(() => void read(), interval);
    return () => clearInterval(handle);
  }, [interval, paused, suspended, unsupported, read]);

  return (
    <Section title={t('qzService.debug.focusedState')}>
      <div className="zuno-qzdebug__row">
        <select
          value={interval}
          aria-label={t('qzService.debug.pollInterval')}
          onChange={(e) => setIntervalMs(Number(e.target.value))}
        >
          {STATE_POLL_CHOICES.map((ms) => (
            <option key={ms} value={ms}>
              {pollLabel(ms)}
            </option>
          ))}
        </select>
        <button type="button" onClick={() => setPaused((p) => !p)}>
          {paused ? t('qzService.debug.resume') : t('qzService.debug.pause')}
        </button>
        <button type="button" onClick={() => void read()}>
          {t('qzService.debug.refresh')}
        </button>
      </div>
      {unsupported && <p className="zuno-qzdebug__error">
          {t('app.debug.stateUnsupported', { command: 'Get_Debug_State (0x008E)' })}
        </p>}
      {error && <p className="zuno-qzdebug__error">{error}</p>}
      {record && (
        <dl className="zuno-qzdebug__rows" data-testid="qz-debug-state">
          {debugStateRows(record, {
            yes: t('qzService.debug.stateWord.yes'),
            no: t('qzService.debug.stateWord.no'),
            auto: t('qzService.debug.stateWord.auto'),
            forced: t('qzService.debug.stateWord.forced'),
            sentinel: t('qzService.debug.stateWord.sentinel'),
            locked: t('qzService.debug.stateWord.locked'),
            unlocked: t('qzService.debug.stateWord.unlocked'),
          }).map((row) => (
            <div key={row.key} data-band={row.key === 'psRail' ? railBand(record.psStatus ?? 0) : undefined}>
              <dt>{t(`qzService.debug.state.${row.key}`)}</dt>
              <dd>{row.value}</dd>
            </div>
          ))}
        </dl>
      )}
    </Section>
  );
}

const DEVICE_ID_KEYS = ['unknown', 'compact', 'grand'] as const;

function FocusedMfg({ engine, node, cmpaAsk }: { engine: DSP; node: string; cmpaAsk?: { dsp: string } }) {
  const { t } = useTranslation();
  const [form, setForm] = useState<MfgForm | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [blocked, setBlocked] = useState(false);
  const [confirm, setConfirm] = useState(false);

  const fail = (e: unknown, write: boolean) => {
    if (namesCommand(e, 0xf4)) {
      setBlocked(true);
      setStatus(t(write ? 'qzService.debug.mfgWriteTimedOut' : 'qzService.debug.mfgTimedOut', { node }));
    } else setStatus(t('qzService.debug.error', { message: message(e) }));
  };

  const read = async () => {
    try {
      const r: MfgDataRecord = await engine.runCommandAsync('getMfgData', (c) => c.getMfgData(), true);
      setForm({
        deviceId: r.deviceId,
        hwRev: r.hwRev,
        prodYear: r.prodYear,
        prodMonth: r.prodMonth,
        serial: String(r.serialNumber),
      });
      setStatus(t('qzService.debug.readOk'));
    } catch (e) {
      fail(e, false);
    }
  };

  const checked = form ? mfgValues(form) : null;
  const write = async () => {
    if (!checked?.ok) return;
    try {
      await engine.runCommandAsync('setMfgData', (c) => c.setMfgData(...checked.values));
      setStatus(t('qzService.debug.writtenCmpa'));
    } catch (e) {
      fail(e, true);
    }
  };

  const num = (key: 'hwRev' | 'prodYear' | 'prodMonth', min: number, max: number) =>
    form && (
      <label>
        {t(`qzService.debug.mfg.${key}`)}
        <input
          type="number"
          min={min}
          max={max}
          value={form[key]}
          disabled={blocked}
          onChange={(e) => setForm({ ...form, [key]: Number(e.target.value) })}
        />
      </label>
    );

  return (
    <Section title={t('qzService.debug.focusedMfg')}>
      <div className="zuno-qzdebug__row">
        <button type="button" disabled={blocked} onClick={() => void read()}>
          {t('qzService.debug.read')}
        </button>
        {status && <span data-testid="qz-debug-mfg-status">{status}</span>}
      </div>
      {form && (
        <div className="zuno-qzdebug__form">
          <label>
            {t('qzService.debug.mfg.deviceId')}
            <select
              value={form.deviceId}
              disabled={blocked}
              onChange={(e) => setForm({ ...form, deviceId: Number(e.target.value) })}
            >
              {DEVICE_ID_KEYS.map((k, id) => (
                <option key={k} value={id}>
                  {`${id} — ${t(`qzService.debug.mfg.device.${k}`)}`}
                </option>
              ))}
            </select>
          </label>
          {num('hwRev', 0, 255)}
          {num('prodYear', 0, 99)}
          {num('prodMonth', 1, 12)}
          <label>
            {t('qzService.debug.mfg.serial')}
            <input
              inputMode="numeric"
              value={form.serial}
              disabled={blocked}
              aria-invalid={parseSerial(form.serial) === null}
              onChange={(e) => setForm({ ...form, serial: e.target.value })}
            />
            <span>{parseSerial(form.serial) !== null ? serialDisplay(parseSerial(form.serial)!) : ''}</span>
          </label>
          {checked && !checked.ok && (
            <p className="zuno-qzdebug__error" role="alert">
              {checked.field === 'serial'
                ? t('qzService.debug.serialInvalid')
                : t('qzService.debug.fieldInvalid', { field: t(`qzService.debug.mfg.${checked.field}`) })}
            </p>
          )}
          <button
            type="button"
            className="is-danger"
            disabled={blocked || !checked?.ok}
            title={blocked || !checked?.ok ? t('qzService.debug.writeBlocked') : undefined}
            onClick={() => setConfirm(true)}
          >
            {t('qzService.debug.writeCmpa')}
          </button>
        </div>
      )}
      {!form && !status && <p className="zuno-qzdebug__empty">{t('qzService.debug.mfgReadFirst')}</p>}
      {confirm && checked?.ok && (
        <ConfirmBox
          text={
            cmpaAsk
              ? t('qzService.debug.writeCmpaIdentity')
              : t('qzService.debug.writeCmpaAsk', { serial: serialDisplay(checked.values[4]) })
          }
          lines={
            cmpaAsk && [
              t('qzService.debug.writeCmpaValues', {
                dsp: cmpaAsk.dsp || t('qzService.debug.thisDsp'),
                deviceId: `${checked.values[0]} — ${t(`qzService.debug.mfg.device.${DEVICE_ID_KEYS[checked.values[0]] ?? 'unknown'}`)}`,
                hwRev: checked.values[1],
                year: checked.values[2],
                month: checked.values[3],
                serial: serialDisplay(checked.values[4]),
              }),
              t('qzService.debug.writeCmpaModelNote'),
            ]
          }
          confirm={t('qzService.debug.writeCmpa')}
          cancel={t('qzService.debug.cancel')}
          onCancel={() => setConfirm(false)}
          onConfirm={() => {
            setConfirm(false);
            void write();
          }}
        />
      )}
    </Section>
  );
}

const RTA_CHOICES: RtaSourceChoice[] = ['auto', 'usb', 'serial'];

function RtaSource({ engine }: { engine: DSP }) {
  const { t } = useTranslation();
  const [choice, setChoice] = useState<RtaSourceChoice>(() => rtaSourceOf(readSetting(RTA_SOURCE_KEY)));
  const [bars, setBars] = useState<{ values: number[]; at: number } | null>(null);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const release = engine.acquireRtaBandsStream();
    const stop = engine.onRtaBands((l, r) => setBars({ values: rtaBars(l, r), at: Date.now() }));
    const tick = setInterval(() => setNow(Date.now()), 250);
    return () => {
      stop();
      release();
      clearInterval(tick);
    };
  }, [engine]);
  const pick = (c: RtaSourceChoice) => {
    writeSetting(RTA_SOURCE_KEY, c);
    setChoice(c);
  };
  const explanation = rtaExplanation(choice, engine.isBle);
  const labels = [20, 100, 500, 1000, 5000, 10000, 20000];
  return (
    <Section title={t('qzService.debug.rtaSource')}>
      {RTA_CHOICES.map((c) => (
        <label key={c} className="zuno-qzdebug__radio">
          <input type="radio" name="qz-rta-source" checked={choice === c} onChange={() => pick(c)} />
          <strong>{t(`qzService.debug.rta.${c}`)}</strong> <span>{t(`qzService.debug.rta.${c}Hint`)}</span>
        </label>
      ))}
      <p>{t(`qzService.debug.rta.explain.${explanation}`, { transport: engine.isBle ? 'BLE' : 'USB' })}</p>
      <svg viewBox="0 0 310 100" className="zuno-qzdebug__rta" role="img" aria-label={t('qzService.debug.rtaSource')}>
        {[0, -20, -40, -60].map((db) => (
          <line key={db} x1={0} x2={310} y1={(-db / 90) * 90} y2={(-db / 90) * 90} className="zuno-vreq-grid" />
        ))}
        {bars?.values.map((db, i, all) => {
          const w = 310 / all.length;
          const h = ((db + 90) / 90) * 90;
          return <rect key={i} x={i * w + 1} y={90 - h} width={w - 2} height={h} fill={barColour(db)} />;
        })}
        {labels.map((f, i) => (
          <text key={f} x={(i / (labels.length - 1)) * 300 + 4} y={99} fontSize={8} fill="currentColor">
            {f >= 1000 ? `${f / 1000}k` : f}
          </text>
        ))}
      </svg>
      {!bars && <p className="zuno-qzdebug__empty">{t('qzService.debug.rta.noFrames')}</p>}
      {bars && now - bars.at > 250 && <p className="zuno-qzdebug__empty">{t('qzService.debug.rta.idle')}</p>}
    </Section>
  );
}

export interface QzToolsTabProps extends ToolProps {
  /** Called while the font upload runs, so the panel can abort it on close. */
  onUploadChange(abort: (() => void) | null): void;
}

/** The focused DSP's debug mode, mute, A2B role, factory reset and manufacturing identity. */
export function QzDeviceTools({
  engine,
  endpoint,
  phoneWording = false,
}: ToolProps & {
  /** The phone console's CMPA question: the DSP, all five values and what the device ID decides. */
  phoneWording?: boolean;
}) {
  const { t } = useTranslation();
  const [resetLine, setResetLine] = useState<string | null>(null);
  const node = t(`qzService.debug.node.${nodeKind(endpoint.role === 'device' ? undefined : endpoint.role)}`);

  const factoryReset = async () => {
    try {
      await engine.runCommandAsync('factoryReset', (c) => c.factoryReset());
      engine.triggerSetup();
    } catch (e) {
      setResetLine(t('qzService.debug.error', { message: message(e) }));
    }
  };

  return (
    <>
      <FocusedDebug engine={engine} endpoint={endpoint} onFactoryReset={() => void factoryReset()} />
      {resetLine && <p className="zuno-qzdebug__error">{resetLine}</p>}
      <FocusedMfg engine={engine} node={node} cmpaAsk={phoneWording ? { dsp: endpoint.displayName } : undefined} />
    </>
  );
}

export function QzToolsTab({ engine, endpoint, onUploadChange }: QzToolsTabProps) {
  const { t } = useTranslation();
  const [uploading, setUploading] = useState(false);
  const changeUpload = useRef(onUploadChange);
  changeUpload.current = onUploadChange;

  return (
    <div className="zuno-qzdebug__tab zuno-qzdebug__list zuno-qzdebug__tools">
      <QzDeviceTools engine={engine} endpoint={endpoint} />
      <FocusedState engine={engine} suspended={uploading} />
      <Section title={t('qzService.debug.sourceDetect')}>
        <SourceDetectRows engine={engine} />
      </Section>
      <RtaSource engine={engine} />
      <RcFontSection
        engine={engine}
        onUploadChange={(abort) => {
          setUploading(abort !== null);
          changeUpload.current(abort);
        }}
      />
    </div>
  );
}
