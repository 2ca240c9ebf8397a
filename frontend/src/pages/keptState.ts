// Page state that outlives the busy and transfer views. Those views replace
// the page while a long call runs, which unmounts it; a page that should
// come back as the user left it keeps its state here. Leaving the route
// (any unmount while the page itself was shown) drops it.
import { useEffect, useRef, useState } from "react";
import { chooseView } from "../contentView";
import { progressState } from "../stores";

const kept = new Map<string, unknown>();

export function useStateAcrossBusy<T>(key: string, initial: T): [T, (next: T) => void] {
  const [value, setValue] = useState<T>(() => (kept.has(key) ? (kept.get(key) as T) : initial));
  const current = useRef(value);
  current.current = value;
  useEffect(() => {
    kept.delete(key);
    return () => {
      if (chooseView(progressState.get()) !== "page") kept.set(key, current.current);
    };
  }, [key]);
  return [value, setValue];
}
