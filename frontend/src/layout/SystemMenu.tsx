import { Button, Menu } from "@mantine/core";
import { openModal } from "../frame";
import { backend } from "../backend";

// Web mode has no window menu: its entries sit in the header. The update
// check behind "Update Version" is the backend's CheckForUpdates.
export function SystemMenu() {
  return (
    <Menu position="bottom-end" withinPortal>
      <Menu.Target>
        <Button variant="subtle" leftSection={<i className="fa-solid fa-bars" aria-hidden="true" />}>
          System
        </Button>
      </Menu.Target>
      <Menu.Dropdown>
        <Menu.Item onClick={() => void backend.call("CheckForUpdates", 1).catch(() => {})}>Update Version</Menu.Item>
        <Menu.Divider />
        <Menu.Item onClick={() => openModal("AdvancedInfo")}>Info</Menu.Item>
        <Menu.Item onClick={() => void backend.call("Quit").catch(() => {})}>Quit</Menu.Item>
      </Menu.Dropdown>
    </Menu>
  );
}
