import type { ReactNode } from "react";
import { Divider, Group } from "@mantine/core";

// The body of every dialog of the frame, below the header that the modal
// host shows: a form that never submits (its buttons are plain buttons) and
// a footer.
export function ModalCard({ children, footer }: { children: ReactNode; footer: ReactNode }) {
  return (
    <>
      <form onSubmit={(e) => e.preventDefault()}>{children}</form>
      <Divider my="md" />
      <Group justify="flex-end">{footer}</Group>
    </>
  );
}
