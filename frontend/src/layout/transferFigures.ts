// The figures of the transfer view, from the progress records as they come:
// bytes done of total, the speed over the last records and the time left.
import { formatDuration, formatSize } from "../format";
import type { Progresstype } from "../stores";

export interface Sample {
  at: number; // milliseconds
  bytes: number;
}

// The speed is taken over this span, so that one slow file does not make
// the estimate jump.
export const SPEED_WINDOW_MS = 10_000;

export function addSample(samples: Sample[], next: Sample): Sample[] {
  // A new transfer starts again from nothing.
  const kept = samples.length > 0 && next.bytes < samples[samples.length - 1].bytes ? [] : samples;
  return [...kept, next].filter((s) => s.at >= next.at - SPEED_WINDOW_MS);
}

// Bytes per second over the samples; null until two samples lie apart.
export function speedOf(samples: Sample[]): number | null {
  if (samples.length < 2) return null;
  const first = samples[0];
  const last = samples[samples.length - 1];
  const seconds = (last.at - first.at) / 1000;
  if (seconds <= 0) return null;
  return Math.max(0, (last.bytes - first.bytes) / seconds);
}

export interface TransferFigures {
  done: string; // "12,5 MB von 1,1 GB"
  speed: string; // "2,3 MB/s"
  remaining: string; // "4 Min. 10 s"
  files: string; // "120 von 2.000 Dateien", when the record tells
  current: string; // the file being sent, when the record tells
}

export function transferFigures(record: Progresstype, samples: Sample[]): TransferFigures {
  // Newer backends add the file counts and the current file to the record.
  const progress = record as Progresstype & Record<string, unknown>;
  const speed = speedOf(samples);
  const left = Math.max(0, progress.Total - progress.Current);
  const filesDone = progress.FilesDone;
  const filesTotal = progress.FilesTotal;
  return {
    done: `${formatSize(progress.Current)} von ${formatSize(progress.Total)}`,
    speed: speed === null ? "wird ermittelt …" : `${formatSize(speed)}/s`,
    remaining: speed === null || speed === 0 ? "wird ermittelt …" : `etwa ${formatDuration(left / speed)}`,
    files: typeof filesDone === "number" && typeof filesTotal === "number" ? `${filesDone} von ${filesTotal} Dateien` : "",
    current: typeof progress.File === "string" ? progress.File : progress.Message,
  };
}
