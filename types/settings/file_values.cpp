/*
 * Supplies the defaults of a new job and the two ways to handle its shared connection: reading it
 * without a null check, and copying it.
 */
#include "types/settings/file_values.hpp"

namespace brevantis {

const FTPConn& FileValues::Conn() const {
  static const FTPConn kEmpty;
  return Connection ? *Connection : kEmpty;
}

FileValues InitFV() {
  FileValues values;
  values.Batch = true;
  values.Default = true;
  values.Thumbs = true;
  values.Min = true;
  values.Max = true;
  values.Debug = true;
  values.MetsFormat = "dfg-viewer";
  values.DefaultSize = "1500";
  values.JpegQuality = "85";
  values.Images = std::vector<std::string>{};
  values.MappingValues = std::vector<MappingValue>{};
  values.Connection = std::make_shared<FTPConn>();
  return values;
}

FileValues DeepCopy(const FileValues& values) {
  FileValues copy = values;
  // The plain copy above still points at the same FTPConn; without this, a change to one record
  // would show in the other.
  if (values.Connection) copy.Connection = std::make_shared<FTPConn>(*values.Connection);
  return copy;
}

}  // namespace brevantis
