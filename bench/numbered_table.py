#!/usr/bin/env python3
"""The table of finding aids with numbered components: for each file made by
make_numbered_findingaids.py, the signature types `brevantis ead types`
finds, and a batch generation over five units with the verdicts of
`brevantis validate` (EAD(DDB) profile) and of xmllint against the full
EAD 2002 schema, before and after the run.

Usage: numbered_table.py BREVANTIS_EXECUTABLE
"""
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
UNITS = {
    "de_export.xml": ["A 1", "A 2", "A 3", "A 4", "A 5"],
    "us_loc.xml": ["mss31480", "mss31481", "mss31482", "mss31483", "mss31484"],
    "nl_na.xml": ["500.1", "500.2", "500.3", "500.4", "500.5"],
    "fr_an.xml": ["F1c 1", "F1c 2", "F1c 3", "F1c 4", "F1c 5"],
    "se_ra.xml": ["SE-RA-001", "SE-RA-002", "SE-RA-003", "SE-RA-004", "SE-RA-005"],
}


def run(args, home):
    return subprocess.run(args, capture_output=True, text=True, env={**os.environ, "BREVANTIS_HOME": home})


def verdicts(exe, schema, path, home):
    profile = run([exe, "validate", path], home).returncode
    full = run(["xmllint", "--noout", "--nonet", "--schema", schema, path], home).returncode
    word = lambda code: "valid" if code == 0 else f"invalid ({code})"
    return word(profile), word(full)


def main():
    exe = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="numbered-")
    home = os.path.join(work, "home")
    os.makedirs(home)
    with open(os.path.join(ROOT, "schema/ead.xsd")) as f:
        schema_text = f.read().replace("http://www.loc.gov/standards/xlink/xlink.xsd", "xlink.xsd")
    schema = os.path.join(work, "ead.xsd")
    with open(schema, "w") as f:
        f.write(schema_text)
    shutil.copy(os.path.join(ROOT, "schema/xlink.xsd"), work)
    made = os.path.join(work, "made")
    subprocess.run([sys.executable, os.path.join(ROOT, "bench/make_numbered_findingaids.py"), made], check=True)

    print("| finding aid | signature types | units linked | METS written | validate (EAD(DDB)) before → after |"
          " EAD 2002 schema before → after |")
    print("|---|---|---|---|---|---|")
    for name, units in UNITS.items():
        job = os.path.join(work, name[:-4])
        os.makedirs(job)
        ead = os.path.join(job, name)
        shutil.copy(os.path.join(made, name), ead)
        types = run([exe, "ead", "types", ead], home).stdout.split()
        before = verdicts(exe, schema, ead, home)
        for unit in units:
            os.makedirs(os.path.join(job, "Bilder", unit))
            with open(os.path.join(job, "Bilder", unit, "p1.jpg"), "w") as f:
                f.write("jpeg")
        settings = os.path.join(job, "einstellungen.yaml")
        with open(settings, "w") as f:
            f.write(f"batch: true\ninternetdir: https://digital.example.org/bilder\n"
                    f"imagefolder: \"{os.path.join(job, 'Bilder')}\"\neadpath: \"{ead}\"\n")
        gen = run([exe, "generate", "--settings", settings], home)
        written = sum(os.path.exists(os.path.join(job, "Bilder", u, "mets.xml")) for u in units)
        with open(ead, "rb") as f:
            linked = f.read().count(b"/mets.xml")
        after = verdicts(exe, schema, ead, home)
        status = "" if gen.returncode == 0 else f" (exit {gen.returncode})"
        print(f"| {name} | {', '.join(types)} | {linked}{status} | {written} | {before[0]} → {after[0]} |"
              f" {before[1]} → {after[1]} |")
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
