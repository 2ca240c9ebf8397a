// The shared stores of the user interface: subscribable values that live as
// long as the window. Server data that a page loads belongs in the query
// cache, not here.
import { useSyncExternalStore } from "react";

export interface Store<T> {
  get(): T;
  set(value: T): void;
  subscribe(listener: () => void): () => void;
}

export function createStore<T>(initial: T): Store<T> {
  let value = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    set(next) {
      if (Object.is(next, value)) return;
      value = next;
      for (const l of [...listeners]) l();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export function useStore<T>(store: Store<T>): T {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

// The record of the "progress" event.
export interface Progresstype {
  Total: number;
  Current: number;
  Percent: number;
  ERT: number;
  Message: string;
}

export type Record_ = Record<string, unknown>;

export const language = createStore<string>("de");
export const lastMessage = createStore<string>("");
export const progressState = createStore<Progresstype | undefined>(undefined);
export const currentConfig = createStore<Record_>({});
export const configList = createStore<Record_ | Record_[]>({});
export const logList = createStore<Record_ | Record_[]>({});
export const currentLog = createStore<Record_>({});
