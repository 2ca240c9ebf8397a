import { useEffect, useRef, useState } from "react";
import { Button, Checkbox, Group, Loader, Modal, ScrollArea, Stack, Table, Text, TextInput, UnstyledButton } from "@mantine/core";
import { backend } from "../backend";
import { formatDateTime, formatSize } from "../format";
import { filterXml, sortEntries, type Entry } from "./chooserEntries";

interface Listing {
  title: string;
  path: string;
  parent: string;
  entries: Entry[];
}

interface Open {
  kind: "file" | "folder";
  purpose: string;
  resolve: (path: string) => void;
}

const childPath = (folder: string, name: string) => (folder.endsWith("/") ? folder + name : `${folder}/${name}`);

// In web mode the choosers are answered inside the page: it lists the
// server's folders, starting where the user last chose for the same purpose.
export function PageChooser() {
  const [open, setOpen] = useState<Open | null>(null);
  const [title, setTitle] = useState("");
  const [listing, setListing] = useState<Listing | null>(null);
  // The highlighted entry: a file to open, or a folder that "Öffnen" takes.
  const [selected, setSelected] = useState<string>("");
  const [typed, setTyped] = useState("");
  const [xmlOnly, setXmlOnly] = useState(true);
  const [error, setError] = useState<string>("");
  // The folder the user last asked for, until its listing is shown. A
  // folder chooser chooses the folder shown, so "Öffnen" waits for it: a
  // click on it while a folder opens would choose the one being left. An
  // answer to an earlier click that arrives late is not shown. The button
  // turns into a spinner meanwhile, as reading a network share takes a while.
  const [pending, setPending] = useState(false);
  const latest = useRef(0);

  useEffect(() => {
    backend.setPageChooser((kind, purpose) => new Promise<string>((resolve) => setOpen({ kind, purpose, resolve })));
    return () => backend.setPageChooser(null);
  }, []);

  const load = (path: string) => {
    if (!open) return;
    const request = ++latest.current;
    setPending(true);
    backend
      .call<Listing>("ListFolder", open.kind, path)
      .then((l) => {
        if (request !== latest.current) return;
        setListing(l);
        setTyped(l.path);
        // A file highlighted while the same folder was read again stays
        // highlighted: the click came after the user saw this folder.
        setSelected((prev) =>
          open.kind === "folder" ? l.path : l.entries.some((e) => !e.folder && childPath(l.path, e.name) === prev) ? prev : "",
        );
        setError("");
      })
      .catch((e: Error) => {
        if (request === latest.current) setError(e.message);
      })
      .finally(() => {
        if (request === latest.current) setPending(false);
      });
  };
  useEffect(() => {
    if (!open) return;
    setXmlOnly(true);
    void backend
      .call<{ title: string; folder: string }>("ChooserStart", open.kind, open.purpose)
      .then((start) => {
        setTitle(start.title);
        load(start.folder);
      })
      .catch(() => load(""));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const finish = (path: string) => {
    ++latest.current;
    setPending(false);
    if (path && open) void backend.call("RememberChosen", open.kind, open.purpose, path).catch(() => {});
    open?.resolve(path);
    setOpen(null);
    setListing(null);
    setTitle("");
    setError("");
  };
  const join = (name: string) => childPath(listing!.path, name);
  const isFolder = (path: string) => listing?.entries.some((e) => e.folder && join(e.name) === path) ?? false;
  // "Öffnen": a highlighted file or, in a folder chooser, the highlighted
  // folder is chosen; in a file chooser a highlighted folder is entered.
  const openSelected = () => {
    if (open?.kind === "file" && isFolder(selected)) load(selected);
    else finish(selected);
  };
  const xmlFilter = open?.kind === "file" && open.purpose === "ead";
  const shown = listing ? sortEntries(filterXml(listing.entries, xmlFilter && xmlOnly)) : [];

  return (
    <Modal opened={open !== null} onClose={() => finish("")} title={title || listing?.title || ""} size="xl">
      <Stack>
        <form
          onSubmit={(e) => {
            e.preventDefault();
            load(typed.trim());
          }}
        >
          <Group gap="xs" align="flex-end" wrap="nowrap">
            <TextInput
              label="Pfad"
              description="Einen Ordner eintippen oder einfügen und mit der Eingabetaste öffnen"
              value={typed}
              onChange={(e) => setTyped(e.currentTarget.value)}
              style={{ flex: 1 }}
            />
            <Button type="submit" variant="default">
              Gehe zu
            </Button>
          </Group>
        </form>
        {xmlFilter && (
          <Checkbox label="Nur XML-Dateien (*.xml) anzeigen" checked={xmlOnly} onChange={(e) => setXmlOnly(e.currentTarget.checked)} />
        )}
        {listing ? (
          <ScrollArea h={300}>
            <Table highlightOnHover verticalSpacing={2} aria-label="Inhalt des Ordners" data-listing={listing.path}>
              <Table.Thead>
                <Table.Tr>
                  <Table.Th>Name</Table.Th>
                  <Table.Th w="7rem">Größe</Table.Th>
                  <Table.Th w="10rem">Geändert</Table.Th>
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {listing.parent && (
                  <Table.Tr>
                    <Table.Td colSpan={3}>
                      <UnstyledButton onClick={() => load(listing.parent)}>
                        <i className="fa-solid fa-arrow-up" aria-hidden="true" /> ..
                      </UnstyledButton>
                    </Table.Td>
                  </Table.Tr>
                )}
                {shown.map((e) => {
                  const path = join(e.name);
                  const highlighted = selected === path;
                  return (
                    <Table.Tr key={e.name} data-entry={e.name} data-selected={highlighted || undefined} bg={highlighted ? "var(--mantine-color-default-hover)" : undefined}>
                      <Table.Td>
                        {/* A folder chooser shows the files for orientation only. */}
                        {open?.kind === "folder" && !e.folder ? (
                          <Text span className="brevantis-muted" size="sm">
                            <i className="fa-solid fa-file" aria-hidden="true" /> {e.name}
                          </Text>
                        ) : (
                        <UnstyledButton
                          onClick={() => setSelected(path)}
                          onDoubleClick={() => (e.folder ? load(path) : finish(path))}
                          onKeyDown={(k) => {
                            if (k.key === "Enter" && e.folder) {
                              k.preventDefault();
                              load(path);
                            }
                          }}
                          fw={highlighted ? 700 : undefined}
                        >
                          <i className={`fa-solid ${e.folder ? "fa-folder" : "fa-file"}`} aria-hidden="true" /> {e.name}
                        </UnstyledButton>
                        )}
                      </Table.Td>
                      <Table.Td>{e.folder || e.size === undefined ? "" : formatSize(e.size)}</Table.Td>
                      <Table.Td>{e.modified ? formatDateTime(new Date(e.modified * 1000)) : ""}</Table.Td>
                    </Table.Tr>
                  );
                })}
              </Table.Tbody>
            </Table>
          </ScrollArea>
        ) : (
          // The first folder is still being read: say so rather than show an
          // empty dialog. Should it fail, the error below says why.
          !error && (
            <Group gap="sm">
              <Loader size="sm" />
              <Text size="sm">Ordner wird gelesen …</Text>
            </Group>
          )
        )}
        {error && <Text c="red">{error}</Text>}
        <Group justify="flex-end">
          <Button type="button" variant="default" onClick={() => finish("")}>
            Abbrechen
          </Button>
          {listing && (
            <Button type="button" disabled={!selected} loading={pending} onClick={openSelected}>
              Öffnen
            </Button>
          )}
        </Group>
      </Stack>
    </Modal>
  );
}
