// The web server's token as the page holds it. The address the server
// prints carries it (?token=…); a launch code opens a page that carries it
// in a meta element. The page keeps it for its tab only (session storage:
// a reload keeps it, a new tab does not) and removes it from the address
// bar, so that it stays out of the history and of bookmarks. It is never a
// cookie: cookies reach every other server on 127.0.0.1.

const storageKey = "brevantis-token";
const metaName = "brevantis-token";
let inMemory: string | null = null;

function stored(win: Window): string | null {
  try {
    return win.sessionStorage.getItem(storageKey);
  } catch {
    return inMemory;
  }
}

function keep(win: Window, token: string): void {
  inMemory = token;
  try {
    win.sessionStorage.setItem(storageKey, token);
  } catch {
    // Without session storage the token lasts as long as the page.
  }
}

// Takes the token from the address or the page and keeps it for the tab;
// answers the token this tab holds, or null.
export function takeToken(win: Window): string | null {
  const url = new URL(win.location.href);
  const fromAddress = url.searchParams.get("token");
  const meta = win.document.querySelector<HTMLMetaElement>(`meta[name="${metaName}"]`);
  const fromPage = meta?.content || null;
  meta?.remove();
  const given = fromAddress || fromPage;
  if (given) keep(win, given);
  if (url.searchParams.has("token") || url.searchParams.has("launch")) {
    url.searchParams.delete("token");
    url.searchParams.delete("launch");
    win.history.replaceState(win.history.state, "", url.pathname + url.search + url.hash);
  }
  return given ?? stored(win);
}

// Shows, in place of the page, how to get an address that works. Used when
// the tab holds no token or the server refused it (it was restarted).
export function showAccessNotice(doc: Document): void {
  if (doc.querySelector("[data-access=refused]")) return;
  const app = doc.getElementById("app");
  if (app) app.hidden = true;
  const notice = doc.createElement("main");
  notice.setAttribute("data-access", "refused");
  notice.setAttribute("lang", "de");
  notice.style.cssText = "max-width:40rem;margin:4rem auto;padding:0 1rem;line-height:1.5;font-family:sans-serif";
  const heading = doc.createElement("h1");
  heading.textContent = "Diese Seite hat keinen gültigen Zugang";
  const why = doc.createElement("p");
  why.textContent =
    "Brevantis lässt die Oberfläche nur mit dem Zugangsschlüssel zu, den „brevantis serve“ beim Start ausgibt. " +
    "Jeder Tab braucht diese Adresse, und jeder Neustart von Brevantis erzeugt einen neuen Schlüssel.";
  const how = doc.createElement("p");
  how.textContent =
    "So geht es weiter: Öffnen Sie die Adresse, die „brevantis serve“ als erste Zeile ausgegeben hat " +
    "(http://127.0.0.1:<Port>/?token=…), vollständig in diesem Tab. Läuft Brevantis nicht mehr, " +
    "starten Sie es neu und nehmen Sie die neu ausgegebene Adresse.";
  notice.append(heading, why, how);
  doc.body.prepend(notice);
}
