# Script mode: writes OUT, a C++ source defining
#   const std::map<std::string, std::string_view>& SYMBOL();
# from FILES (absolute paths), keyed by the path relative to ROOT; or from
# every file below DIR, keyed by the path relative to DIR.
if(DEFINED DIR)
  file(GLOB_RECURSE FILES LIST_DIRECTORIES false ${DIR}/*)
  list(SORT FILES)
  set(ROOT ${DIR})
endif()
set(body "")
foreach(file IN LISTS FILES)
  file(RELATIVE_PATH name ${ROOT} ${file})
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(MAKE_C_IDENTIFIER "${name}" ident)
  string(APPEND body "static const char ${ident}[] = {${bytes} 0};\n")
  string(APPEND entries "    {\"${name}\", std::string_view(${ident}, ${size})},\n")
endforeach()
file(WRITE ${OUT} "// Generated from embedded files; do not edit.\n#include <map>\n#include <string>\n#include <string_view>\n\n${body}\nconst std::map<std::string, std::string_view>& ${SYMBOL}() {\n  static const std::map<std::string, std::string_view> files = {\n${entries}  };\n  return files;\n}\n")
