/** Features a device answered "unknown command" to, per family and chain node. */
import type { DeviceFamily } from '@/catalog';
import { type FeatureId, featureProbedBy } from './featureGates';

const singleNodesByFamily = new Map<DeviceFamily, ReadonlySet<number>>();
const NO_NODES: ReadonlySet<number> = Object.freeze(new Set<number>());

/** Registers (an empty list removes) the node ids that address the single device of a family's session. */
export function registerSingleDeviceNodes(family: DeviceFamily, nodes: readonly number[]): void {
  if (nodes.length === 0) singleNodesByFamily.delete(family);
  else singleNodesByFamily.set(family, new Set(nodes));
}

/** The node ids that address the single device of the family's session (besides no node at all). */
export const singleDeviceNodes = (family: DeviceFamily): ReadonlySet<number> =>
  singleNodesByFamily.get(family) ?? NO_NODES;

const EMPTY: ReadonlySet<FeatureId> = Object.freeze(new Set<FeatureId>());

export type MissingFeaturesListener = (family: DeviceFamily, node: number | undefined) => void;

export class ProbeRegistry {
  private readonly sets = new Map<string, ReadonlySet<FeatureId>>();
  private readonly listeners = new Set<MissingFeaturesListener>();

  constructor(private readonly singleNodes: (family: DeviceFamily) => ReadonlySet<number> = singleDeviceNodes) {}

  private scopeKey(family: DeviceFamily, node?: number | null): string {
    const single = node === undefined || node === null || this.singleNodes(family).has(node);
    return `${family}:${single ? 'single' : String(node)}`;
  }

  /** The missing features of a family at a node (a shared empty set when none). */
  missingFeatures(family: DeviceFamily, node?: number | null): ReadonlySet<FeatureId> {
    return this.sets.get(this.scopeKey(family, node)) ?? EMPTY;
  }

  markFeatureMissing(family: DeviceFamily, id: FeatureId, node?: number | null): void {
    const key = this.scopeKey(family, node);
    const current = this.sets.get(key);
    if (current?.has(id)) return;
    const next = new Set(current ?? []);
    next.add(id);
    this.sets.set(key, next);
    this.notify(family, node);
  }

  /** Marks the family's feature probed by the command, if any. */
  markCommandMissing(family: DeviceFamily, command: number, node?: number | null): void {
    const id = featureProbedBy(family, command);
    if (id) this.markFeatureMissing(family, id, node);
  }

  clearMissingFeatures(family: DeviceFamily, node?: number | null): void {
    if (this.sets.delete(this.scopeKey(family, node))) this.notify(family, node);
  }

  subscribe(listener: MissingFeaturesListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private notify(family: DeviceFamily, node: number | null | undefined): void {
    for (const listener of [...this.listeners]) listener(family, node ?? undefined);
  }
}

/** The registry of this page. */
export const probeRegistry = new ProbeRegistry();

export const missingFeatures = (family: DeviceFamily, node?: number | null): ReadonlySet<FeatureId> =>
  probeRegistry.missingFeatures(family, node);
export const markCommandMissing = (family: DeviceFamily, command: number, node?: number | null): void =>
  probeRegistry.markCommandMissing(family, command, node);
export const markFeatureMissing = (family: DeviceFamily, id: FeatureId, node?: number | null): void =>
  probeRegistry.markFeatureMissing(family, id, node);
export const clearMissingFeatures = (family: DeviceFamily, node?: number | null): void =>
  probeRegistry.clearMissingFeatures(family, node);
export const subscribeMissingFeatures = (listener: MissingFeaturesListener): (() => void) =>
  probeRegistry.subscribe(listener);
