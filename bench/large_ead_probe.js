// Runs inside the page (web mode or the desktop window): the editor's calls
// with a large finding aid, as the page made them with the text and as it
// makes them now with the path, then the list and a reopened configuration
// as the pages make them now, each timed, with the longest time the page's
// event loop could not run (a frozen window) while it was going on. The
// finding aid's path replaces __EAD_PATH__; the figures, a text that starts
// with "MESSUNG", are left in window.__measured and sent as a notice through
// the test-only RaiseEvent (the window's log shows it).
(async () => {
  for (let i = 0; i < 400 && !window.brevantisFrame; i++) await new Promise((r) => setTimeout(r, 50));
  const f = window.brevantisFrame;
  const results = [];
  let last = performance.now();
  let longest = 0;
  const ticker = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, 10);
  const measure = async (name, run) => {
    await new Promise((r) => setTimeout(r, 200));
    longest = 0;
    last = performance.now();
    const start = performance.now();
    const value = await run();
    await new Promise((r) => setTimeout(r, 50));  // a stall right after the answer counts too
    results.push(`${name}: ${Math.round(performance.now() - start - 50)} ms, Stillstand ${Math.round(longest)} ms`);
    return value;
  };
  try {
    const text = await measure("ReadEAD", () => f.call("ReadEAD", "__EAD_PATH__"));
    const config = await f.call("CreateNewConfig");
    config.config.ead = text;
    config.config.eadpath = "__EAD_PATH__";
    config.config.imagefolder = "/tmp";
    config.config.internetdir = "https://example.org/bilder";
    await measure("Signaturtypen", () => f.call("GetSignatureTypes", config));
    const preset = await measure("Vorbelegung", () => f.call("GetAssertions", config));
    await measure("Speichern", () => f.call("NewConfig", preset));
    await measure("Liste", () => f.call("GetConfigs"));
    results.unshift(`Findbuch ${(text.length / 1e6).toFixed(1)} M Zeichen; mit Text:`);
    // What the editor does now: the page names the file, the backend reads it.
    results.push("mit Pfad:");
    const lean = await f.call("CreateNewConfig");
    lean.config.ead = "";
    lean.config.eadpath = "__EAD_PATH__";
    lean.config.imagefolder = "/tmp";
    lean.config.internetdir = "https://example.org/bilder";
    await measure("Signaturtypen", () => f.call("GetSignatureTypesOfFile", "__EAD_PATH__"));
    const leanPreset = await measure("Vorbelegung", () => f.call("GetAssertionsWithEADFile", lean, "__EAD_PATH__"));
    await measure("Speichern", () => f.call("NewConfigWithEADFile", leanPreset, "__EAD_PATH__"));
    // The list and a stored configuration reopened: summaries, and the one
    // configuration without its text, which the backend works on by identifier.
    await measure("Liste", () => f.call("GetConfigSummaries"));
    const reopened = await measure("Bearbeiten", () => f.call("GetConfigWithoutEAD", lean.id));
    await measure("Signaturtypen", () => f.call("GetSignatureTypesOfStoredConfig", lean.id));
    const storedPreset = await measure("Vorbelegung", () => f.call("GetAssertionsWithStoredEAD", reopened));
    await measure("Speichern", () => f.call("NewConfigWithStoredEAD", storedPreset));
    await measure("Liste", () => f.call("GetConfigSummaries"));
  } catch (e) {
    results.push(`Fehler: ${e.message}`);
  }
  clearInterval(ticker);
  window.__measured = `MESSUNG ${results.join("; ")}`;
  await f.call("RaiseEvent", "message", window.__measured).catch(() => {});
})();
