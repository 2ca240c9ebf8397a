#!/usr/bin/env python3
"""Makes a synthetic archive for the METS generation benchmark.

mets_archive.py N M OUT writes
  OUT/ead.xml        a finding aid (EAD 2002, default namespace) with N
                     file-level units in series of 100, titles with umlauts
  OUT/images/<sig>/  one folder per unit holding M sparse image files
  OUT/settings.yaml  batch settings for `brevantis generate --settings`
"""
import os
import sys


def signature(i):
    return "Best_%d_%d" % (i // 100 + 1, i % 100 + 1)


def make(n, m, out):
    images = os.path.join(out, "images")
    os.makedirs(images, exist_ok=True)
    with open(os.path.join(out, "ead.xml"), "w", encoding="utf-8") as ead:
        ead.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                  '<ead xmlns="urn:isbn:1-931666-22-9" xmlns:xlink="http://www.w3.org/1999/xlink">\n'
                  '  <eadheader><eadid>bench</eadid><filedesc><titlestmt>'
                  '<titleproper>Benchmark-Bestand</titleproper></titlestmt></filedesc></eadheader>\n'
                  '  <archdesc level="collection"><did><unittitle>Benchmark-Bestand</unittitle></did><dsc>\n')
        for i in range(n):
            if i % 100 == 0:
                if i:
                    ead.write('    </c>\n')
                ead.write('    <c level="series"><did><unittitle>Serie %d</unittitle></did>\n' % (i // 100 + 1))
            ead.write('      <c level="file"><did><unitid>%s</unitid>'
                      '<unittitle>Akte Nr. %d über Grundstücksangelegenheiten</unittitle>'
                      '<unitdate normal="1900/1950">1900-1950</unitdate></did></c>\n' % (signature(i), i + 1))
        if n:
            ead.write('    </c>\n')
        ead.write('  </dsc></archdesc>\n</ead>\n')
    for i in range(n):
        folder = os.path.join(images, signature(i))
        os.makedirs(folder, exist_ok=True)
        for j in range(m):
            path = os.path.join(folder, "p%04d.jpg" % (j + 1))
            with open(path, "wb") as f:
                f.truncate(100000 + j)  # sparse: sizes come from the file system
    with open(os.path.join(out, "settings.yaml"), "w", encoding="utf-8") as s:
        s.write("batch: true\n")
        s.write('ead: "<ead/>"\n')  # only checked for being set; the file is read from eadpath
        s.write('eadpath: "%s"\n' % os.path.join(out, "ead.xml"))
        s.write('eadname: "ead.xml"\n')
        s.write('imagefolder: "%s"\n' % images)
        s.write('internetdir: "https://digital.example.org/bilder"\n')
        s.write('archivist: "Erika Mustermann"\ncreator: "Brevantis"\nowner: "Archiv A & B"\n')
        s.write('license: "CC-BY"\n')


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: mets_archive.py N M OUT")
    make(int(sys.argv[1]), int(sys.argv[2]), sys.argv[3])
