/**
 * One QZ engine per A2B node of the link: the master (node 1) always exists
 * and is never removed; slaves live under nodes 2 to 5 while the chain has
 * them and share the master's host-client mask.
 */
import { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { DspOptions } from '@/devices/zuno/qz/dspEngine/context';
import { NodeID } from '@/devices/zuno/qz/protocol/constants';

export const MASTER_NODE = NodeID.Master;
export const FIRST_SLAVE_NODE = NodeID.Slave;
export const MAX_SLAVES = 4;

export const slaveNodeOf = (slaveIndex: number): number => FIRST_SLAVE_NODE + slaveIndex;

export class QzNodeRegistry {
  readonly primary: DSP;
  private readonly slaves = new Map<number, DSP>();

  constructor(private readonly options: DspOptions = {}) {
    this.primary = new DSP(MASTER_NODE, {}, options);
  }

  /** The engine of a node, created on first use. */
  get(node: number): DSP {
    if (node === MASTER_NODE) return this.primary;
    let engine = this.slaves.get(node);
    if (!engine) {
      engine = new DSP(node, {}, this.options);
      engine.setHostMaskOwner(this.primary);
      this.slaves.set(node, engine);
    }
    return engine;
  }

  peek(node: number): DSP | null {
    return node === MASTER_NODE ? this.primary : (this.slaves.get(node) ?? null);
  }

  has(node: number): boolean {
    return node === MASTER_NODE || this.slaves.has(node);
  }

  /** The slave engines present, in node order. */
  slaveEngines(): DSP[] {
    return [...this.slaves.entries()].sort(([a], [b]) => a - b).map(([, engine]) => engine);
  }

  /**
   * Removes a slave: its controller is detached (the shared transport stays),
   * with or without the "connected" {false} event.
   */
  remove(node: number, emitDisconnected: boolean): void {
    const engine = this.slaves.get(node);
    if (!engine) return;
    this.slaves.delete(node);
    try {
      if (emitDisconnected) engine.detachController();
      else engine.detachControllerSilent();
    } finally {
      engine.setHostMaskOwner(null);
    }
  }
}

/** The registry of this page. */
export const qzNodes = new QzNodeRegistry();
export const qzMasterEngine = (): DSP => qzNodes.primary;
export const qzSlaveEngines = (): DSP[] => qzNodes.slaveEngines();
