// How numbers, sizes and times read on every page: German, the way an
// archivist writes them (1,2 MB; 18.12.2026 03:36).

const decimal = new Intl.NumberFormat("de-DE", { maximumFractionDigits: 1 });
const whole = new Intl.NumberFormat("de-DE", { maximumFractionDigits: 0 });

// Bytes below one kilobyte as bytes, else KB, MB or GB (powers of 1024, as
// file managers show them).
export function formatSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 0) return "";
  if (bytes < 1024) return `${whole.format(bytes)} Bytes`;
  const units = ["KB", "MB", "GB", "TB"];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${decimal.format(value)} ${units[unit]}`;
}

export function formatCount(n: number): string {
  return whole.format(n);
}

const two = (n: number) => String(n).padStart(2, "0");

// 18.12.2026 03:36, in local time; the empty text for a time that is none.
export function formatDateTime(date: Date): string {
  if (Number.isNaN(date.getTime())) return "";
  return `${two(date.getDate())}.${two(date.getMonth() + 1)}.${date.getFullYear()} ${two(date.getHours())}:${two(date.getMinutes())}`;
}

// Seconds as "2 Min. 05 s", "1 Std. 04 Min." or "45 s".
export function formatDuration(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return "";
  const s = Math.round(seconds);
  if (s < 60) return `${s} s`;
  if (s < 3600) return `${Math.floor(s / 60)} Min. ${two(s % 60)} s`;
  return `${Math.floor(s / 3600)} Std. ${two(Math.floor((s % 3600) / 60))} Min.`;
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

// The backend writes times in two forms ("2026.12.18 03:36:40" for stored
// configurations, "18 Dec 26 03:36 UTC" for logs); both read as
// "18.12.2026 03:36". Any other text stays as it is.
export function germanDate(text: string): string {
  let m = /^(\d{4})\.(\d{2})\.(\d{2}) (\d{2}):(\d{2})(?::\d{2})?$/.exec(text);
  if (m) return `${m[3]}.${m[2]}.${m[1]} ${m[4]}:${m[5]}`;
  m = /^(\d{1,2}) ([A-Z][a-z]{2}) (\d{2}) (\d{2}):(\d{2}) UTC$/.exec(text);
  if (m && MONTHS.includes(m[2])) {
    const date = new Date(Date.UTC(2000 + Number(m[3]), MONTHS.indexOf(m[2]), Number(m[1]), Number(m[4]), Number(m[5])));
    return formatDateTime(date);
  }
  return text;
}

// A build's time inside a version text ("Brevantis v0.7.4 (stable
// 2026-12-18 12:20:44 +0000 UTC)") in the same German form as every other
// time: "Brevantis v0.7.4 (stable, erstellt am 18.12.2026 12:20)". A text
// without such a time stays as it is.
export function germanVersion(text: string): string {
  const m = /^(.*) \((\S+) (.*)\)$/.exec(text);
  const built = m ? germanBuildTime(m[3]) : "";
  return m && built !== m[3] ? `${m[1]} (${m[2]}, erstellt am ${built})` : text;
}

// A build's or release's time as the update check and the version give it
// ("2026-12-18 12:20:44 +0000 UTC") in the German form, in local time;
// any other text stays as it is.
export function germanBuildTime(text: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2}) ([+-])(\d{2})(\d{2})(?: UTC)?$/.exec(text);
  if (!m) return text;
  const offset = (m[7] === "-" ? -1 : 1) * (Number(m[8]) * 60 + Number(m[9]));
  const utc = Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]), Number(m[6])) - offset * 60000;
  return formatDateTime(new Date(utc));
}
