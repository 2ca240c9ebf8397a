import { useEffect, useRef, useState } from "react";
import { Button, Group, Loader, Modal, ScrollArea, Stack, Text, UnstyledButton } from "@mantine/core";
import { backend } from "../backend";

interface Listing {
  title: string;
  path: string;
  parent: string;
  entries: { name: string; folder: boolean }[];
}

interface Open {
  kind: "file" | "folder";
  resolve: (path: string) => void;
}

// In web mode the choosers are answered inside the page: it lists the
// server's folders, starting where the desktop chooser starts.
export function PageChooser() {
  const [open, setOpen] = useState<Open | null>(null);
  const [listing, setListing] = useState<Listing | null>(null);
  const [selected, setSelected] = useState<string>("");
  const [error, setError] = useState<string>("");
  // The folder the user last asked for, until its listing is shown. A
  // folder chooser chooses the folder shown, so "Öffnen" waits for it: a
  // click on it while a folder opens would choose the one being left. An
  // answer to an earlier click that arrives late is not shown. The button
  // turns into a spinner meanwhile, as reading a network share takes a while.
  const [pending, setPending] = useState(false);
  const latest = useRef(0);

  useEffect(() => {
    backend.setPageChooser((kind) => new Promise<string>((resolve) => setOpen({ kind, resolve })));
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
        setSelected(open.kind === "folder" ? l.path : "");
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
    if (open) load("");
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const finish = (path: string) => {
    ++latest.current;
    setPending(false);
    open?.resolve(path);
    setOpen(null);
    setListing(null);
    setError("");
  };
  const join = (name: string) => (listing!.path.endsWith("/") ? listing!.path + name : `${listing!.path}/${name}`);

  return (
    <Modal opened={open !== null} onClose={() => finish("")} title={listing?.title ?? ""} size="lg">
      <Stack>
        {listing ? (
          <>
            <Text size="sm" c="dimmed">
              {listing.path}
            </Text>
            <ScrollArea h={300}>
              <Stack gap={2}>
                {listing.parent && (
                  <UnstyledButton onClick={() => load(listing.parent)}>
                    <i className="fa-solid fa-arrow-up" aria-hidden="true" /> ..
                  </UnstyledButton>
                )}
                {listing.entries.map((e) => (
                  <UnstyledButton
                    key={e.name}
                    onClick={() => (e.folder ? load(join(e.name)) : setSelected(join(e.name)))}
                    fw={selected === join(e.name) ? 700 : undefined}
                  >
                    <i className={`fa-solid ${e.folder ? "fa-folder" : "fa-file"}`} aria-hidden="true" /> {e.name}
                  </UnstyledButton>
                ))}
              </Stack>
            </ScrollArea>
          </>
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
            <Button type="button" disabled={!selected} loading={pending} onClick={() => finish(selected)}>
              Öffnen
            </Button>
          )}
        </Group>
      </Stack>
    </Modal>
  );
}
