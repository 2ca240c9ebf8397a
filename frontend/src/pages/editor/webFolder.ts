// The address of the image folder on the web server, as the editor accepts
// it. The generator puts it in front of every file address of a METS file,
// so it has to be a complete http(s) or ftp address.

// Spaces are written as "%20" before the address is checked.
export function normalizeWebFolder(text: string): string {
  return text.replaceAll(" ", "%20");
}

const firstOctet = "(?:[1-9]\\d?|1\\d\\d|2[01]\\d|22[0-3])";
const middleOctet = "(?:1?\\d{1,2}|2[0-4]\\d|25[0-5])";
const lastOctet = "(?:1?\\d{1,2}|2[0-4]\\d|25[0-4])";
const ipv4 = `${firstOctet}(?:\\.${middleOctet}){2}\\.${lastOctet}`;
// Letters of any script and digits, joined by single hyphens.
const label = "[\\p{L}0-9]+(?:-[\\p{L}0-9]+)*";
const hostName = `(?:${label}\\.)+\\p{L}{2,}`;
const webFolderPattern = new RegExp(
  "^(?:https?|ftp)://" +
    "(?:\\S+(?::\\S*)?@)?" +
    `(?:${ipv4}|${hostName}|localhost)` +
    "(?::\\d{2,5})?" +
    "(?:[/?#]\\S*)?$",
  "iu",
);

// Longer addresses are cut off by some browsers and servers.
export const MAX_WEB_FOLDER_LENGTH = 2082;

export function isValidWebFolder(text: string): boolean {
  if (text.trim() === "" || text.length > MAX_WEB_FOLDER_LENGTH) return false;
  if (text.toLowerCase().startsWith("mailto:")) return false;
  return webFolderPattern.test(text);
}
