// How pages open the frame's dialogs by their registry names.
import { modals } from "@mantine/modals";
import * as stores from "./stores";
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
    brevantisFrame?: { stores: typeof stores; openModal: typeof openModal };
  }
}

// The frame's stores and dialogs, reachable from outside the page's code
// (browser tests, the console) without reaching into React.
export function exposeFrame(): void {
  window.brevantisFrame = { stores, openModal };
}
