import { describe, expect, it } from 'vitest';
import { consoleExportName } from './DevConsolePage';

describe('the developer console export', () => {
  it('names the file by kind and time, with ":" and "." as "-" and cut to seconds', () => {
    const at = new Date('2026-12-18T09:07:05.123Z');
    expect(consoleExportName('log', at)).toBe('zuno-log-2026-12-18T09-07-05.txt');
    expect(consoleExportName('protocol-test', at)).toBe('zuno-protocol-test-2026-12-18T09-07-05.txt');
  });
});
