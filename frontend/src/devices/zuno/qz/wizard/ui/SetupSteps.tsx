/** The first wizard steps: start (device and A2B role), input type, analog path and speaker layout. */
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { InputSpeakerType, InputType, SpeakerType, inputSourceCategory, inputSourceLabel } from '@/catalog';
import { outputLabelFor } from '@/dsp';
import { loadLanguage } from '@/i18n';
import { TestSignalFiles } from '@/measurement/testSignals/TestSignalFiles';
import { isMobileBrowser } from '@/platform';
import { Modal } from '@/ui';
import {
  A2B_ROLES,
  A2B_ROLE_KEYS,
  READ_ONLY_ROLE_KEYS,
  a2bRoleWarnings,
  cableTreeDescKeys,
  cableTreesFor,
  catalogueText,
  connectedInputCount,
  connectedOutputCount,
  convertCableTree,
  fittedLayouts,
  inputPresetTextKeys,
  inputPresetsFor,
  layoutTextKeys,
  routesOf,
  usableAnalogChannels,
  type A2bMode,
  type AnalogType,
  type PreviewDot,
  type TextLookup,
} from '../catalogues';
import { inputTypeChoices } from '../steps';
import type { StepProps } from './stepContext';

/** Catalogue texts: the table's text when it holds the same English text under the key. */
export function useCatalogueLookup(): TextLookup {
  const { t, i18n } = useTranslation();
  // The page loads only the language it shows; the comparison needs the English table too.
  const [englishLoaded, setEnglishLoaded] = useState(() => i18n.hasResourceBundle('en', 'translation'));
  useEffect(() => {
    if (englishLoaded) return undefined;
    let live = true;
    loadLanguage('en', i18n).then(
      () => live && setEnglishLoaded(true),
      (error: unknown) => console.error('The English texts failed to load:', error),
    );
    return () => {
      live = false;
    };
  }, [englishLoaded, i18n]);
  return useMemo(
    () => ({
      english: (key: string) =>
        englishLoaded && i18n.exists(key, { lng: 'en' }) ? i18n.getFixedT('en')(key) : undefined,
      current: (key: string) => t(key),
    }),
    [t, i18n, englishLoaded],
  );
}

export const roleText = (t: (k: string) => string, role: A2bMode): string => t(A2B_ROLE_KEYS[role].label);

function Card(props: {
  title: string;
  desc?: string;
  selected?: boolean;
  badge?: string;
  onClick(): void;
  children?: React.ReactNode;
  data?: string;
}) {
  return (
    <button
      type="button"
      className={`zuno-wizard__card${props.selected ? ' is-selected' : ''}`}
      aria-pressed={props.selected ?? undefined}
      data-card={props.data}
      onClick={props.onClick}
    >
      {props.badge && <span className="zuno-wizard__badge">{props.badge}</span>}
      <span className="zuno-wizard__card-title">{props.title}</span>
      {props.desc && <span className="zuno-wizard__card-desc">{props.desc}</span>}
      {props.children}
    </button>
  );
}

// ── start ────────────────────────────────────────────────────────────────────

/** The pink-noise loop a phone or tablet saves first; the other signals follow it. */
const PINK_LOOP = ['pinkShort'] as const;

/** "Device: … · FW … · SN … · n outputs · a+d inputs", with "—" for what the amplifier did not say. */
export function deviceSummary(p: Pick<StepProps, 'device'>, t: (k: string, v?: Record<string, unknown>) => string) {
  const d = p.device;
  const analog = d.inputs.filter((i) => i.inputType === InputType.Analog).length;
  const digital = d.inputs.filter((i) => i.inputType === InputType.Digital).length;
  return t('app.wizard.start.handheld.summary', {
    model: d.modelName || '—',
    firmware: d.firmware || '—',
    serial: d.serialNumber > 0 ? String(d.serialNumber).padStart(5, '0') : '—',
    outputs: d.visibleOutputs > 0 ? d.visibleOutputs : '—',
    inputs: d.inputs.length > 0 ? `${analog}+${digital}` : '—',
  });
}

/** The start step on a phone or tablet: what to prepare, the pink loop to save, and the amplifier in one line. */
function HandheldStart(p: StepProps) {
  const { t } = useTranslation();
  return (
    <section className="zuno-wizard__section" data-testid="wizard-start-handheld">
      <h3>{t('app.wizard.start.handheld.checklistTitle')}</h3>
      <ol className="zuno-wizard__checklist">
        <li>
          {t('app.wizard.start.handheld.checkPink')}
          <TestSignalFiles only={PINK_LOOP} handheld />
        </li>
        <li>{t('app.wizard.start.handheld.checkWiring')}</li>
        <li>{t('app.wizard.start.handheld.checkVolume')}</li>
      </ol>
      <p className="zuno-wizard__hint" data-testid="wizard-start-summary">
        {deviceSummary(p, t)}
      </p>
      <TestSignalFiles except={PINK_LOOP} handheld />
    </section>
  );
}

export function StartStep(p: StepProps & { handheld?: boolean }) {
  const { t } = useTranslation();
  const handheld = p.handheld ?? isMobileBrowser();
  const [confirm, setConfirm] = useState<A2bMode | null>(null);
  useEffect(() => {
    p.setShowBack(false);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => p.setCanGoNext(confirm === null), [confirm]); // eslint-disable-line react-hooks/exhaustive-deps
  const pick = (role: A2bMode) => {
    if (role === p.liveRole) p.setA2BMode(role);
    else setConfirm(role);
  };
  const serial = p.device.serialNumber > 0 ? String(p.device.serialNumber).padStart(5, '0') : '—';
  const bus = p.chain.busOutputs;
  return (
    <div className="zuno-wizard__start">
      <p>{t('app.wizard.start.welcome')}</p>
      <p className="zuno-wizard__hint">{t('wizard.start.powerHint')}</p>
      {handheld ? (
        <HandheldStart {...p} />
      ) : (
        <>
          <section className="zuno-wizard__section">
            <TestSignalFiles bundle />
          </section>
          <section className="zuno-wizard__section" aria-label={t('wizard.start.deviceInfo')}>
            <h3>{t('wizard.start.deviceInfo')}</h3>
            <dl className="zuno-wizard__facts">
              <dt>{t('wizard.start.model')}</dt>
              <dd>{p.device.modelName}</dd>
              <dt>{t('wizard.start.serial')}</dt>
              <dd>{serial}</dd>
              <dt>{t('wizard.start.firmware')}</dt>
              <dd>{p.device.firmware || '—'}</dd>
            </dl>
          </section>
        </>
      )}
      <section className="zuno-wizard__section">
        <h3>{t('wizard.a2bRole.title')}</h3>
        {p.roleLock ? (
          <p className="zuno-wizard__note" data-role-lock={p.roleLock}>
            {t(READ_ONLY_ROLE_KEYS[p.roleLock], { role: roleText(t, p.liveRole) })}
          </p>
        ) : (
          <>
            <div className="zuno-wizard__cards">
              {A2B_ROLES.map((role) => (
                <Card
                  key={role}
                  data={`role-${role}`}
                  title={t(A2B_ROLE_KEYS[role].label)}
                  desc={t(A2B_ROLE_KEYS[role].desc)}
                  badge={role === p.liveRole ? t('wizard.a2bRole.current') : undefined}
                  selected={role === p.a2bMode}
                  onClick={() => pick(role)}
                />
              ))}
            </div>
            <p className="zuno-wizard__hint">
              {p.a2bMode === p.liveRole
                ? t('wizard.a2bRole.keepHint')
                : t('wizard.a2bRole.pending', { role: roleText(t, p.a2bMode) })}
            </p>
            {p.a2bMode === 'master' && bus.length >= 2 && (
              <p className="zuno-wizard__warn">{t('wizard.a2bRole.warn.busPair', { a: bus[0] + 1, b: bus[1] + 1 })}</p>
            )}
          </>
        )}
      </section>
      {confirm && (
        <Modal
          title={t('wizard.a2bRole.confirmTitle')}
          closeLabel={t('wizard.a2bRole.keep', { role: roleText(t, p.liveRole).toUpperCase() })}
          onClose={() => setConfirm(null)}
          footer={
            <>
              <button type="button" className="zuno-btn" autoFocus onClick={() => setConfirm(null)}>
                {t('wizard.a2bRole.keep', { role: roleText(t, p.liveRole).toUpperCase() })}
              </button>
              <button
                type="button"
                className="zuno-btn zuno-btn--primary"
                onClick={() => {
                  p.setA2BMode(confirm);
                  setConfirm(null);
                }}
              >
                {t('wizard.a2bRole.confirm')}
              </button>
            </>
          }
        >
          <ul className="zuno-wizard__warnings">
            {a2bRoleWarnings(confirm, p.chain).map((w) => (
              <li key={w.id}>{t(w.key, w.params ?? {})}</li>
            ))}
          </ul>
        </Modal>
      )}
    </div>
  );
}

// ── inputType ───────────────────────────────────────────────────────────────

export function InputTypeStep(p: StepProps) {
  const { t } = useTranslation();
  useEffect(() => {
    p.setShowBack(true);
    p.setCanGoNext(false);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  const slave = p.a2bMode === 'slave';
  const cards = inputTypeChoices(slave);
  return (
    <div>
      <p className="zuno-wizard__hint">
        {t(slave ? 'mobile.wizard.inputSourceSlaveHint' : 'mobile.wizard.inputSourceHint')}
      </p>
      <div className="zuno-wizard__cards">
        {cards.map(([mode, title, desc]) => (
          <Card
            key={mode}
            data={`input-${mode}`}
            title={t(title)}
            desc={t(desc)}
            selected={p.config.inputMode === mode}
            onClick={() => {
              p.update({ inputMode: mode });
              p.setCanGoNext(true);
            }}
          />
        ))}
      </div>
    </div>
  );
}

// ── analogConfig ────────────────────────────────────────────────────────────

type AnalogView = 'type' | 'preset' | 'cable' | 'manual';

const SIGNAL_GROUPS: Array<[string, string]> = [
  ['FullRange', 'wizard.sig.fullrange'],
  ['Sub', 'wizard.sig.sub'],
  ['Tweeter', 'wizard.sig.tweeter'],
  ['Midrange', 'wizard.sig.midrange'],
  ['Woofer', 'wizard.sig.woofer'],
  ['Component', 'wizard.sig.component'],
  ['Aux', 'wizard.sig.aux'],
];
const INPUT_TYPES = Object.values(InputSpeakerType);

export function AnalogConfigStep(p: StepProps) {
  const { t } = useTranslation();
  const lookup = useCatalogueLookup();
  const [view, setView] = useState<AnalogView>('type');
  const type: AnalogType = p.config.analogType ?? 'highlevel';
  const usable = usableAnalogChannels(type, p.device.visibleAnalogInputs);
  const [manual, setManual] = useState<string[]>(() =>
    Array.from({ length: usable }, (_, i) => String(p.config.inputLabels?.[i] ?? '—')),
  );
  useEffect(() => {
    p.setShowBack(true);
    p.setCanGoNext(false);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    const second = {
      type: 'wizard.analog.typeTitle',
      preset: 'wizard.analog.presetTitle',
      cable: 'wizard.analog.cable',
      manual: 'wizard.analog.customTitle',
    }[view];
    p.setTitle([t('wizard.analog.title'), t(second)]);
    p.setBackAction(view === 'type' ? null : () => setView('type'));
  }, [view, t]); // eslint-disable-line react-hooks/exhaustive-deps

  const choosePath = (next: AnalogType) => {
    p.update({ analogType: next, usedCableTree: false });
    setManual(
      Array.from({ length: usableAnalogChannels(next, p.device.visibleAnalogInputs) }, (_, i) =>
        String(p.config.inputLabels?.[i] ?? '—'),
      ),
    );
    setView('preset');
  };
  const count = (kind: AnalogType) => usableAnalogChannels(kind, p.device.visibleAnalogInputs);

  if (view === 'type')
    return (
      <div className="zuno-wizard__cards">
        <Card
          data="path-highlevel"
          title={t('wizard.analog.highlevel')}
          desc={t('wizard.analog.highlevelDesc', { count: count('highlevel') })}
          onClick={() => choosePath('highlevel')}
        />
        <Card
          data="path-rca"
          title={t('wizard.analog.rca')}
          desc={t('wizard.analog.rcaDesc', { count: count('rca') })}
          onClick={() => choosePath('rca')}
        />
        <Card
          data="path-cable"
          title={t('wizard.analog.cable')}
          desc={t('wizard.analog.cableDesc')}
          onClick={() => setView('cable')}
        />
      </div>
    );

  if (view === 'preset')
    return (
      <div className="zuno-wizard__cards">
        {inputPresetsFor(type, p.device.visibleAnalogInputs).map((preset) => (
          <Card
            key={preset.id}
            data={`preset-${preset.id}`}
            title={catalogueText(preset.title, inputPresetTextKeys(preset, 'title'), lookup)}
            desc={catalogueText(preset.desc, inputPresetTextKeys(preset, 'desc'), lookup)}
            onClick={() => {
              p.update({ inputLabels: [...preset.signalTypes], usedCableTree: false });
              p.onNext();
            }}
          >
            <span className="zuno-wizard__tags">
              {preset.signalTypes.map((s, i) => (
                <span key={i} className="zuno-wizard__tag">
                  {t('app.wizard.analog.channel', { ch: i + 1 })} {inputSourceLabel(s)}
                </span>
              ))}
            </span>
            <span className="zuno-wizard__count">{t('app.wizard.analog.channels', { count: preset.inputCount })}</span>
          </Card>
        ))}
        <Card
          data="preset-custom"
          title={t('wizard.analog.custom')}
          desc={t('wizard.analog.customDesc')}
          onClick={() => setView('manual')}
        >
          <span className="zuno-wizard__tags">
            {Array.from({ length: Math.min(4, usable) }, (_, i) => (
              <span key={i} className="zuno-wizard__tag">
                {t('app.wizard.analog.channel', { ch: i + 1 })} ?
              </span>
            ))}
            {usable > 4 && (
              <span className="zuno-wizard__tag">{t('wizard.analog.moreChannels', { count: usable - 4 })}</span>
            )}
          </span>
        </Card>
      </div>
    );

  if (view === 'cable') {
    const trees = cableTreesFor(p.device.model, p.device.visibleAnalogInputs, p.device.visibleOutputs);
    if (trees.length === 0) return <p className="zuno-wizard__note">{t('wizard.analog.noTrees')}</p>;
    return (
      <div className="zuno-wizard__cards">
        {trees.map((tree) => (
          <Card
            key={tree.id}
            data={`tree-${tree.id}`}
            title={tree.title}
            desc={catalogueText(tree.desc, cableTreeDescKeys(tree), lookup)}
            onClick={() =>
              p.onCableTreeSelect(convertCableTree(tree, p.device.visibleAnalogInputs, p.device.visibleOutputs))
            }
          >
            <span className="zuno-wizard__tag">
              {t(tree.analogType === 'rca' ? 'wizard.analog.rca' : 'wizard.analog.highlevel')}
            </span>
            <span className="zuno-wizard__sub">{t('wizard.analog.inputs')}</span>
            <span className="zuno-wizard__tags">
              {tree.inputs.map((s, i) =>
                s === InputSpeakerType.NotConnected ? null : (
                  <span key={i} className="zuno-wizard__tag">
                    {t('app.wizard.analog.channel', { ch: i + 1 })} {inputSourceLabel(s)}
                  </span>
                ),
              )}
            </span>
            <span className="zuno-wizard__sub">{t('wizard.analog.outputs')}</span>
            <span className="zuno-wizard__tags">
              {tree.outputs.map((o, i) =>
                o.speakerType === SpeakerType.NotConnected ? null : (
                  <span key={i} className="zuno-wizard__tag">
                    {t('app.wizard.analog.channel', { ch: i + 1 })} {outputLabelFor(o.speakerType, (k) => t(k))}
                  </span>
                ),
              )}
            </span>
            <span className="zuno-wizard__sub">{t('wizard.analog.routing')}</span>
            <span className="zuno-wizard__routes">
              {routesOf(tree.routing).map((r) => (
                <span key={`${r.output}-${r.input}`}>
                  {t('app.wizard.analog.route', { inn: r.input + 1, out: r.output + 1, weight: r.weight })}
                </span>
              ))}
            </span>
            <span className="zuno-wizard__count">
              {t('wizard.analog.treeCounts', { ins: connectedInputCount(tree), outs: connectedOutputCount(tree) })}
            </span>
          </Card>
        ))}
      </div>
    );
  }

  const any = manual.some((m) => m !== '—');
  return (
    <div className="zuno-wizard__manual">
      {manual.map((value, i) => (
        <label key={i} className="zuno-wizard__row">
          <span>{t('app.wizard.analog.channel', { ch: i + 1 })}</span>
          <select
            value={value}
            onChange={(e) => setManual((list) => list.map((v, k) => (k === i ? e.target.value : v)))}
          >
            <option value="—">{t('wizard.sig.notAssigned')}</option>
            {SIGNAL_GROUPS.map(([base, key]) => (
              <optgroup key={base} label={t(key)}>
                {INPUT_TYPES.filter((s) => inputSourceCategory(s) === base).map((s) => (
                  <option key={s} value={s}>
                    {inputSourceLabel(s)}
                  </option>
                ))}
              </optgroup>
            ))}
          </select>
        </label>
      ))}
      <button
        type="button"
        className="zuno-btn zuno-btn--primary"
        disabled={!any}
        onClick={() => {
          p.update({ inputLabels: manual.map((m) => (m === '—' ? null : m)), usedCableTree: false });
          p.onNext();
        }}
      >
        {t('wizard.analog.apply')}
      </button>
    </div>
  );
}

// ── layout ──────────────────────────────────────────────────────────────────

export function MiniCar({ dots }: { dots: readonly PreviewDot[] }) {
  return (
    <svg className="zuno-wizard__minicar" viewBox="0 0 100 100" aria-hidden="true">
      <rect x="10" y="4" width="80" height="92" rx="22" fill="none" stroke="currentColor" strokeOpacity="0.5" />
      {dots.map((d, i) => (
        <circle key={i} cx={d.x} cy={d.y} r="4" fill={d.color} />
      ))}
    </svg>
  );
}

export function LayoutStep(p: StepProps) {
  const { t } = useTranslation();
  const lookup = useCatalogueLookup();
  useEffect(() => {
    p.setShowBack(true);
    p.setCanGoNext(false);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  const fitted = fittedLayouts(p.device.model, p.device.visibleOutputs, p.a2bMode);
  const total = p.device.visibleOutputs - (p.a2bMode === 'master' ? p.chain.busOutputs.length : 0);
  return (
    <div className="zuno-wizard__cards">
      {fitted.map(({ preset, channels }) => (
        <Card
          key={preset.id}
          data={`layout-${preset.id}`}
          title={catalogueText(preset.title, layoutTextKeys(preset, 'title'), lookup)}
          desc={catalogueText(preset.desc, layoutTextKeys(preset, 'desc'), lookup)}
          onClick={() => p.onPresetSelect(channels)}
        >
          <MiniCar dots={preset.dots} />
          <span className="zuno-wizard__count">
            {t('wizard.layoutCard.channels', { used: preset.usedChannels, total })}
          </span>
        </Card>
      ))}
      <Card
        data="layout-custom"
        title={t('wizard.layoutCard.custom')}
        desc={t('wizard.layoutCard.customDesc')}
        onClick={() => p.onPresetSelect(null)}
      />
    </div>
  );
}
