/**
 * Windows of the desktop application as the pages use them: create a window
 * with a web view, find one by label, and the operations the title bar, the
 * router and the session flow need.
 */
import type { HostBridge, UnlistenFn } from './types';
import { keyedError } from '../keyedError';

export interface CreateWindowOptions {
  /** Page address up to "#" plus "#" + route, or a path of the app. */
  url: string;
  title?: string;
  width?: number;
  height?: number;
  minWidth?: number;
  minHeight?: number;
  resizable?: boolean;
  center?: boolean;
  focus?: boolean;
  visible?: boolean;
}

/** A cancellable close request delivered to the window's page. */
export interface CloseRequestedEvent {
  preventDefault(): void;
  isDefaultPrevented(): boolean;
}

export class HostWindow {
  constructor(
    private readonly bridge: HostBridge,
    readonly label: string,
  ) {}

  private op<T = void>(operation: string, args: Record<string, unknown> = {}): Promise<T> {
    return this.bridge.invoke<T>(`plugin:window|${operation}`, { label: this.label, ...args });
  }

  show() {
    return this.op('show');
  }
  hide() {
    return this.op('hide');
  }
  setFocus() {
    return this.op('set_focus');
  }
  close() {
    return this.op('close');
  }
  destroy() {
    return this.op('destroy');
  }
  setTitle(title: string) {
    return this.op('set_title', { title });
  }
  minimize() {
    return this.op('minimize');
  }
  toggleMaximize() {
    return this.op('toggle_maximize');
  }
  isMaximized() {
    return this.op<boolean>('is_maximized');
  }
  isVisible() {
    return this.op<boolean>('is_visible');
  }
  setSize(width: number, height: number) {
    return this.op('set_size', { width, height });
  }

  /** Resize events of this window; only the window's own page receives them. */
  onResized(handler: (size: { width: number; height: number }) => void): Promise<UnlistenFn> {
    return this.bridge.listen<{ width: number; height: number }>('window:resized', (e) => handler(e.payload));
  }

  /**
   * Close requests of this window (its own page only). While a handler is
   * registered the host leaves the decision to the page: a handler that does
   * not prevent the default lets the window be destroyed.
   */
  onCloseRequested(handler: (event: CloseRequestedEvent) => void | Promise<void>): Promise<UnlistenFn> {
    return this.bridge.listen('window:close-requested', async () => {
      let prevented = false;
      const event: CloseRequestedEvent = {
        preventDefault: () => {
          prevented = true;
        },
        isDefaultPrevented: () => prevented,
      };
      await handler(event);
      if (!prevented) await this.destroy();
    });
  }
}

export class HostWindows {
  constructor(private readonly bridge: HostBridge) {}

  current(): HostWindow {
    return new HostWindow(this.bridge, this.bridge.currentLabel());
  }

  async getByLabel(label: string): Promise<HostWindow | null> {
    const labels = await this.bridge.invoke<string[]>('plugin:window|get_all_windows');
    return labels.includes(label) ? new HostWindow(this.bridge, label) : null;
  }

  async all(): Promise<string[]> {
    return this.bridge.invoke<string[]>('plugin:window|get_all_windows');
  }

  /** Creates a window with a web view; fails with "window create failed: …". */
  async create(label: string, options: CreateWindowOptions): Promise<HostWindow> {
    try {
      await this.bridge.invoke('plugin:webview|create_webview_window', { label, ...options });
    } catch (error) {
      const detail = typeof error === 'string' ? error : error instanceof Error ? error.message : 'unknown';
      throw keyedError('app.platform.errors.windowCreate', { detail }, `window create failed: ${detail}`);
    }
    return new HostWindow(this.bridge, label);
  }
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: Array<{ name: string; extensions: string[] }>;
}

export interface OpenDialogOptions extends SaveDialogOptions {
  directory?: boolean;
  multiple?: boolean;
}

/** Native dialogs of the desktop shell. */
export class HostDialogs {
  constructor(private readonly bridge: HostBridge) {}

  message(message: string, options: { title?: string; kind?: 'info' | 'warning' | 'error' } = {}): Promise<void> {
    return this.bridge.invoke('plugin:dialog|message', { message, ...options });
  }

  ask(
    message: string,
    options: { title?: string; kind?: 'info' | 'warning' | 'error'; okLabel?: string; cancelLabel?: string } = {},
  ): Promise<boolean> {
    return this.bridge.invoke<boolean>('plugin:dialog|ask', { message, ...options });
  }

  confirm(
    message: string,
    options: { title?: string; kind?: 'info' | 'warning' | 'error'; okLabel?: string; cancelLabel?: string } = {},
  ): Promise<boolean> {
    return this.bridge.invoke<boolean>('plugin:dialog|confirm', { message, ...options });
  }

  /** The chosen path (which the host then lets this window write), or null. */
  save(options: SaveDialogOptions = {}): Promise<string | null> {
    return this.bridge.invoke<string | null>('plugin:dialog|save', { ...options });
  }

  open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
    return this.bridge.invoke<string | string[] | null>('plugin:dialog|open', { ...options });
  }
}

/** Process control of the desktop shell. */
export class HostProcess {
  constructor(private readonly bridge: HostBridge) {}
  exit(code = 0): Promise<void> {
    return this.bridge.invoke('plugin:process|exit', { code });
  }
  relaunch(): Promise<void> {
    return this.bridge.invoke('plugin:process|restart');
  }
}
