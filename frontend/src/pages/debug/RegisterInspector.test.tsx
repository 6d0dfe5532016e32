// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DeviceFamily, getAllFamilies, getFamilyDescriptor } from '@/catalog';
import { i18n } from '@/i18n';
import type { ClientInspectorField, FamilyEngine, FamilyInspector, InspectorRawPanelProps } from '@/sessions';
import { addEndpoint, bindInspectorFields, openSession, resetSessionsForTests, setActiveEndpoint } from '@/sessions';
import { registerFakeFamily } from '@/sessions/testing/fakeFamily';
import { appendLog, clampPick } from './inspectorModel';
import { RegisterInspector } from './RegisterInspector';

const unregister: Array<() => void> = [];

afterEach(async () => {
  cleanup();
  resetSessionsForTests();
  for (const u of unregister.splice(0)) u();
  await i18n.changeLanguage('en');
});

/** A scripted register file: values by field id and slot/channel, with every call recorded. */
class FakeController {
  readonly values = new Map<string, unknown>();
  readonly calls: string[] = [];
}

const parseList = (text: string) =>
  text
    .split(/[\s,]+/)
    .filter((p) => p !== '')
    .map((p) => {
      const n = Number(p);
      if (!Number.isFinite(n)) throw new Error(`bad number: ${p}`);
      return n;
    });

interface FakeEngine extends FamilyEngine {
  getController(): FakeController | null;
}

type FakeField = ClientInspectorField<FakeController, unknown>;

function field(id: string, opts: Partial<FakeField> & { editable?: boolean } = {}): FakeField {
  const key = (x: { slot: number; channel: number }) => `${id}@${x.slot}/${x.channel}`;
  return {
    id,
    labelKey: id,
    group: 'A',
    read: async (ctl, x) => {
      ctl.calls.push(`read ${key(x)}`);
      if (!ctl.values.has(key(x))) throw new Error(`no register ${id}`);
      return ctl.values.get(key(x));
    },
    ...(opts.editable
      ? {
          parse: parseList,
          write: async (ctl, v, x) => {
            ctl.calls.push(`write ${key(x)} ${JSON.stringify(v)}`);
            ctl.values.set(key(x), v);
          },
        }
      : {}),
    ...opts,
  };
}

function RawEcho({ engine, log }: InspectorRawPanelProps<FakeEngine>) {
  return (
    <button type="button" disabled={!engine.getController()} onClick={() => log?.('→ ping')}>
      PING
    </button>
  );
}

const SPEC: FamilyInspector<FakeEngine> = {
  family: 'qz',
  groups: [
    { id: 'A', labelKey: 'A' },
    { id: 'Empty', labelKey: 'Empty' },
    { id: 'B', labelKey: 'B' },
  ],
  slotCount: 4,
  channelCount: 12,
  ready: (engine) => engine.getController() !== null,
  fields: bindInspectorFields(
    (engine: FakeEngine) => engine.getController(),
    [
      field('a.list', { editable: true, needsSlot: true, descriptionKey: 'a list of numbers' }),
      field('a.null'),
      field('b.perChannel', { group: 'B', needsSlot: true, needsChannel: true }),
    ],
  ),
  rawCommand: { titleKey: 'Raw test', panel: RawEcho },
};

function openDevice(
  family: DeviceFamily,
  spec: FamilyInspector<FakeEngine> | undefined,
  controller: FakeController | null,
) {
  const engine: FakeEngine = { on: () => () => undefined, getController: () => controller };
  unregister.push(
    registerFakeFamily(
      { engine: { current: () => engine }, ...(spec ? { serviceTools: { inspector: spec } } : {}) },
      family,
    ),
  );
  const sessionId = `s-${family}`;
  openSession({ sessionId, family, transport: 'demo', handle: `demo:${family}`, status: 'connected' });
  const endpoint = addEndpoint(sessionId, {
    role: 'device',
    connected: true,
    hydrated: true,
    engine,
    displayName: 'Bench amp',
  });
  act(() => setActiveEndpoint(endpoint!.endpointId));
}

const renderPage = (connectUsb = vi.fn(async () => undefined), openDemo = vi.fn(async () => undefined)) =>
  render(
    <MemoryRouter>
      <RegisterInspector connectUsb={connectUsb} openDemo={openDemo} />
    </MemoryRouter>,
  );

const row = (id: string) => document.querySelector(`[data-field="${id}"]`) as HTMLElement;

describe('register inspector page', () => {
  it('shows the table with its pickers, groups and hint, and a placeholder before the first read', () => {
    openDevice(DeviceFamily.QZ, SPEC, new FakeController());
    renderPage();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Inspector — QZ');
    expect(screen.getByText('Bench amp · 3 fields')).toBeTruthy();
    expect((screen.getByLabelText('slot') as HTMLSelectElement).value).toBe('1');
    expect((screen.getByLabelText('slot') as HTMLSelectElement).options).toHaveLength(4);
    expect((screen.getByLabelText('ch') as HTMLSelectElement).options).toHaveLength(12);
    expect(screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent)).toEqual([
      'A',
      'B (per-channel rows use ch picker above)',
      'Raw test',
    ]);
    expect((within(row('a.list')).getByRole('textbox') as HTMLTextAreaElement).placeholder).toBe(
      '(read first, then edit)',
    );
    expect(within(row('a.null')).getByText('—')).toBeTruthy();
    expect(within(row('a.null')).queryByText('WRITE')).toBeNull();
    expect(screen.getByText('(log empty)')).toBeTruthy();
  });

  it('reads with the picked slot and channel, writes with read-back, and keeps bad input from the device', async () => {
    const ctl = new FakeController();
    ctl.values.set('a.list@2/0', [1, 2]);
    ctl.values.set('a.null@0/0', null);
    ctl.values.set('b.perChannel@2/5', { gain: -3 });
    openDevice(DeviceFamily.QZ, SPEC, ctl);
    renderPage();
    fireEvent.change(screen.getByLabelText('slot'), { target: { value: '2' } });
    fireEvent.change(screen.getByLabelText('ch'), { target: { value: '5' } });
    for (const id of ['a.list', 'a.null', 'b.perChannel']) fireEvent.click(within(row(id)).getByText('READ'));
    await waitFor(() => expect(within(row('a.null')).getByText('(no value)')).toBeTruthy());
    const box = within(row('a.list')).getByRole('textbox') as HTMLTextAreaElement;
    expect(box.value).toBe('[\n  1,\n  2\n]');
    expect(box.rows).toBe(4);
    await waitFor(() => expect(row('b.perChannel').textContent).toContain('"gain": -3'));
    // Only the row that needs the channel gets it; a row without a slot gets 0.
    expect(ctl.calls).toEqual(['read a.list@2/0', 'read a.null@0/0', 'read b.perChannel@2/5']);

    fireEvent.change(box, { target: { value: '1, 2, x' } });
    fireEvent.click(within(row('a.list')).getByText('WRITE'));
    await waitFor(() => expect(within(row('a.list')).getByText('bad number: x')).toBeTruthy());
    expect(ctl.calls.filter((c) => c.startsWith('write'))).toEqual([]);

    fireEvent.change(box, { target: { value: '7 8 9' } });
    fireEvent.click(within(row('a.list')).getByText('WRITE'));
    await waitFor(() => expect(box.value).toBe('[\n  7,\n  8,\n  9\n]'));
    expect(within(row('a.list')).queryByText('bad number: x')).toBeNull();
    expect(ctl.calls.slice(-2)).toEqual(['write a.list@2/0 [7,8,9]', 'read a.list@2/0']);

    // An empty text writes what the parser makes of it: an empty list.
    fireEvent.change(box, { target: { value: '' } });
    fireEvent.click(within(row('a.list')).getByText('WRITE'));
    await waitFor(() => expect(ctl.calls.at(-2)).toBe('write a.list@2/0 []'));
  });

  it('shows a failed read at its row, drops the value and keeps the row usable', async () => {
    const ctl = new FakeController();
    openDevice(DeviceFamily.QZ, SPEC, ctl);
    renderPage();
    fireEvent.click(within(row('a.null')).getByText('READ'));
    await waitFor(() => expect(within(row('a.null')).getByText('no register a.null')).toBeTruthy());
    ctl.values.set('a.null@0/0', 42);
    fireEvent.click(within(row('a.null')).getByText('READ'));
    await waitFor(() => expect(within(row('a.null')).getByText('42')).toBeTruthy());
    expect(within(row('a.null')).queryByText('no register a.null')).toBeNull();
  });

  it('resets picks beyond a smaller table and hides pickers a table lacks', () => {
    openDevice(DeviceFamily.QZ, SPEC, new FakeController());
    renderPage();
    fireEvent.change(screen.getByLabelText('slot'), { target: { value: '3' } });
    const small: FamilyInspector = { ...SPEC, family: 'dravo', slotCount: 2, channelCount: 0 };
    openDevice(DeviceFamily.Dravo, small, new FakeController());
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Inspector — DRAVO');
    expect((screen.getByLabelText('slot') as HTMLSelectElement).value).toBe('0');
    expect(screen.queryByLabelText('ch')).toBeNull();
    const none: FamilyInspector = { ...SPEC, family: 'morvik', slotCount: 0, channelCount: 0 };
    openDevice(DeviceFamily.Morvik, none, new FakeController());
    expect(screen.queryByLabelText('slot')).toBeNull();
  });

  it('logs what the raw panel writes under the panel', () => {
    openDevice(DeviceFamily.QZ, SPEC, new FakeController());
    renderPage();
    fireEvent.click(screen.getByText('PING'));
    expect(screen.getByLabelText('Raw test').textContent).toMatch(/^\[.+\] → ping$/);
  });

  it('names a family without a table', () => {
    openDevice(DeviceFamily.Morvik, undefined, new FakeController());
    renderPage();
    expect(screen.getByText('Family Morvik has no inspector spec yet')).toBeTruthy();
    expect(screen.getByText('← DEBUG HUB')).toBeTruthy();
  });

  it('offers USB and every family demo without a device, and says when USB finds nothing (German)', async () => {
    await i18n.changeLanguage('de');
    const connectUsb = vi.fn(async () => undefined);
    const openDemo = vi.fn(async () => {
      throw new Error('demo link broke');
    });
    renderPage(connectUsb, openDemo);
    expect(screen.getByText('Kein Gerät verbunden')).toBeTruthy();
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual([
      'USB-Gerät verbinden',
      ...getAllFamilies().map((d) => d.name),
    ]);
    fireEvent.click(screen.getByText('USB-Gerät verbinden'));
    await waitFor(() =>
      expect(
        screen.getByText('Kein USB-Gerät gefunden. Schließen Sie eines an oder laden Sie unten eine Demo.'),
      ).toBeTruthy(),
    );
    fireEvent.click(screen.getByText(getFamilyDescriptor(DeviceFamily.Dravo).name));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toContain('demo link broke'));
    expect(openDemo).toHaveBeenCalledWith(DeviceFamily.Dravo);
  });

  it('a device whose controller is gone falls back to the no-device screen', () => {
    openDevice(DeviceFamily.QZ, SPEC, null);
    renderPage();
    expect(screen.getByText('No device connected')).toBeTruthy();
  });
});

describe('inspector rules', () => {
  it('bounds picks and keeps the last 100 log entries', () => {
    expect([clampPick(3, 4), clampPick(4, 4), clampPick(5, 0), clampPick(2, undefined)]).toEqual([3, 0, 5, 2]);
    let log: string[] = [];
    for (let i = 0; i < 105; i++) log = appendLog(log, `e${i}`, new Date(2026, 0, 1, 10, 0, 0));
    expect(log).toHaveLength(100);
    expect(log[0]).toMatch(/^\[.+\] e5$/);
  });
});
