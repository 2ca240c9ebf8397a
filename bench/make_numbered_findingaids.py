#!/usr/bin/env python3
"""Writes five finding aids with numbered components (c01 ... c03), each made
to the shape of a kind of finding aid that archives publish:

  de_export.xml   German archive-software export for the DDB portal: default
                  EAD namespace, classification c01 > series c02 > files c03,
                  three signature types beside the plain signature, DDB-style
                  digital-object groups with an image and a viewer link.
  us_loc.xml      Library of Congress style: default namespace, dsc
                  "combined", c01 series > c02 files with containers and
                  untyped identifiers, items nested in files.
  nl_na.xml       Dutch national archive style: default namespace, typed
                  identifiers with an identifier attribute (type ABS).
  fr_an.xml       French national archive style: DOCTYPE, no namespace,
                  ISO-8859-1, identifiers of type "cote".
  se_ra.xml       Swedish national archive style written with "ead:"
                  prefixes, identifiers of type "volym".

Every file has at least six file-level units; the first five have image
folders named after their signatures in the table run (numbered_table.sh).
Usage: make_numbered_findingaids.py OUTPUT_FOLDER
"""
import os
import sys

NS = 'xmlns="urn:isbn:1-931666-22-9" xmlns:xlink="http://www.w3.org/1999/xlink"'


def header(title, eadid, prefix=""):
    p = prefix
    return (f"<{p}eadheader><{p}eadid>{eadid}</{p}eadid><{p}filedesc><{p}titlestmt>"
            f"<{p}titleproper>{title}</{p}titleproper></{p}titlestmt></{p}filedesc></{p}eadheader>\n")


def de_export():
    units = []
    n = 0
    for klass in range(1, 3):
        series = []
        for s in range(1, 3):
            files = []
            for f in range(1, 4):
                n += 1
                sig = f"A {n}"
                dao = ""
                if n % 2 == 0:
                    dao = ("\n\t\t\t\t\t<daogrp><daodesc><list><item><genreform>BILD</genreform></item></list></daodesc>"
                           f"<daoloc xlink:role=\"image_full\" xlink:href=\"https://archiv.example/bild/{n}.jpg\"/>"
                           f"<daoloc xlink:role=\"externer_viewer\" xlink:href=\"https://archiv.example/viewer?id={n}\"/>"
                           "</daogrp>")
                files.append(
                    f"\t\t\t\t<c03 level=\"file\" id=\"vz{n}\">\n"
                    f"\t\t\t\t\t<did><unitid>{sig}</unitid><unitid type=\"Altsignatur\">Rep. {klass}/{n}</unitid>"
                    f"<unitid type=\"Bestellsignatur\">B-{n:04d}</unitid><unitid type=\"Vorsignatur\">V {n}</unitid>"
                    f"<unittitle>Akte Nr. {n}: Gemeindeangelegenheiten</unittitle>"
                    f"<unitdate normal=\"19{10 + n}\">19{10 + n}</unitdate></did>"
                    f"\n\t\t\t\t\t<scopecontent><p>Enthält Schriftwechsel.</p></scopecontent>{dao}\n"
                    f"\t\t\t\t</c03>\n")
            series.append(f"\t\t\t<c02 level=\"series\" id=\"s{klass}{s}\">\n\t\t\t\t<did><unittitle>Serie {klass}.{s}"
                          f"</unittitle></did>\n" + "".join(files) + "\t\t\t</c02>\n")
        units.append(f"\t\t<c01 level=\"class\" id=\"k{klass}\">\n\t\t\t<did><unittitle>Gliederung {klass}</unittitle>"
                     "</did>\n" + "".join(series) + "\t\t</c01>\n")
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<ead {NS} audience="external">\n' + header("Bestand 12: Gemeindeverwaltung", "DE-2410_B12") +
            '<archdesc level="collection" type="Findbuch"><did><unittitle>Gemeindeverwaltung</unittitle></did>\n'
            '\t<dsc>\n' + "".join(units) + '\t</dsc>\n</archdesc>\n</ead>\n')


def us_loc():
    series = []
    n = 0
    for s in range(1, 3):
        files = []
        for f in range(1, 5):
            n += 1
            item = ""
            if f == 1:
                item = (f"\n\t\t\t\t<c03 level=\"item\"><did><unittitle>Letter, {1860 + n}</unittitle>"
                        f"<unitdate>{1860 + n}</unitdate></did></c03>")
            files.append(
                f"\t\t\t<c02 level=\"file\">\n\t\t\t\t<did><container type=\"Box\">{s}</container>"
                f"<container type=\"Folder\">{f}</container><unitid>mss{31479 + n}</unitid>"
                f"<unittitle>Correspondence, {1860 + n}</unittitle><unitdate>{1860 + n}</unitdate></did>{item}\n"
                "\t\t\t</c02>\n")
        series.append(f"\t\t<c01 level=\"series\">\n\t\t\t<did><unittitle>Series {s}: General Correspondence"
                      f"</unittitle></did>\n" + "".join(files) + "\t\t</c01>\n")
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<ead {NS} xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
            'xsi:schemaLocation="urn:isbn:1-931666-22-9 http://www.loc.gov/ead/ead.xsd">\n' +
            header("Papers of a Family: A Finding Aid to the Collection in the Library", "loc.mss/eadmss.ms000001") +
            '<archdesc level="collection"><did><unittitle>Family Papers</unittitle></did>\n'
            '\t<dsc type="combined">\n' + "".join(series) + '\t</dsc>\n</archdesc>\n</ead>\n')


def one_series(declaration, root, title, eadid, fonds, series, files, prefix=""):
    """A fonds with one series c01 that holds the file-level units."""
    p = prefix
    return (declaration + f"<{root}>\n" + header(title, eadid, p) +
            f'<{p}archdesc level="fonds"><{p}did><{p}unittitle>{fonds}</{p}unittitle></{p}did>\n'
            f'\t<{p}dsc>\n\t\t<{p}c01 level="series">\n\t\t\t<{p}did><{p}unittitle>{series}</{p}unittitle>'
            f'</{p}did>\n' + "".join(files) + f'\t\t</{p}c01>\n\t</{p}dsc>\n</{p}archdesc>\n</{p}ead>\n')


UTF8 = '<?xml version="1.0" encoding="UTF-8"?>\n'


def nl_na():
    files = [f"\t\t\t<c02 level=\"file\">\n\t\t\t\t<did><unitid identifier=\"{1281579 + n}\" type=\"ABS\">500.{n}"
             f"</unitid><unittitle>Stukken betreffende de haven, {1900 + n}</unittitle></did>\n\t\t\t</c02>\n"
             for n in range(1, 7)]
    return one_series(UTF8, f"ead {NS}", "Inventaris van het archief van het Ministerie", "NL-HaNA_2.16.32",
                      "Ministerie", "Havens", files)


def fr_an():
    files = [f"\t\t\t<c02 level=\"file\" id=\"d{n}\">\n\t\t\t\t<did><unitid type=\"cote\">F/1cIII/{n}</unitid>"
             f"<unitid>F1c {n}</unitid><unittitle>Département de Saône-et-Loire, {1800 + n}</unittitle></did>\n"
             "\t\t\t</c02>\n" for n in range(1, 7)]
    declaration = ('<?xml version="1.0" encoding="ISO-8859-1"?>\n'
                   '<!DOCTYPE ead PUBLIC "+//ISBN 1-931666-00-8//DTD ead.dtd (Encoded Archival Description (EAD) '
                   'Version 2002)//EN" "ead.dtd">\n')
    return one_series(declaration, "ead", "Esprit public et élections : répertoire numérique", "FRAN_IR_000001",
                      "Élections", "Comptes rendus", files).encode("iso-8859-1")


def se_ra():
    files = [f"\t\t\t<ead:c02 level=\"file\">\n\t\t\t\t<ead:did><ead:unitid type=\"volym\">{n}</ead:unitid>"
             f"<ead:unitid>SE-RA-{n:03d}</ead:unitid><ead:unittitle>Protokoll {1920 + n}, Älvsborgs län"
             "</ead:unittitle></ead:did>\n\t\t\t</ead:c02>\n" for n in range(1, 7)]
    return one_series(UTF8, 'ead:ead xmlns:ead="urn:isbn:1-931666-22-9" xmlns:xlink="http://www.w3.org/1999/xlink"',
                      "Länsstyrelsen, arkivförteckning", "SE/RA/1234", "Länsstyrelsen", "Protokoll", files, "ead:")


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in [("de_export", de_export), ("us_loc", us_loc), ("nl_na", nl_na), ("fr_an", fr_an),
                       ("se_ra", se_ra)]:
        data = make()
        if isinstance(data, str):
            data = data.encode("utf-8")
        with open(os.path.join(out, name + ".xml"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
