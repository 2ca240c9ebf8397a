import { describe, expect, it } from "vitest";
import { toasts } from "./Toasts";

const shown = () => toasts.queue.visible(Date.now()).map((t) => `${t.className}: ${t.lines.join(" ")}`);

describe("toasts.quietly", () => {
  it("lets the step news of the work give way, keeps its warnings and errors and what came before", async () => {
    toasts.raise("Vorher", "variant-filled-info");
    const answer = await toasts.quietly(async () => {
      toasts.raise("Starte Speichervorgang", "variant-filled-info");
      toasts.raise("Das Logo ist nicht 108 × 50 Pixel groß", "variant-filled-warning");
      toasts.raise("Speichern beendet", "variant-filled-success");
      return true;
    });
    expect(answer).toBe(true);
    expect(shown()).toEqual(["variant-filled-info: Vorher", "variant-filled-warning: Das Logo ist nicht 108 × 50 Pixel groß"]);
  });

  it("also when the work fails", async () => {
    for (const t of toasts.queue.visible(Date.now())) toasts.dismiss(t.id);
    await expect(
      toasts.quietly(async () => {
        toasts.raise("Starte Ermittlung Vorbelegung", "variant-filled-info");
        toasts.raise("Datei nicht lesbar", "variant-filled-error");
        throw new Error("x");
      }),
    ).rejects.toThrow("x");
    expect(shown()).toEqual(["variant-filled-error: Datei nicht lesbar"]);
  });
});
