import { useEffect, useRef, useState } from "react";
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

// The answer of TestFTPConnection.
interface TestOutcome {
  ok: boolean;
  reason: string;
  warning: string;
}

// The usual port of each protocol, filled in where the field is empty, or
// still holds the other protocol's port, when the protocol is switched.
export function defaultPort(ssh: boolean): string {
  return ssh ? "22" : "21";
}
export function portAfterSwitch(port: string, ssh: boolean): string {
  const p = port.trim();
  return p === "" || p === defaultPort(!ssh) ? defaultPort(ssh) : port;
}

function startForm(): FTPForm {
  const conn = (currentValues().FTPConn ?? null) as Partial<FTPForm> | null;
  const s = (v: unknown) => (typeof v === "string" ? v : "");
  const ssh = conn?.ftpsshenable === true;
  return {
    ftphost: s(conn?.ftphost),
    ftpport: s(conn?.ftpport).trim() === "" ? defaultPort(ssh) : s(conn?.ftpport),
    ftpuser: s(conn?.ftpuser),
    ftppass: s(conn?.ftppass),
    ftppath: s(conn?.ftppath),
    ftpsshenable: conn?.ftpsshenable === true,
    ftpplain: conn?.ftpplain === true,
  };
}

export function AdvancedConfigFTP({ context, id }: ContextModalProps) {
  const [form, setForm] = useState<FTPForm>(startForm);
  const [result, setResult] = useState<TestOutcome | null>(null);
  const [hostKey, setHostKey] = useState<HostKey | null>(null);
  const [testing, setTesting] = useState(false);
  // A test's outcome appears below the form's fields, out of view on a
  // screen 768 pixels high: it is scrolled into view, above the footer.
  const outcome = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (result || hostKey) outcome.current?.scrollIntoView({ block: "nearest" });
  }, [result, hostKey]);
  const set = (key: keyof FTPForm) => (e: { currentTarget: { value: string } }) =>
    setForm({ ...form, [key]: e.currentTarget.value });
  // The connection is tested as typed; only saving trims.
  const conn = () => ({ ...form, ftpenable: false });

  // Every outcome is shown here, in the dialog, with its reason.
  const runTest = async () => {
    const outcome = await backend
      .call<TestOutcome>("TestFTPConnection", conn())
      .catch((e: Error) => ({ ok: false, reason: e.message, warning: "" }));
    setResult(outcome);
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
          setResult(
            key.changed
              ? { ok: false, reason: "Der Host-Schlüssel des Servers hat sich geändert; die Verbindung wird nicht aufgebaut.", warning: "" }
              : null,
          );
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
      setResult({
        ok: false,
        reason: "Der Schlüssel wurde nicht gespeichert (der Server war nicht erreichbar oder zeigt inzwischen einen anderen). Bitte erneut testen.",
        warning: "",
      });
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
        <TextInput label="Port" description="FTP und FTPS: 21, SFTP: 22" value={form.ftpport} onChange={set("ftpport")} />
        <TextInput label="Benutzername" value={form.ftpuser} onChange={set("ftpuser")} />
        <PasswordInput label="Passwort" value={form.ftppass} onChange={set("ftppass")} />
        <TextInput label="Zielordner auf dem Server" value={form.ftppath} onChange={set("ftppath")} />
        <Switch
          name="secure"
          label="SFTP (über SSH)"
          checked={form.ftpsshenable}
          onChange={(e) => {
            const ssh = e.currentTarget.checked;
            setForm({ ...form, ftpsshenable: ssh, ftpport: portAfterSwitch(form.ftpport, ssh) });
          }}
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
        {(hostKey || result) && (
          <Stack ref={outcome} className="brevantis-test-outcome">
          {hostKey && !hostKey.changed && (
            <Alert className="brevantis-alert" color="yellow" title="Unbekannter Host-Schlüssel" data-hostkey="unknown">
              <Text size="sm">
                Der Server weist sich mit diesem Schlüssel aus. Das Programm kennt ihn noch nicht, weil es zum ersten Mal
                mit diesem Server spricht.
              </Text>
              <Text size="sm" mt={4}>
                {hostKey.type} <Code>{hostKey.fingerprint}</Code>
              </Text>
              <Text size="sm" mt={4}>
                Vergleichen Sie den Fingerabdruck mit dem, den Ihnen die Serververwaltung nennt (auf dem Server zeigt ihn
                „ssh-keygen -l -f“ für die Schlüsseldatei des Servers). Nur wenn beide gleich sind, vertrauen Sie dem
                Schlüssel; sonst könnte ein fremder Rechner sich als Ihr Server ausgeben.
              </Text>
              <Button type="button" mt="sm" onClick={() => void trust()}>
                Schlüssel vertrauen
              </Button>
            </Alert>
          )}
          {hostKey && hostKey.changed && (
            <Alert className="brevantis-alert" color="red" title="Host-Schlüssel hat sich geändert" data-hostkey="changed">
              <Text size="sm">
                Der Server zeigt einen anderen Schlüssel als den bestätigten: {hostKey.type} <Code>{hostKey.fingerprint}</Code>.
                Das kann ein Angriff sein; die Verbindung wird nicht aufgebaut.
              </Text>
            </Alert>
          )}
          {result?.ok === true && (
            <Alert className="brevantis-alert" color="green" title="Verbindung erfolgreich" data-result="ok">
              {result.warning && <Text size="sm">{result.warning}</Text>}
            </Alert>
          )}
          {result?.ok === false && (
            <Alert className="brevantis-alert" color="red" title="Verbindung fehlgeschlagen" data-result="failed">
              <Text size="sm" data-reason>
                {result.reason}
              </Text>
            </Alert>
          )}
          </Stack>
        )}
      </Stack>
    </ModalCard>
  );
}
