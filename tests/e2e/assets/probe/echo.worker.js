// Start-up probe of the web view: a module worker that imports a module.
import { describe } from './describe.js';

self.onmessage = (event) => {
  self.postMessage(describe(event.data));
};
