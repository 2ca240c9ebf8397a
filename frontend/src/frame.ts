// How pages open the frame's dialogs by their registry names.
import { modals } from "@mantine/modals";
import * as stores from "./stores";
import { backend } from "./backend";
import { modalHeaders, type modalRegistry } from "./modals";

export type ModalName = keyof typeof modalRegistry;

export function openModal(name: ModalName): void {
  modals.openContextModal({
    modal: name,
    title: modalHeaders[name],
    innerProps: {},
    withCloseButton: false,
    size: "lg",
    styles: { title: { fontWeight: 700, fontSize: "1.25rem" } },
  });
}

declare global {
  interface Window {
    brevantisFrame?: {
      stores: typeof stores;
      openModal: typeof openModal;
      call: (operation: string, ...args: unknown[]) => Promise<unknown>;
    };
  }
}

// The frame's stores, dialogs and backend, reachable from outside the
// page's code (browser tests, the window's smoke test, the console) without
// reaching into React.
export function exposeFrame(): void {
  window.brevantisFrame = { stores, openModal, call: (operation, ...args) => backend.call(operation, ...args) };
}
