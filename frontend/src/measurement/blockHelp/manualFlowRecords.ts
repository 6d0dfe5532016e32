/** Help records of the manual blocks and of the measurement and flow blocks. */
import { helpRecords, WriteCategory } from './model';

export const MANUAL_RECORDS = helpRecords({
  'manual-eq': {
    writes: WriteCategory.EQ,
    what: [
      [
        'You set the output EQ yourself while watching the measurement; the flow continues when you say so.',
        'Sie stellen den Ausgangs-EQ selbst ein und beobachten dabei die Messung; der Ablauf geht weiter, wenn Sie es sagen.',
      ],
    ],
    need: [
      ['A connected processor bound to the run.', 'Einen verbundenen Prozessor, der an den Durchlauf gebunden ist.'],
      ['Optionally spatial records to compare against.', 'Optional räumliche Datensätze zum Vergleich.'],
    ],
    get: [
      [
        'eq-applied and eq-frozen tokens once you continue.',
        'Die Token „EQ angewendet“ und „EQ eingefroren“, sobald Sie fortfahren.',
      ],
    ],
    where: [
      ['In the flow: in place of EQ and Write EQ.', 'Im Ablauf: anstelle von EQ und „EQ schreiben“.'],
      [
        'On the DSP: output EQ, written as you edit.',
        'Auf dem DSP: der Ausgangs-EQ, geschrieben während Sie bearbeiten.',
      ],
    ],
    how: [
      [
        'Each edit is written and confirmed; undo takes back the last one.',
        'Jede Änderung wird geschrieben und bestätigt; Rückgängig nimmt die letzte zurück.',
      ],
    ],
    writesDetail: [
      ['Writes output EQ bands as you change them.', 'Schreibt Ausgangs-EQ-Bänder, während Sie sie ändern.'],
    ],
    gear: [
      [
        'Measurement microphone if you watch the live analyser.',
        'Messmikrofon, wenn Sie den Live-Analysator beobachten.',
      ],
    ],
    tips: [
      [
        'Continue only when you are done: continuing freezes the EQ.',
        'Fahren Sie erst fort, wenn Sie fertig sind: Fortfahren friert den EQ ein.',
      ],
    ],
  },
  'manual-delay': {
    writes: WriteCategory.TIMING,
    what: [
      [
        'You enter delays and polarity yourself, for example from measured distances.',
        'Sie geben Laufzeiten und Polarität selbst ein, zum Beispiel aus gemessenen Abständen.',
      ],
    ],
    need: [['The speaker list.', 'Die Lautsprecherliste.']],
    get: [['A timing-solution with your delays/polarity.', 'Eine Laufzeitlösung mit Ihren Laufzeiten/Polaritäten.']],
    where: [
      [
        'In the flow: in place of a timing solver, before Write timing.',
        'Im Ablauf: anstelle eines Laufzeit-Solvers, vor „Laufzeit schreiben“.',
      ],
      ['On the DSP: nothing until Write timing.', 'Auf dem DSP: nichts bis „Laufzeit schreiben“.'],
    ],
    how: [
      [
        'Values are checked against what the device can hold.',
        'Die Werte werden gegen das geprüft, was das Gerät halten kann.',
      ],
    ],
    writesDetail: [
      ['Writes nothing itself; Write timing applies it.', 'Schreibt selbst nichts; „Laufzeit schreiben“ wendet es an.'],
    ],
    gear: [['A tape measure if you work from distances.', 'Ein Maßband, wenn Sie von Abständen ausgehen.']],
    tips: [
      [
        'Distances give arrival only; they know nothing of filter phase.',
        'Abstände geben nur die Ankunft; von der Filterphase wissen sie nichts.',
      ],
    ],
  },
  'manual-phase': {
    writes: WriteCategory.NONE,
    what: [
      [
        'You nudge delay and polarity of a driver pair while the predicted sum updates live.',
        'Sie verschieben Laufzeit und Polarität eines Treiberpaars, während die vorhergesagte Summe live aktualisiert wird.',
      ],
    ],
    need: [['Impulse/phase records of both drivers.', 'Impuls-/Phasendatensätze beider Treiber.']],
    get: [
      [
        'A timing-solution with your nudges. Write timing / Write crossover apply it.',
        'Eine Laufzeitlösung mit Ihren Korrekturen. „Laufzeit schreiben“ / „Weiche schreiben“ wenden sie an.',
      ],
    ],
    where: [
      ['In the flow: after Sweep, before the writes.', 'Im Ablauf: nach „Sweep“, vor den Schreibvorgängen.'],
      ['On the DSP: nothing until the writes.', 'Auf dem DSP: nichts bis zu den Schreibvorgängen.'],
    ],
    how: [
      [
        'The plot shows both drivers and the sum in level and phase.',
        'Die Grafik zeigt beide Treiber und die Summe in Pegel und Phase.',
      ],
      [
        'Every nudge is previewed; nothing plays or writes.',
        'Jede Korrektur wird vorab gezeigt; nichts spielt oder schreibt.',
      ],
    ],
    writesDetail: [['Writes nothing itself.', 'Schreibt selbst nichts.']],
    gear: [['No microphone in this block.', 'Kein Mikrofon in diesem Block.']],
    tips: [
      [
        'Aim for a smooth sum through the crossover, not the highest peak.',
        'Zielen Sie auf eine glatte Summe durch den Übergang, nicht auf die höchste Spitze.',
      ],
    ],
  },
  listen: {
    writes: WriteCategory.MIX,
    what: [
      [
        'Lets you listen to chosen speakers or the whole system with a test source before you go on.',
        'Lässt Sie ausgewählte Lautsprecher oder das ganze System mit einer Testquelle anhören, bevor Sie weitermachen.',
      ],
    ],
    need: [['A connected processor.', 'Einen verbundenen Prozessor.']],
    get: [['A temporary listen mix. No measurement artefact.', 'Eine vorübergehende Hörmischung. Kein Messergebnis.']],
    where: [
      ['In the flow: anywhere; often after a write.', 'Im Ablauf: überall; oft nach einem Schreibvorgang.'],
      [
        'On the DSP: temporary mutes and source choice.',
        'Auf dem DSP: vorübergehende Stummschaltungen und Quellenwahl.',
      ],
      ['In the car: sit in the listening seat.', 'Im Fahrzeug: setzen Sie sich auf den Hörplatz.'],
    ],
    how: [
      ['Mutes the speakers you leave out.', 'Schaltet die nicht gewählten Lautsprecher stumm.'],
      [
        'Puts every mute and the source back when you continue.',
        'Stellt jede Stummschaltung und die Quelle zurück, wenn Sie fortfahren.',
      ],
    ],
    writesDetail: [
      [
        'Temporary mutes and source only; all undone on leaving.',
        'Nur vorübergehende Stummschaltungen und die Quelle; beim Verlassen alles zurückgenommen.',
      ],
    ],
    gear: [['Your ears; a familiar track helps.', 'Ihre Ohren; ein vertrauter Titel hilft.']],
    tips: [
      [
        'Keep the volume moderate; the crossovers may not be final yet.',
        'Halten Sie die Lautstärke moderat; die Weichen sind vielleicht noch nicht endgültig.',
      ],
      [
        'Listen for balance and image, not single notes.',
        'Achten Sie auf Balance und Abbildung, nicht auf einzelne Töne.',
      ],
    ],
  },
});

export const FLOW_RECORDS = helpRecords({
  'use-measurement': {
    writes: WriteCategory.NONE,
    what: [
      [
        'Takes measurements you already have in the library instead of capturing again.',
        'Nimmt Messungen, die schon in der Bibliothek liegen, statt neu zu messen.',
      ],
    ],
    need: [
      ['Records in the workspace library.', 'Datensätze in der Bibliothek des Arbeitsbereichs.'],
      [
        'Records that match the speakers of this run.',
        'Datensätze, die zu den Lautsprechern dieses Durchlaufs passen.',
      ],
    ],
    get: [
      [
        'The selected records, advertised as both timing-IR and spatial tokens so either kind of solver can follow.',
        'Die gewählten Datensätze, angeboten als Timing-IR- und als räumliche Token, sodass jede Art von Solver folgen kann.',
      ],
    ],
    where: [
      ['In the flow: in place of a capture block.', 'Im Ablauf: anstelle eines Messblocks.'],
      ['On the DSP: nothing.', 'Auf dem DSP: nichts.'],
    ],
    how: [
      [
        'You pick records; the block checks their kind and speaker.',
        'Sie wählen Datensätze; der Block prüft Art und Lautsprecher.',
      ],
    ],
    writesDetail: [['Writes nothing to the processor.', 'Schreibt nichts in den Prozessor.']],
    gear: [['None.', 'Keine.']],
    tips: [
      [
        'Old records only fit if nothing in the car changed since.',
        'Alte Datensätze passen nur, wenn sich seitdem im Fahrzeug nichts geändert hat.',
      ],
    ],
  },
  'average-measurement': {
    writes: WriteCategory.NONE,
    what: [
      [
        'Averages two or more earlier records into one, for example several seats or mic positions.',
        'Mittelt zwei oder mehr frühere Datensätze zu einem, zum Beispiel mehrere Sitze oder Mikrofonpositionen.',
      ],
    ],
    need: [['At least two records of the same kind.', 'Mindestens zwei Datensätze derselben Art.']],
    get: [
      [
        'One averaged record forwarded as spatial and/or timing-IR depending on the sources.',
        'Einen gemittelten Datensatz, weitergegeben als räumlich und/oder Timing-IR, je nach Quellen.',
      ],
    ],
    where: [
      ['In the flow: after the captures it averages.', 'Im Ablauf: nach den Messungen, die es mittelt.'],
      ['On the DSP: nothing.', 'Auf dem DSP: nichts.'],
    ],
    how: [
      ['Averages level on a common frequency grid.', 'Mittelt den Pegel auf einem gemeinsamen Frequenzraster.'],
      ['Refuses a mix of kinds it cannot average.', 'Lehnt eine Mischung von Arten ab, die es nicht mitteln kann.'],
    ],
    writesDetail: [['Writes nothing to the processor.', 'Schreibt nichts in den Prozessor.']],
    gear: [['None.', 'Keine.']],
    tips: [
      [
        'Averaging timing records of different mic positions blurs the arrival.',
        'Das Mitteln von Laufzeitdatensätzen verschiedener Mikrofonpositionen verwischt die Ankunft.',
      ],
    ],
  },
  loop: {
    writes: WriteCategory.NONE,
    what: [
      [
        'Repeats the blocks of its body a set number of times or until you leave it.',
        'Wiederholt die Blöcke seines Körpers eine festgelegte Anzahl Male oder bis Sie ihn verlassen.',
      ],
    ],
    need: [['A body of at least one block.', 'Einen Körper aus mindestens einem Block.']],
    get: [
      [
        'Multiple executions of the body. No own measurement token.',
        'Mehrfache Ausführungen des Körpers. Kein eigenes Mess-Token.',
      ],
    ],
    where: [
      ['In the flow: around the blocks it repeats.', 'Im Ablauf: um die Blöcke, die es wiederholt.'],
      ['On the DSP: whatever its body writes.', 'Auf dem DSP: was sein Körper schreibt.'],
    ],
    how: [
      [
        'Counts the passes and offers to go on or leave after each.',
        'Zählt die Durchgänge und bietet nach jedem Weitermachen oder Verlassen an.',
      ],
      ['Each pass works on the latest results.', 'Jeder Durchgang arbeitet mit den neuesten Ergebnissen.'],
    ],
    writesDetail: [['Writes nothing itself.', 'Schreibt selbst nichts.']],
    gear: [['Whatever its body needs.', 'Was sein Körper braucht.']],
    tips: [
      [
        'Stop once a pass changes little; more passes chase noise.',
        'Hören Sie auf, sobald ein Durchgang wenig ändert; weitere Durchgänge jagen dem Rauschen nach.',
      ],
    ],
  },
});
