/** Help records of the automatic blocks: solvers, writes and the run's end. */
import { helpRecords, WriteCategory } from './model';

export const AUTO_RECORDS = helpRecords({
  'crossover-plan': {
    writes: WriteCategory.NONE,
    what: [
      [
        'You lock how each transition between drivers is to be solved: a search window or your wished frequency, and the outer filters.',
        'Sie legen fest, wie jeder Übergang zwischen Treibern berechnet wird: ein Suchfenster oder Ihre Wunschfrequenz, und die äußeren Filter.',
      ],
      [
        'The plan also sets the EQ strategy the later EQ block follows.',
        'Der Plan legt auch die EQ-Strategie fest, der der spätere EQ-Block folgt.',
      ],
    ],
    need: [
      [
        'Spatial records of the speakers (what each driver can play).',
        'Räumliche Datensätze der Lautsprecher (was jeder Treiber spielen kann).',
      ],
      ['The speaker list with its ways per side.', 'Die Lautsprecherliste mit ihren Wegen je Seite.'],
    ],
    get: [
      [
        'An xo-plan token: windows or Wunsch per transition, EQ strategy, outer-filter choices (protect / bypass / fixed).',
        'Ein Weichenplan-Token: Fenster oder Wunsch je Übergang, EQ-Strategie, Wahl der äußeren Filter (schützen / umgehen / fest).',
      ],
    ],
    where: [
      [
        'In the flow: after Spatial average, before Write crossover and EQ.',
        'Im Ablauf: nach „Räumlicher Mittelwert“, vor „Weiche schreiben“ und EQ.',
      ],
      ['On the DSP: nothing yet.', 'Auf dem DSP: noch nichts.'],
      [
        'In the car: nothing to do; this is a desk decision.',
        'Im Fahrzeug: nichts zu tun; das ist eine Entscheidung am Schreibtisch.',
      ],
    ],
    how: [
      [
        'Shows each transition with the measured ranges of both drivers.',
        'Zeigt jeden Übergang mit den gemessenen Bereichen beider Treiber.',
      ],
      [
        'Suggests a window where both drivers play cleanly.',
        'Schlägt ein Fenster vor, in dem beide Treiber sauber spielen.',
      ],
      ['Waits for you to confirm or change each transition.', 'Wartet, bis Sie jeden Übergang bestätigen oder ändern.'],
    ],
    writesDetail: [
      ['Writes nothing; Write crossover applies the plan.', 'Schreibt nichts; „Weiche schreiben“ wendet den Plan an.'],
    ],
    gear: [['No microphone in this block.', 'Kein Mikrofon in diesem Block.']],
    tips: [
      [
        'Protect tweeters with a fixed high-pass if you are unsure of their lower limit.',
        'Schützen Sie Hochtöner mit einem festen Hochpass, wenn ihre untere Grenze unsicher ist.',
      ],
      [
        'A narrow window gives the phase solver less room to find a clean sum.',
        'Ein enges Fenster lässt dem Phasen-Solver weniger Raum für eine saubere Summe.',
      ],
    ],
  },
  'write-crossover': {
    writes: WriteCategory.CROSSOVER,
    what: [
      [
        'Writes the planned high-pass and low-pass filters to the participating outputs and reads them back.',
        'Schreibt die geplanten Hoch- und Tiefpässe in die beteiligten Ausgänge und liest sie zurück.',
      ],
    ],
    need: [
      ['An xo-plan or a timing solution with filters.', 'Einen Weichenplan oder eine Laufzeitlösung mit Filtern.'],
      ['Device still bound to the run.', 'Das Gerät noch an den Durchlauf gebunden.'],
    ],
    get: [
      [
        'xo-applied token. Hardware now has the intended HP/LP on participating channels.',
        'Token „Weiche angewendet“. Die Hardware hat nun die vorgesehenen HP/TP auf den beteiligten Kanälen.',
      ],
    ],
    where: [
      ['In the flow: after Lock crossover, before EQ.', 'Im Ablauf: nach „Weiche festlegen“, vor EQ.'],
      [
        'On the DSP: output high-pass and low-pass of each participating channel.',
        'Auf dem DSP: Hoch- und Tiefpass jedes beteiligten Ausgangs.',
      ],
    ],
    how: [
      [
        'Each channel’s filters are written and confirmed.',
        'Die Filter jedes Kanals werden geschrieben und bestätigt.',
      ],
      [
        'A failed read-back stops the run and restores the previous filters.',
        'Ein fehlgeschlagenes Zurücklesen stoppt den Durchlauf und stellt die vorherigen Filter wieder her.',
      ],
    ],
    writesDetail: [
      [
        'Writes output HP/LP frequency, slope, type and bypass. Does not write EQ, delay or polarity.',
        'Schreibt Frequenz, Steilheit, Typ und Umgehung der Ausgangs-HP/TP. Schreibt weder EQ, Laufzeit noch Polarität.',
      ],
    ],
    gear: [['DSP connection. No microphone in this block.', 'DSP-Verbindung. Kein Mikrofon in diesem Block.']],
    tips: [
      [
        'After this write the tweeters are protected again; a full-range test signal becomes allowed.',
        'Nach diesem Schreiben sind die Hochtöner wieder geschützt; ein breitbandiges Testsignal ist wieder erlaubt.',
      ],
    ],
  },
  eq: {
    writes: WriteCategory.NONE,
    what: [
      [
        'Solves a parametric EQ per speaker that brings its spatial response toward the target within its trusted band.',
        'Berechnet je Lautsprecher einen parametrischen EQ, der seinen räumlichen Frequenzgang im vertrauenswürdigen Band zum Ziel führt.',
      ],
      [
        'It anchors the system level, shares the band budget and limits boosts to what the driver can take.',
        'Es verankert den Systempegel, teilt das Bandbudget und begrenzt Anhebungen auf das, was der Treiber verträgt.',
      ],
    ],
    need: [
      ['Spatial records per speaker.', 'Räumliche Datensätze je Lautsprecher.'],
      [
        'A target curve and, in production, the written crossover.',
        'Eine Zielkurve und, im Produktionsablauf, die geschriebene Weiche.',
      ],
    ],
    get: [
      [
        'An eq-proposal token: per-channel PEQ plus a composed 30-slot hardware set.',
        'Ein EQ-Vorschlag-Token: PEQ je Kanal plus ein zusammengesetzter Hardware-Satz mit 30 Plätzen.',
      ],
    ],
    where: [
      [
        'In the flow: after Spatial average (and Write crossover), before Write EQ.',
        'Im Ablauf: nach „Räumlicher Mittelwert“ (und „Weiche schreiben“), vor „EQ schreiben“.',
      ],
      ['On the DSP: nothing until Write EQ.', 'Auf dem DSP: nichts bis „EQ schreiben“.'],
      ['In the car: nothing to do while it computes.', 'Im Fahrzeug: nichts zu tun, während es rechnet.'],
    ],
    how: [
      [
        'Runs in the background with progress; you can cancel.',
        'Läuft im Hintergrund mit Fortschritt; Sie können abbrechen.',
      ],
      [
        'Cuts come before boosts under the cut-priority strategy.',
        'Bei der Strategie „Absenken zuerst“ kommen Absenkungen vor Anhebungen.',
      ],
      [
        'The preview shows before and after curves per speaker.',
        'Die Vorschau zeigt Vorher- und Nachher-Kurven je Lautsprecher.',
      ],
    ],
    writesDetail: [
      [
        'Writes nothing; Write EQ programs the proposal.',
        'Schreibt nichts; „EQ schreiben“ programmiert den Vorschlag.',
      ],
    ],
    gear: [['No microphone in this block.', 'Kein Mikrofon in diesem Block.']],
    tips: [
      [
        'Deep narrow dips at the seat are usually reflections; EQ will not fill them and should not try.',
        'Tiefe schmale Einbrüche am Hörplatz sind meist Reflexionen; der EQ füllt sie nicht und sollte es nicht versuchen.',
      ],
      [
        'Check the preview before writing; you can edit bands there.',
        'Prüfen Sie die Vorschau vor dem Schreiben; dort können Sie Bänder bearbeiten.',
      ],
    ],
  },
  'write-eq': {
    writes: WriteCategory.EQ,
    what: [
      [
        'Writes the solved PEQ as one replace transaction (not additive). Live readback of all 30 output slots must match. This is the moment the car actually changes tonality.',
        'Schreibt den berechneten PEQ in einem ersetzenden Vorgang (nicht additiv). Das Zurücklesen aller 30 Ausgangsplätze muss übereinstimmen. In diesem Moment ändert das Fahrzeug tatsächlich seinen Klang.',
      ],
    ],
    need: [
      ['An eq-proposal from EQ or Match L/R.', 'Einen EQ-Vorschlag aus EQ oder „L/R angleichen“.'],
      ['Device still bound to the run.', 'Das Gerät noch an den Durchlauf gebunden.'],
    ],
    get: [
      [
        'eq-applied token. Hardware PEQ equals the proposal’s hardware filter set.',
        'Token „EQ angewendet“. Der Hardware-PEQ entspricht dem Hardware-Filtersatz des Vorschlags.',
      ],
    ],
    where: [
      [
        'In the flow: after EQ (in production after Lock crossover and Write crossover) or directly after Match L/R.',
        'Im Ablauf: nach EQ (in der Produktion nach „Weiche festlegen“ und „Weiche schreiben“) oder direkt nach „L/R angleichen“.',
      ],
      [
        'On the DSP: output parametric EQ slots and the solved output level. Crossover and delay stay as they were.',
        'Auf dem DSP: die parametrischen EQ-Plätze der Ausgänge und der berechnete Ausgangspegel. Weiche und Laufzeit bleiben, wie sie waren.',
      ],
    ],
    how: [
      [
        'Each participating channel’s composed filter set is written and confirmed.',
        'Der zusammengesetzte Filtersatz jedes beteiligten Kanals wird geschrieben und bestätigt.',
      ],
      [
        'A failed readback stops the run rather than leaving a mixed EQ.',
        'Ein fehlgeschlagenes Zurücklesen stoppt den Durchlauf, statt einen gemischten EQ zu hinterlassen.',
      ],
    ],
    writesDetail: [
      [
        'Replaces output PEQ and writes the solved output level as an absolute target. Does not write HP/LP, delay or polarity.',
        'Ersetzt den Ausgangs-PEQ und schreibt den berechneten Ausgangspegel als absoluten Zielwert. Schreibt weder HP/TP, Laufzeit noch Polarität.',
      ],
    ],
    gear: [['DSP connection. No microphone in this block.', 'DSP-Verbindung. Kein Mikrofon in diesem Block.']],
    tips: [
      [
        'Listen after this write. If it is wrong, restore via Finish preset or re-solve EQ — do not stack a second EQ pass on top unless the recipe is built for refinement.',
        'Hören Sie nach diesem Schreiben. Ist es falsch, stellen Sie über „Preset abschließen“ wieder her oder berechnen Sie den EQ neu — stapeln Sie keinen zweiten EQ-Durchgang darüber, außer das Rezept ist für Verfeinerung gebaut.',
      ],
    ],
  },
  'eq-freeze': {
    writes: WriteCategory.EQ,
    what: [
      [
        'Freezes the written EQ so that timing is measured and solved on the final tonality.',
        'Friert den geschriebenen EQ ein, damit die Laufzeit mit der endgültigen Klangbalance gemessen und berechnet wird.',
      ],
    ],
    need: [
      [
        'An eq-applied token from Write EQ or EQ yourself.',
        'Ein Token „EQ angewendet“ aus „EQ schreiben“ oder „EQ selbst“.',
      ],
    ],
    get: [['eq-frozen token; every Sweep requires it.', 'Token „EQ eingefroren“; jeder Sweep verlangt es.']],
    where: [
      [
        'In the flow: between the EQ writes and the first Sweep.',
        'Im Ablauf: zwischen den EQ-Schreibvorgängen und dem ersten Sweep.',
      ],
      [
        'On the DSP: the EQ is read back and recorded as the frozen state.',
        'Auf dem DSP: der EQ wird zurückgelesen und als eingefrorener Zustand festgehalten.',
      ],
    ],
    how: [
      [
        'Reads the hardware EQ, checks it belongs to this run and keeps it; later changes to EQ invalidate the freeze.',
        'Liest den Hardware-EQ, prüft, ob er zu diesem Durchlauf gehört, und bewahrt ihn; spätere EQ-Änderungen heben das Einfrieren auf.',
      ],
    ],
    writesDetail: [
      ['Confirms the EQ on the device; writes nothing new.', 'Bestätigt den EQ auf dem Gerät; schreibt nichts Neues.'],
    ],
    gear: [['DSP connection.', 'DSP-Verbindung.']],
    tips: [
      [
        'Editing EQ after the freeze means the timing must be measured again.',
        'Wird der EQ nach dem Einfrieren bearbeitet, muss die Laufzeit neu gemessen werden.',
      ],
    ],
  },
  impulse: {
    writes: WriteCategory.NONE,
    what: [
      [
        'Solves the delays from the direct-sound arrival of each speaker so that all arrive together at the seat.',
        'Berechnet die Laufzeiten aus der Direktschall-Ankunft jedes Lautsprechers, sodass alle gleichzeitig am Hörplatz ankommen.',
      ],
    ],
    need: [
      ['Impulse records from Sweep.', 'Impulsdatensätze aus „Sweep“.'],
      ['A frozen EQ.', 'Einen eingefrorenen EQ.'],
    ],
    get: [
      [
        'A timing-solution token with per-channel delay (and polarity if solved). Nothing is on the DSP until Write timing.',
        'Ein Laufzeitlösungs-Token mit Laufzeit je Kanal (und Polarität, falls berechnet). Auf dem DSP ist nichts, bis „Laufzeit schreiben“ folgt.',
      ],
    ],
    where: [
      ['In the flow: after Sweep, before Write timing.', 'Im Ablauf: nach „Sweep“, vor „Laufzeit schreiben“.'],
      ['On the DSP: nothing yet.', 'Auf dem DSP: noch nichts.'],
    ],
    how: [
      ['Finds the first arrival in each impulse response.', 'Findet die erste Ankunft in jeder Impulsantwort.'],
      [
        'Delays the early speakers to wait for the latest.',
        'Verzögert die frühen Lautsprecher, bis der späteste ankommt.',
      ],
      [
        'Flags a delay the device cannot hold instead of clamping it silently.',
        'Meldet eine Laufzeit, die das Gerät nicht halten kann, statt sie stillschweigend zu begrenzen.',
      ],
    ],
    writesDetail: [
      [
        'Writes nothing; Write timing applies the solution.',
        'Schreibt nichts; „Laufzeit schreiben“ wendet die Lösung an.',
      ],
    ],
    gear: [['No microphone in this block.', 'Kein Mikrofon in diesem Block.']],
    tips: [
      [
        'Arrival timing is robust for tweeters and mids; for subs, prefer Sub delay/phase.',
        'Ankunftszeiten sind für Hoch- und Mitteltöner robust; für Subwoofer nehmen Sie besser „Sub-Laufzeit/Phase“.',
      ],
      [
        'Check the timing dialog for speakers whose arrival looks late or doubled.',
        'Prüfen Sie im Laufzeitdialog Lautsprecher, deren Ankunft spät oder doppelt aussieht.',
      ],
    ],
  },
  phase: {
    writes: WriteCategory.NONE,
    what: [
      [
        'Solves crossover, delay, polarity and gain together from the complex responses so that neighbouring drivers sum cleanly.',
        'Berechnet Weiche, Laufzeit, Polarität und Pegel gemeinsam aus den komplexen Frequenzgängen, sodass benachbarte Treiber sauber summieren.',
      ],
    ],
    need: [
      [
        'Impulse/phase records from Sweep (or Final sweep).',
        'Impuls-/Phasendatensätze aus „Sweep“ (oder „Abschluss-Sweep“).',
      ],
      ['A crossover plan or written crossover.', 'Einen Weichenplan oder eine geschriebene Weiche.'],
    ],
    get: [
      [
        'A timing-solution with filters, delay, polarity, and optional gain trims.',
        'Eine Laufzeitlösung mit Filtern, Laufzeit, Polarität und optionalen Pegeltrims.',
      ],
    ],
    where: [
      [
        'In the flow: after Sweep, instead of or after Impulse delay.',
        'Im Ablauf: nach „Sweep“, statt oder nach „Impuls-Laufzeit“.',
      ],
      [
        'On the DSP: nothing until Write timing and Write crossover.',
        'Auf dem DSP: nichts bis „Laufzeit schreiben“ und „Weiche schreiben“.',
      ],
    ],
    how: [
      [
        'Builds candidate filter sets for each transition inside the plan.',
        'Bildet Kandidaten-Filtersätze für jeden Übergang innerhalb des Plans.',
      ],
      [
        'Searches delay and polarity for the deepest-free, flattest sum.',
        'Sucht Laufzeit und Polarität für die lochfreieste, flachste Summe.',
      ],
      ['Ranks the solutions and explains the winner.', 'Ordnet die Lösungen und erklärt die beste.'],
      [
        'Runs in the background with progress; you can cancel.',
        'Läuft im Hintergrund mit Fortschritt; Sie können abbrechen.',
      ],
    ],
    writesDetail: [
      [
        'Writes nothing; Write timing and Write crossover apply it.',
        'Schreibt nichts; „Laufzeit schreiben“ und „Weiche schreiben“ wenden es an.',
      ],
    ],
    gear: [['No microphone in this block.', 'Kein Mikrofon in diesem Block.']],
    tips: [
      [
        'A low-confidence result usually means the sweeps were noisy or the mic moved.',
        'Ein Ergebnis mit geringer Sicherheit bedeutet meist verrauschte Sweeps oder ein bewegtes Mikrofon.',
      ],
      [
        'Compare methods in the timing dialog before writing.',
        'Vergleichen Sie die Methoden im Laufzeitdialog vor dem Schreiben.',
      ],
    ],
  },
  'find-crossover': {
    writes: WriteCategory.NONE,
    what: [
      [
        'Shows the measured overlap of two drivers and lets you pick the split point yourself.',
        'Zeigt die gemessene Überlappung zweier Treiber und lässt Sie den Trennpunkt selbst wählen.',
      ],
    ],
    need: [
      ['Impulse/phase records of both drivers.', 'Impuls-/Phasendatensätze beider Treiber.'],
      ['A transition in the speaker list.', 'Einen Übergang in der Lautsprecherliste.'],
    ],
    get: [
      [
        'A timing-solution once you confirm a split. Until then the flow waits.',
        'Eine Laufzeitlösung, sobald Sie einen Trennpunkt bestätigen. Bis dahin wartet der Ablauf.',
      ],
    ],
    where: [
      [
        'In the flow: after Sweep, in place of Phase calc.',
        'Im Ablauf: nach „Sweep“, anstelle von „Phasenberechnung“.',
      ],
      ['On the DSP: nothing until the writes.', 'Auf dem DSP: nichts bis zu den Schreibvorgängen.'],
    ],
    how: [
      ['Plots both drivers and their predicted sum.', 'Zeigt beide Treiber und ihre vorhergesagte Summe.'],
      [
        'Moving the split updates the prediction at once.',
        'Das Verschieben des Trennpunkts aktualisiert die Vorhersage sofort.',
      ],
      ['You confirm; the flow continues with your choice.', 'Sie bestätigen; der Ablauf geht mit Ihrer Wahl weiter.'],
    ],
    writesDetail: [['Writes nothing itself.', 'Schreibt selbst nichts.']],
    gear: [['No microphone in this block.', 'Kein Mikrofon in diesem Block.']],
    tips: [
      [
        'Pick a split where both drivers are still well above their floor.',
        'Wählen Sie einen Trennpunkt, an dem beide Treiber noch deutlich über ihrem Grundpegel liegen.',
      ],
    ],
  },
  'sub-phase': {
    writes: WriteCategory.NONE,
    what: [
      [
        'Aligns the subwoofer with the front woofers by phase in their overlap, not by arrival time.',
        'Richtet den Subwoofer über die Phase im Überlappungsbereich an den Front-Tieftönern aus, nicht über die Ankunftszeit.',
      ],
    ],
    need: [
      [
        'Impulse/phase records of the sub and the front woofers.',
        'Impuls-/Phasendatensätze des Subwoofers und der Front-Tieftöner.',
      ],
      ['A timing solution for the fronts.', 'Eine Laufzeitlösung für die Front.'],
    ],
    get: [
      [
        'An updated timing solution: the sub’s delay and polarity (and an all-pass on the sub when it wins), the fronts shifted together when they wait; the filters stay as planned.',
        'Eine aktualisierte Laufzeitlösung: Laufzeit und Polarität des Subwoofers (und ein Allpass am Subwoofer, wenn er gewinnt), die Front gemeinsam verschoben, wenn sie warten muss; die Filter bleiben wie geplant.',
      ],
    ],
    where: [
      [
        'In the flow: after the front timing, before its Write timing.',
        'Im Ablauf: nach der Front-Laufzeit, vor deren „Laufzeit schreiben“.',
      ],
      ['On the DSP: nothing until Write timing.', 'Auf dem DSP: nichts bis „Laufzeit schreiben“.'],
    ],
    how: [
      [
        'Searches delay and polarity of the sub for the fullest sum with the woofers.',
        'Sucht Laufzeit und Polarität des Subwoofers für die vollste Summe mit den Tieftönern.',
      ],
      [
        'Tries an all-pass on the sub when delay alone cannot close the gap.',
        'Versucht einen Allpass am Subwoofer, wenn Laufzeit allein die Lücke nicht schließt.',
      ],
    ],
    writesDetail: [['Writes nothing; Write timing applies it.', 'Schreibt nichts; „Laufzeit schreiben“ wendet es an.']],
    gear: [['No microphone in this block.', 'Kein Mikrofon in diesem Block.']],
    tips: [
      [
        'A sub far behind the seat may need the fronts delayed; that is expected.',
        'Ein Subwoofer weit hinter dem Sitz kann eine verzögerte Front verlangen; das ist zu erwarten.',
      ],
    ],
  },
  'write-timing': {
    writes: WriteCategory.TIMING,
    what: [
      [
        'Writes the solved delays and polarity flags to the outputs and reads them back.',
        'Schreibt die berechneten Laufzeiten und Polaritäten in die Ausgänge und liest sie zurück.',
      ],
    ],
    need: [
      [
        'A timing solution from Impulse delay, Phase calc, Sub delay/phase or your own.',
        'Eine Laufzeitlösung aus „Impuls-Laufzeit“, „Phasenberechnung“, „Sub-Laufzeit/Phase“ oder von Ihnen.',
      ],
    ],
    get: [
      [
        'timing-applied token. Hardware delay (ms) and invert flags match the solution.',
        'Token „Laufzeit angewendet“. Hardware-Laufzeit (ms) und Invertierung entsprechen der Lösung.',
      ],
    ],
    where: [
      [
        'In the flow: after a timing solver; may appear more than once.',
        'Im Ablauf: nach einem Laufzeit-Solver; kann mehrmals vorkommen.',
      ],
      [
        'On the DSP: output delay and polarity. EQ and crossover stay as they were.',
        'Auf dem DSP: Ausgangslaufzeit und Polarität. EQ und Weiche bleiben, wie sie waren.',
      ],
    ],
    how: [
      [
        'Writes every channel, reads it back, and restores the previous timing exactly if anything differs.',
        'Schreibt jeden Kanal, liest ihn zurück und stellt bei einer Abweichung die vorherige Laufzeit exakt wieder her.',
      ],
    ],
    writesDetail: [['Writes output delay and polarity only.', 'Schreibt nur Ausgangslaufzeit und Polarität.']],
    gear: [['DSP connection. No microphone in this block.', 'DSP-Verbindung. Kein Mikrofon in diesem Block.']],
    tips: [
      [
        'A delay beyond what the device can hold is refused, not shortened — check the speaker distances.',
        'Eine Laufzeit jenseits dessen, was das Gerät halten kann, wird abgelehnt, nicht gekürzt — prüfen Sie die Lautsprecherabstände.',
      ],
    ],
  },
  'preset-finish': {
    writes: WriteCategory.PRESET,
    what: [
      [
        'Ends the run: keep the measured tuning as the slot’s preset, or put back what was on the processor before.',
        'Beendet den Durchlauf: die gemessene Abstimmung als Preset des Speicherplatzes behalten oder den vorherigen Zustand des Prozessors zurückholen.',
      ],
    ],
    need: [['The preset stash from Save preset.', 'Die Preset-Ablage aus „Preset sichern“.']],
    get: [
      [
        'Either the measured chain stored as the slot preset, or the pre-measurement DSP back.',
        'Entweder die gemessene Kette als Preset des Speicherplatzes gespeichert oder der DSP-Zustand von vor der Messung zurück.',
      ],
    ],
    where: [
      ['In the flow: the last block before the report.', 'Im Ablauf: der letzte Block vor dem Bericht.'],
      ['On the DSP: the preset slot of the run.', 'Auf dem DSP: der Preset-Speicherplatz des Durchlaufs.'],
    ],
    how: [
      [
        'Saves or restores, reads back, and releases every temporary mute of the run.',
        'Speichert oder stellt wieder her, liest zurück und hebt jede vorübergehende Stummschaltung des Durchlaufs auf.',
      ],
    ],
    writesDetail: [
      [
        'Writes the preset slot (save) or every stashed layer (restore).',
        'Schreibt den Preset-Speicherplatz (Sichern) oder jede abgelegte Ebene (Wiederherstellen).',
      ],
    ],
    gear: [['DSP connection.', 'DSP-Verbindung.']],
    tips: [
      [
        'Listen before you save; restoring later means measuring again.',
        'Hören Sie vor dem Sichern; späteres Wiederherstellen bedeutet neu messen.',
      ],
    ],
  },
  report: {
    writes: WriteCategory.NONE,
    what: [
      [
        'Summarises the run: before and after curves, the written settings and the checks that passed.',
        'Fasst den Durchlauf zusammen: Vorher- und Nachher-Kurven, die geschriebenen Einstellungen und die bestandenen Prüfungen.',
      ],
    ],
    need: [['A finished or ended run.', 'Einen fertigen oder beendeten Durchlauf.']],
    get: [
      [
        'The report view plus a PDF file you can save from the download button.',
        'Die Berichtsansicht und eine PDF-Datei, die Sie über die Download-Schaltfläche speichern können.',
      ],
    ],
    where: [
      ['In the flow: after Finish preset.', 'Im Ablauf: nach „Preset abschließen“.'],
      ['On the DSP: nothing.', 'Auf dem DSP: nichts.'],
    ],
    how: [
      [
        'Builds the pages from the run’s records; nothing is measured again.',
        'Erstellt die Seiten aus den Datensätzen des Durchlaufs; nichts wird neu gemessen.',
      ],
    ],
    writesDetail: [['Writes nothing to the processor.', 'Schreibt nichts in den Prozessor.']],
    gear: [['None.', 'Keine.']],
    tips: [
      [
        'Hand the PDF to the customer; it records what was changed.',
        'Geben Sie das PDF dem Kunden; es hält fest, was geändert wurde.',
      ],
    ],
  },
  'stage-focus': {
    writes: WriteCategory.EQ,
    what: [
      [
        'Moves the stage toward the centre by adding all-pass bands on the leading side, so left and right meet in phase.',
        'Rückt die Bühne zur Mitte, indem es Allpass-Bänder auf der führenden Seite hinzufügt, sodass links und rechts phasengleich zusammentreffen.',
      ],
    ],
    need: [
      ['Impulse/phase records of both sides.', 'Impuls-/Phasendatensätze beider Seiten.'],
      ['Free EQ bands on the leading side.', 'Freie EQ-Bänder auf der führenden Seite.'],
    ],
    get: [
      [
        'stage-focus token and allpass bands on the leading side.',
        'Token „Bühnenfokus“ und Allpass-Bänder auf der führenden Seite.',
      ],
    ],
    where: [
      ['In the flow: after the timing is written.', 'Im Ablauf: nachdem die Laufzeit geschrieben ist.'],
      ['On the DSP: output EQ slots of the leading side.', 'Auf dem DSP: EQ-Plätze der Ausgänge der führenden Seite.'],
      [
        'In the car: the effect is heard at the driver’s seat, not elsewhere.',
        'Im Fahrzeug: die Wirkung ist am Fahrersitz zu hören, nicht anderswo.',
      ],
    ],
    how: [
      [
        'Solves the phase difference per band and writes the all-pass set with read-back.',
        'Berechnet die Phasendifferenz je Band und schreibt den Allpass-Satz mit Zurücklesen.',
      ],
    ],
    writesDetail: [
      ['Writes all-pass bands into free output EQ slots.', 'Schreibt Allpass-Bänder in freie Ausgangs-EQ-Plätze.'],
    ],
    gear: [['DSP connection. No microphone in this block.', 'DSP-Verbindung. Kein Mikrofon in diesem Block.']],
    tips: [
      ['It uses EQ slots; leave room in the band budget.', 'Es belegt EQ-Plätze; lassen Sie Raum im Bandbudget.'],
      [
        'Only one seat is focused; passengers hear a wider stage.',
        'Nur ein Sitz wird fokussiert; Beifahrer hören eine breitere Bühne.',
      ],
    ],
  },
});
