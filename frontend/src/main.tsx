import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { installDesktopBridge } from './platform/host/desktopBridge';

// Inside the desktop application the shell's bridge is there before any script runs.
installDesktopBridge();

const rootElement = document.getElementById('root');
if (rootElement) {
  createRoot(rootElement).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
