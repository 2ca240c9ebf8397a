import type { ReactNode } from "react";
import { Button, Divider, Group } from "@mantine/core";
import { useTranslation } from "react-i18next";

// The body of every dialog of the frame, below the header that the modal
// host shows: a form that never submits (its buttons are plain buttons) and
// a footer.
export function ModalCard({ children, footer }: { children: ReactNode; footer: ReactNode }) {
  return (
    <>
      <form onSubmit={(e) => e.preventDefault()}>{children}</form>
      {/* The buttons stay in view when a long dialog scrolls on a small screen. */}
      <div className="brevantis-modal-footer">
        <Divider my="md" />
        <Group justify="flex-end" pb="xs">
          {footer}
        </Group>
      </div>
    </>
  );
}

// "Schließen" drops the form, "Speichern" writes it and closes.
export function SaveCloseFooter({ onSave, onClose }: { onSave: () => void; onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <>
      <Button type="button" variant="default" onClick={onClose}>
        {t("system.close")}
      </Button>
      <Button type="button" onClick={onSave}>
        {t("system.save")}
      </Button>
    </>
  );
}
