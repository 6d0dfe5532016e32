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
  const node = t(`app.qzService.debug.node.${nodeKind(endpoint.role === 'device' ? undefined : endpoint.role)}`);
  const policy = useA2bControlPolicy();
  const a2bWords: A2bWords = {
    role: (role) =>
      ['standalone', 'master', 'slave'].includes(role) ? t(`app.qzService.debug.role.${role}`) : role.toUpperCase(),
    slaves: (count) => t('app.qzService.debug.slaveCount', { count }),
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
        setDebugError(t('app.qzService.debug.debugTimedOut', { node }));
      } else setDebugError(t('app.qzService.debug.error', { message: message(e) }));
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
        setDebugError(t('app.qzService.debug.debugToggleTimedOut', { node }));
      } else setDebugError(t('app.qzService.debug.error', { message: message(e) }));
    }
  };

  const mute = async (on: boolean) => {
    try {
      await engine.runCommandAsync(on ? 'systemMute' : 'systemUnmute', (c) => c.setSystemMute(on));
      setMuteLine(on ? 'System Mute ON' : 'System Mute OFF');
    } catch (e) {
      setMuteLine(t('app.qzService.debug.error', { message: message(e) }));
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
      setA2bLine(t('app.qzService.debug.error', { message: message(e) }));
    }
  }, [engine, t]);

  const setRole = async (role: 'standalone' | 'master' | 'slave') => {
    try {
      await engine.runCommandAsync('setA2BRole', (c) => c.setA2BRole(role));
      setA2bLine(t('app.qzService.debug.a2bRebootNeeded', { role: a2bWords.role(role) }));
    } catch (e) {
      setA2bLine(t('app.qzService.debug.error', { message: message(e) }));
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
    <Section title={t('app.qzService.debug.focusedDebug')}>
      <p className="zuno-qzdebug__target">
        {endpoint.displayName || t('app.qzService.debug.noDsp')} · {node}
      </p>
      <div className="zuno-qzdebug__row">
        <span>{t('app.qzService.debug.debugMode')}</span>
        <strong>
          {debugMode === null ? '…' : debugMode ? t('app.serviceConsole.bt.on') : t('app.serviceConsole.bt.off')}
        </strong>
        <button type="button" disabled={debugMode === null || debugBlocked} onClick={() => void toggleDebug()}>
          {debugMode ? t('app.qzService.debug.disable') : t('app.qzService.debug.enable')}
        </button>
        <button type="button" onClick={() => void readDebug()}>
          {t('app.qzService.debug.refresh')}
        </button>
        {debugError && <span className="zuno-qzdebug__error">{debugError}</span>}
      </div>
      <div className="zuno-qzdebug__row">
        <span>{t('app.qzService.debug.systemMute')}</span>
        <button type="button" onClick={() => void mute(true)}>
          {t('app.qzService.debug.mute')}
        </button>
        <button type="button" onClick={() => void mute(false)}>
          {t('app.qzService.debug.unmute')}
        </button>
        {muteLine && <span>{muteLine}</span>}
      </div>
      <div className="zuno-qzdebug__row">
        <span>{t('app.qzService.debug.a2bControls')}</span>
        <button type="button" aria-pressed={policy === 'per-dsp'} onClick={() => setA2bControlPolicy('per-dsp')}>
          {t('app.qzService.debug.perDsp')}
        </button>
        <button
          type="button"
          aria-pressed={policy === 'chain-global'}
          onClick={() => setA2bControlPolicy('chain-global')}
        >
          {t('app.qzService.debug.chainGlobal')}
        </button>
      </div>
      <div className="zuno-qzdebug__row">
        <span>{t('app.qzService.debug.a2bMode')}</span>
        <strong data-testid="qz-debug-a2b-mode">{a2b ? a2bModeLine(a2b.role, a2b.slaves, a2bWords) : '…'}</strong>
        {(['standalone', 'master', 'slave'] as const).map((role) => (
          <button key={role} type="button" onClick={() => void setRole(role)}>
            {a2bWords.role(role)}
          </button>
        ))}
        <button type="button" onClick={() => void readA2b()}>
          {t('app.qzService.debug.refresh')}
        </button>
        {a2bLine && <span>{a2bLine}</span>}
      </div>
      {a2b?.nodes.map((n, i) => (
        <div key={i} className="zuno-qzdebug__row">
          <span>{t('app.qzService.debug.a2bNode', { i })}</span>
          {a2b.role === 'master' && (
            <button type="button" onClick={() => void ping(i)}>
              {t('app.qzService.debug.ping')}
            </button>
          )}
          {pings[i] && <span>{pings[i]}</span>}
          <code>{inventoryLine(n, t)}</code>
        </div>
      ))}
      <div className="zuno-qzdebug__row">
        <button type="button" className="is-danger" onClick={() => setConfirmReset(true)}>
          {t('app.qzService.debug.factoryReset')}
        </button>
      </div>
      {confirmReset && (
        <ConfirmBox
          text={t('app.qzService.debug.factoryResetAsk')}
          confirm={t('app.qzService.debug.factoryResetYes')}
          cancel={t('app.qzService.debug.factoryResetNo')}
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
      else setError(t('app.qzService.debug.error', { message: message(e) }));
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
    <Section title={t('app.qzService.debug.focusedState')}>
      <div className="zuno-qzdebug__row">
        <select
          value={interval}
          aria-label={t('app.qzService.debug.pollInterval')}
          onChange={(e) => setIntervalMs(Number(e.target.value))}
        >
          {STATE_POLL_CHOICES.map((ms) => (
            <option key={ms} value={ms}>
              {pollLabel(ms)}
            </option>
          ))}
        </select>
        <button type="button" onClick={() => setPaused((p) => !p)}>
          {paused ? t('app.qzService.debug.resume') : t('app.qzService.debug.pause')}
        </button>
        <button type="button" onClick={() => void read()}>
          {t('app.qzService.debug.refresh')}
        </button>
      </div>
      {unsupported && (
        <p className="zuno-qzdebug__error">
          {t('app.debug.stateUnsupported', { command: 'Get_Debug_State (0x008E)' })}
        </p>
      )}
      {error && <p className="zuno-qzdebug__error">{error}</p>}
      {record && (
        <dl className="zuno-qzdebug__rows" data-testid="qz-debug-state">
          {debugStateRows(record, {
            yes: t('app.qzService.debug.stateWord.yes'),
            no: t('app.qzService.debug.stateWord.no'),
            auto: t('app.qzService.debug.stateWord.auto'),
            forced: t('app.qzService.debug.stateWord.forced'),
            sentinel: t('app.qzService.debug.stateWord.sentinel'),
            locked: t('app.qzService.debug.stateWord.locked'),
            unlocked: t('app.qzService.debug.stateWord.unlocked'),
          }).map((row) => (
            <div key={row.key} data-band={row.key === 'psRail' ? railBand(record.psStatus ?? 0) : undefined}>
              <dt>{t(`app.qzService.debug.state.${row.key}`)}</dt>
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
      setStatus(t(write ? 'app.qzService.debug.mfgWriteTimedOut' : 'app.qzService.debug.mfgTimedOut', { node }));
    } else setStatus(t('app.qzService.debug.error', { message: message(e) }));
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
      setStatus(t('app.qzService.debug.readOk'));
    } catch (e) {
      fail(e, false);
    }
  };

  const checked = form ? mfgValues(form) : null;
  const write = async () => {
    if (!checked?.ok) return;
    try {
      await engine.runCommandAsync('setMfgData', (c) => c.setMfgData(...checked.values));
      setStatus(t('app.qzService.debug.writtenCmpa'));
    } catch (e) {
      fail(e, true);
    }
  };

  const num = (key: 'hwRev' | 'prodYear' | 'prodMonth', min: number, max: number) =>
    form && (
      <label>
        {t(`app.qzService.debug.mfg.${key}`)}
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
    <Section title={t('app.qzService.debug.focusedMfg')}>
      <div className="zuno-qzdebug__row">
        <button type="button" disabled={blocked} onClick={() => void read()}>
          {t('app.qzService.debug.read')}
        </button>
        {status && <span data-testid="qz-debug-mfg-status">{status}</span>}
      </div>
      {form && (
        <div className="zuno-qzdebug__form">
          <label>
            {t('app.qzService.debug.mfg.deviceId')}
            <select
              value={form.deviceId}
              disabled={blocked}
              onChange={(e) => setForm({ ...form, deviceId: Number(e.target.value) })}
            >
              {DEVICE_ID_KEYS.map((k, id) => (
                <option key={k} value={id}>
                  {`${id} — ${t(`app.qzService.debug.mfg.device.${k}`)}`}
                </option>
              ))}
            </select>
          </label>
          {num('hwRev', 0, 255)}
          {num('prodYear', 0, 99)}
          {num('prodMonth', 1, 12)}
          <label>
            {t('app.qzService.debug.mfg.serial')}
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
                ? t('app.qzService.debug.serialInvalid')
                : t('app.qzService.debug.fieldInvalid', { field: t(`app.qzService.debug.mfg.${checked.field}`) })}
            </p>
          )}
          <button
            type="button"
            className="is-danger"
            disabled={blocked || !checked?.ok}
            title={blocked || !checked?.ok ? t('app.qzService.debug.writeBlocked') : undefined}
            onClick={() => setConfirm(true)}
          >
            {t('app.qzService.debug.writeCmpa')}
          </button>
        </div>
      )}
      {!form && !status && <p className="zuno-qzdebug__empty">{t('app.qzService.debug.mfgReadFirst')}</p>}
      {confirm && checked?.ok && (
        <ConfirmBox
          text={
            cmpaAsk
              ? t('app.qzService.debug.writeCmpaIdentity')
              : t('app.qzService.debug.writeCmpaAsk', { serial: serialDisplay(checked.values[4]) })
          }
          lines={
            cmpaAsk && [
              t('app.qzService.debug.writeCmpaValues', {
                dsp: cmpaAsk.dsp || t('app.qzService.debug.thisDsp'),
                deviceId: `${checked.values[0]} — ${t(`app.qzService.debug.mfg.device.${DEVICE_ID_KEYS[checked.values[0]] ?? 'unknown'}`)}`,
                hwRev: checked.values[1],
                year: checked.values[2],
                month: checked.values[3],
                serial: serialDisplay(checked.values[4]),
              }),
              t('app.qzService.debug.writeCmpaModelNote'),
            ]
          }
          confirm={t('app.qzService.debug.writeCmpa')}
          cancel={t('app.qzService.debug.cancel')}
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
    <Section title={t('app.qzService.debug.rtaSource')}>
      {RTA_CHOICES.map((c) => (
        <label key={c} className="zuno-qzdebug__radio">
          <input type="radio" name="qz-rta-source" checked={choice === c} onChange={() => pick(c)} />
          <strong>{t(`app.qzService.debug.rta.${c}`)}</strong> <span>{t(`app.qzService.debug.rta.${c}Hint`)}</span>
        </label>
      ))}
      <p>{t(`app.qzService.debug.rta.explain.${explanation}`, { transport: engine.isBle ? 'BLE' : 'USB' })}</p>
      <svg
        viewBox="0 0 310 100"
        className="zuno-qzdebug__rta"
        role="img"
        aria-label={t('app.qzService.debug.rtaSource')}
      >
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
      {!bars && <p className="zuno-qzdebug__empty">{t('app.qzService.debug.rta.noFrames')}</p>}
      {bars && now - bars.at > 250 && <p className="zuno-qzdebug__empty">{t('app.qzService.debug.rta.idle')}</p>}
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
  const node = t(`app.qzService.debug.node.${nodeKind(endpoint.role === 'device' ? undefined : endpoint.role)}`);

  const factoryReset = async () => {
    try {
      await engine.runCommandAsync('factoryReset', (c) => c.factoryReset());
      engine.triggerSetup();
    } catch (e) {
      setResetLine(t('app.qzService.debug.error', { message: message(e) }));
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
      <Section title={t('app.qzService.debug.sourceDetect')}>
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
