/** Reads the token style sheets as data for tests: declarations per selector, with the media condition they sit in. */
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = dirname(fileURLToPath(import.meta.url));

export interface CssBlock {
  media: string | null;
  selector: string;
  declarations: Record<string, string>;
}

export function readSheet(name: string): string {
  return readFileSync(join(HERE, name), 'utf8');
}

export function parseBlocks(css: string): CssBlock[] {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, '');
  const blocks: CssBlock[] = [];
  const walk = (source: string, media: string | null) => {
    let i = 0;
    while (i < source.length) {
      const open = source.indexOf('{', i);
      if (open < 0) break;
      const head = source.slice(i, open).trim();
      let depth = 1;
      let j = open + 1;
      while (j < source.length && depth > 0) {
        if (source[j] === '{') depth += 1;
        else if (source[j] === '}') depth -= 1;
        j += 1;
      }
      const body = source.slice(open + 1, j - 1);
      if (head.startsWith('@media')) walk(body, head.slice('@media'.length).trim());
      else if (!head.startsWith('@')) {
        const declarations: Record<string, string> = {};
        for (const part of body.split(';')) {
          const colon = part.indexOf(':');
          if (colon < 0) continue;
          declarations[part.slice(0, colon).trim()] = part
            .slice(colon + 1)
            .trim()
            .replace(/\s+/g, ' ');
        }
        for (const selector of head.split(',')) blocks.push({ media, selector: selector.trim(), declarations });
      }
      i = j;
    }
  };
  walk(text, null);
  return blocks;
}

/** Whether a media condition list of max-width / max-height queries matches a viewport. */
export function mediaMatches(media: string | null, width: number, height: number): boolean {
  if (media === null) return true;
  return media.split(',').some((query) => {
    const m = /\(\s*max-(width|height)\s*:\s*(\d+)px\s*\)/.exec(query);
    if (!m) throw new Error(`unsupported media query ${query}`);
    return (m[1] === 'width' ? width : height) <= Number(m[2]);
  });
}
