/**
 * Runs the front end's fuzz targets (the `fuzzTargets` of every
 * `src/**\/*.fuzz.ts`) outside the test run: `make fuzz-js`, or
 * `FUZZ_RUNS=1000000 npx vite-node --mode test tests/fuzzRun.ts -- gif`.
 * Arguments pick targets whose name contains them (all when none); each target
 * runs FUZZ_RUNS executions, reports every million and ends the process with
 * status 1 on a finding.
 */
import { readdirSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { fuzz, type FuzzTarget } from '@/testing/fuzz';

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), '../src');

function targetModules(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return targetModules(path);
    return name.endsWith('.fuzz.ts') ? [path] : [];
  });
}

async function main() {
  const wanted = process.argv.slice(2).filter((a) => a !== '--');
  const runs = Number(process.env.FUZZ_RUNS ?? 100000);
  if (!Number.isSafeInteger(runs) || runs < 1) throw new Error(`FUZZ_RUNS must be a positive whole number`);
  const targets: FuzzTarget[] = [];
  for (const path of targetModules(SRC).sort()) {
    const module = (await import(pathToFileURL(path).href)) as { fuzzTargets: FuzzTarget[] };
    targets.push(...module.fuzzTargets);
  }
  const chosen = targets.filter((t) => !wanted.length || wanted.some((w) => t.name.toLowerCase().includes(w)));
  if (!chosen.length) throw new Error(`no fuzz target matches ${wanted.join(', ')}`);
  for (const target of chosen) {
    const every = Math.min(1_000_000, runs);
    const figures = fuzz(target, runs, 1, {
      every,
      report: (done, refused, seconds) =>
        console.log(`fuzz ${target.name}: ${done} executions, ${refused} refused, ${seconds.toFixed(1)} s`),
    });
    console.log(
      `fuzz ${target.name}: done, ${figures.runs} executions, ${figures.refused} refused, ` +
        `slowest input ${figures.slowestMs.toFixed(1)} ms, ${figures.seconds.toFixed(1)} s, no finding`,
    );
  }
}

main().catch((error: unknown) => {
  console.error(error instanceof Error ? error.message : String(error));
  process.exit(1);
});
