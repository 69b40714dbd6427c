# The Debian packages, built by `cpack` (scripts/package): tav, the programs, and
# libtav-dev, the library a hosting product builds against. Included by
# packaging/CMakeLists.txt after the install rules.

set(TAV_MAINTAINER "Mirat TAV team <tav@mirat.example>")
set(debian ${CMAKE_CURRENT_SOURCE_DIR}/debian)
set(generated ${CMAKE_CURRENT_BINARY_DIR}/debian)

# Every package carries its copyright and its changelog, compressed without a time
# stamp so that two builds of one version give the same bytes.
configure_file(${debian}/changelog.in ${generated}/changelog @ONLY)
execute_process(COMMAND gzip -9nf ${generated}/changelog)
foreach(package tav libtav-dev)
  if(package STREQUAL "tav")
    set(component runtime)
  else()
    set(component dev)
  endif()
  install(FILES ${debian}/copyright ${generated}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

configure_file(${debian}/conffiles.in ${generated}/conffiles @ONLY)
foreach(script postinst prerm postrm)
  configure_file(${debian}/${script} ${generated}/${script} COPYONLY)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tav)
set(CPACK_PACKAGE_VENDOR Mirat)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TAV_MAINTAINER})

set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TAV_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://mirat.example/tav")
# The shared libraries the programs link decide the dependencies (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME tav)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION net)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "passwd")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${generated}/conffiles ${generated}/postinst ${generated}/prerm ${generated}/postrm)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
"in-product message retrieval (Inboxer) and its tools
Inboxer fetches the in-product messages of an installed product from a
message server and keeps them in the product's local message cache. The
package holds Inboxer with a daily user timer; tavreg, the administrator's
registry tool; tavserver, a reference message server with a sandboxed
staging service; tavmsg, which tells why a cached message shows or not;
tavcenter, the message centre and push messages in the browser; and the
download manager tavdlx (DLX.exe), which installs announced updates.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtav-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "libxml2-dev, libcurl4-openssl-dev | libcurl-dev, libsqlite3-dev, libssl-dev, pkgconf | pkg-config")
set(CPACK_COMPONENT_DEV_DESCRIPTION
"TAV in-product message framework (static library and headers)
libtav is the message framework beneath Inboxer, for a product that hosts
it in-process: the product context, the request, the HTTP exchange with the
message server and the double-buffered message cache. This package holds
libtav.a, its public headers, a pkg-config file (tav) and a CMake package
(find_package(tav)).")

include(CPack)
