/* The floor of a batch run: what any program must do for the same output,
 * written plainly. For every folder below IMAGES it lists and stats every
 * file and writes a mets.xml of the same form and about the same size as a
 * generated one (under a temporary name, renamed into place). The finding
 * aid is parsed and written by the script around it.
 * usage: mets_floor IMAGES BASEURL */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* The name field holds 255 bytes and a closing NUL, the usual limit for one file name on Linux, so
   the snprintf in unit does not cut such names. The size is the byte count from stat and ends up
   in the SIZE attribute. */
struct page { char name[256]; long long size; };

/* Sorts by byte value, not by number: "10.jpg" comes before "2.jpg". readdir gives names in no
   fixed order, so without the sort the page numbers could change from run to run. */
static int by_name(const void *a, const void *b) {
  return strcmp(((const struct page *)a)->name, ((const struct page *)b)->name);
}

/* One buffer serves all folders. unit sets len back to 0 but keeps cap, so after a large folder
   the later ones rarely need to grow it. The bytes from len up to cap are free space for put. */
static char *buf;
static size_t len, cap;

static void put(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
#include <stdarg.h>
/* Appends formatted text at buf + len. vsnprintf answers the length the text needs even when it
   does not fit; the buffer then grows and the same text is formatted again from the start. The
   argument list is used up by each attempt, hence va_start and va_end inside the loop. */
static void put(const char *fmt, ...) {
  for (;;) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf + len, cap - len, fmt, ap);
    va_end(ap);
    /* Strictly less, because vsnprintf also needs room for the closing NUL: with 100 bytes free, a
       text of 99 fits and one of 100 does not. len leaves the NUL out, so the next put writes over
       it. */
    if ((size_t)n < cap - len) { len += (size_t)n; return; }
    /* Doubling keeps the number of reallocations low, and adding n makes the second attempt fit:
       as len is below the old cap, the free space is then more than n. */
    cap = cap * 2 + (size_t)n;
    buf = realloc(buf, cap);
    if (!buf) { perror("realloc"); exit(1); }
  }
}

/* Answers 0 when the folder's mets.xml was written and -1 otherwise. A plain file among the
   folders fails at O_DIRECTORY and is passed over without a message. */
static int unit(int root, const char *folder, const char *base) {
  int fd = openat(root, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  /* The stream takes over fd, so closedir is what closes it. fd stays in use for fstatat, openat
     and renameat until then. */
  DIR *dir = fdopendir(fd);
  struct page pages[512];
  int n = 0;
  struct dirent *e;
  while ((e = readdir(dir)) && n < 512) {
    /* The mets.xml of an earlier run must not be listed as a page, nor a temporary file left by a
       failed run, whose name starts with a dot. */
    if (e->d_name[0] == '.' || strcmp(e->d_name, "mets.xml") == 0) continue;
    struct stat st;
    if (fstatat(fd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    snprintf(pages[n].name, sizeof pages[n].name, "%s", e->d_name);
    pages[n++].size = (long long)st.st_size;
  }
  qsort(pages, (size_t)n, sizeof *pages, by_name);
  len = 0;
  /* The texts are split after \xbc because a hex escape runs on over following hex digits: the
     "be" of "ber" would become part of it. */
  put("<mets:mets xmlns:ead=\"http://www.loc.gov/ead/ead.xsd\" xmlns:mods=\"http://www.loc.gov/mods/v3\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "xmlns:mets=\"http://www.loc.gov/METS/\" xmlns:dv=\"http://dfg-viewer.de/\" xsi:schemaLocation=\"http://www.loc.gov/METS/ "
      "http://www.loc.gov/standards/mets/mets.xsd http://www.loc.gov/mods/v3 http://www.loc.gov/standards/mods/v3/mods-3-8.xsd\">\n"
      "  <mets:metsHdr CREATEDATE=\"2026-01-01T00:00:00+00:00\">\n"
      "    <mets:agent ROLE=\"ARCHIVIST\" TYPE=\"INDIVIDUAL\">\n      <mets:name>Erika Mustermann</mets:name>\n    </mets:agent>\n"
      "    <mets:agent ROLE=\"CREATOR\" TYPE=\"INDIVIDUAL\">\n      <mets:name>Brevantis</mets:name>\n    </mets:agent>\n"
      "  </mets:metsHdr>\n"
      "  <mets:dmdSec xmlns:mods=\"http://www.loc.gov/mods/v3\" ID=\"mets-dmd-00001\">\n"
      "    <mets:mdWrap MIMETYPE=\"text/xml\" MDTYPE=\"MODS\">\n      <mets:xmlData>\n        <mods:mods>\n"
      "          <mods:recordInfo>\n            <mods:recordIdentifier source=\"bench\">%s</mods:recordIdentifier>\n"
      "          </mods:recordInfo>\n          <mods:location>\n"
      "            <mods:physicalLocation>Archiv A &amp; B</mods:physicalLocation>\n          </mods:location>\n"
      "          <mods:titleInfo>\n            <mods:title>Akte Nr. 1 \xc3\xbc" "ber Grundst\xc3\xbc" "cksangelegenheiten</mods:title>\n"
      "          </mods:titleInfo>\n          <mods:originInfo eventType=\"production\">\n"
      "            <mods:dateCreated encoding=\"iso8601\" point=\"start\">1900</mods:dateCreated>\n"
      "            <mods:dateCreated encoding=\"iso8601\" point=\"end\">1950</mods:dateCreated>\n"
      "          </mods:originInfo>\n"
      "          <mods:accessCondition type=\"use and reproduction\" displayLabel=\"CC-BY-Lizenz\">CC-BY</mods:accessCondition>\n"
      "        </mods:mods>\n      </mets:xmlData>\n    </mets:mdWrap>\n  </mets:dmdSec>\n"
      "  <mets:amdSec xmlns:mods=\"http://www.loc.gov/mods/v3\" ID=\"mets-amd-00001\">\n"
      "    <mets:rightsMD ID=\"mets-rmd-00001\">\n"
      "      <mets:mdWrap MIMETYPE=\"text/xml\" MDTYPE=\"OTHER\" OTHERMDTYPE=\"DVRIGHTS\">\n        <mets:xmlData>\n"
      "          <dv:rights>\n            <dv:owner>Archiv A &amp; B</dv:owner>\n          </dv:rights>\n"
      "        </mets:xmlData>\n      </mets:mdWrap>\n    </mets:rightsMD>\n  </mets:amdSec>\n"
      "  <mets:fileSec>\n    <mets:fileGrp ID=\"mets-fgrp-def\" USE=\"DEFAULT\">\n", folder);
  /* File, page and link share the number i + 1. The first page is FID_0000000001_DEF here and
     ID_0000000001 below, so the three loops must run over the same sorted array. */
  for (int i = 0; i < n; ++i)
    put("      <mets:file ID=\"FID_%010d_DEF\" MIMETYPE=\"image/jpeg\" SIZE=\"%lld\">\n"
        "        <mets:FLocat LOCTYPE=\"URL\" xlink:href=\"%s/%s/%s\"></mets:FLocat>\n      </mets:file>\n",
        i + 1, pages[i].size, base, folder, pages[i].name);
  put("    </mets:fileGrp>\n  </mets:fileSec>\n"
      "  <mets:structMap xmlns:mods=\"http://www.loc.gov/mods/v3\" ID=\"mets-struct-00001\" TYPE=\"LOGICAL\">\n"
      "    <mets:div TYPE=\"monograph\" ID=\"LOG\" ADMID=\"mets-amd-00001\" DMDID=\"mets-dmd-00001\" LABEL=\"%s\" ORDER=\"1\"></mets:div>\n"
      "  </mets:structMap>\n"
      "  <mets:structMap xmlns:mods=\"http://www.loc.gov/mods/v3\" ID=\"mets-struct-00002\" TYPE=\"PHYSICAL\">\n"
      "    <mets:div TYPE=\"physSequence\" ID=\"PHYS_0000\">\n", folder);
  for (int i = 0; i < n; ++i)
    put("      <mets:div ID=\"ID_%010d\" TYPE=\"page\" ORDER=\"%d\">\n"
        "        <mets:fptr FILEID=\"FID_%010d_DEF\"></mets:fptr>\n      </mets:div>\n", i + 1, i + 1, i + 1);
  put("    </mets:div>\n  </mets:structMap>\n  <mets:structLink>\n");
  for (int i = 0; i < n; ++i)
    put("    <mets:smLink xlink:from=\"LOG\" xlink:to=\"ID_%010d\"></mets:smLink>\n", i + 1);
  put("  </mets:structLink>\n</mets:mets>");
  /* The temporary file lies in the target folder itself, so the rename stays within one file
     system and replaces an older mets.xml in one step. */
  int out = openat(fd, ".mets.xml.floor.tmp", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  /* The order matters: only after a full write and a close without error does the file get its
     final name. A short write counts as a failure. */
  if (out < 0 || write(out, buf, len) != (ssize_t)len || close(out) != 0 ||
      renameat(fd, ".mets.xml.floor.tmp", fd, "mets.xml") != 0) {
    perror(folder);
    closedir(dir);
    return -1;
  }
  closedir(dir);
  return 0;
}

int main(int argc, char **argv) {
  if (argc != 3) { fprintf(stderr, "usage: %s IMAGES BASEURL\n", argv[0]); return 2; }
  cap = 1 << 16;
  buf = malloc(cap);
  int root = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) { perror(argv[1]); return 1; }
  /* closedir closes the descriptor of its stream. The duplicate leaves root itself open for the
     openat calls in unit. */
  DIR *dir = fdopendir(dup(root));
  struct dirent *e;
  int units = 0;
  while ((e = readdir(dir))) {
    if (e->d_name[0] == '.') continue;
    /* A folder that fails is left out of the printed count; the run goes on and the exit status
       stays 0. */
    if (unit(root, e->d_name, argv[2]) == 0) ++units;
  }
  closedir(dir);
  printf("%d\n", units);
  return 0;
}
