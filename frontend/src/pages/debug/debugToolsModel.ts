/** The debug console's tool menu: categories per family, search and the active tool. */
import { getFamilyDescriptor } from '@/catalog';
import { getFamilyPlugins, type DebugToolInfo } from '@/sessions';

export interface DebugCategory {
  key: string;
  label: string;
  color: string;
  tools: readonly DebugToolInfo[];
}

/** One category per family plugin with hardware tests, in plugin order; empty ones left out. */
export function debugCategories(): DebugCategory[] {
  return getFamilyPlugins().flatMap((plugin) => {
    const tools = plugin.serviceTools?.debugTools ?? [];
    const entry = plugin.serviceTools?.hardwareTests;
    if (!tools.length) return [];
    const descriptor = getFamilyDescriptor(plugin.key);
    return [
      {
        key: entry?.id ?? descriptor.name.toLowerCase(),
        label: entry?.label ?? descriptor.name,
        color: descriptor.color,
        tools,
      },
    ];
  });
}

/** The categories whose tools match the search text (blank matches all); `text` gives a tool's shown texts. */
export function searchTools(
  categories: readonly DebugCategory[],
  search: string,
  text: (tool: DebugToolInfo) => string,
): DebugCategory[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return [...categories];
  return categories
    .map((c) => ({
      ...c,
      tools: c.tools.filter((tool) =>
        [text(tool), tool.keywords.join(' '), c.label].join(' ').toLowerCase().includes(needle),
      ),
    }))
    .filter((c) => c.tools.length > 0);
}

/** True when the tool's route names this path and every query key of the route has its value here. */
export function toolMatches(tool: DebugToolInfo, pathname: string, search: string): boolean {
  const [path, query = ''] = tool.route.split('?');
  if (path !== pathname) return false;
  const here = new URLSearchParams(search);
  return [...new URLSearchParams(query)].every(([key, value]) => here.get(key) === value);
}

/** The first tool, in menu order, that matches the location. */
export function activeTool(
  categories: readonly DebugCategory[],
  pathname: string,
  search: string,
): DebugToolInfo | null {
  for (const c of categories) for (const tool of c.tools) if (toolMatches(tool, pathname, search)) return tool;
  return null;
}
