import { AdvancedConfigFTP } from "./FTPModal";
import { AdvancedInfo } from "./InfoModal";
import { AdvancedConfigArchivist, AdvancedConfigCreator, AdvancedConfigOwner } from "./PersonModals";

// The dialogs pages open by name.
export const modalRegistry = {
  AdvancedConfigOwner,
  AdvancedConfigArchivist,
  AdvancedConfigCreator,
  AdvancedConfigFTP,
  AdvancedInfo,
};

// The header each dialog shows.
export const modalHeaders: Record<keyof typeof modalRegistry, string> = {
  AdvancedConfigOwner: "Eigentümer:in",
  AdvancedConfigArchivist: "Archivar:in",
  AdvancedConfigCreator: "Ersteller:in",
  AdvancedConfigFTP: "FTP-Server Einstellungen",
  AdvancedInfo: "Informationen",
};
