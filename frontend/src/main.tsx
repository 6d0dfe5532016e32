import './styles/index.css';
import { boot } from './app/boot';
import { installDesktopBridge } from './platform/host/desktopBridge';
import { installSessionMcpEnvironment } from './mcp/appEnvironment';
import { consoleGlobalsWanted, installMcpConsoleGlobals } from './mcp/consoleGlobals';

// Inside the desktop application the shell's bridge is present before any
// page script runs; install it first so that every service finds it.
installDesktopBridge();

// The assistants' tools see this window's sessions; so does the developer
// console, in development builds and automated windows only.
installSessionMcpEnvironment();
if (consoleGlobalsWanted()) installMcpConsoleGlobals(window);

const rootElement = document.getElementById('root');
// Every window offers the assistants' tools; the most recent one hosts them.
// The tool tables load after the first render, apart from the launcher's.
const startToolBridge = async () => {
  const { disposeMcpBridge, initMcpBridge } = await import('./mcp/bridge');
  await initMcpBridge();
  return disposeMcpBridge;
};

if (rootElement) boot(rootElement, { startToolBridge });
