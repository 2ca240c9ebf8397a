import { existsSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

// The npm scripts are how people start the suites by hand; one that names a
// file that is not there fails only when someone tries it.
// Plain JavaScript: the page's TypeScript knows no Node modules.
const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const scripts = JSON.parse(readFileSync(join(root, "package.json"), "utf8")).scripts;

// The script files a command line names: words ending in .js/.mjs/.cjs/.ts.
function namedFiles(command) {
  return command
    .split(/\s+/)
    .filter((word) => /\.(m|c)?(j|t)s$/.test(word) && !word.startsWith("-"));
}

describe("npm scripts", () => {
  it.each(Object.entries(scripts))("%s names only files that exist", (_name, command) => {
    for (const file of namedFiles(command)) {
      if (file.includes("*")) {
        // A pattern such as e2e/*.test.mjs must match at least one file.
        const folder = file.slice(0, file.lastIndexOf("/"));
        const suffix = file.slice(file.lastIndexOf("*") + 1);
        expect(readdirSync(join(root, folder)).some((name) => name.endsWith(suffix)), file).toBe(true);
      } else {
        expect(existsSync(join(root, file)), file).toBe(true);
      }
    }
  });
});
