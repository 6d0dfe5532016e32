/** Help records of the setup blocks and the capture blocks. */
import { helpRecords, WriteCategory } from './model';

export const SETUP_RECORDS = helpRecords({
  speakers: {
    writes: WriteCategory.NONE,
    what: [
      [
        'You choose which outputs take part in this run: every speaker that should be measured, solved and written.',
        'Sie wählen, welche Ausgänge an diesem Durchlauf teilnehmen: jeder Lautsprecher, der gemessen, berechnet und geschrieben werden soll.',
      ],
      [
        'Outputs left out keep their current settings and stay silent while others are measured.',
        'Nicht gewählte Ausgänge behalten ihre Einstellungen und bleiben still, während die anderen gemessen werden.',
      ],
    ],
    need: [
      [
        'A connected processor with its outputs assigned to speaker types.',
        'Einen verbundenen Prozessor, dessen Ausgänge Lautsprechertypen zugeordnet sind.',
      ],
      [
        'Knowing which driver sits on which output (left/right, tweeter, mid, woofer, sub).',
        'Das Wissen, welcher Treiber an welchem Ausgang hängt (links/rechts, Hochtöner, Mitteltöner, Tieftöner, Subwoofer).',
      ],
    ],
    get: [
      ['The speaker list used by every following block.', 'Die Lautsprecherliste, die jeder folgende Block verwendet.'],
      ['Nothing is stored on the DSP.', 'Auf dem DSP wird nichts gespeichert.'],
    ],
    where: [
      [
        'In the flow: the first block; everything after it works on this list.',
        'Im Ablauf: der erste Block; alles danach arbeitet mit dieser Liste.',
      ],
      [
        'On the DSP: only read — output names, speaker types and bridged pairs.',
        'Auf dem DSP: nur gelesen — Ausgangsnamen, Lautsprechertypen und gebrückte Paare.',
      ],
      [
        'In the car: nowhere yet; you can do this at the desk.',
        'Im Fahrzeug: noch nirgends; das geht auch am Schreibtisch.',
      ],
    ],
    how: [
      [
        'Outputs are grouped by side and way so that pairs are chosen together.',
        'Die Ausgänge sind nach Seite und Weg gruppiert, damit Paare gemeinsam gewählt werden.',
      ],
      [
        'Disconnected or unassigned outputs cannot be chosen.',
        'Nicht verbundene oder nicht zugeordnete Ausgänge lassen sich nicht wählen.',
      ],
      ['The flow waits here until you confirm the list.', 'Der Ablauf wartet hier, bis Sie die Liste bestätigen.'],
    ],
    writesDetail: [['Writes nothing to the processor.', 'Schreibt nichts in den Prozessor.']],
    gear: [
      ['DSP connection only.', 'Nur die Verbindung zum DSP.'],
      ['No microphone, no signal.', 'Kein Mikrofon, kein Signal.'],
    ],
    tips: [
      [
        'Check the speaker types on the output page first: the solvers pick filters and targets by type.',
        'Prüfen Sie zuerst die Lautsprechertypen auf der Ausgangsseite: die Solver wählen Filter und Ziele nach Typ.',
      ],
      [
        'Leave out a speaker you do not want touched rather than undoing its result later.',
        'Lassen Sie einen Lautsprecher, der unverändert bleiben soll, lieber weg, als sein Ergebnis später zurückzunehmen.',
      ],
    ],
  },
  'eq-target': {
    writes: WriteCategory.NONE,
    what: [
      [
        'You pick the target curve the EQ aims for: a built-in house curve or points you import.',
        'Sie wählen die Zielkurve, auf die der EQ hinarbeitet: eine eingebaute Hauskurve oder importierte Punkte.',
      ],
      [
        'Bass and treble voicing can tilt the chosen curve without editing its points.',
        'Die Bass- und Höhenabstimmung neigt die gewählte Kurve, ohne ihre Punkte zu ändern.',
      ],
    ],
    need: [
      ['The speaker list from Select speakers.', 'Die Lautsprecherliste aus „Lautsprecher wählen“.'],
      [
        'Optionally a curve file (frequency and level per line) to import.',
        'Optional eine Kurvendatei (Frequenz und Pegel je Zeile) zum Import.',
      ],
    ],
    get: [
      [
        'A target-curve id, and optionally the imported points, stored on this node.',
        'Eine Zielkurven-Kennung und gegebenenfalls die importierten Punkte, gespeichert an diesem Block.',
      ],
      [
        'Downstream EQ / Match L/R use that curve instead of the global default.',
        'Die folgenden Blöcke EQ und L/R angleichen verwenden diese Kurve statt der allgemeinen Vorgabe.',
      ],
    ],
    where: [
      [
        'In the flow: before any block that solves or matches EQ.',
        'Im Ablauf: vor jedem Block, der EQ berechnet oder angleicht.',
      ],
      ['On the DSP: nothing; the curve lives in the run.', 'Auf dem DSP: nichts; die Kurve gehört zum Durchlauf.'],
      [
        'In the car: the curve describes what the listening seat should hear, not what one speaker measures alone.',
        'Im Fahrzeug: die Kurve beschreibt, was am Hörplatz ankommen soll, nicht was ein einzelner Lautsprecher allein misst.',
      ],
    ],
    how: [
      [
        'The curve is shown over the frequency range with your voicing applied.',
        'Die Kurve wird über den Frequenzbereich mit Ihrer Abstimmung angezeigt.',
      ],
      [
        'An imported file is checked: frequencies must rise and levels must be numbers.',
        'Eine importierte Datei wird geprüft: die Frequenzen müssen steigen und die Pegel Zahlen sein.',
      ],
      ['The flow waits until you continue.', 'Der Ablauf wartet, bis Sie fortfahren.'],
    ],
    writesDetail: [['Writes nothing to the processor.', 'Schreibt nichts in den Prozessor.']],
    gear: [
      ['No microphone needed.', 'Kein Mikrofon nötig.'],
      ['A curve file if you import one.', 'Eine Kurvendatei, falls Sie eine importieren.'],
    ],
    tips: [
      [
        'Start from a house curve; change the voicing after listening, not before.',
        'Beginnen Sie mit einer Hauskurve; ändern Sie die Abstimmung nach dem Hören, nicht davor.',
      ],
      [
        'A curve with a big bass lift asks for large boosts the band budget may refuse.',
        'Eine Kurve mit starker Bassanhebung verlangt große Anhebungen, die das Bandbudget ablehnen kann.',
      ],
    ],
  },
  'mic-check': {
    writes: WriteCategory.NONE,
    what: [
      [
        'Plays pink noise and watches the microphone to prove it is alive and the level is right.',
        'Spielt rosa Rauschen und beobachtet das Mikrofon, um zu zeigen, dass es lebt und der Pegel stimmt.',
      ],
      [
        'It also samples the noise floor of the car with the signal off.',
        'Es misst außerdem den Grundgeräuschpegel im Fahrzeug bei abgeschaltetem Signal.',
      ],
    ],
    need: [
      [
        'A measurement microphone selected as audio input, ideally with its calibration file.',
        'Ein Messmikrofon als Audioeingang, am besten mit seiner Kalibrierdatei.',
      ],
      ['The speaker list and a connected processor.', 'Die Lautsprecherliste und einen verbundenen Prozessor.'],
    ],
    get: [
      [
        'Confidence that the mic is alive and the level sits in the green band.',
        'Die Gewissheit, dass das Mikrofon lebt und der Pegel im grünen Bereich liegt.',
      ],
      [
        'The same protected measurement level used later by Wedeln and sweeps.',
        'Denselben geschützten Messpegel, den später Wedeln und Sweeps verwenden.',
      ],
    ],
    where: [
      [
        'In the flow: after the speaker list, before any capture.',
        'Im Ablauf: nach der Lautsprecherliste, vor jeder Messung.',
      ],
      [
        'On the DSP: nothing is changed; the noise plays through the chosen outputs at the protected level.',
        'Auf dem DSP: nichts wird geändert; das Rauschen läuft über die gewählten Ausgänge mit geschütztem Pegel.',
      ],
      [
        'In the car: microphone at the listening position, doors closed, engine off.',
        'Im Fahrzeug: Mikrofon am Hörplatz, Türen zu, Motor aus.',
      ],
    ],
    how: [
      [
        'The meter shows the level band: dead, quiet, ok, hot or clipping.',
        'Die Anzeige zeigt den Pegelbereich: tot, leise, gut, heiß oder übersteuert.',
      ],
      [
        'Full-range noise is refused while crossovers are open, to protect tweeters.',
        'Breitbandiges Rauschen wird abgelehnt, solange die Frequenzweichen offen sind, um Hochtöner zu schützen.',
      ],
      [
        'You continue once the level is in the green band.',
        'Sie fahren fort, sobald der Pegel im grünen Bereich liegt.',
      ],
    ],
    writesDetail: [
      [
        'Writes nothing; the test signal stops when you leave the block.',
        'Schreibt nichts; das Testsignal endet, wenn Sie den Block verlassen.',
      ],
    ],
    gear: [
      ['Measurement microphone and audio interface.', 'Messmikrofon und Audio-Interface.'],
      ['Mic on a stand at head height of the listener.', 'Mikrofon auf einem Stativ in Kopfhöhe des Hörers.'],
    ],
    tips: [
      [
        'Without a calibration file levels are relative; the flow still works.',
        'Ohne Kalibrierdatei sind die Pegel relativ; der Ablauf funktioniert trotzdem.',
      ],
      [
        'A loud floor (fan, traffic) spoils the low end of every later measurement.',
        'Ein lauter Grundpegel (Lüfter, Verkehr) verdirbt den Bassbereich jeder späteren Messung.',
      ],
    ],
  },
  safety: {
    writes: WriteCategory.PROTECTION,
    what: [
      [
        'Checks that the processor, the preset and the audio path are fit for measuring before any sound plays.',
        'Prüft, ob Prozessor, Preset und Audioweg zum Messen bereit sind, bevor ein Ton erklingt.',
      ],
      [
        'It records what the device can do and locks the run to this device and preset.',
        'Es hält fest, was das Gerät kann, und bindet den Durchlauf an dieses Gerät und dieses Preset.',
      ],
    ],
    need: [
      ['The speaker list and a working microphone.', 'Die Lautsprecherliste und ein funktionierendes Mikrofon.'],
      [
        'No output of the list muted by you; the check refuses muted outputs before any sound.',
        'Keinen von Ihnen stummgeschalteten Ausgang der Liste; die Prüfung lehnt stumme Ausgänge vor jedem Ton ab.',
      ],
    ],
    get: [
      [
        'A capability report and a measurement lock. Later captures refuse to run if the DSP or preset changes.',
        'Einen Fähigkeitsbericht und eine Messsperre. Spätere Messungen verweigern den Start, wenn sich DSP oder Preset ändern.',
      ],
      [
        'A one-shot preflight record that is not added to the library.',
        'Einen einmaligen Vorab-Datensatz, der nicht in die Bibliothek aufgenommen wird.',
      ],
    ],
    where: [
      ['In the flow: right before the first capture.', 'Im Ablauf: direkt vor der ersten Messung.'],
      [
        'On the DSP: outputs are flattened for the measurement and put back afterwards.',
        'Auf dem DSP: die Ausgänge werden für die Messung neutral gestellt und danach zurückgesetzt.',
      ],
      [
        'In the car: a short loopback sweep may play; stay clear of the speakers.',
        'Im Fahrzeug: ein kurzer Loopback-Sweep kann erklingen; halten Sie Abstand zu den Lautsprechern.',
      ],
    ],
    how: [
      [
        'Reads the device state and compares it with the recipe.',
        'Liest den Gerätezustand und vergleicht ihn mit dem Rezept.',
      ],
      [
        'Mutes every output that is not being measured and remembers the mutes you had.',
        'Schaltet jeden nicht gemessenen Ausgang stumm und merkt sich Ihre bisherigen Stummschaltungen.',
      ],
      [
        'Runs the loopback preflight when the recipe needs one.',
        'Führt die Loopback-Vorprüfung aus, wenn das Rezept eine braucht.',
      ],
      [
        'On any failure everything changed is put back and the reason is shown.',
        'Bei jedem Fehler wird alles Geänderte zurückgesetzt und der Grund angezeigt.',
      ],
    ],
    writesDetail: [
      [
        'Temporarily mutes outputs and sets the measurement protection; both are undone at the end of the run or on cancel.',
        'Schaltet Ausgänge vorübergehend stumm und setzt den Messschutz; beides wird am Ende des Durchlaufs oder beim Abbruch zurückgenommen.',
      ],
    ],
    gear: [
      ['DSP connection and measurement microphone.', 'DSP-Verbindung und Messmikrofon.'],
      [
        'For a loopback check, the loopback cable on the interface.',
        'Für die Loopback-Prüfung das Loopback-Kabel am Interface.',
      ],
    ],
    tips: [
      [
        'If the check refuses, read the reason: it names the output or setting at fault.',
        'Wenn die Prüfung ablehnt, lesen Sie den Grund: er nennt den betroffenen Ausgang oder die Einstellung.',
      ],
      [
        'Do not switch presets during the run; the lock will stop every later capture.',
        'Wechseln Sie während des Durchlaufs nicht das Preset; die Sperre stoppt sonst jede spätere Messung.',
      ],
    ],
  },
  'preset-save': {
    writes: WriteCategory.PRESET,
    what: [
      [
        'Stashes the current preset and resets the chosen layers to a known starting state for measuring.',
        'Legt das aktuelle Preset beiseite und setzt die gewählten Ebenen für die Messung auf einen bekannten Ausgangszustand.',
      ],
    ],
    need: [
      ['A locked run from Start safety.', 'Einen gesperrten Durchlauf aus „Start-Sicherheit“.'],
      [
        'Your choice of layers to reset: EQ, delay, polarity, crossover, gain.',
        'Ihre Auswahl der zurückzusetzenden Ebenen: EQ, Laufzeit, Polarität, Frequenzweiche, Pegel.',
      ],
    ],
    get: [
      [
        'A preset stash token used later by Finish preset.',
        'Ein Preset-Ablagetoken, das später „Preset abschließen“ verwendet.',
      ],
      [
        'Selected layers written to a known starting state (flat EQ, open/bypassed crossover, delay 0 ms, polarity normal, level 0 dB).',
        'Die gewählten Ebenen in einem bekannten Ausgangszustand (flacher EQ, offene/umgangene Weiche, Laufzeit 0 ms, Polarität normal, Pegel 0 dB).',
      ],
    ],
    where: [
      [
        'In the flow: after Start safety, before the first capture.',
        'Im Ablauf: nach „Start-Sicherheit“, vor der ersten Messung.',
      ],
      [
        'On the DSP: the chosen layers of every output in the list.',
        'Auf dem DSP: die gewählten Ebenen jedes Ausgangs der Liste.',
      ],
      [
        'In the car: with crossovers open, tweeters get full range — the flow keeps test levels protected.',
        'Im Fahrzeug: bei offenen Weichen bekommen Hochtöner das volle Spektrum — der Ablauf hält die Testpegel geschützt.',
      ],
    ],
    how: [
      ['Reads and keeps the whole current preset.', 'Liest und bewahrt das gesamte aktuelle Preset.'],
      ['Writes the reset layers and reads them back.', 'Schreibt die zurückgesetzten Ebenen und liest sie zurück.'],
      [
        'A failed read-back puts the stashed values back.',
        'Ein fehlgeschlagenes Zurücklesen stellt die abgelegten Werte wieder her.',
      ],
    ],
    writesDetail: [
      [
        'Writes the chosen layers to neutral values; the stash keeps the original for Finish preset.',
        'Schreibt die gewählten Ebenen auf neutrale Werte; die Ablage bewahrt das Original für „Preset abschließen“.',
      ],
    ],
    gear: [['DSP connection. No microphone in this block.', 'DSP-Verbindung. Kein Mikrofon in diesem Block.']],
    tips: [
      [
        'Keep the crossover layer unless you are sure the drivers are protected otherwise.',
        'Behalten Sie die Weichen-Ebene, wenn die Treiber nicht sicher anders geschützt sind.',
      ],
      [
        'Placing this block after a capture makes that capture measure the old tuning.',
        'Steht dieser Block nach einer Messung, misst diese Messung die alte Abstimmung.',
      ],
    ],
  },
});

export const CAPTURE_RECORDS = helpRecords({
  spatial: {
    writes: WriteCategory.PROTECTION,
    what: [
      [
        'Measures each speaker while you move the microphone slowly around the listening area (Wedeln).',
        'Misst jeden Lautsprecher, während Sie das Mikrofon langsam um den Hörbereich bewegen (Wedeln).',
      ],
      [
        'The average over many positions shows the speaker’s tonal balance rather than one spot’s reflections.',
        'Der Mittelwert über viele Positionen zeigt die klangliche Balance des Lautsprechers statt der Reflexionen eines Punktes.',
      ],
    ],
    need: [
      ['A locked run and a checked microphone level.', 'Einen gesperrten Durchlauf und einen geprüften Mikrofonpegel.'],
      ['The speaker list.', 'Die Lautsprecherliste.'],
      [
        'Time: about half a minute per speaker, longer in a noisy car.',
        'Zeit: etwa eine halbe Minute je Lautsprecher, in einem lauten Fahrzeug länger.',
      ],
    ],
    get: [
      [
        'One spatial/SPL record per speaker, tagged as a Wedeln measurement.',
        'Einen räumlichen/SPL-Datensatz je Lautsprecher, als Wedeln-Messung markiert.',
      ],
      [
        'Trusted bands (where the driver actually plays) used later as the EQ window.',
        'Vertrauenswürdige Bänder (wo der Treiber tatsächlich spielt), später als EQ-Fenster verwendet.',
      ],
    ],
    where: [
      [
        'In the flow: after Start safety; its records feed EQ and Lock crossover.',
        'Im Ablauf: nach „Start-Sicherheit“; seine Datensätze speisen EQ und „Weiche festlegen“.',
      ],
      [
        'On the DSP: only the speaker under test plays; the others are muted for its capture.',
        'Auf dem DSP: nur der gemessene Lautsprecher spielt; die anderen sind während seiner Messung stumm.',
      ],
      [
        'Acoustically: pink noise at the protected level, averaged until it settles.',
        'Akustisch: rosa Rauschen mit geschütztem Pegel, gemittelt, bis es sich beruhigt.',
      ],
      [
        'In the car: move the mic around the head positions of the seat, about a head’s width.',
        'Im Fahrzeug: bewegen Sie das Mikrofon um die Kopfpositionen des Sitzes, etwa eine Kopfbreite.',
      ],
    ],
    how: [
      ['Each speaker is captured in turn.', 'Jeder Lautsprecher wird nacheinander gemessen.'],
      [
        'The average runs at least a few seconds and ends once it no longer changes.',
        'Der Mittelwert läuft mindestens einige Sekunden und endet, sobald er sich nicht mehr ändert.',
      ],
      [
        'Quality checks flag clipping, silence and a noisy floor.',
        'Qualitätsprüfungen melden Übersteuerung, Stille und lauten Grundpegel.',
      ],
      [
        'A failed capture can be repeated; the mutes are put back in every case.',
        'Eine fehlgeschlagene Messung lässt sich wiederholen; die Stummschaltungen werden in jedem Fall zurückgesetzt.',
      ],
    ],
    writesDetail: [
      [
        'Temporarily mutes the other outputs; restores them after each speaker.',
        'Schaltet die anderen Ausgänge vorübergehend stumm; stellt sie nach jedem Lautsprecher wieder her.',
      ],
    ],
    gear: [['Measurement microphone, held by hand or on a boom.', 'Messmikrofon, in der Hand oder an einem Galgen.']],
    tips: [
      [
        'Move slowly and evenly; a fast swing adds noise, not information.',
        'Bewegen Sie langsam und gleichmäßig; schnelles Schwenken bringt Rauschen, keine Information.',
      ],
      [
        'Keep your body out of the path between speaker and mic.',
        'Halten Sie Ihren Körper aus dem Weg zwischen Lautsprecher und Mikrofon.',
      ],
    ],
  },
  'verify-spatial': {
    writes: WriteCategory.PROTECTION,
    what: [
      [
        'Measures the finished system the same way as Spatial average, to check the result.',
        'Misst das fertige System genauso wie „Räumlicher Mittelwert“, um das Ergebnis zu prüfen.',
      ],
    ],
    need: [
      ['Written EQ, crossover and timing.', 'Geschriebenen EQ, Frequenzweiche und Laufzeit.'],
      ['The microphone in the same area as before.', 'Das Mikrofon im selben Bereich wie zuvor.'],
    ],
    get: [
      [
        'Spatial records of the finished system per speaker, plus a verify-spatial token.',
        'Räumliche Datensätze des fertigen Systems je Lautsprecher sowie ein Prüf-Token für die räumliche Messung.',
      ],
    ],
    where: [
      ['In the flow: near the end, after the writes.', 'Im Ablauf: gegen Ende, nach den Schreibvorgängen.'],
      [
        'On the DSP: outputs are muted one by one, then restored.',
        'Auf dem DSP: Ausgänge werden einzeln stummgeschaltet und dann wiederhergestellt.',
      ],
      [
        'In the car: the same seat and movement as the first survey.',
        'Im Fahrzeug: derselbe Sitz und dieselbe Bewegung wie bei der ersten Messung.',
      ],
    ],
    how: [
      ['Captures each speaker with its new settings.', 'Misst jeden Lautsprecher mit seinen neuen Einstellungen.'],
      [
        'The report compares these records with the first survey.',
        'Der Bericht vergleicht diese Datensätze mit der ersten Messung.',
      ],
    ],
    writesDetail: [
      [
        'Temporarily mutes the other outputs; restores them afterwards.',
        'Schaltet die anderen Ausgänge vorübergehend stumm; stellt sie danach wieder her.',
      ],
    ],
    gear: [['Measurement microphone.', 'Messmikrofon.']],
    tips: [
      [
        'Measure in the same conditions as before, or the comparison shows the room, not the tune.',
        'Messen Sie unter denselben Bedingungen wie zuvor, sonst zeigt der Vergleich den Raum, nicht die Abstimmung.',
      ],
    ],
  },
  sweep: {
    writes: WriteCategory.PROTECTION,
    what: [
      [
        'Plays a logarithmic sweep through each speaker with the microphone fixed at the listening position.',
        'Spielt einen logarithmischen Sweep über jeden Lautsprecher, das Mikrofon fest am Hörplatz.',
      ],
      [
        'From it the flow gets the impulse response: arrival time, phase and the complex response.',
        'Daraus gewinnt der Ablauf die Impulsantwort: Ankunftszeit, Phase und den komplexen Frequenzgang.',
      ],
    ],
    need: [
      [
        'A frozen EQ (Freeze EQ) so timing is measured on the final tonality.',
        'Einen eingefrorenen EQ („EQ einfrieren“), damit die Laufzeit mit der endgültigen Klangbalance gemessen wird.',
      ],
      ['A locked run and a checked microphone level.', 'Einen gesperrten Durchlauf und einen geprüften Mikrofonpegel.'],
      [
        'For absolute timing, the loopback reference on the interface.',
        'Für absolute Laufzeiten die Loopback-Referenz am Interface.',
      ],
    ],
    get: [
      [
        'Impulse and phase records per speaker (timing-IR token).',
        'Impuls- und Phasendatensätze je Lautsprecher (Timing-IR-Token).',
      ],
      [
        'Direct-sound arrival for Impulse delay; complex overlap for Phase calc / Find crossover.',
        'Direktschall-Ankunft für „Impuls-Laufzeit“; komplexe Überlappung für „Phasenberechnung“ und „Weiche finden“.',
      ],
    ],
    where: [
      [
        'In the flow: after Freeze EQ, before the timing solvers.',
        'Im Ablauf: nach „EQ einfrieren“, vor den Laufzeit-Solvern.',
      ],
      [
        'On the DSP: one speaker plays at a time; the others are muted.',
        'Auf dem DSP: jeweils ein Lautsprecher spielt; die anderen sind stumm.',
      ],
      [
        'In the car: the mic must not move between speakers — fix it on a stand at the head position.',
        'Im Fahrzeug: das Mikrofon darf sich zwischen den Lautsprechern nicht bewegen — fixieren Sie es auf einem Stativ an der Kopfposition.',
      ],
    ],
    how: [
      ['Each speaker gets its sweep in turn.', 'Jeder Lautsprecher bekommt nacheinander seinen Sweep.'],
      ['The recording is deconvolved into an impulse response.', 'Die Aufnahme wird zu einer Impulsantwort entfaltet.'],
      [
        'Quality checks reject clipped, silent or noisy sweeps before they reach a solver.',
        'Qualitätsprüfungen verwerfen übersteuerte, stille oder verrauschte Sweeps, bevor sie einen Solver erreichen.',
      ],
    ],
    writesDetail: [
      [
        'Temporarily mutes the other outputs; restores them after each speaker.',
        'Schaltet die anderen Ausgänge vorübergehend stumm; stellt sie nach jedem Lautsprecher wieder her.',
      ],
    ],
    gear: [
      [
        'Measurement microphone on a fixed stand; loopback cable for absolute timing.',
        'Messmikrofon auf festem Stativ; Loopback-Kabel für absolute Laufzeiten.',
      ],
    ],
    tips: [
      [
        'Any movement of the mic between speakers becomes a delay error.',
        'Jede Bewegung des Mikrofons zwischen den Lautsprechern wird zu einem Laufzeitfehler.',
      ],
      [
        'Keep the car quiet during the sweep; a door slam ruins it.',
        'Halten Sie das Fahrzeug während des Sweeps ruhig; eine zuschlagende Tür verdirbt ihn.',
      ],
    ],
  },
  'verify-sweep': {
    writes: WriteCategory.PROTECTION,
    what: [
      [
        'Sweeps the finished system to confirm that arrivals and phase line up as solved.',
        'Misst das fertige System mit Sweeps, um zu bestätigen, dass Ankunft und Phase wie berechnet übereinstimmen.',
      ],
    ],
    need: [['Written timing and crossover.', 'Geschriebene Laufzeit und Frequenzweiche.']],
    get: [
      [
        'Impulse/phase records of the finished system (verify-IR token). Phase calc can consume these if wired that way.',
        'Impuls-/Phasendatensätze des fertigen Systems (Prüf-IR-Token). „Phasenberechnung“ kann sie verwenden, wenn so verdrahtet.',
      ],
    ],
    where: [
      ['In the flow: after Write timing.', 'Im Ablauf: nach „Laufzeit schreiben“.'],
      [
        'On the DSP: one speaker at a time, the others muted.',
        'Auf dem DSP: jeweils ein Lautsprecher, die anderen stumm.',
      ],
      [
        'In the car: the mic exactly where the first sweeps were taken.',
        'Im Fahrzeug: das Mikrofon genau dort, wo die ersten Sweeps gemessen wurden.',
      ],
    ],
    how: [
      ['Captures each speaker as Sweep does.', 'Misst jeden Lautsprecher wie „Sweep“.'],
      [
        'The run compares measured arrivals with the solution and may refine the timing.',
        'Der Durchlauf vergleicht die gemessenen Ankünfte mit der Lösung und kann die Laufzeit verfeinern.',
      ],
    ],
    writesDetail: [
      [
        'Temporarily mutes the other outputs; restores them afterwards.',
        'Schaltet die anderen Ausgänge vorübergehend stumm; stellt sie danach wieder her.',
      ],
    ],
    gear: [['Measurement microphone on the same fixed stand.', 'Messmikrofon auf demselben festen Stativ.']],
    tips: [
      [
        'Do not touch the stand between Sweep and this block.',
        'Berühren Sie das Stativ zwischen „Sweep“ und diesem Block nicht.',
      ],
    ],
  },
  'match-lr': {
    writes: WriteCategory.EQ,
    what: [
      [
        'Measures the left side, the right side and everything together, then proposes EQ that makes the two sides agree.',
        'Misst die linke Seite, die rechte Seite und alles zusammen und schlägt dann einen EQ vor, der beide Seiten angleicht.',
      ],
      [
        'It trims the whole system toward the target and cuts bells where the sides differ most.',
        'Es trimmt das ganze System zum Ziel und senkt Glocken dort ab, wo sich die Seiten am stärksten unterscheiden.',
      ],
    ],
    need: [
      ['Written and frozen per-speaker EQ.', 'Geschriebenen und eingefrorenen EQ je Lautsprecher.'],
      [
        'Free EQ bands on the outputs (the match keeps a reserve).',
        'Freie EQ-Bänder an den Ausgängen (der Abgleich hält eine Reserve).',
      ],
      ['A target curve.', 'Eine Zielkurve.'],
    ],
    get: [
      [
        'Three system spatial records (left / right / everything) and an EQ proposal with the residual bands, the whole-system trims and cut bells.',
        'Drei räumliche Systemdatensätze (links / rechts / alles) und einen EQ-Vorschlag mit den Restbändern, den Trims des ganzen Systems und Absenkungsglocken.',
      ],
      [
        'Tokens spatial, eq-proposal and match-lr. Write EQ after this block actually programs the DSP.',
        'Die Token räumlich, EQ-Vorschlag und L/R-Abgleich. Erst „EQ schreiben“ nach diesem Block programmiert den DSP.',
      ],
    ],
    where: [
      [
        'In the flow: after the EQ is written, followed by Write EQ.',
        'Im Ablauf: nach dem geschriebenen EQ, gefolgt von „EQ schreiben“.',
      ],
      [
        'On the DSP: sides are muted in turn for their captures.',
        'Auf dem DSP: die Seiten werden für ihre Messungen abwechselnd stummgeschaltet.',
      ],
      [
        'In the car: Wedeln around the listening seat, as in Spatial average.',
        'Im Fahrzeug: Wedeln um den Hörplatz, wie bei „Räumlicher Mittelwert“.',
      ],
    ],
    how: [
      ['Captures left, right and both.', 'Misst links, rechts und beide.'],
      [
        'Compares the sides band by band within the trusted range.',
        'Vergleicht die Seiten Band für Band im vertrauenswürdigen Bereich.',
      ],
      [
        'Builds a proposal inside the remaining band budget.',
        'Erstellt einen Vorschlag innerhalb des verbleibenden Bandbudgets.',
      ],
    ],
    writesDetail: [
      [
        'Mutes sides temporarily while capturing; the EQ itself is written only by the following Write EQ.',
        'Schaltet Seiten während der Messung vorübergehend stumm; den EQ selbst schreibt erst das folgende „EQ schreiben“.',
      ],
    ],
    gear: [['Measurement microphone.', 'Messmikrofon.']],
    tips: [
      [
        'Large left/right differences often mean a wiring or polarity fault — check before equalising them away.',
        'Große Unterschiede zwischen links und rechts deuten oft auf einen Verdrahtungs- oder Polaritätsfehler — prüfen Sie das, bevor Sie sie wegentzerren.',
      ],
      [
        'Leave a band reserve in the EQ settings for this block.',
        'Lassen Sie in den EQ-Einstellungen eine Bandreserve für diesen Block.',
      ],
    ],
  },
  'polarity-check': {
    writes: WriteCategory.TIMING,
    what: [
      [
        'Measures each crossover handoff twice — as written and with one driver inverted — and keeps the polarity that sums louder.',
        'Misst jeden Weichenübergang zweimal — wie geschrieben und mit einem invertierten Treiber — und behält die Polarität, die lauter summiert.',
      ],
      [
        'It catches a reversed wire or a solver choice that the room does not confirm.',
        'Es findet ein vertauschtes Kabel oder eine Solver-Entscheidung, die der Raum nicht bestätigt.',
      ],
    ],
    need: [
      ['Written crossover and timing.', 'Geschriebene Frequenzweiche und Laufzeit.'],
      ['Handoffs between two drivers of the same side.', 'Übergänge zwischen zwei Treibern derselben Seite.'],
      ['The microphone at the listening position.', 'Das Mikrofon am Hörplatz.'],
    ],
    get: [
      [
        'Two records per handoff and side (as written / inverted), the summed level of both in the decision band, the delta and the decision per handoff.',
        'Zwei Datensätze je Übergang und Seite (wie geschrieben / invertiert), den Summenpegel beider im Entscheidungsband, die Differenz und die Entscheidung je Übergang.',
      ],
      [
        'A timing preview with the resolved polarity flags and the token polarity-check. The following Write timing writes that refined solution; only the turned flags and re-refined delays differ from what is on the DSP.',
        'Eine Laufzeit-Vorschau mit den ermittelten Polaritäten und dem Token Polaritätsprüfung. Das folgende „Laufzeit schreiben“ schreibt diese verfeinerte Lösung; nur die gedrehten Polaritäten und neu verfeinerten Laufzeiten unterscheiden sich vom DSP.',
      ],
    ],
    where: [
      [
        'In the flow: after Write timing, followed by another Write timing.',
        'Im Ablauf: nach „Laufzeit schreiben“, gefolgt von einem weiteren „Laufzeit schreiben“.',
      ],
      [
        'On the DSP: polarity of one driver is flipped temporarily for the second capture.',
        'Auf dem DSP: die Polarität eines Treibers wird für die zweite Messung vorübergehend gedreht.',
      ],
      ['In the car: mic fixed at the head position.', 'Im Fahrzeug: Mikrofon fest an der Kopfposition.'],
    ],
    how: [
      [
        'Both drivers of a handoff play together, once as written and once inverted.',
        'Beide Treiber eines Übergangs spielen zusammen, einmal wie geschrieben und einmal invertiert.',
      ],
      ['The level in the crossover band decides.', 'Der Pegel im Übergangsband entscheidet.'],
      [
        'The temporary flip is undone exactly after each pair.',
        'Die vorübergehende Drehung wird nach jedem Paar exakt zurückgenommen.',
      ],
    ],
    writesDetail: [
      [
        'Flips polarity temporarily while measuring and puts it back; the decision is written by the next Write timing.',
        'Dreht die Polarität während der Messung vorübergehend und stellt sie zurück; die Entscheidung schreibt das nächste „Laufzeit schreiben“.',
      ],
    ],
    gear: [['Measurement microphone on a fixed stand.', 'Messmikrofon auf festem Stativ.']],
    tips: [
      [
        'A tiny difference between the two sums means the handoff is weak — look at the crossover, not the polarity.',
        'Ein winziger Unterschied zwischen den Summen bedeutet einen schwachen Übergang — prüfen Sie die Weiche, nicht die Polarität.',
      ],
      [
        'Keep the car quiet; both captures must see the same room.',
        'Halten Sie das Fahrzeug ruhig; beide Messungen müssen denselben Raum sehen.',
      ],
    ],
  },
});
