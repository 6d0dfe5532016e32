/** How an attached Dravo link becomes a session of the window's session registry. */
import { DeviceFamily, DeviceModel } from '@/catalog';
import { addEndpoint, closeSession, openSession, sessionTransport, setActiveEndpoint } from '@/sessions';
import type { LinkConnection } from '@/devices/connection';
import { DravoController } from '../controller/controller';
import { dravoEngine, type DravoDSP } from './engine';

/** The window property through which developers reach the raw controller. */
export const DEBUG_HANDLE = '__dravo';

export interface DravoSessionOptions {
  engine?: DravoDSP;
  /** Exposes the controller on the window for debugging; development builds only. */
  exposeDebugHandle?: boolean;
  target?: Record<string, unknown>;
}

const devBuild = (): boolean => {
  const env = (import.meta as { env?: { DEV?: boolean } }).env;
  return env?.DEV === true;
};

export class DravoSession {
  private sessionId: string | null = null;
  readonly engine: DravoDSP;
  private readonly exposeDebugHandle: boolean;
  private readonly target: Record<string, unknown> | null;

  constructor(options: DravoSessionOptions = {}) {
    this.engine = options.engine ?? dravoEngine;
    this.exposeDebugHandle = options.exposeDebugHandle ?? devBuild();
    this.target =
      options.target ?? (typeof window === 'undefined' ? null : (window as unknown as Record<string, unknown>));
  }

  async attach(controller: DravoController, handle: string): Promise<DravoController> {
    try {
      await this.engine.attachController(controller);
    } catch (error) {
      controller.destroy();
      throw error;
    }
    if (this.sessionId) closeSession(this.sessionId);
    const sessionId = `dravo:${handle}`;
    this.sessionId = sessionId;
    const connected = this.engine.state.connected;
    openSession({
      sessionId,
      family: DeviceFamily.Dravo,
      transport: sessionTransport(handle, 'serial'),
      handle,
      status: connected ? 'connected' : 'connecting',
    });
    const model = this.engine.state.model;
    const endpoint = addEndpoint(sessionId, {
      role: 'device',
      displayName: model === DeviceModel.Unknown ? 'Dravo' : (DeviceModel[model] ?? 'Dravo'),
      connected,
      hydrated: connected,
      engine: this.engine,
    });
    if (endpoint) setActiveEndpoint(endpoint.endpointId);
    if (this.exposeDebugHandle && this.target) this.target[DEBUG_HANDLE] = controller;
    return controller;
  }

  /** Creates a controller on the link and attaches it. */
  attachLink(link: LinkConnection, handle: string): Promise<DravoController> {
    return this.attach(new DravoController(link), handle);
  }

  isLive(): boolean {
    return this.engine.state.connected;
  }

  detach(): void {
    if (this.engine.state.connected) this.engine.detachController();
    if (this.sessionId) closeSession(this.sessionId);
    this.sessionId = null;
    if (this.target && DEBUG_HANDLE in this.target) delete this.target[DEBUG_HANDLE];
  }

  describe(): string {
    const s = this.engine.state;
    return `model=${DeviceModel[s.model] ?? s.model} firmware=${s.firmware} brand=${s.brand} activePreset=${s.activePreset}`;
  }
}

export const dravoSession = new DravoSession();
