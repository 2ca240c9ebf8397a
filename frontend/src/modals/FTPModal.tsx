import { useState } from "react";
import { Alert, Button, Code, PasswordInput, Stack, Switch, Text, TextInput } from "@mantine/core";
import type { ContextModalProps } from "@mantine/modals";
import { backend } from "../backend";
import { ModalCard, SaveCloseFooter } from "./ModalCard";
import { currentValues, saveValues } from "./configFields";

export interface FTPForm {
  ftphost: string;
  ftpport: string;
  ftpuser: string;
  ftppass: string;
  ftppath: string;
  ftpsshenable: boolean;
  ftpplain: boolean;
}

interface HostKey {
  known: boolean;
  changed: boolean;
  type: string;
  fingerprint: string;
}

function startForm(): FTPForm {
  const conn = (currentValues().FTPConn ?? null) as Partial<FTPForm> | null;
  const s = (v: unknown) => (typeof v === "string" ? v : "");
  return {
    ftphost: s(conn?.ftphost),
    ftpport: s(conn?.ftpport),
    ftpuser: s(conn?.ftpuser),
    ftppass: s(conn?.ftppass),
    ftppath: s(conn?.ftppath),
    ftpsshenable: conn?.ftpsshenable === true,
    ftpplain: conn?.ftpplain === true,
  };
}

export function AdvancedConfigFTP({ context, id }: ContextModalProps) {
  const [form, setForm] = useState<FTPForm>(startForm);
  const [result, setResult] = useState<boolean | null>(null);
  const [hostKey, setHostKey] = useState<HostKey | null>(null);
  const [testing, setTesting] = useState(false);
  const set = (key: keyof FTPForm) => (e: { currentTarget: { value: string } }) =>
    setForm({ ...form, [key]: e.currentTarget.value });
  // The connection is tested as typed; only saving trims.
  const conn = () => ({ ...form, ftpenable: false });

  const runTest = async () => {
    const ok = await backend.call<boolean>("TestFTP", conn()).catch(() => false);
    setResult(ok === true);
  };
  const test = async () => {
    setTesting(true);
    setResult(null);
    setHostKey(null);
    try {
      if (form.ftpsshenable) {
        const key = await backend.call<HostKey>("GetHostKey", conn()).catch(() => null);
        if (key && !key.known) {
          setHostKey(key);
          setResult(key.changed ? false : null);
          return;
        }
      }
      await runTest();
    } finally {
      setTesting(false);
    }
  };
  const trust = async () => {
    if (!hostKey) return;
    const trusted = await backend.call<boolean>("TrustHostKey", conn(), hostKey.fingerprint).catch(() => false);
    if (!trusted) {
      setResult(false);
      return;
    }
    setHostKey(null);
    setTesting(true);
    await runTest().finally(() => setTesting(false));
  };
  const close = () => context.closeModal(id);
  const save = () => {
    const previous = (currentValues().FTPConn ?? {}) as Record<string, unknown>;
    saveValues({
      FTPConn: {
        ...previous,
        ftphost: form.ftphost.trim(),
        ftpport: form.ftpport.trim(),
        ftpuser: form.ftpuser.trim(),
        ftppass: form.ftppass,
        ftppath: form.ftppath.trim(),
        ftpsshenable: form.ftpsshenable,
        ftpplain: form.ftpplain,
      },
    });
    setResult(null);
    close();
  };

  return (
    <ModalCard footer={<SaveCloseFooter onSave={save} onClose={close} />}>
      <Stack>
        <TextInput label="Serveradresse (ohne Protokoll)" value={form.ftphost} onChange={set("ftphost")} />
        <TextInput label="Port" value={form.ftpport} onChange={set("ftpport")} />
        <TextInput label="Benutzername" value={form.ftpuser} onChange={set("ftpuser")} />
        <PasswordInput label="Passwort" value={form.ftppass} onChange={set("ftppass")} />
        <TextInput label="Pfad auf dem FTP-Server" value={form.ftppath} onChange={set("ftppath")} />
        <Switch
          name="secure"
          label="SSH Verschlüsselung"
          checked={form.ftpsshenable}
          onChange={(e) => setForm({ ...form, ftpsshenable: e.currentTarget.checked })}
        />
        {!form.ftpsshenable && (
          <>
            <Switch
              name="plain"
              label="Unverschlüsseltes FTP erlauben"
              checked={form.ftpplain}
              onChange={(e) => setForm({ ...form, ftpplain: e.currentTarget.checked })}
            />
            <Text size="sm">
              Nur für Server ohne TLS: Benutzername, Kennwort und Dateien gehen dann unverschlüsselt über das Netz.
            </Text>
          </>
        )}
        <Button type="button" variant="light" onClick={() => void test()} loading={testing}>
          Verbindung testen
        </Button>
        {hostKey && !hostKey.changed && (
          <Alert color="yellow" title="Unbekannter Host-Schlüssel" data-hostkey="unknown">
            <Text size="sm">
              {hostKey.type} <Code>{hostKey.fingerprint}</Code>
            </Text>
            <Text size="sm" mt="xs">
              Vergleichen Sie den Fingerabdruck mit dem, den Ihnen die Serververwaltung nennt.
            </Text>
            <Button type="button" mt="sm" onClick={() => void trust()}>
              Schlüssel vertrauen
            </Button>
          </Alert>
        )}
        {hostKey && hostKey.changed && (
          <Alert color="red" title="Host-Schlüssel hat sich geändert" data-hostkey="changed">
            <Text size="sm">
              Der Server zeigt einen anderen Schlüssel als den bestätigten: {hostKey.type} <Code>{hostKey.fingerprint}</Code>.
              Das kann ein Angriff sein; die Verbindung wird nicht aufgebaut.
            </Text>
          </Alert>
        )}
        {result === true && (
          <Text c="green" data-result="ok">
            Verbindung erfolgreich
          </Text>
        )}
        {result === false && (
          <Text c="red" data-result="failed">
            Verbindung fehlgeschlagen
          </Text>
        )}
      </Stack>
    </ModalCard>
  );
}
