#!/usr/bin/env python3
"""Makes a synthetic EAD(DDB) finding aid for the finding-aid benchmarks.

usage: ead_synth.py UNITS OUT.xml SIGNATURES.txt [--body N] [--invalid-last]

UNITS file-level units in nested series (classes of 10 series of 100 units),
every third signature typed, titles with umlauts. --body N adds N bytes of
description per unit (to reach a target size); --invalid-last leaves the id
off the last unit, so validation reports it with its (large) line number.
The signatures of the file-level units go to SIGNATURES.txt, one per line.
"""
import sys


def main():
    args = sys.argv[1:]
    units, out, sigs = int(args[0]), args[1], args[2]
    body = int(args[args.index("--body") + 1]) if "--body" in args else 0
    invalid_last = "--invalid-last" in args
    filler = ("Akten über Mühlen, Brücken und Straßen im Oberamt; Schriftwechsel, Pläne. " * (body // 70 + 1))[:body]
    w = open(out, "w", encoding="utf-8")
    s = open(sigs, "w", encoding="utf-8")
    w.write('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<ead xmlns="urn:isbn:1-931666-22-9" xmlns:xlink="http://www.w3.org/1999/xlink" '
            'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" audience="external">\n'
            '  <eadheader countryencoding="iso3166-1" dateencoding="iso8601" langencoding="iso639-2b" '
            'repositoryencoding="iso15511" scriptencoding="iso15924">\n'
            '    <eadid mainagencycode="DE-ISIL">Synthetisches_Findbuch</eadid>\n'
            '    <filedesc>\n      <titlestmt>\n        <titleproper>Synthetischer Bestand Größe %d</titleproper>\n'
            '      </titlestmt>\n    </filedesc>\n'
            '    <profiledesc>\n      <creation>\n        <date normal="2024-01-01">Erstellt</date>\n'
            '      </creation>\n    </profiledesc>\n  </eadheader>\n'
            '  <archdesc level="collection" type="Findbuch">\n    <did>\n      <repository>\n'
            '        <corpname role="Staatliche Archive" id="DE-ISIL">Landesarchiv Übungsstadt</corpname>\n'
            '      </repository>\n    </did>\n    <dsc>\n'
            '      <c level="collection" id="bestand">\n        <did>\n'
            '          <unittitle>Bestand für Prüfungen</unittitle>\n        </did>\n' % units)
    unit = 0
    klass = 0
    while unit < units:
        w.write('        <c level="class" id="k%d">\n          <did>\n            <unittitle>Gliederung %d – '
                'Ämter</unittitle>\n          </did>\n' % (klass, klass))
        for series in range(10):
            if unit >= units:
                break
            w.write('          <c level="series" id="k%d-s%d">\n            <did>\n              <unittitle>Serie %d: '
                    'Gebäude und Grundstücke</unittitle>\n            </did>\n' % (klass, series, series))
            for _ in range(100):
                if unit >= units:
                    break
                sig = "Best. %d Nr. %d" % (klass + 1, unit + 1)
                typed = ' type="Altsignatur"' if unit % 3 == 0 else ""
                ident = "" if (invalid_last and unit == units - 1) else ' id="u%d"' % unit
                w.write('            <c level="file"%s>\n              <did>\n'
                        '                <unitid%s>%s</unitid>\n'
                        '                <unittitle>Akte Nr. %d: Brückenbau über die Öhrle, Maßnahmen</unittitle>\n'
                        '                <unitdate normal="1900/1910">1900-1910</unitdate>\n'
                        '              </did>\n' % (ident, typed, sig, unit + 1))
                if filler:
                    w.write('              <scopecontent>\n                <p>%s</p>\n              </scopecontent>\n'
                            % filler)
                w.write('            </c>\n')
                s.write(sig + "\n")
                unit += 1
            w.write('          </c>\n')
        w.write('        </c>\n')
        klass += 1
    w.write('      </c>\n    </dsc>\n  </archdesc>\n</ead>\n')


main()
