/**
 * The volume-reactive EQ as a band extension of the EQ panel: a marker
 * above each band, the band editor popover and the preview pane, over one
 * model per node.
 */
import type { BandMarker, EqBandExtension } from '@/models';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { Band } from '@/devices/zuno/qz/dspEngine/state';
import { VrTarget } from '@/devices/zuno/qz/protocol/constants';
import { i18n } from '@/i18n';
import { formatFixed } from '@/ui';
import { markerText, scopeOfKey } from '../curves';
import { VolEqModel, type VrScope } from '../volEqModel';
import type { Timers } from '../writeQueue';
import { VolEqBandEditor } from './BandEditor';
import { VolEqPreview } from './PreviewPane';

export const VOL_EQ_EXTENSION_ID = 'qz-volume-reactive-eq';

/** What the editor and the preview read: the node's engine, its model and the shown channel. */
export interface VolEqView {
  engine: DSP;
  model: VolEqModel;
  scope(): VrScope | null;
  /** The EQ band of the shown channel, when it exists. */
  band(index: number): Band | null;
  timers?: Timers;
}

/** The engine's input index of a scope (digital inputs follow the 10 analog ones). */
export const inputIndexOf = (scope: VrScope): number =>
  scope.target === VrTarget.DigitalInput ? scope.channel + 10 : scope.channel;

export function channelOf(engine: DSP, scope: VrScope) {
  return scope.target === VrTarget.Output
    ? engine.getOutputChannel(scope.channel)
    : engine.getInputChannel(inputIndexOf(scope));
}

export type VolEqExtension = EqBandExtension & { readonly view: VolEqView; dispose(): void };

export function createVolEqExtension(engine: DSP, timers?: Timers): VolEqExtension {
  const model = new VolEqModel(engine, timers);
  let scope: VrScope | null = null;
  const t = (key: string, params?: Record<string, unknown>) => i18n.t(key, params ?? {});
  const view: VolEqView = {
    engine,
    model,
    scope: () => scope,
    band: (index) => (scope ? (channelOf(engine, scope)?.eqBands[index] ?? null) : null),
    timers,
  };
  const reload = () => {
    if (scope) void model.load(Math.max(0, engine.selectedPreset ?? 0), true);
  };
  const stops = [engine.on('stateLoaded', reload), engine.on('selectedPreset', reload)];

  return {
    id: VOL_EQ_EXTENSION_ID,
    view,
    get enabled() {
      return !model.unsupported;
    },
    subscribe: (listener) => model.subscribe(listener),
    onScopeChange(key) {
      scope = scopeOfKey(key);
      model.setScope(scope);
      if (scope) void model.load(Math.max(0, engine.selectedPreset ?? 0));
    },
    getBandMarker(band): BandMarker | null {
      if (!model.loaded || !scope) return null;
      const info = model.getBandInfo(scope.target, scope.channel, band);
      if (!info.entry) return { label: '+', title: t('volEq.marker.offer'), active: false, subtle: true };
      if (info.deltaStep === null || info.levelDb === null)
        return { label: 'VR', title: t('volEq.marker.waiting'), active: false };
      const lang = i18n.language;
      return {
        label: markerText(info.deltaStep, lang),
        title: t('volEq.marker.live', {
          delta: formatFixed(info.deltaStep / 10, 1, lang),
          level: formatFixed(info.levelDb, 0, lang),
        }),
        active: Math.abs(info.deltaStep) >= 1,
      };
    },
    renderBandEditor: (band, close) => (
      <VolEqBandEditor key={`${scope?.target}:${scope?.channel}:${band}`} view={view} band={band} onClose={close} />
    ),
    getToolbarAction() {
      if (!scope || !model.loaded) return null;
      const count = model.channelBindingCount(scope.target, scope.channel);
      if (count === 0) return null;
      return {
        id: `${VOL_EQ_EXTENSION_ID}:preview`,
        label: t('app.qzService.volEq.preview'),
        title: t('volEq.preview.title'),
        badge: count,
      };
    },
    renderToolbarPane: (close) => <VolEqPreview view={view} onClose={close} />,
    dispose() {
      stops.forEach((stop) => stop());
      model.dispose();
    },
  };
}
