import { Button, Menu } from "@mantine/core";
import { openModal } from "../frame";
import { backend } from "../backend";

// Web mode has no window menu: its entries sit in the header. "Update
// Version" does what the window's menu does: the check, then the details of
// a newer release.
export function SystemMenu() {
  return (
    <Menu position="bottom-end" withinPortal>
      <Menu.Target>
        <Button variant="subtle" leftSection={<i className="fa-solid fa-bars" aria-hidden="true" />}>
          System
        </Button>
      </Menu.Target>
      <Menu.Dropdown>
        <Menu.Item
          onClick={() =>
            void backend
              .call("CheckForUpdates", 1)
              .then(() => backend.call("UpgradeInfos"))
              .catch(() => {})
          }
        >
          Update Version
        </Menu.Item>
        <Menu.Divider />
        <Menu.Item onClick={() => openModal("AdvancedInfo")}>Info</Menu.Item>
        <Menu.Item onClick={() => void backend.call("Quit").catch(() => {})}>Quit</Menu.Item>
      </Menu.Dropdown>
    </Menu>
  );
}
