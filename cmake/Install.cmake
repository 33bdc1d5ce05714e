# Desktop installation in the Debian layout, and its .deb package (CPack).
#
#   <prefix>/lib/ondrevel/            the program folder: ondrevel, ondrevel-cli,
#                                     their print plug-in ondrevel-print.so,
#                                     config.ini, and links to skin/ and dot/
#   <prefix>/share/ondrevel/          the files that are the same on every
#                                     architecture: skin/, dot/Ondrevel.dot
#   <prefix>/bin/ondrevel             launcher: runs the program in the user's data
#                                     folder (XDG data home), creating the database
#   <prefix>/bin/ondrevel-cli         link to the launcher, which runs the companion
#                                     on the same database
#   <prefix>/share/applications, metainfo, icons/hicolor: the menu entry
#   <prefix>/share/mime/packages      the exchange file's type, which opens the program
#   <prefix>/share/man, bash-completion: the manuals and the companion's completion
#
# Installed with the prefix /usr (the package), config.ini lives in
# /etc/ondrevel/ as a configuration file that upgrades keep, and the program
# folder holds a link to it; under any other prefix it lies in the program
# folder itself.

set(ONDREVEL_INSTALL_PROGRAM_DIR lib/ondrevel)
set(_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(_app_id org.ondrevel.Ondrevel)

# The office's UNO libraries are private to LibreOffice (not on the loader's
# path): the installed plug-in, the only part that links them, must keep finding
# them there.
set_target_properties(ondrevel-print PROPERTIES INSTALL_RPATH /usr/lib/libreoffice/program)

install(TARGETS ondrevel ondrevel-cli RUNTIME DESTINATION ${ONDREVEL_INSTALL_PROGRAM_DIR})
# Beside both executables, which look for it in their own folder.
install(TARGETS ondrevel-print LIBRARY DESTINATION ${ONDREVEL_INSTALL_PROGRAM_DIR})
# The program folder's files, exactly as the build lays them out beside the program;
# being the same on every architecture they lie in share/, and the program folder
# links to them, where the program looks them up.
set(ONDREVEL_INSTALL_DATA_DIR share/ondrevel)
install(DIRECTORY ${ONDREVEL_PROGRAM_DIR}/skin DESTINATION ${ONDREVEL_INSTALL_DATA_DIR})
install(FILES ${ONDREVEL_PROGRAM_DIR}/dot/Ondrevel.dot DESTINATION ${ONDREVEL_INSTALL_DATA_DIR}/dot)

# The installation's settings: config.ini (which database), install.ini (texts of
# this installation), and server.ini (the server, written by the administrator when
# there is one; not shipped).
set(ONDREVEL_SETTINGS_FILES config.ini install.ini)
set(ONDREVEL_ADMIN_FILES server.ini)

# file(INSTALL) adds DESTDIR itself; the links are made under it by hand.
install(CODE "
  set(_program_dir \"\${CMAKE_INSTALL_PREFIX}/${ONDREVEL_INSTALL_PROGRAM_DIR}\")
  set(_staged_prefix \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  if(CMAKE_INSTALL_PREFIX MATCHES \"(^|/)usr/*$\")
    # The system layout: the settings live in /etc/ondrevel, the program folder
    # links to them (a link to a file not written yet reads as an absent file).
    get_filename_component(_etc \"\${CMAKE_INSTALL_PREFIX}/../etc/ondrevel\" ABSOLUTE)
    foreach(_name ${ONDREVEL_SETTINGS_FILES})
      file(INSTALL \"${ONDREVEL_PROGRAM_DIR}/\${_name}\" DESTINATION \"\${_etc}\")
    endforeach()
    foreach(_name ${ONDREVEL_SETTINGS_FILES} ${ONDREVEL_ADMIN_FILES})
      message(STATUS \"Installing: \${_staged_prefix}/${ONDREVEL_INSTALL_PROGRAM_DIR}/\${_name} -> /etc/ondrevel/\${_name}\")
      file(CREATE_LINK /etc/ondrevel/\${_name}
           \"\${_staged_prefix}/${ONDREVEL_INSTALL_PROGRAM_DIR}/\${_name}\" SYMBOLIC)
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_program_dir}/\${_name}\")
    endforeach()
  else()
    foreach(_name ${ONDREVEL_SETTINGS_FILES})
      file(INSTALL \"${ONDREVEL_PROGRAM_DIR}/\${_name}\" DESTINATION \"\${_program_dir}\")
    endforeach()
  endif()
  foreach(_name skin dot)
    message(STATUS \"Installing: \${_staged_prefix}/${ONDREVEL_INSTALL_PROGRAM_DIR}/\${_name} -> ../../${ONDREVEL_INSTALL_DATA_DIR}/\${_name}\")
    file(CREATE_LINK ../../${ONDREVEL_INSTALL_DATA_DIR}/\${_name}
         \"\${_staged_prefix}/${ONDREVEL_INSTALL_PROGRAM_DIR}/\${_name}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_program_dir}/\${_name}\")
  endforeach()
  # One launcher for both programs: it decides the user's database once.
  file(MAKE_DIRECTORY \"\${_staged_prefix}/bin\")
  message(STATUS \"Installing: \${_staged_prefix}/bin/ondrevel-cli -> ondrevel\")
  file(CREATE_LINK ondrevel \"\${_staged_prefix}/bin/ondrevel-cli\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/bin/ondrevel-cli\")
")

install(PROGRAMS ${_packaging}/ondrevel-launcher.sh DESTINATION bin RENAME ondrevel)
install(FILES ${_packaging}/${_app_id}.desktop DESTINATION share/applications)
install(FILES ${_packaging}/${_app_id}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${_packaging}/icons/${_app_id}.svg DESTINATION share/icons/hicolor/scalable/apps)
foreach(_size 32 48 64 128 256)
  install(FILES ${_packaging}/icons/${_app_id}-${_size}.png
          DESTINATION share/icons/hicolor/${_size}x${_size}/apps RENAME ${_app_id}.png)
endforeach()
install(FILES ${_packaging}/${_app_id}.mime.xml DESTINATION share/mime/packages RENAME ${_app_id}.xml)

# The manuals (Chinese and English) and the companion's bash completion, written
# at build time from the programs' own --help, so that they say what the programs
# say.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_manuals ${CMAKE_BINARY_DIR}/manuals)
set(_manual_files
  ${_manuals}/man/man1/ondrevel.1.gz ${_manuals}/man/man1/ondrevel-cli.1.gz
  ${_manuals}/man/zh_CN/man1/ondrevel.1.gz ${_manuals}/man/zh_CN/man1/ondrevel-cli.1.gz
  ${_manuals}/bash-completion/ondrevel-cli)
# The manuals carry the date of the version's changelog entry, which must be this version.
file(STRINGS ${_packaging}/changelog _changelog_top LIMIT_COUNT 1)
string(REGEX MATCH "^ondrevel \\(([^)]+)\\)" _ "${_changelog_top}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog starts with version '${CMAKE_MATCH_1}', the project is ${PROJECT_VERSION}")
endif()
file(STRINGS ${_packaging}/changelog _changelog_dates REGEX "^ -- ")
list(GET _changelog_dates 0 _changelog_date)
string(REGEX MATCH "[0-9]+ [A-Z][a-z][a-z] [0-9][0-9][0-9][0-9]" _manual_date "${_changelog_date}")
add_custom_command(OUTPUT ${_manual_files}
  COMMAND ${Python3_EXECUTABLE} ${_packaging}/manuals/make-manuals.py
          --window $<TARGET_FILE:ondrevel> --companion $<TARGET_FILE:ondrevel-cli>
          --out ${_manuals} --date "${_manual_date}"
  DEPENDS ondrevel ondrevel-cli ${_packaging}/manuals/make-manuals.py ${_packaging}/manuals/english.json
          ${_packaging}/changelog
  COMMENT "Writing the manuals and the bash completion from the programs' help"
  VERBATIM)
add_custom_target(ondrevel_manuals ALL DEPENDS ${_manual_files})
install(FILES ${_manuals}/man/man1/ondrevel.1.gz ${_manuals}/man/man1/ondrevel-cli.1.gz DESTINATION share/man/man1)
install(FILES ${_manuals}/man/zh_CN/man1/ondrevel.1.gz ${_manuals}/man/zh_CN/man1/ondrevel-cli.1.gz
        DESTINATION share/man/zh_CN/man1)
install(FILES ${_manuals}/bash-completion/ondrevel-cli DESTINATION share/bash-completion/completions)

# The package's documents: its copyright and its changelog (compressed as Debian
# wants it: the most, without a name or a time in the header).
set(_changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${_changelog_gz}
  COMMAND ${Python3_EXECUTABLE} -c
          "import gzip,sys; d=open(sys.argv[1],'rb').read(); open(sys.argv[2],'wb').write(gzip.compress(d,9,mtime=0))"
          ${_packaging}/changelog ${_changelog_gz}
  DEPENDS ${_packaging}/changelog VERBATIM)
add_custom_target(ondrevel_changelog ALL DEPENDS ${_changelog_gz})
install(FILES ${_packaging}/copyright ${_changelog_gz} DESTINATION share/doc/ondrevel)
# What lintian is told about the package, with the reasons.
install(FILES ${_packaging}/lintian-overrides DESTINATION share/lintian/overrides RENAME ondrevel)

# Installed by hand (not staged for a package, whose installation runs these
# through dpkg's triggers), the desktop learns the new type and entry at once.
install(CODE "
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    find_program(_update_mime update-mime-database)
    find_program(_update_desktop update-desktop-database)
    if(_update_mime)
      execute_process(COMMAND \${_update_mime} \"\${CMAKE_INSTALL_PREFIX}/share/mime\")
    endif()
    if(_update_desktop)
      execute_process(COMMAND \${_update_desktop} -q \"\${CMAKE_INSTALL_PREFIX}/share/applications\")
    endif()
  endif()
")

# ---- The Debian package ---------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ondrevel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Ondrevel developers")
set(CPACK_PACKAGE_CONTACT "Ondrevel developers <ondrevel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "form-filling tool for contract-manufacture applications of medicines")
# CPack puts the summary in front.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Ondrevel电子填报系统: a pharmaceutical enterprise fills in the regulator's
application for the contract manufacture of a medicine (Chinese interface),
keeps its applications in a local database, searches, opens and deletes them,
hands one to the regulator as an XML exchange file, reads such files back in,
and prints the filled form through LibreOffice Writer.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The linked libraries (Qt 6, libxml2, SQLite, the office's UNO runtime) come from
# dpkg-shlibdeps; below is what the program loads or uses without linking it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt6sql6-sqlite, qt6-translations-l10n, "
  "fonts-arphic-uming | fonts-noto-cjk, fonts-arphic-ukai, fonts-wqy-zenhei | fonts-noto-cjk, "
  "libreoffice-writer | libreoffice-writer-nogui, "
  # SHA-256 of imported files through libcrypto, which is loaded when first needed,
  # and the companion's workbooks through libxlsxwriter, loaded likewise.
  "libssl3, libxlsxwriter4")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DEPENDS ${CPACK_DEBIAN_PACKAGE_DEPENDS})
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libreoffice-writer, libreoffice-l10n-zh-cn, libreoffice-script-provider-python, libqt6sql6-psql, libqt6sql6-odbc, tdsodbc, qt6-wayland")
# The desktop's side of the exchange file type and of the menu entry's MimeType.
string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", shared-mime-info, desktop-file-utils")
list(TRANSFORM ONDREVEL_SETTINGS_FILES PREPEND /etc/ondrevel/ OUTPUT_VARIABLE _conffiles)
list(JOIN _conffiles "\n" _conffiles)
file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles "${_conffiles}\n")
# postrm: a purge also removes what the administrator wrote into /etc/ondrevel
# (server.ini), which dpkg does not know.
configure_file(${_packaging}/postrm ${CMAKE_BINARY_DIR}/packaging/postrm COPYONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/conffiles ${CMAKE_BINARY_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
