// Translation: the locales "de" and "en" are loaded on first use from the
// asset files locales/<name>.json. The interface language is the
// `language` store, which nothing changes after start: always German.
import i18next, { type BackendModule } from "i18next";
import { initReactI18next } from "react-i18next";
import { language } from "./stores";

const lazyLocales: BackendModule = {
  type: "backend",
  init() {},
  read(lng, _ns, done) {
    fetch(`/locales/${lng}.json`)
      .then((r) => (r.ok ? r.json() : Promise.reject(new Error(`locale ${lng}: HTTP ${r.status}`))))
      .then((data) => done(null, data))
      .catch((error) => done(error, false));
  },
};

export async function startTranslation(): Promise<void> {
  await i18next
    .use(lazyLocales)
    .use(initReactI18next)
    .init({
      supportedLngs: ["de", "en"],
      fallbackLng: "de",
      lng: navigator.language?.slice(0, 2),
      interpolation: { escapeValue: false },
      react: { useSuspense: false },
    });
  await i18next.changeLanguage("de");
  language.subscribe(() => {
    const value = language.get();
    console.log("value", value);
    void i18next.changeLanguage(value);
  });
}
