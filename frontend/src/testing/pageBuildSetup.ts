/**
 * Set-up of a whole test run: one folder in which the first test that needs
 * the built page builds it, for every other test file of the run to serve.
 * Building the bundle once instead of once per file keeps a loaded machine
 * responsive for the browser tests.
 */
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { TestProject } from 'vitest/node';

declare module 'vitest' {
  export interface ProvidedContext {
    /** The run's folder for the built page (built on first use). */
    pageBuildRoot: string;
  }
}

export default function setup(project: TestProject): () => void {
  const root = mkdtempSync(join(tmpdir(), 'zuno-page-run-'));
  project.provide('pageBuildRoot', root);
  return () => rmSync(root, { recursive: true, force: true });
}
