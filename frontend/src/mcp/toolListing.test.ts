/**
 * The tool list a window registers before its tool tables load is the one
 * the tables list. After a change to a tool's name, description or schema,
 * write the list again: ZUNO_WRITE_TOOL_LISTING=1 npx vitest run src/mcp/toolListing.test.ts
 * (then npx prettier --write src/mcp/toolListing.json).
 */
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { builtToolListing } from './bridge';
import { listMcpTools } from './registry';

describe('the tool list registered before the tool tables load', () => {
  it('is the tool tables’ list, in their order', () => {
    // Compared as the host receives it (JSON), so a schema's absent field and an undefined one agree.
    const tables = JSON.parse(JSON.stringify(listMcpTools())) as unknown;
    if (process.env.ZUNO_WRITE_TOOL_LISTING === '1')
      writeFileSync(
        fileURLToPath(new URL('./toolListing.json', import.meta.url)),
        `${JSON.stringify(tables, null, 2)}\n`,
      );
    expect(
      builtToolListing(),
      'toolListing.json is out of date: ZUNO_WRITE_TOOL_LISTING=1 npx vitest run src/mcp/toolListing.test.ts',
    ).toEqual(tables);
  });
});
