# cmake -DZIP=<mx_driver.zip> -DOUT=<file.cpp> -P package_pin.cmake: the release's definition of
# pi::shipped_package_sha256 with the package's digest. The file is rewritten only when the digest
# changes, so that an unchanged package relinks nothing.
file(SHA256 ${ZIP} digest)
set(text "// Made by the build from the SHA-256 of mx_driver.zip.
#include \"main/package_pin.h\"

namespace pi {

std::optional<std::string> shipped_package_sha256() { return \"${digest}\"; }

} // namespace pi
")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUT} "${text}")
