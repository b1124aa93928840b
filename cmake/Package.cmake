# The Debian package: `cmake --build <build> --target package` makes
# ombrel-capture_<version>_<arch>.deb from the install rules of the build (CPack). It builds
# only what the package holds: CPack's own package target would build every test and benchmark
# first, so its configuration goes by another name (no built-in target is made) and the target
# here names what the install rules need.
#
# Besides the program and its modules, the install holds what a desktop needs to offer the
# program: its desktop entry (also the handler of "ombrel-capture" links), hicolor icons drawn
# from the logo at build time, the AppStream metainfo, the man page, the licence and the
# changelog. The version is the project's; the release notes come from the notes the program
# shows itself (resources/help/releases.json).

set(OMBREL_PACKAGE_NAME ombrel-capture)
set(OMBREL_PACKAGE_CONTACT "support@ombrel.app")
set(OMBREL_PACKAGE_WEBSITE "https://ombrel.app")
set(OMBREL_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package)
set(OMBREL_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(OMBREL_RELEASE_NOTES ${CMAKE_SOURCE_DIR}/resources/help/releases.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${OMBREL_RELEASE_NOTES}
  ${OMBREL_PACKAGING}/ombrel-capture.desktop.in ${OMBREL_PACKAGING}/ombrel-capture.1.in
  ${OMBREL_PACKAGING}/com.ombrel.capture.metainfo.xml.in ${CMAKE_SOURCE_DIR}/LICENSE)

# A release's dotted version as the package spells versions: three numbers ("1.0" -> "1.0.0").
function(ombrel_package_version variable version)
  string(REPLACE "." ";" parts "${version}")
  list(LENGTH parts count)
  while(count LESS 3)
    list(APPEND parts 0)
    math(EXPR count "${count} + 1")
  endwhile()
  list(JOIN parts "." version)
  set(${variable} "${version}" PARENT_SCOPE)
endfunction()

# A day "YYYY-MM-DD" as a Debian changelog writes it: "Thu, 17 Dec 2026 00:00:00 +0000".
function(ombrel_changelog_date variable day)
  if(NOT day MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "The release date \"${day}\" in ${OMBREL_RELEASE_NOTES} is not YYYY-MM-DD")
  endif()
  math(EXPR year "${CMAKE_MATCH_1}")
  math(EXPR month "${CMAKE_MATCH_2}")
  math(EXPR date "${CMAKE_MATCH_3}")
  # Zeller's congruence, with January and February counted as months 13 and 14 of the year before.
  set(y ${year})
  set(m ${month})
  if(m LESS 3)
    math(EXPR m "${m} + 12")
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${date} + (13 * (${m} + 1)) / 5 + ${y} + ${y} / 4 - ${y} / 100 + ${y} / 400) % 7")
  set(weekdays Sat Sun Mon Tue Wed Thu Fri)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday_name)
  math(EXPR month_index "${month} - 1")
  list(GET months ${month_index} month_name)
  set(${variable} "${weekday_name}, ${CMAKE_MATCH_3} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

function(ombrel_xml_escape variable text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# The release notes, newest first, as AppStream releases and as a Debian changelog.
file(READ ${OMBREL_RELEASE_NOTES} release_notes)
string(JSON release_count LENGTH "${release_notes}")
if(release_count EQUAL 0)
  message(FATAL_ERROR "${OMBREL_RELEASE_NOTES} names no release")
endif()
set(OMBREL_RELEASES "")
set(OMBREL_CHANGELOG "")
math(EXPR last_release "${release_count} - 1")
foreach(index RANGE ${last_release})
  string(JSON version GET "${release_notes}" ${index} version)
  string(JSON day GET "${release_notes}" ${index} date)
  string(JSON headline GET "${release_notes}" ${index} headline)
  string(JSON change_count LENGTH "${release_notes}" ${index} changes)
  ombrel_package_version(version "${version}")
  if(index EQUAL 0)
    set(OMBREL_RELEASE_DATE "${day}")
    if(NOT version VERSION_EQUAL PROJECT_VERSION)
      message(WARNING "The newest release notes are for ${version}, the program is ${PROJECT_VERSION}")
    endif()
  endif()
  ombrel_xml_escape(text "${headline}")
  string(APPEND OMBREL_RELEASES "    <release version=\"${version}\" date=\"${day}\">\n"
    "      <description>\n        <p>${text}</p>\n")
  string(APPEND OMBREL_CHANGELOG "${OMBREL_PACKAGE_NAME} (${version}) unstable; urgency=medium\n\n"
    "  * ${headline}\n")
  if(change_count GREATER 0)
    string(APPEND OMBREL_RELEASES "        <ul>\n")
    math(EXPR last_change "${change_count} - 1")
    foreach(change_index RANGE ${last_change})
      string(JSON change GET "${release_notes}" ${index} changes ${change_index})
      ombrel_xml_escape(text "${change}")
      string(APPEND OMBREL_RELEASES "          <li>${text}</li>\n")
      string(APPEND OMBREL_CHANGELOG "  * ${change}\n")
    endforeach()
    string(APPEND OMBREL_RELEASES "        </ul>\n")
  endif()
  string(APPEND OMBREL_RELEASES "      </description>\n    </release>\n")
  ombrel_changelog_date(stamp "${day}")
  string(APPEND OMBREL_CHANGELOG "\n -- Ombrel <${OMBREL_PACKAGE_CONTACT}>  ${stamp}\n\n")
endforeach()
string(STRIP "${OMBREL_RELEASES}" OMBREL_RELEASES)
set(OMBREL_RELEASES "    ${OMBREL_RELEASES}")
string(STRIP "${OMBREL_CHANGELOG}" OMBREL_CHANGELOG)

set(OMBREL_VERSION ${PROJECT_VERSION})
set(OMBREL_WEBSITE ${OMBREL_PACKAGE_WEBSITE})
set(OMBREL_CONTACT ${OMBREL_PACKAGE_CONTACT})
# The picture the website serves at <website>/screenshots/<name>, from packaging/screenshots.
set(OMBREL_SCREENSHOT editor.png)
set(OMBREL_EXEC ${OMBREL_PACKAGE_NAME})
configure_file(${OMBREL_PACKAGING}/ombrel-capture.desktop.in
  ${OMBREL_PACKAGE_FILES}/ombrel-capture.desktop @ONLY)
configure_file(${OMBREL_PACKAGING}/com.ombrel.capture.metainfo.xml.in
  ${OMBREL_PACKAGE_FILES}/com.ombrel.capture.metainfo.xml @ONLY)
configure_file(${OMBREL_PACKAGING}/ombrel-capture.1.in ${OMBREL_PACKAGE_FILES}/ombrel-capture.1 @ONLY)
file(CONFIGURE OUTPUT ${OMBREL_PACKAGE_FILES}/changelog CONTENT "${OMBREL_CHANGELOG}\n")
# Debian's machine-readable copyright file around the licence's text.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license_text)
string(STRIP "${license_text}" license_text)
string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text "${license_text}")
file(CONFIGURE OUTPUT ${OMBREL_PACKAGE_FILES}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Ombrel Capture
Upstream-Contact: Ombrel <${OMBREL_PACKAGE_CONTACT}>
Source: ${OMBREL_PACKAGE_WEBSITE}

Files: *
Copyright: 2026 Ombrel
License: LicenseRef-proprietary

License: LicenseRef-proprietary
 ${license_text}
")

# The logo at the theme's sizes, drawn from its drawing; the man page and changelog compressed
# as Debian keeps them.
add_executable(ombrel_render_icons ${OMBREL_PACKAGING}/RenderIcons.cpp)
target_link_libraries(ombrel_render_icons PRIVATE Qt6::Gui Qt6::Svg)
set(OMBREL_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(icon_files)
foreach(size IN LISTS OMBREL_ICON_SIZES)
  list(APPEND icon_files ${OMBREL_PACKAGE_FILES}/icons/${size}x${size}/apps/ombrel-capture.png)
endforeach()
add_custom_command(OUTPUT ${icon_files}
  COMMAND ombrel_render_icons ${CMAKE_SOURCE_DIR}/resources/logo/ombrel-capture.svg
    ${OMBREL_PACKAGE_FILES}/icons ${OMBREL_ICON_SIZES}
  DEPENDS ombrel_render_icons ${CMAKE_SOURCE_DIR}/resources/logo/ombrel-capture.svg
  COMMENT "Drawing the icons")
foreach(file IN ITEMS ombrel-capture.1 changelog)
  add_custom_command(OUTPUT ${OMBREL_PACKAGE_FILES}/${file}.gz
    COMMAND gzip -9nkf ${OMBREL_PACKAGE_FILES}/${file}
    DEPENDS ${OMBREL_PACKAGE_FILES}/${file})
endforeach()
add_custom_target(ombrel_package_files ALL DEPENDS ${icon_files}
  ${OMBREL_PACKAGE_FILES}/ombrel-capture.1.gz ${OMBREL_PACKAGE_FILES}/changelog.gz)
# A build of the program alone (./run) installs with them too.
add_dependencies(ombrel-capture ombrel_package_files)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(FILES ${OMBREL_PACKAGE_FILES}/ombrel-capture.desktop DESTINATION share/applications)
install(FILES ${OMBREL_PACKAGE_FILES}/com.ombrel.capture.metainfo.xml DESTINATION share/metainfo)
install(DIRECTORY ${OMBREL_PACKAGE_FILES}/icons/ DESTINATION share/icons/hicolor)
install(FILES ${CMAKE_SOURCE_DIR}/resources/logo/ombrel-capture.svg
  DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${OMBREL_PACKAGE_FILES}/ombrel-capture.1.gz DESTINATION share/man/man1)
install(FILES ${OMBREL_PACKAGE_FILES}/copyright ${OMBREL_PACKAGE_FILES}/changelog.gz
  DESTINATION share/doc/${OMBREL_PACKAGE_NAME})

# The libraries the program opens by name on first use are no file's needs, so dpkg-shlibdeps
# cannot see them: each one's package and the dependency its shlibs file asks for are looked up
# here, from the library the build compiled against.
set(OMBREL_OPENED_LIBRARIES)
find_program(DPKG_QUERY dpkg-query)
if(DPKG_QUERY)
  foreach(soname IN ITEMS ${OMBREL_XCB_COMPOSITE_SONAME} ${OMBREL_XCB_XTEST_SONAME}
      ${OMBREL_QRENCODE_SONAME} ${OMBREL_SODIUM_SONAME} ${OMBREL_LIBARCHIVE_SONAME})
    execute_process(COMMAND ${DPKG_QUERY} -S "*/${soname}" OUTPUT_VARIABLE owners
      RESULT_VARIABLE failed ERROR_QUIET)
    if(failed OR NOT owners MATCHES "(^|\n)([^:\n]+)(:[^:\n]+)?: [^\n]*/${soname}(\n|$)")
      message(FATAL_ERROR "No installed package holds ${soname}")
    endif()
    set(owner ${CMAKE_MATCH_2})
    execute_process(COMMAND ${DPKG_QUERY} --control-show ${owner}${CMAKE_MATCH_3} shlibs
      OUTPUT_VARIABLE shlibs ERROR_QUIET)
    string(REGEX REPLACE "\\.so\\.([^.]+).*$" " \\1" wanted "${soname}")
    if(shlibs MATCHES "(^|\n)${wanted} ([^\n]+)")
      list(APPEND OMBREL_OPENED_LIBRARIES "${CMAKE_MATCH_2}")
    else()
      list(APPEND OMBREL_OPENED_LIBRARIES ${owner})
    endif()
  endforeach()
endif()
list(JOIN OMBREL_OPENED_LIBRARIES ", " OMBREL_OPENED_LIBRARIES)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${OMBREL_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Ombrel)
set(CPACK_PACKAGE_CONTACT "Ombrel <${OMBREL_PACKAGE_CONTACT}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screenshots, markup and screen recording")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${OMBREL_PACKAGE_WEBSITE})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The summary above is the description's first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Ombrel Capture takes screenshots and screen recordings on an X11 desktop.
Capture a screen, a window or a long scrolling page, mark it up (numbered
boxes with notes, blurred private areas, arrows, labels, crop, comments),
then send it straight into a chat window, copy, save, pin or share it.
It also records the screen into MP4 or GIF with captions and automatic zoom.
Text, speech and spelling are recognised on this computer.")
# Libraries from what the program and its modules are linked with; the libraries it opens by
# name, and the data its commands read (the recognisers' English models, the dictionaries, the
# symbols it draws), by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${OMBREL_OPENED_LIBRARIES}, tesseract-ocr-eng, pocketsphinx-en-us, hunspell-en-us, hunspell-en-gb, adwaita-icon-theme")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, at-spi2-core, fonts-dejavu-core, qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring, gnome-bluetooth")
set(OMBREL_PACKAGE_CONFIG ${CMAKE_BINARY_DIR}/CPackPackage.cmake)
set(CPACK_OUTPUT_CONFIG_FILE ${OMBREL_PACKAGE_CONFIG})
# A build folder made before keeps the configuration under CPack's own name, which claims the
# target's name.
file(REMOVE ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
include(CPack)
add_custom_target(package
  COMMAND ${CMAKE_CPACK_COMMAND} --config ${OMBREL_PACKAGE_CONFIG}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Making the package"
  USES_TERMINAL VERBATIM)
add_dependencies(package ombrel-capture ombrel_modules ombrel_openmp ombrel_package_files)

# The package's test makes the package from this build, checks it and runs the program unpacked
# from it: one process for the whole suite, so the package is made once.
add_executable(ombrel_package_tests ${CMAKE_SOURCE_DIR}/tests/package/PackageX11Test.cpp)
target_link_libraries(ombrel_package_tests PRIVATE ombrel_testmain)
target_compile_definitions(ombrel_package_tests PRIVATE OMBREL_VERSION="${PROJECT_VERSION}")
add_dependencies(ombrel_package_tests ombrel-capture ombrel_package_files)
target_compile_definitions(ombrel_package_tests PRIVATE
  OMBREL_PACKAGE_CONFIG="${OMBREL_PACKAGE_CONFIG}")
add_test(NAME PackageX11 COMMAND ombrel_package_tests)
set_tests_properties(PackageX11 PROPERTIES LABELS x11 RESOURCE_GROUPS displays:1 TIMEOUT 900)
