/** The compact wizard's set-up steps: input source, analog connection and assignment, layout and speakers. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Section } from '@/compact';
import { BridgeMode, inputSourceLabel, SpeakerType } from '@/catalog';
import {
  brandsOf,
  cableTreeDescKeys,
  catalogueText,
  inputPresetTextKeys,
  layoutTextKeys,
} from '@/devices/zuno/qz/wizard/catalogues';
import { useCatalogueLookup } from '@/devices/zuno/qz/wizard/ui/SetupSteps';
import {
  assignableInputs,
  brokenPair,
  cablePresetsFor,
  cableTreesFor,
  canParallel,
  chooseCablePreset,
  chooseCableTree,
  chooseLayout,
  kindOf,
  layoutsFor,
  positionOf,
  positionsOf,
  setAnalogType,
  setInputLabel,
  setInputMode,
  setParallel,
  setPosition,
  setSpeakerKind,
  SIGNAL_GROUPS,
  SPEAKER_KINDS,
  swapPrimary,
  type DraftAnalogType,
  type DraftContext,
  type SpeakerPosition,
  type WizardDraft,
} from './draft';

export interface StepViewProps {
  draft: WizardDraft;
  ctx: DraftContext;
  change(update: (d: WizardDraft) => WizardDraft): void;
}

function Card({
  title,
  desc,
  selected,
  onClick,
  badge,
  disabled,
}: {
  title: string;
  desc?: string;
  selected: boolean;
  onClick(): void;
  badge?: string;
  disabled?: boolean;
}) {
  return (
    <button
      type="button"
      className={`wiz-card${selected ? ' is-selected' : ''}`}
      aria-pressed={selected}
      disabled={disabled}
      onClick={onClick}
    >
      <span className="wiz-card-title">
        {title}
        {badge && <span className="badge">{badge}</span>}
      </span>
      {desc && <span className="wiz-card-desc">{desc}</span>}
    </button>
  );
}

const INPUT_MODES = ['analog', 'digital', 'both'] as const;

/** The texts of each input source: card title and description, and the word the summary shows. */
export function inputModeKeys(
  slave: boolean,
): Record<(typeof INPUT_MODES)[number], { title: string; desc: string; word: string }> {
  return slave
    ? {
        analog: {
          title: 'mobile.wizard.analogIn',
          desc: 'mobile.wizard.inputAnalogSlaveDesc',
          word: 'mobile.wizard.modeAnalog',
        },
        digital: { title: 'mobile.wizard.modeA2b', desc: 'mobile.wizard.inputA2bDesc', word: 'mobile.wizard.modeA2b' },
        both: {
          title: 'mobile.wizard.modeAnalogA2b',
          desc: 'mobile.wizard.inputAnalogA2bDesc',
          word: 'mobile.wizard.modeAnalogA2b',
        },
      }
    : {
        analog: {
          title: 'mobile.wizard.analogIn',
          desc: 'mobile.wizard.inputAnalogDesc',
          word: 'mobile.wizard.modeAnalog',
        },
        digital: {
          title: 'mobile.wizard.digitalIn',
          desc: 'mobile.wizard.inputDigitalDesc',
          word: 'mobile.wizard.modeDigital',
        },
        both: { title: 'mobile.wizard.inputBoth', desc: 'mobile.wizard.inputBothDesc', word: 'mobile.wizard.modeBoth' },
      };
}

export function InputTypeStep({ draft, ctx, change }: StepViewProps) {
  const { t } = useTranslation();
  const slave = ctx.role === 'slave';
  const keys = inputModeKeys(slave);
  return (
    <Section title={t(slave ? 'mobile.wizard.inputSourceSlaveHint' : 'mobile.wizard.inputSourceHint')}>
      <div className="wiz-cards">
        {INPUT_MODES.map((mode) => (
          <Card
            key={mode}
            title={t(keys[mode].title)}
            desc={t(keys[mode].desc)}
            selected={draft.inputMode === mode}
            onClick={() => change((d) => setInputMode(d, mode))}
          />
        ))}
      </div>
    </Section>
  );
}

export function AnalogStep({ draft, ctx, change }: StepViewProps) {
  const { t } = useTranslation();
  const lookup = useCatalogueLookup();
  const [make, setMake] = useState<string | null>(null);
  const trees = cableTreesFor(ctx);
  const makes = brandsOf(trees);
  const shownTrees = make ? trees.filter((tree) => tree.brand === make) : trees;
  const type = draft.analogType;
  const inputs = type ? assignableInputs(ctx, type) : [];
  return (
    <>
      <Section title={t('wizard.analog.typeTitle')}>
        <div className="wiz-cards">
          {(['rca', 'high-level'] as DraftAnalogType[]).map((kind) => (
            <Card
              key={kind}
              title={t(kind === 'rca' ? 'mobile.wizard.rca' : 'mobile.wizard.highLevel')}
              desc={t(kind === 'rca' ? 'mobile.wizard.rcaDesc' : 'mobile.wizard.highLevelDesc', {
                count: assignableInputs(ctx, kind).length,
              })}
              selected={type === kind}
              onClick={() => change((d) => setAnalogType(d, kind))}
            />
          ))}
        </div>
      </Section>
      {type && (
        <Section title={t('mobile.wizard.cableTitle')}>
          <div className="wiz-cards">
            {cablePresetsFor(ctx, type).map((p) => (
              <Card
                key={p.id}
                title={catalogueText(p.title, inputPresetTextKeys(p, 'title'), lookup)}
                desc={catalogueText(p.desc, inputPresetTextKeys(p, 'desc'), lookup)}
                selected={draft.analogPresetId === p.id}
                onClick={() => change((d) => chooseCablePreset(d, ctx, p))}
              />
            ))}
          </div>
          <h3 className="wiz-subtitle">{t('wizard.analog.custom')}</h3>
          <div className="wiz-assign">
            {inputs.map((i) => (
              <label key={i} className="wiz-assign-row">
                <span>IN {i + 1}</span>
                <select
                  value={draft.inputLabels?.[i] ?? ''}
                  onChange={(e) => change((d) => setInputLabel(d, ctx, i, e.target.value || null))}
                >
                  <option value="">{t('mobile.wizard.notAssignedShort')}</option>
                  {SIGNAL_GROUPS.map((g) => (
                    <optgroup key={g.key} label={t(`app.mobile.wizard.signalGroup.${g.key}`)}>
                      {g.types.map((s) => (
                        <option key={s} value={s}>
                          {inputSourceLabel(s)}
                        </option>
                      ))}
                    </optgroup>
                  ))}
                </select>
              </label>
            ))}
          </div>
        </Section>
      )}
      {trees.length > 0 && (
        <Section title={t('mobile.wizard.cableTree')}>
          {makes.length > 1 && (
            <div className="wiz-chips" role="group" aria-label={t('mobile.wizard.cableBrandFilter')}>
              {[null, ...makes].map((m) => (
                <Button key={m ?? 'all'} size="small" selected={make === m} onClick={() => setMake(m)}>
                  {m ?? t('mobile.wizard.cableBrandAll')}
                </Button>
              ))}
            </div>
          )}
          <div className="wiz-cards">
            {shownTrees.map((tree) => (
              <Card
                key={tree.id}
                title={tree.title}
                desc={catalogueText(tree.desc, cableTreeDescKeys(tree), lookup)}
                selected={draft.cableTreeId === tree.id}
                onClick={() => change((d) => chooseCableTree(d, ctx, tree))}
              />
            ))}
          </div>
        </Section>
      )}
    </>
  );
}

export function LayoutStep({ draft, ctx, change }: StepViewProps) {
  const { t } = useTranslation();
  const lookup = useCatalogueLookup();
  return (
    <Section title={t('mobile.wizard.speakerLayout')}>
      <div className="wiz-cards">
        {layoutsFor(ctx).map((fitted) => (
          <Card
            key={fitted.preset.id}
            title={catalogueText(fitted.preset.title, layoutTextKeys(fitted.preset, 'title'), lookup)}
            desc={catalogueText(fitted.preset.desc, layoutTextKeys(fitted.preset, 'desc'), lookup)}
            selected={draft.selectedPresetId === fitted.preset.id}
            onClick={() => change((d) => chooseLayout(d, fitted))}
          />
        ))}
        <Card
          title={t('wizard.layoutCard.custom')}
          desc={t('mobile.wizard.customAssignDesc')}
          selected={draft.layoutChosen && !draft.selectedPresetId}
          onClick={() => change((d) => chooseLayout(d, null))}
        />
      </div>
    </Section>
  );
}

/** The text key of each speaker position. */
const POSITION_KEYS: Record<SpeakerPosition, string> = {
  FL: 'mobile.wizard.pos.fl',
  FR: 'mobile.wizard.pos.fr',
  RL: 'mobile.wizard.pos.rl',
  RR: 'mobile.wizard.pos.rr',
  Rureri: 'mobile.wizard.pos.center',
  Front: 'mobile.wizard.pos.front',
  Rear: 'mobile.wizard.pos.rear',
  Mono: 'mobile.wizard.pos.mono',
};

/** The speaker label of an output's type ("WOOFER · FRONT L"), or "—". */
export function speakerLabel(t: (k: string) => string, type: SpeakerType | string): string {
  const kind = kindOf(type);
  if (kind === 'none') return '—';
  const pos = positionOf(type);
  return [t(`mobile.wizard.speaker.${kind}`), pos ? t(POSITION_KEYS[pos]) : ''].filter(Boolean).join(' · ');
}

export function SpeakersStep({ draft, ctx, change }: StepViewProps) {
  const { t } = useTranslation();
  const broken = brokenPair(draft);
  return (
    <Section title={t('mobile.wizard.assignTitle', { count: ctx.outCount - ctx.reserved.size })}>
      <p className="note">{t('mobile.wizard.assignHint')}</p>
      {broken !== null && (
        <p className="note is-warn" role="alert">
          {t('mobile.wizard.brokenPair', { ch: broken + 1 })}
        </p>
      )}
      <div className="wiz-outputs">
        {draft.outputSpeakerTypes.map((type, o) => {
          if (ctx.reserved.has(o))
            return (
              <div key={o} className="wiz-output is-reserved" data-output={o}>
                <strong>CH {o + 1}</strong> <span className="badge">{t('mobile.wizard.a2bOut')}</span>
              </div>
            );
          const bridge = draft.bridged[o];
          const partner = o % 2 === 0 ? o + 1 : o - 1;
          if (bridge === BridgeMode.Second)
            return (
              <div key={o} className="wiz-output is-second" data-output={o}>
                <strong>CH {o + 1}</strong> {t('app.mobile.wizard.parallelTo', { ch: partner + 1 })}
              </div>
            );
          const kind = kindOf(type);
          const pair = bridge === BridgeMode.First;
          const title = pair ? `CH ${Math.min(o, partner) + 1}+${Math.max(o, partner) + 1}` : `CH ${o + 1}`;
          return (
            <div key={o} className="wiz-output" data-output={o}>
              <div className="wiz-output-head">
                <strong>{title}</strong>
                <span>{speakerLabel(t, type)}</span>
                {pair && <span className="badge">{t('app.wizard.speakers.parallel')}</span>}
              </div>
              <div className="wiz-field-label">{t('app.mobile.wizard.type')}</div>
              <div className="wiz-chips">
                {SPEAKER_KINDS.map((k) => (
                  <Button
                    key={k}
                    size="small"
                    selected={kind === k}
                    aria-pressed={kind === k}
                    onClick={() => change((d) => setSpeakerKind(d, ctx, o, k))}
                  >
                    {t(`mobile.wizard.speaker.${k}`)}
                  </Button>
                ))}
              </div>
              {kind !== 'none' && (
                <>
                  <div className="wiz-field-label">{t('mobile.wizard.positionLabel')}</div>
                  <div className="wiz-chips">
                    {positionsOf(kind).map((p) => (
                      <Button
                        key={p}
                        size="small"
                        selected={positionOf(type) === p}
                        aria-pressed={positionOf(type) === p}
                        onClick={() => change((d) => setPosition(d, ctx, o, p))}
                      >
                        {t(POSITION_KEYS[p])}
                      </Button>
                    ))}
                  </div>
                </>
              )}
              {!pair && bridge === BridgeMode.None && canParallel(draft, ctx, o) && (
                <div className="wiz-parallel">
                  <span>{t('app.mobile.wizard.runParallel', { a: o + 1, b: o + 2 })}</span>
                  <Button size="small" onClick={() => change((d) => setParallel(d, ctx, o, true))}>
                    {t('app.mobile.wizard.parallel')}
                  </Button>
                </div>
              )}
              {pair && (
                <div className="wiz-parallel">
                  <span>{t('app.mobile.wizard.primary', { ch: o + 1 })}</span>
                  <Button size="small" onClick={() => change((d) => swapPrimary(d, Math.min(o, partner)))}>
                    {t('mobile.wizard.swapPrimary', { ch: partner + 1 })}
                  </Button>
                  <Button
                    size="small"
                    selected
                    onClick={() => change((d) => setParallel(d, ctx, Math.min(o, partner), false))}
                  >
                    {t('app.wizard.speakers.parallel')}
                  </Button>
                </div>
              )}
            </div>
          );
        })}
      </div>
    </Section>
  );
}
