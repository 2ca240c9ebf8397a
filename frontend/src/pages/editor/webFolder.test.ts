import { describe, expect, test } from "vitest";
import { isValidWebFolder, normalizeWebFolder } from "./webFolder";

const padded = (length: number) => {
  const start = "https://example.org/";
  return start + "a".repeat(length - start.length);
};

describe("web folder", () => {
  test.each([
    // schemes, in any letter case
    ["https://example.org/bilder", true],
    ["HTTP://EXAMPLE.ORG", true],
    ["ftp://example.org/pub", true],
    ["ftps://example.org", false],
    ["file:///srv/bilder", false],
    ["example.org/bilder", false],
    ["https:/example.org", false],
    // IPv4: first 1–223, middle 0–255, last 0–254
    ["http://1.0.0.0", true],
    ["http://0.1.1.1", false],
    ["http://223.255.255.254", true],
    ["http://224.1.1.1", false],
    ["http://10.256.1.1", false],
    ["http://10.1.255.1", true],
    ["http://10.1.1.255", false],
    ["http://10.1.1", false],
    // names: two labels or more, single hyphens, a last label of two letters or more
    ["https://bilder.example-archiv.de", true],
    ["https://example--archiv.de", false],
    ["https://-example.de", false],
    ["https://example-.de", false],
    ["https://archiv.münchen.de/bilder", true],
    ["https://bücher.köln", true],
    ["https://example.d", false],
    ["https://example.d3", false],
    ["https://123.example.org", true],
    ["https://intranet", false],
    ["https://exa_mple.org", false],
    ["http://localhost/bilder", true],
    ["http://LOCALHOST", true],
    // user and password
    ["ftp://nutzer:geheim@example.org/bilder", true],
    ["ftp://nutzer@example.org", true],
    // ports of 2 to 5 digits
    ["http://localhost:8080/bilder", true],
    ["http://example.org:80", true],
    ["http://example.org:8", false],
    ["http://example.org:123456", false],
    ["http://example.org:", false],
    // path, query and fragment
    ["https://example.org?bestand=1", true],
    ["https://example.org#oben", true],
    ["https://example.org/a b", false],
    ["https://example.org/a%20b", true],
    // never mail addresses, never empty
    ["mailto:post@example.org", false],
    ["MAILTO:https://example.org", false],
    ["", false],
    ["   ", false],
    // length: shorter than 2083 characters
    [padded(2082), true],
    [padded(2083), false],
  ])("%s → %s", (text, valid) => {
    expect(isValidWebFolder(text)).toBe(valid);
  });

  test("spaces become %20 before the check", () => {
    const typed = "https://example.org/Bestand A 1/";
    expect(normalizeWebFolder(typed)).toBe("https://example.org/Bestand%20A%201/");
    expect(isValidWebFolder(normalizeWebFolder(typed))).toBe(true);
    expect(isValidWebFolder(normalizeWebFolder("https://exa mple.org"))).toBe(false);
  });
});
