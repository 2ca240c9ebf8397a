// The stored configurations, through the same query the configuration list
// uses, so that a page opened first still sees them.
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
    queryKey: ["configs"],
    queryFn: () => backend.call<StoredConfig[] | null>("GetConfigs"),
  });
}
