/** The settings page: device, channel aliases, general settings and the tools. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { UI_LANGUAGES, setLanguage } from '@/i18n';
import { Modal } from '@/ui';
import { QUELLA_CROSSOVER_PRESETS, QUELLA_OUTPUT_ALIASES, QUELLA_RANGES } from '@/devices/quella/model/catalogue';
import {
  QuellaCommands as C,
  QuellaDigitalSource,
  QuellaOperationMode,
  QuellaResetPart,
  isValidPresetName,
  type SignalSource,
} from '@/devices/quella/protocol/commands';
import type { QuellaDSP } from '@/devices/quella/engine/dsp';
import type { SignalKey } from '@/devices/quella/session/state';
import { analogLabel, outputLabel } from '@/devices/quella/semantics/namespaces';
import { sendLogged, useQuella } from './hooks';
import { QuellaPasswordTool } from './PasswordTool';
import { Choice, Tabs } from './Tabs';

const TABS = ['device', 'channels', 'general', 'tools'] as const;
type Tab = (typeof TABS)[number];

function NumberSetting({
  label,
  value,
  min,
  max,
  onCommit,
}: {
  label: string;
  value: number;
  min: number;
  max: number;
  onCommit(v: number): void;
}) {
  const [text, setText] = useState<string | null>(null);
  const commit = (raw: string) => {
    setText(null);
    const v = Number(raw);
    if (Number.isInteger(v) && v >= min && v <= max && v !== value) onCommit(v);
  };
  return (
    <label className="zuno-quella__field">
      {label}
      <input
        value={text ?? String(value)}
        inputMode="numeric"
        aria-label={label}
        onChange={(e) => setText(e.target.value)}
        onBlur={(e) => commit(e.target.value)}
        onKeyDown={(e) => e.key === 'Enter' && commit((e.target as HTMLInputElement).value)}
      />
    </label>
  );
}

const SOURCES: ReadonlyArray<{ key: SignalKey; wire: SignalSource; needs: (e: QuellaDSP) => boolean }> = [
  { key: 'bluetooth', wire: 'Bluetooth', needs: () => true },
  { key: 'optical', wire: 'Optical', needs: (e) => !!e.caps()?.hasDigitalRoute },
  { key: 'coaxial', wire: 'Coaxial', needs: (e) => !!e.caps()?.hasCoaxial },
  { key: 'player', wire: 'Player', needs: (e) => !!e.caps()?.hasPlayer },
];

function DeviceTab({ engine }: { engine: QuellaDSP }) {
  const { t } = useTranslation();
  const TAG = '[Quella settings]';
  const caps = engine.caps()!;
  const state = engine.deviceState()!;
  const active = state.presets.find((p) => p.index === state.currentPreset) ?? null;
  const [name, setName] = useState<string | null>(null);
  const shownName = name ?? active?.name ?? '';
  const send = (command: string) => void sendLogged(engine, TAG, command);
  const sources = [
    { value: QuellaDigitalSource.Optical, label: t('jwxQuella.source.optical') },
    ...(caps.hasCoaxial ? [{ value: QuellaDigitalSource.Coaxial, label: t('jwxQuella.source.coaxial') }] : []),
    { value: QuellaDigitalSource.Bluetooth, label: t('jwxQuella.source.bluetooth') },
    ...(caps.hasPlayer ? [{ value: QuellaDigitalSource.Player, label: t('jwxQuella.source.player') }] : []),
  ];
  return (
    <div className="zuno-quella__settings">
      <section>
        <h3>{t('jwxQuella.settings.mode')}</h3>
        <Choice
          label={t('jwxQuella.settings.mode')}
          options={[
            { value: QuellaOperationMode.Standard, label: t('jwxQuella.mode.standard') },
            { value: QuellaOperationMode.Expert, label: t('jwxQuella.mode.expert') },
          ]}
          value={state.operationMode}
          onChange={(m) => send(C.setOperationMode(m))}
        />
        <p className="zuno-hint">{t('jwxQuella.settings.modeHint')}</p>
      </section>
      {caps.hasDigitalRoute && (
        <section>
          <h3>{t('jwxQuella.settings.digitalSource')}</h3>
          <Choice
            label={t('jwxQuella.settings.digitalSource')}
            options={sources}
            value={state.digitalSource}
            onChange={(s) => send(C.setDigitalChannel(s))}
          />
          <label className="zuno-switch">
            <input
              type="checkbox"
              checked={state.digitalRouteEnable}
              onChange={(e) => send(C.setDigitalRouteEnable(e.target.checked))}
            />
            <span>{t('jwxQuella.settings.digitalOnlyRouting')}</span>
          </label>
        </section>
      )}
      <section>
        <h3>{t('jwxQuella.settings.roadster')}</h3>
        <select
          aria-label={t('jwxQuella.settings.roadster')}
          value={state.roadsterPreset ?? 255}
          onChange={(e) => send(C.setRoadsterConfig(Number(e.target.value) === 255 ? null : Number(e.target.value)))}
        >
          <option value={255}>{t('jwxQuella.settings.noPreset')}</option>
          {state.presets.map((p) => (
            <option key={p.index} value={p.index}>
              {`${p.index + 1}: ${p.name || t('jwxQuella.settings.unnamed')}`}
            </option>
          ))}
        </select>
        <p className="zuno-hint">{t('jwxQuella.settings.roadsterHint')}</p>
      </section>
      <section>
        <h3>{t('jwxQuella.settings.signalDetection')}</h3>
        {SOURCES.filter((s) => s.needs(engine)).map((s) => (
          <div key={s.key} className="zuno-quella__row">
            <strong>{t(`jwxQuella.source.${s.key}`)}</strong>
            <NumberSetting
              label={t('jwxQuella.settings.sensitivity')}
              value={state.signal[s.key].sensitivityDb}
              min={QUELLA_RANGES.sensitivityDb.min}
              max={QUELLA_RANGES.sensitivityDb.max}
              onCommit={(v) => send(C.setSensitivity(s.wire, v))}
            />
            <NumberSetting
              label={t('jwxQuella.settings.release')}
              value={state.signal[s.key].releaseTimeS}
              min={QUELLA_RANGES.releaseS.min}
              max={QUELLA_RANGES.releaseS.max}
              onCommit={(v) => send(C.setReleaseTime(s.wire, v))}
            />
          </div>
        ))}
      </section>
      <section>
        <h3>{t('jwxQuella.settings.activePreset')}</h3>
        {active ? (
          <div className="zuno-quella__row">
            <input
              aria-label={t('jwxQuella.settings.activePreset')}
              maxLength={10}
              value={shownName}
              onChange={(e) => setName(e.target.value)}
            />
            <button
              type="button"
              className="zuno-btn"
              disabled={!isValidPresetName(shownName) || shownName === active.name}
              onClick={() => {
                setName(null);
                void sendLogged(engine, TAG, C.saveConfig(active.index, shownName));
              }}
            >
              {t('jwxQuella.settings.rename')}
            </button>
            <small>{t('jwxQuella.settings.presetNameHint')}</small>
          </div>
        ) : (
          <p className="zuno-hint">{t('jwxQuella.settings.noActivePreset')}</p>
        )}
      </section>
      <section className="zuno-card" data-testid="quella-device-box">
        <h3>{t('app.jwxQuella.settings.device')}</h3>
        <p>{`${engine.state.name} · FW ${engine.state.firmware ?? '—'}`}</p>
        <p>{`S/N ${engine.state.serial || '—'}`}</p>
        <ul>
          {(['bluetoothExist', 'inputBypassExist', 'allpassExist', 'loudnessEqExist'] as const).map((flag) => (
            <li key={flag}>
              {t(`app.jwxQuella.settings.flag.${flag}`)}: {t(caps.flags[flag] ? 'jwxQuella.yes' : 'jwxQuella.no')}
            </li>
          ))}
        </ul>
      </section>
    </div>
  );
}

type AliasAsk = { output: number; alias: number } | null;

function ChannelsTab({ engine }: { engine: QuellaDSP }) {
  const { t } = useTranslation();
  const TAG = '[Quella alias]';
  const caps = engine.caps()!;
  const state = engine.deviceState()!;
  const [ask, setAsk] = useState<AliasAsk>(null);
  const apply = async (withFilters: boolean) => {
    if (!ask) return;
    const { output, alias } = ask;
    setAsk(null);
    if (!(await sendLogged(engine, TAG, C.setOutputAlias(output, alias))) || !withFilters) return;
    const preset = QUELLA_CROSSOVER_PRESETS[QUELLA_OUTPUT_ALIASES[alias].passband];
    if (await sendLogged(engine, TAG, C.setHighpass(output, preset.highpass)))
      await sendLogged(engine, TAG, C.setLowpass(output, preset.lowpass));
  };
  const conflict =
    ask && ask.alias !== 0 ? state.outputs.findIndex((o, i) => i !== ask.output && o.alias === ask.alias) : -1;
  return (
    <div className="zuno-quella__settings">
      <section>
        <h3>{t('jwxQuella.alias.output')}</h3>
        {state.outputs.map((o, i) => {
          const fixed = caps.model.fixedSubOutput && i === caps.outputs - 1;
          return (
            <label key={i} className="zuno-quella__field">
              {outputLabel(caps, i)}
              <select
                aria-label={outputLabel(caps, i)}
                value={o.alias}
                disabled={fixed}
                title={fixed ? t('jwxQuella.alias.fixedSub') : undefined}
                onChange={(e) => setAsk({ output: i, alias: Number(e.target.value) })}
              >
                {QUELLA_OUTPUT_ALIASES.map((a, k) => (
                  <option key={k} value={k}>
                    {a.code}
                  </option>
                ))}
              </select>
              {fixed && <small>{t('jwxQuella.alias.fixedSub')}</small>}
            </label>
          );
        })}
      </section>
      <section>
        <h3>{t('jwxQuella.alias.input')}</h3>
        {state.analogInputs.map((input, i) => (
          <div key={i} className="zuno-quella__field">
            <span>{analogLabel(i)}</span>
            <select
              aria-label={analogLabel(i)}
              value={input.alias}
              onChange={(e) => void sendLogged(engine, TAG, C.setInputAlias(i, Number(e.target.value)))}
            >
              {QUELLA_OUTPUT_ALIASES.map((a, k) => (
                <option key={k} value={k}>
                  {a.code}
                </option>
              ))}
            </select>
            <Choice
              label={t('app.jwxQuella.alias.phaseOf', { name: analogLabel(i) })}
              options={[
                { value: 0, label: t('jwxQuella.alias.normal') },
                { value: 180, label: t('jwxQuella.alias.invert') },
              ]}
              value={input.phase}
              onChange={(p) => void sendLogged(engine, TAG, C.setInputPhase(i, p))}
            />
          </div>
        ))}
        <p className="zuno-hint">{t('jwxQuella.alias.inputHint')}</p>
      </section>
      {ask && (
        <Modal
          title={t('jwxQuella.alias.dialog', { output: outputLabel(caps, ask.output) })}
          closeLabel={t('overlay.close')}
          onClose={() => setAsk(null)}
          footer={
            <>
              <button type="button" className="zuno-btn" onClick={() => setAsk(null)}>
                {t('app.jwxQuella.tools.cancel')}
              </button>
              <button type="button" className="zuno-btn" onClick={() => void apply(false)}>
                {t('jwxQuella.alias.aliasOnly')}
              </button>
              {ask.alias !== 0 && (
                <button type="button" className="zuno-btn zuno-btn--primary" onClick={() => void apply(true)}>
                  {t('jwxQuella.alias.withFilters')}
                </button>
              )}
            </>
          }
        >
          {conflict >= 0 && (
            <p className="zuno-error">
              {t('jwxQuella.alias.conflict', {
                code: QUELLA_OUTPUT_ALIASES[ask.alias].code,
                other: outputLabel(caps, conflict),
              })}
            </p>
          )}
          <p>
            {ask.alias === 0
              ? t('jwxQuella.alias.clear')
              : t('jwxQuella.alias.loadFilters', { code: QUELLA_OUTPUT_ALIASES[ask.alias].code })}
          </p>
        </Modal>
      )}
    </div>
  );
}

function GeneralTab() {
  const { t, i18n } = useTranslation();
  return (
    <div className="zuno-quella__settings">
      <label className="zuno-quella__field">
        {t('app.jwxQuella.settings.language')}
        <select
          aria-label={t('app.jwxQuella.settings.language')}
          value={i18n.language.slice(0, 2)}
          onChange={(e) => void setLanguage(e.target.value)}
        >
          {UI_LANGUAGES.map((l) => (
            <option key={l} value={l}>
              {/* eslint-disable-next-line zuno/no-literal-text -- each language is named in its own language */}
              {l === 'de' ? 'Deutsch' : 'English'}
            </option>
          ))}
        </select>
      </label>
    </div>
  );
}

const PARTS: ReadonlyArray<{ part: QuellaResetPart; labelKey: string; expertS2Only?: boolean }> = [
  { part: QuellaResetPart.OutputEq, labelKey: 'jwxQuella.reset.outputEq' },
  { part: QuellaResetPart.OutputCrossover, labelKey: 'jwxQuella.reset.outputCrossover' },
  { part: QuellaResetPart.OutputVolume, labelKey: 'jwxQuella.reset.outputVolume' },
  { part: QuellaResetPart.OutputAliases, labelKey: 'jwxQuella.reset.outputAliases' },
  { part: QuellaResetPart.OutputPhase, labelKey: 'jwxQuella.reset.outputPhase' },
  { part: QuellaResetPart.OutputDelay, labelKey: 'jwxQuella.reset.outputDelay' },
  { part: QuellaResetPart.OutputMixSources, labelKey: 'jwxQuella.reset.outputSources' },
  { part: QuellaResetPart.StandardInputEq, labelKey: 'jwxQuella.reset.standardInputEq' },
  { part: QuellaResetPart.ExpertInputEq, labelKey: 'jwxQuella.reset.expertInputEq' },
  { part: QuellaResetPart.InputVolumes, labelKey: 'jwxQuella.reset.inputVolumes' },
  { part: QuellaResetPart.AnalogInputAliases, labelKey: 'jwxQuella.reset.analogInputAliases' },
  { part: QuellaResetPart.AnalogInputPhase, labelKey: 'jwxQuella.reset.analogInputPhase' },
  {
    part: QuellaResetPart.ExpertS2InputSources,
    labelKey: 'jwxQuella.reset.expertS2InputSources',
    expertS2Only: true,
  },
  { part: QuellaResetPart.SignalDetection, labelKey: 'jwxQuella.reset.signalDetection' },
];

type Pending = { kind: 'parts'; parts: QuellaResetPart[] } | { kind: 'factory' } | { kind: 'reboot' } | null;

function ToolsTab({ engine }: { engine: QuellaDSP }) {
  const { t } = useTranslation();
  const parts = PARTS.filter((p) => !p.expertS2Only || engine.caps()?.hasExpertS2);
  const [chosen, setChosen] = useState<ReadonlySet<QuellaResetPart>>(new Set());
  const [pending, setPending] = useState<Pending>(null);
  const [status, setStatus] = useState<'working' | 'done' | 'failed' | null>(null);
  const [running, setRunning] = useState<NonNullable<Pending>['kind']>('parts');
  const run = async (what: NonNullable<Pending>) => {
    setPending(null);
    setRunning(what.kind);
    setStatus('working');
    const command =
      what.kind === 'parts' ? C.resetPartConfig(what.parts) : what.kind === 'factory' ? C.resetConfig() : C.reboot();
    const ok = await sendLogged(engine, '[Quella settings]', command);
    if (ok && what.kind !== 'reboot')
      await engine.refresh().catch((error: unknown) => console.warn('[Quella settings] re-read failed:', error));
    setStatus(ok ? 'done' : 'failed');
  };
  const message =
    pending?.kind === 'parts'
      ? t('jwxQuella.tools.confirmReset', {
          parts: parts
            .filter((p) => pending.parts.includes(p.part))
            .map((p) => t(p.labelKey))
            .join(', '),
        })
      : pending?.kind === 'factory'
        ? t('jwxQuella.tools.confirmFactory')
        : t('jwxQuella.tools.confirmReboot');
  const detail = t(
    pending?.kind === 'parts'
      ? 'jwxQuella.tools.confirmPartsBody'
      : pending?.kind === 'factory'
        ? 'jwxQuella.tools.confirmFactoryBody'
        : 'jwxQuella.tools.confirmRebootBody',
  );
  const busyText = t(
    running === 'parts'
      ? 'jwxQuella.tools.busyReset'
      : running === 'factory'
        ? 'jwxQuella.tools.busyFactory'
        : 'jwxQuella.tools.busyReboot',
  );
  return (
    <div className="zuno-quella__settings">
      <section>
        <h3>{t('jwxQuella.tools.partialReset')}</h3>
        <p className="zuno-hint">{t('jwxQuella.tools.partialHint')}</p>
        <div className="zuno-quella__checks">
          {parts.map((p) => (
            <label key={p.part}>
              <input
                type="checkbox"
                checked={chosen.has(p.part)}
                onChange={(e) =>
                  setChosen((c) =>
                    e.target.checked ? new Set([...c, p.part]) : new Set([...c].filter((x) => x !== p.part)),
                  )
                }
              />
              {t(p.labelKey)}
            </label>
          ))}
        </div>
        <button type="button" className="zuno-btn" onClick={() => setChosen(new Set(parts.map((p) => p.part)))}>
          {t('jwxQuella.tools.selectAll')}
        </button>
        <button type="button" className="zuno-btn" onClick={() => setChosen(new Set())}>
          {t('jwxQuella.tools.clearAll')}
        </button>
        <button
          type="button"
          className="zuno-btn zuno-btn--primary"
          disabled={chosen.size === 0 || status === 'working'}
          onClick={() => setPending({ kind: 'parts', parts: parts.map((p) => p.part).filter((p) => chosen.has(p)) })}
        >
          {t('jwxQuella.tools.resetSelected')}
        </button>
      </section>
      <section className="zuno-quella__row">
        <button
          type="button"
          className="zuno-btn"
          disabled={status === 'working'}
          onClick={() => setPending({ kind: 'factory' })}
        >
          {t('jwxQuella.tools.factoryReset')}
        </button>
        <button
          type="button"
          className="zuno-btn"
          disabled={status === 'working'}
          onClick={() => setPending({ kind: 'reboot' })}
        >
          {t('jwxQuella.tools.reboot')}
        </button>
        {status === 'working' && <span role="status">{busyText}</span>}
        {status === 'done' && <span role="status">{t('app.jwxQuella.tools.done')}</span>}
        {status === 'failed' && (
          <span className="zuno-error" role="alert">
            {t('app.jwxQuella.settings.failed')}
          </span>
        )}
      </section>
      <QuellaPasswordTool engine={engine} />
      {pending && (
        <Modal
          role="alertdialog"
          title={t(
            pending.kind === 'parts'
              ? 'jwxQuella.tools.resetSelected'
              : pending.kind === 'factory'
                ? 'jwxQuella.tools.factoryReset'
                : 'jwxQuella.tools.reboot',
          )}
          closeLabel={t('overlay.close')}
          onClose={() => setPending(null)}
          footer={
            <>
              <button type="button" className="zuno-btn" onClick={() => setPending(null)}>
                {t('app.jwxQuella.tools.cancel')}
              </button>
              <button type="button" className="zuno-btn zuno-btn--primary" onClick={() => void run(pending)}>
                {t('jwxQuella.tools.confirm')}
              </button>
            </>
          }
        >
          <p>{message}</p>
          <p className="zuno-hint">{detail}</p>
        </Modal>
      )}
    </div>
  );
}

export function SettingsPage() {
  const { t } = useTranslation();
  const engine = useQuella();
  const [tab, setTab] = useState<Tab>('device');
  if (!engine.caps() || !engine.deviceState()) return null;
  return (
    <div className="zuno-quella__page" data-page="quella-settings">
      <Tabs<Tab> tabs={TABS} value={tab} onChange={setTab} label={t('app.jwxQuella.menu.settings')} />
      {tab === 'device' && <DeviceTab engine={engine} />}
      {tab === 'channels' && <ChannelsTab engine={engine} />}
      {tab === 'general' && <GeneralTab />}
      {tab === 'tools' && <ToolsTab engine={engine} />}
    </div>
  );
}
