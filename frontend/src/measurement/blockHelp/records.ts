/** The block help registry: one record per stage of the catalogue. */
import type { HelpRecord, TextPair } from './model';
import { AUTO_RECORDS } from './autoRecords';
import { FLOW_RECORDS, MANUAL_RECORDS } from './manualFlowRecords';
import { CAPTURE_RECORDS, SETUP_RECORDS } from './setupCaptureRecords';

export const HELP_RECORDS: readonly HelpRecord[] = Object.freeze([
  ...SETUP_RECORDS,
  ...CAPTURE_RECORDS,
  ...AUTO_RECORDS,
  ...MANUAL_RECORDS,
  ...FLOW_RECORDS,
]);

const BY_ID: ReadonlyMap<string, HelpRecord> = new Map(HELP_RECORDS.map((record) => [record.id, record]));

/** The help record of a stage id, or undefined for an empty or unknown id. */
export function recordFor(stageId: string | null | undefined): HelpRecord | undefined {
  return stageId ? BY_ID.get(stageId) : undefined;
}

/** The overview's own paragraphs, shown while no block is selected. */
export const OVERVIEW: { readonly what: readonly TextPair[]; readonly how: readonly TextPair[] } = Object.freeze({
  what: [
    {
      en: 'A tuning flow is a graph of blocks. AUTO walks from the start node. Two arrows from one non-loop block are an XOR: you pick one path. Loop repeats a body. Solve blocks compute a proposal; Apply blocks write the DSP; Capture blocks measure; Operator blocks wait for you; Wiring blocks pick or average earlier records.',
      de: 'Ein Abstimmungsablauf ist ein Graph aus Blöcken. AUTO läuft vom Startknoten aus. Zwei Pfeile aus einem Block, der keine Schleife ist, sind ein Entweder-oder: Sie wählen einen Weg. Eine Schleife wiederholt ihren Körper. Solve-Blöcke berechnen einen Vorschlag; Apply-Blöcke schreiben den DSP; Capture-Blöcke messen; Operator-Blöcke warten auf Sie; Wiring-Blöcke wählen oder mitteln frühere Datensätze.',
    },
  ],
  how: [
    {
      en: 'Typical workshop order: speakers → safety → save preset → Wedeln → lock crossover → EQ → write EQ → freeze → sweep → impulse or phase → write timing → sub phase → write timing → match L/R → finish preset.',
      de: 'Typische Werkstatt-Reihenfolge: Lautsprecher → Sicherheit → Preset sichern → Wedeln → Weiche festlegen → EQ → EQ schreiben → einfrieren → Sweep → Impuls oder Phase → Laufzeit schreiben → Sub-Phase → Laufzeit schreiben → L/R angleichen → Preset abschließen.',
    },
    {
      en: 'Click a block on the left for the exact inputs, outputs, DSP writes, and where you stand in the car.',
      de: 'Klicken Sie links auf einen Block für die genauen Eingänge, Ausgänge, DSP-Schreibvorgänge und Ihren Platz im Fahrzeug.',
    },
  ],
});
