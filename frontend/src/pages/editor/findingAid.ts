// A file chosen as a finding aid, as the backend found it: its name and
// size for the page, and whether it is EAD at all (else why not).
import { backend } from "../../backend";

export interface FindingAidInfo {
  isEad: boolean;
  name: string;
  size: number;
  root: string;
  reason: string;
  line: number | null;
  path?: string;
}

export async function inspectFindingAidFile(path: string): Promise<FindingAidInfo> {
  const info = await backend.call<FindingAidInfo>("InspectFindingAidFile", path);
  return { ...info, path };
}

export async function inspectFindingAidText(text: string, name: string): Promise<FindingAidInfo> {
  return backend.call<FindingAidInfo>("InspectFindingAidText", text, name);
}
