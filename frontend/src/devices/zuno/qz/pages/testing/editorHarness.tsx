/**
 * Test page: a demo QZ amplifier opened through the connection controller as
 * the desktop flow does, with the QZ family routes mounted, and the
 * simulated amplifier's request log on `window.__qzHarness` for the browser
 * test.
 */
import '@/styles/index.css';
import '@/desktop/desktop.css';
import { createRoot } from 'react-dom/client';
import { HashRouter, Route, Routes } from 'react-router-dom';
import { DeviceFamily } from '@/catalog';
import { connectionController } from '@/desktop';
import { loadAllTextAreas } from '@/i18n';
import { EndpointProvider, useEndpoint, registerFamilyPlugin } from '@/sessions';
import type { DemoQZConnection } from '@/devices/zuno/qz/sim/demoQzConnection';
import type { RequestLogEntry } from '@/devices/zuno/qz/sim/simDevice';
import { installLoadedQzFamily } from '@/devices/zuno/qz/plugin/heavy';
import { qzPlugin } from '@/devices/zuno/qz/plugin/qzPlugin';
import { CMD_SET, ResponseStatus } from '@/devices/zuno/qz/protocol/constants';
import { QZ_SEMANTICS_TABLE } from '@/devices/zuno/qz/semantics';
import { QzRoutes } from '@/devices/zuno/qz/pages/QzRoutes';

export interface QzHarness {
  ready: boolean;
  error: string | null;
  requests(): RequestLogEntry[];
  clearRequests(): void;
  /** The amplifier refuses the next writes of a SET command. */
  refuse(code: number): void;
}

declare global {
  interface Window {
    __qzHarness: QzHarness;
  }
}

let link: DemoQZConnection | null = null;
window.__qzHarness = {
  ready: false,
  error: null,
  requests: () => link?.master.getRequestLog() ?? [],
  clearRequests: () => link?.master.clearRequestLog(),
  refuse: (code) => link?.master.failCommand(CMD_SET, code, ResponseStatus.InvalidParameter),
};

installLoadedQzFamily();
registerFamilyPlugin({
  ...qzPlugin,
  engine: { ...qzPlugin.engine, semantics: QZ_SEMANTICS_TABLE },
  demo: {
    ...qzPlugin.demo!,
    createLink: async (options) => {
      link = (await qzPlugin.demo!.createLink(options)) as DemoQZConnection;
      link.master.enableRequestLog();
      return link;
    },
  },
});

function QzFamily() {
  const endpoint = useEndpoint();
  return (
    <EndpointProvider endpointId={endpoint.endpointId}>
      <QzRoutes />
    </EndpointProvider>
  );
}

async function start(): Promise<void> {
  try {
    // The QZ routes render at once: every text area first, as a device window has them.
    await Promise.all([connectionController.connectDemo(DeviceFamily.QZ, { qzModel: 'qz_grand' }), loadAllTextAreas()]);
    window.location.hash = '#/qz/app';
    createRoot(document.getElementById('root')!).render(
      <HashRouter>
        <Routes>
          <Route path="/qz/*" element={<QzFamily />} />
          <Route path="*" element={<p data-testid="outside">outside the QZ routes</p>} />
        </Routes>
      </HashRouter>,
    );
    window.__qzHarness.ready = true;
  } catch (error) {
    window.__qzHarness.error = error instanceof Error ? error.message : String(error);
  }
}

void start();
