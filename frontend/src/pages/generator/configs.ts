// The stored configurations with their settings, which the generator shows
// and runs. The start page lists only summaries of the same configurations:
// its query key is the prefix of this one, so that whatever refreshes the
// list refreshes these too, but the two never share an answer. Nothing is
// kept once the page is left: a configuration can carry a finding aid of a
// hundred megabytes, and a kept answer would be shown (and could be run)
// before the fresh one arrived.
import { useQuery } from "@tanstack/react-query";
import { backend } from "../../backend";

export interface StoredConfig {
  id: string;
  name: string;
  created_at?: string;
  config: Record<string, unknown> | null;
}

export function useConfigs() {
  return useQuery({
    queryKey: ["configs", "with settings"],
    queryFn: () => backend.call<StoredConfig[] | null>("GetConfigs"),
    gcTime: 0,
  });
}
