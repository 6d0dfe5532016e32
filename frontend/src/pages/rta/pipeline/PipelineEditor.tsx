/**
 * The tuning-flow editor: the workflow bar (choose, name, new, duplicate,
 * delete, import, export, reset), the palette of stage blocks, the board on
 * which blocks are placed and wired (two wires from a block make an
 * either-or fork, a loop block repeats a stretch), the inspector with the
 * selected block's settings, and the recipe's errors. Every edit is
 * normalised and stored as the active workflow of the library.
 */
import { useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { FilePickButton } from '../FilePickButton';
import { describeError } from '@/i18n/errors';
import { saveFileBytes } from '@/platform';
import {
  connectNodes,
  deleteEdge,
  deleteNode,
  disconnectNode,
  duplicateNode,
  moveNode,
  setNodeConfig,
  setStartNode,
  addNode,
  relabelEdge,
  defaultRecipe,
  normalizeRecipe,
  validateRecipe,
  type GraphNode,
  type PipelineRecipe,
  type RecipeGraph,
  type WorkflowLibrary,
  recipeWarnings,
} from '@/measurement';
import { isCaptureLike, isLoopStage, isOperatorStop, lookupStage, STAGE_GROUPS } from '@/measurement/spine/catalogue';
import {
  BRANCH_WIRE_COLOUR,
  boardSize,
  firstOptionPath,
  inputPort,
  nextNodePosition,
  NODE_H,
  NODE_W,
  outputPort,
  WIRE_COLOUR,
  wireCurve,
  workflowFileName,
  type Point,
} from './pipelineGeometry';
import { NodeInspector } from './NodeInspector';
import { CompareTable } from './CompareTable';
import type { ComparisonSnapshot } from '@/measurement';
import { HelpButton } from '@/measurement/blockHelp';
import './pipeline.css';

export const STAGE_DRAG_TYPE = 'text/pipeline-stage';
const CUSTOM = '__custom__';

type Selection = { kind: 'node' | 'edge'; id: string } | null;
type ContextMenu = { x: number; y: number; target: { kind: 'board' } | { kind: 'node' | 'edge'; id: string } };

export interface PipelineEditorProps {
  library: WorkflowLibrary;
  disabled?: boolean;
  save?: typeof saveFileBytes;
  /** Snapshots of finished runs, compared below the board. */
  snapshots?: readonly ComparisonSnapshot[];
  onClearSnapshots?(): void;
}

/** The texts of the context menu entries. */
const MENU_TEXT_KEYS: Record<string, string> = {
  paste: 'rtaSuite.pipeline.menu.paste',
  rename: 'rtaSuite.pipeline.menu.rename',
  delete: 'rtaSuite.pipeline.menu.delete',
  help: 'app.rtaSuite.pipeline.menu.help',
  copy: 'rtaSuite.pipeline.menu.copy',
  duplicate: 'rtaSuite.pipeline.menu.duplicate',
  removeWires: 'rtaSuite.pipeline.menu.disconnect',
  setStart: 'rtaSuite.pipeline.menu.setStart',
};
function useLibraryView(library: WorkflowLibrary) {
  const [view, setView] = useState(() => library.view());
  useEffect(() => library.subscribe(setView), [library]);
  return view;
}

const typing = (target: EventTarget | null) =>
  target instanceof HTMLElement && (target.isContentEditable || /^(INPUT|SELECT|TEXTAREA)$/.test(target.tagName));

export function PipelineEditor({
  library,
  disabled = false,
  save = saveFileBytes,
  snapshots = [],
  onClearSnapshots = () => undefined,
}: PipelineEditorProps) {
  const { t } = useTranslation();
  const view = useLibraryView(library);
  const [recipe, setRecipe] = useState<PipelineRecipe>(() => view.active.recipe);
  const [selected, setSelected] = useState<Selection>(null);
  const [copied, setCopied] = useState<Pick<GraphNode, 'stageId' | 'config'> | null>(null);
  const [dragLine, setDragLine] = useState<{ from: string; to: Point } | null>(null);
  const [moving, setMoving] = useState<RecipeGraph | null>(null);
  const [editingEdge, setEditingEdge] = useState<string | null>(null);
  const [barError, setBarError] = useState<string | null>(null);
  const [barNotice, setBarNotice] = useState<string | null>(null);
  const [menu, setMenu] = useState<ContextMenu | null>(null);
  const board = useRef<HTMLDivElement | null>(null);

  // Another workflow chosen in the library: its recipe is edited from now on.
  const activeId = view.active.id;
  const activeRecipe = useRef(view.active.recipe);
  activeRecipe.current = view.active.recipe;
  useEffect(() => {
    setRecipe(activeRecipe.current);
    setSelected(null);
  }, [activeId]);

  const graph = moving ?? recipe.graph;
  const validation = useMemo(() => validateRecipe(recipe), [recipe]);
  const errorNodes = new Set(validation.errors.map((e) => e.nodeId).filter(Boolean));
  const onPath = useMemo(() => firstOptionPath(graph), [graph]);
  const size = boardSize(graph);

  const commit = (next: RecipeGraph | null) => {
    if (disabled || !next || next === recipe.graph) return;
    const normalized = normalizeRecipe({ ...recipe, stages: undefined, graph: next });
    setRecipe(normalized);
    library.saveCurrent(normalized);
  };
  const g = (): RecipeGraph => recipe.graph ?? { start: '', nodes: [], edges: [] };

  const add = (stageId: string, at?: Point) => {
    const p = at ?? nextNodePosition(recipe.graph);
    commit(addNode(recipe.graph, stageId, Math.round(p.x), Math.round(p.y)));
  };
  const removeSelected = () => {
    if (!selected) return;
    commit(selected.kind === 'node' ? deleteNode(g(), selected.id) : deleteEdge(g(), selected.id));
    setSelected(null);
  };
  const paste = () => {
    if (!copied) return;
    const p = nextNodePosition(recipe.graph);
    const added = addNode(recipe.graph, copied.stageId, p.x, p.y);
    const node = added.nodes[added.nodes.length - 1];
    commit(copied.config && node ? setNodeConfig(added, node.id, structuredClone(copied.config)) : added);
  };

  const copyNode = (id: string) => {
    const node = recipe.graph?.nodes.find((n) => n.id === id);
    if (node) setCopied({ stageId: node.stageId, config: node.config ? structuredClone(node.config) : undefined });
  };

  // An open menu takes Escape for itself, before the dialog around the editor sees it.
  useEffect(() => {
    if (!menu) return;
    const onEscape = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      setMenu(null);
    };
    window.addEventListener('keydown', onEscape, true);
    return () => window.removeEventListener('keydown', onEscape, true);
  }, [menu]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (disabled || typing(e.target)) return;
      const mod = e.ctrlKey || e.metaKey;
      if (mod && e.key.toLowerCase() === 'c' && selected?.kind === 'node') copyNode(selected.id);
      else if (mod && e.key.toLowerCase() === 'v') paste();
      else if (e.key === 'Delete' || e.key === 'Backspace') removeSelected();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  const boardPoint = (e: { clientX: number; clientY: number }): Point => {
    const r = board.current!.getBoundingClientRect();
    return { x: e.clientX - r.left + board.current!.scrollLeft, y: e.clientY - r.top + board.current!.scrollTop };
  };

  const startMove = (e: ReactMouseEvent, node: GraphNode) => {
    if (disabled || e.button !== 0) return;
    e.stopPropagation();
    setSelected({ kind: 'node', id: node.id });
    const start = boardPoint(e);
    let latest: RecipeGraph | null = null;
    const move = (ev: MouseEvent) => {
      const p = boardPoint(ev);
      latest = moveNode(g(), node.id, Math.round(node.x + p.x - start.x), Math.round(node.y + p.y - start.y));
      setMoving(latest);
    };
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      setMoving(null);
      if (latest) commit(latest);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  };

  const startWire = (e: ReactMouseEvent, node: GraphNode) => {
    if (disabled || e.button !== 0) return;
    e.stopPropagation();
    setDragLine({ from: node.id, to: boardPoint(e) });
    const move = (ev: MouseEvent) => setDragLine({ from: node.id, to: boardPoint(ev) });
    const up = (ev: MouseEvent) => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      setDragLine(null);
      const port = (ev.target as Element | null)?.closest?.('[data-in-port]');
      const to = port?.getAttribute('data-in-port');
      if (to) commit(connectNodes(g(), node.id, to));
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  };

  const openMenu = (e: ReactMouseEvent, target: ContextMenu['target']) => {
    e.preventDefault();
    e.stopPropagation();
    if (disabled) return;
    if (target.kind !== 'board') setSelected({ kind: target.kind, id: target.id });
    setMenu({ ...boardPoint(e), target });
  };
  const menuAction = (run: () => void) => () => {
    setMenu(null);
    run();
  };

  const nodeOf = (id: string) => graph?.nodes.find((n) => n.id === id) ?? null;
  const displayId = (id: string) => `#${(graph?.nodes.findIndex((n) => n.id === id) ?? -1) + 1}`;
  const selectedNode = selected?.kind === 'node' ? (nodeOf(selected.id) ?? null) : null;
  const selectedEdge = selected?.kind === 'edge' ? graph?.edges.find((e) => e.id === selected.id) : undefined;

  // The selected user workflow, or every workflow while the recipe is a built-in or edited.
  const exportsOwn = !view.active.builtin && view.active.recipe.recipeId === recipe.recipeId;
  const exportWorkflows = async () => {
    setBarError(null);
    setBarNotice(null);
    const active = view.active;
    const own = exportsOwn;
    const doc = library.exportWorkflows(own ? [active.id] : undefined);
    const text = `${JSON.stringify(doc, null, 2)}\n`;
    try {
      await save(new TextEncoder().encode(text), {
        defaultPath: workflowFileName(own ? active.name : 'workflows'),
        filters: [{ name: 'JSON', extensions: ['json'] }],
      });
    } catch (error) {
      setBarError(t('app.rtaSuite.pipeline.editor.exportFailed', { error: describeError(error) }));
    }
  };
  const importFile = async (f: File) => {
    setBarError(null);
    setBarNotice(null);
    try {
      const text = typeof f.text === 'function' ? await f.text() : await new Response(f).text();
      const imported = library.importWorkflows(text);
      setBarNotice(t('rtaSuite.pipeline.workflow.imported', { count: imported.length }));
    } catch (error) {
      setBarNotice(null);
      setBarError(t('rtaSuite.pipeline.workflow.importFailed', { error: describeError(error) }));
    }
  };

  const menuItems = (
    target: ContextMenu['target'],
  ): { key: string; run: () => void; disabled?: boolean; help?: string }[] => {
    if (target.kind === 'board') return [{ key: 'paste', run: paste, disabled: !copied }];
    if (target.kind === 'edge')
      return [
        { key: 'rename', run: () => setEditingEdge(target.id) },
        { key: 'delete', run: () => commit(deleteEdge(g(), target.id)) },
      ];
    const node = nodeOf(target.id);
    if (!node) return [];
    const wired = g().edges.some((e) => e.from === node.id || e.to === node.id);
    return [
      { key: 'help', run: () => undefined, help: node.stageId },
      { key: 'copy', run: () => copyNode(node.id) },
      { key: 'duplicate', run: () => commit(duplicateNode(g(), node.id)) },
      ...(wired ? [{ key: 'removeWires', run: () => commit(disconnectNode(g(), node.id)) }] : []),
      ...(g().start !== node.id ? [{ key: 'setStart', run: () => commit(setStartNode(g(), node.id)) }] : []),
      {
        key: 'delete',
        run: () => {
          commit(deleteNode(g(), node.id));
          setSelected(null);
        },
      },
    ];
  };

  const groupOf = (builtin: boolean, id: string) => (builtin ? (id.startsWith('stage:') ? 'single' : 'chains') : 'own');
  const active = view.active;
  const deletable = !active.builtin;
  // "Custom": the recipe as edited goes on as the user's own; a built-in's id becomes "custom".
  const keepAsCustom = () => {
    if (disabled) return;
    library.saveCurrent(active.builtin ? { ...recipe, recipeId: 'custom' } : recipe);
  };

  return (
    <section className="pipe-editor" data-testid="measurement-pipeline-editor">
      <header className="pipe-bar">
        <div>
          <h3>{t('rtaSuite.pipeline.editor.title')}</h3>
          <p className="zuno-hub-muted">{t('rtaSuite.pipeline.editor.hint')}</p>
        </div>
        <label>
          {t('rtaSuite.pipeline.workflow.name')}
          <input
            data-testid="pipe-name"
            aria-label={t('rtaSuite.pipeline.workflow.nameAria')}
            key={active.id}
            defaultValue={active.builtin ? '' : active.name}
            disabled={disabled || active.builtin}
            placeholder={active.builtin ? t('rtaSuite.pipeline.workflow.builtin') : undefined}
            onBlur={(e) => library.rename(active.id, e.target.value.trim() || t('rtaSuite.pipeline.workflow.untitled'))}
          />
        </label>
        <label>
          {t('rtaSuite.pipeline.editor.recipeLabel')}
          <select
            data-testid="pipe-select"
            aria-label={t('rtaSuite.pipeline.editor.recipeAria')}
            value={active.id}
            disabled={disabled}
            onChange={(e) => (e.target.value === CUSTOM ? keepAsCustom() : library.select(e.target.value))}
          >
            {(
              [
                ['chains', 'rtaSuite.pipeline.editor.chains'],
                ['own', 'rtaSuite.pipeline.editor.workflows'],
                ['single', 'rtaSuite.pipeline.editor.singles'],
              ] as const
            ).map(([group, labelKey]) => (
              <optgroup key={group} label={t(labelKey)}>
                {view.workflows
                  .filter((w) => groupOf(w.builtin, w.id) === group)
                  .map((w) => (
                    <option key={w.id} value={w.id}>
                      {w.nameKey ? t(w.nameKey, { defaultValue: w.name }) : w.name}
                    </option>
                  ))}
              </optgroup>
            ))}
            <optgroup label={t('app.rtaSuite.pipeline.editor.group.custom')}>
              <option value={CUSTOM}>{t('rtaSuite.pipeline.editor.custom')}</option>
            </optgroup>
          </select>
        </label>
        <div className="pipe-bar__buttons">
          <button
            type="button"
            disabled={disabled}
            onClick={() => library.create(t('rtaSuite.pipeline.workflow.untitled'), defaultRecipe())}
            data-testid="pipe-new"
          >
            {t('rtaSuite.pipeline.workflow.new')}
          </button>
          <button
            type="button"
            disabled={disabled}
            onClick={() => library.duplicate(active.id)}
            data-testid="pipe-duplicate"
          >
            {t('rtaSuite.pipeline.workflow.duplicate')}
          </button>
          <button
            type="button"
            disabled={disabled || !deletable}
            title={deletable ? undefined : t('rtaSuite.pipeline.workflow.cannotDeleteBuiltin')}
            onClick={() => library.delete(active.id)}
            data-testid="pipe-delete"
          >
            {t('rtaSuite.pipeline.workflow.delete')}
          </button>
          <FilePickButton
            label={t('rtaSuite.pipeline.workflow.import')}
            disabled={disabled}
            accept=".json,application/json"
            testId="pipe-import"
            fileTestId="pipe-import-file"
            onFile={(f) => void importFile(f)}
          />
          <button type="button" onClick={() => void exportWorkflows()} data-testid="pipe-export">
            {exportsOwn ? t('rtaSuite.pipeline.workflow.export') : t('rtaSuite.pipeline.workflow.exportAll')}
          </button>
          <button
            type="button"
            disabled={disabled}
            onClick={() => library.select(defaultRecipe().recipeId)}
            data-testid="pipe-reset"
          >
            {t('rtaSuite.pipeline.editor.resetProd')}
          </button>
          <HelpButton catalog label={t('rtaSuite.pipeline.help.open')} />
        </div>
        {barNotice && (
          <p role="status" className="zuno-hub-muted" data-testid="pipe-bar-notice">
            {barNotice}
          </p>
        )}
        {barError && (
          <p role="alert" className="zuno-hub-error" data-testid="pipe-bar-error">
            {barError}
          </p>
        )}
      </header>
      <div className="pipe-body">
        <aside className="pipe-rail" data-testid="pipe-palette">
          {STAGE_GROUPS.map((group) => (
            <div key={group.key}>
              <h4>{t(`rtaSuite.pipeline.rail.${group.key}`, { defaultValue: group.label })}</h4>
              {group.stages.map((id) => (
                <div key={id} className="pipe-rail__entry">
                  <button
                    type="button"
                    draggable={!disabled}
                    disabled={disabled}
                    className={`pipe-chip pipe-node--${lookupStage(id)?.kind ?? 'capture'}`}
                    data-testid={`pipe-chip-${id}`}
                    onDragStart={(e) => e.dataTransfer.setData(STAGE_DRAG_TYPE, id)}
                    onClick={() => add(id)}
                  >
                    {t(`rtaSuite.pipeline.stage.${id}`, { defaultValue: id })}
                  </button>
                  <HelpButton stageId={id} testId={`pipeline-rail-help-${id}`} />
                </div>
              ))}
            </div>
          ))}
        </aside>
        <div
          ref={board}
          className="pipe-board"
          data-testid="pipe-board"
          onMouseDown={(e) => {
            if (e.button !== 0) return;
            setSelected(null);
            setMenu(null);
          }}
          onContextMenu={(e) => openMenu(e, { kind: 'board' })}
          onDragOver={(e) => e.preventDefault()}
          onDrop={(e) => {
            e.preventDefault();
            const id = e.dataTransfer.getData(STAGE_DRAG_TYPE);
            if (!id || !lookupStage(id)) return;
            const p = boardPoint(e);
            add(id, { x: p.x - NODE_W / 2, y: p.y - NODE_H / 2 });
          }}
        >
          <div className="pipe-board__inner" style={{ width: size.width, height: size.height }}>
            <svg width={size.width} height={size.height} className="pipe-wires">
              <defs>
                {[
                  ['pipe-arrow', WIRE_COLOUR],
                  ['pipe-arrow-branch', BRANCH_WIRE_COLOUR],
                ].map(([id, colour]) => (
                  <marker key={id} id={id} markerWidth="8" markerHeight="8" refX="8" refY="4" orient="auto">
                    <path d="M0,0 L8,4 L0,8 z" fill={colour} />
                  </marker>
                ))}
              </defs>
              {graph?.edges.map((edge) => {
                const from = nodeOf(edge.from);
                const to = nodeOf(edge.to);
                if (!from || !to) return null;
                const branch = isLoopStage(from.stageId) || graph.edges.filter((e) => e.from === edge.from).length > 1;
                const curve = wireCurve(outputPort(from), inputPort(to));
                return (
                  <path
                    key={edge.id}
                    d={curve.d}
                    data-testid={`pipe-wire-${edge.id}`}
                    className={`pipe-wire${selected?.id === edge.id ? ' is-selected' : ''}`}
                    stroke={branch ? BRANCH_WIRE_COLOUR : WIRE_COLOUR}
                    markerEnd={`url(#${branch ? 'pipe-arrow-branch' : 'pipe-arrow'})`}
                    onMouseDown={(e) => {
                      e.stopPropagation();
                      if (!disabled) setSelected({ kind: 'edge', id: edge.id });
                    }}
                    onDoubleClick={() => !disabled && setEditingEdge(edge.id)}
                    onContextMenu={(e) => openMenu(e, { kind: 'edge', id: edge.id })}
                  />
                );
              })}
              {dragLine && nodeOf(dragLine.from) && (
                <path
                  className="pipe-wire is-tentative"
                  d={wireCurve(outputPort(nodeOf(dragLine.from)!), dragLine.to).d}
                />
              )}
            </svg>
            {graph?.edges.map((edge) => {
              const from = nodeOf(edge.from);
              const to = nodeOf(edge.to);
              if (!from || !to) return null;
              const branch = isLoopStage(from.stageId) || graph.edges.filter((e) => e.from === edge.from).length > 1;
              if (!edge.label && !branch && editingEdge !== edge.id) return null;
              const mid = wireCurve(outputPort(from), inputPort(to)).mid;
              return (
                <div
                  key={edge.id}
                  className="pipe-wire-label"
                  style={{ left: mid.x - 54, top: mid.y - 14 }}
                  onDoubleClick={() => !disabled && setEditingEdge(edge.id)}
                >
                  {editingEdge === edge.id ? (
                    <input
                      autoFocus
                      data-testid="pipe-wire-label-input"
                      defaultValue={edge.label ? t(edge.label, { defaultValue: edge.label }) : ''}
                      onKeyDown={(e) => {
                        if (e.key === 'Enter') (e.target as HTMLInputElement).blur();
                      }}
                      onBlur={(e) => {
                        setEditingEdge(null);
                        commit(relabelEdge(g(), edge.id, e.target.value));
                      }}
                    />
                  ) : (
                    t(edge.label ?? 'rtaSuite.pipeline.inspector.path', { defaultValue: edge.label })
                  )}
                </div>
              );
            })}
            {graph?.nodes.map((node) => {
              const stage = lookupStage(node.stageId);
              const out = graph.edges.filter((e) => e.from === node.id).length;
              const loop = isLoopStage(node.stageId);
              const classes = [
                'pipe-node',
                `pipe-node--${stage?.kind ?? 'capture'}`,
                selected?.id === node.id ? 'is-selected' : '',
                onPath.has(node.id) ? 'is-path' : '',
                !loop && out > 1 ? 'is-fork' : '',
                loop ? 'is-loop' : '',
                errorNodes.has(node.id) ? 'is-error' : '',
              ].filter(Boolean);
              const config = (node.config ?? {}) as Record<string, unknown>;
              const small = loop
                ? t('rtaSuite.pipeline.inspector.loopBadge', {
                    count: typeof config.loopCount === 'number' ? config.loopCount : 2,
                    mode: t(`rtaSuite.pipeline.loop.advance.${config.loopAdvance === 'manual' ? 'manual' : 'auto'}`),
                  })
                : out > 1
                  ? t('rtaSuite.pipeline.inspector.xor')
                  : t(`rtaSuite.pipeline.stage.${node.stageId}Summary`, { defaultValue: stage?.summary ?? '' });
              return (
                <div
                  key={node.id}
                  className={classes.join(' ')}
                  data-testid={`pipe-node-${node.id}`}
                  style={{ left: node.x, top: node.y, width: NODE_W, height: NODE_H }}
                  onMouseDown={(e) => startMove(e, node)}
                  onContextMenu={(e) => openMenu(e, { kind: 'node', id: node.id })}
                >
                  <span
                    className="pipe-node__port is-in"
                    data-in-port={node.id}
                    title={t('rtaSuite.pipeline.inspector.portIn')}
                  />
                  <span className="pipe-node__id">
                    {displayId(node.id)}
                    {graph.start === node.id && ' ▶'}
                  </span>
                  <strong>{t(`rtaSuite.pipeline.stage.${node.stageId}`, { defaultValue: stage?.label })}</strong>
                  <small>{small}</small>
                  <span
                    className="pipe-node__port is-out"
                    data-testid={`pipe-out-${node.id}`}
                    title={t('rtaSuite.pipeline.inspector.portOut')}
                    onMouseDown={(e) => startWire(e, node)}
                  />
                </div>
              );
            })}
            {menu && (
              <ul
                className="pipe-menu"
                role="menu"
                data-testid="pipeline-context-menu"
                style={{ left: menu.x, top: menu.y }}
                onMouseDown={(e) => e.stopPropagation()}
              >
                {menuItems(menu.target).map((item) =>
                  item.help ? (
                    <li key={item.key} role="none">
                      <HelpButton
                        stageId={item.help}
                        className="pipe-menu__help"
                        label={t('app.rtaSuite.pipeline.menu.help')}
                        testId="pipe-menu-help"
                      />
                    </li>
                  ) : (
                    <li key={item.key} role="none">
                      <button
                        type="button"
                        role="menuitem"
                        data-testid={`pipe-menu-${item.key}`}
                        disabled={item.disabled}
                        onClick={menuAction(item.run)}
                      >
                        {t(MENU_TEXT_KEYS[item.key] ?? item.key)}
                      </button>
                    </li>
                  ),
                )}
              </ul>
            )}
          </div>
        </div>
        <aside className="pipe-inspector" data-testid="pipeline-node-inspector">
          {selectedNode ? (
            <NodeInspector
              node={selectedNode}
              graph={graph!}
              displayId={displayId(selectedNode.id)}
              errors={validation.errors
                .filter((e) => e.nodeId === selectedNode.id)
                .map((e) => t(e.i18nKey, { ...(e.i18nParams ?? {}), defaultValue: e.message }))}
              operatorStop={isOperatorStop(lookupStage(selectedNode.stageId)) || config(selectedNode).wait === true}
              captureLike={isCaptureLike(selectedNode.stageId)}
              disabled={disabled}
              displayIdOf={displayId}
              onConfig={(patch) => commit(setNodeConfig(g(), selectedNode.id, patch))}
              onDelete={() => removeSelected()}
              onDuplicate={() => commit(duplicateNode(g(), selectedNode.id))}
              onDisconnect={() => commit(disconnectNode(g(), selectedNode.id))}
              onStart={() => commit(setStartNode(g(), selectedNode.id))}
            />
          ) : selectedEdge ? (
            <div>
              <h4>{t('app.rtaSuite.pipeline.inspector.wire')}</h4>
              <button type="button" disabled={disabled} onClick={() => setEditingEdge(selectedEdge.id)}>
                {t('rtaSuite.pipeline.menu.rename')}
              </button>
              <button type="button" disabled={disabled} onClick={removeSelected} data-testid="pipe-wire-delete">
                {t('rtaSuite.pipeline.menu.delete')}
              </button>
            </div>
          ) : (
            <p className="zuno-hub-muted">{t('rtaSuite.pipeline.inspector.empty')}</p>
          )}
        </aside>
      </div>
      {!validation.ok && (
        <p role="alert" className="zuno-hub-error" data-testid="pipeline-errors">
          {validation.errors.map((e) => t(e.i18nKey, { ...(e.i18nParams ?? {}), defaultValue: e.message })).join(' · ')}
        </p>
      )}
      {recipeWarnings(recipe).map((w) => (
        <p key={w.code} className="zuno-hub-warning" data-testid={`pipeline-warning-${w.code}`}>
          {t(w.i18nKey)}
        </p>
      ))}
      <CompareTable snapshots={snapshots} onClear={onClearSnapshots} />
    </section>
  );
}

const config = (node: GraphNode) => (node.config ?? {}) as Record<string, unknown>;
