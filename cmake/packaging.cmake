# Packages made by cpack in a build directory of quorvel as the top project.
#
# A plain build (any prefix) packs its installation into a relocatable
# tarball (cpack -G TGZ). A build configured with QUORVEL_DEBIAN_PACKAGES=ON
# (the `deb` preset: cmake --workflow --preset deb) makes Debian packages, one
# per install component:
#
#   component    package            contents
#   library      libquorvel0        the shared library (SONAME libquorvel.so.0)
#   development  libquorvel-dev     header, .so link, static library, .pc, CMake package
#   tool         quorvel            the tool and its manual page
#   python       python3-quorvel    the Python module, using the system library
#
# each with its copyright file, Debian changelog and the project's changelog.

set(QUORVEL_PACKAGE_MAINTAINER "quorvel developers <devel@quorvel.invalid>" CACHE STRING
    "Maintainer named in the packages cpack builds")
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "the quorvel developers")
set(CPACK_PACKAGE_CONTACT "${QUORVEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/quorvel_cpack_project.cmake)

# The time the packages' files, dates and archives carry: SOURCE_DATE_EPOCH
# when the builder sets it, else the time of the last commit, so that the same
# source gives the same package bytes.
set(QUORVEL_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(NOT QUORVEL_SOURCE_DATE_EPOCH)
  find_package(Git QUIET)
  if(Git_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE QUORVEL_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
if(NOT QUORVEL_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CHANGELOG.md QUORVEL_SOURCE_DATE_EPOCH "%s" UTC)
endif()

if(NOT QUORVEL_DEBIAN_PACKAGES)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SOURCE_GENERATOR "")
  set(quorvel_deb_built OFF)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/cpack_project.cmake.in
                 ${CPACK_PROJECT_CONFIG_FILE} @ONLY)
  include(CPack)
  return()
endif()

# ---------------------------------------------------------------------------
# Debian packages
# ---------------------------------------------------------------------------
set(quorvel_deb_built ON)
set(QUORVEL_SOVERSION ${PROJECT_VERSION_MAJOR})
set(QUORVEL_DEB_REVISION 1)
set(QUORVEL_DEB_VERSION "${PROJECT_VERSION}-${QUORVEL_DEB_REVISION}")
set(quorvel_lib_pkg libquorvel${QUORVEL_SOVERSION})
set(quorvel_deb ${PROJECT_BINARY_DIR}/debian)
set(quorvel_deb_src ${PROJECT_SOURCE_DIR}/cmake/debian)
file(MAKE_DIRECTORY ${quorvel_deb})

set(quorvel_components library development)
set(quorvel_pkg_library ${quorvel_lib_pkg})
set(quorvel_pkg_development libquorvel-dev)
if(QUORVEL_BUILD_TOOLS AND QUORVEL_INSTALL_TOOLS)
  list(APPEND quorvel_components tool)
  set(quorvel_pkg_tool quorvel)
endif()
list(APPEND quorvel_components python)
set(quorvel_pkg_python python3-quorvel)

# The programs the packages hold find the library where the system looks.
if(TARGET quorvel_tool)
  set_target_properties(quorvel_tool PROPERTIES INSTALL_RPATH "")
endif()

# --- the Python module, pure Python over the system library ----------------
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/quorvel/
  DESTINATION lib/python3/dist-packages/quorvel COMPONENT python
  FILES_MATCHING PATTERN "*.py" PATTERN "py.typed"
  PATTERN "__pycache__" EXCLUDE)
# Its dist-info (the wheel's METADATA), made by the in-tree build backend.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(GLOB quorvel_python_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/python/quorvel/*.py)
add_custom_command(OUTPUT ${quorvel_deb}/python-dist/stamp
  COMMAND ${Python3_EXECUTABLE} -B ${PROJECT_SOURCE_DIR}/cmake/debian/python_dist_info.py
          ${PROJECT_SOURCE_DIR}/python ${quorvel_deb}/python-dist/files
  COMMAND ${CMAKE_COMMAND} -E touch ${quorvel_deb}/python-dist/stamp
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/python_dist_info.py
          ${PROJECT_SOURCE_DIR}/python/pyproject.toml ${PROJECT_SOURCE_DIR}/python/README.md
          ${PROJECT_SOURCE_DIR}/python/build_backend.py ${quorvel_python_sources}
  COMMENT "Writing the Python module's dist-info"
  VERBATIM)
add_custom_target(quorvel_python_dist_info ALL DEPENDS ${quorvel_deb}/python-dist/stamp)
install(DIRECTORY ${quorvel_deb}/python-dist/files/
  DESTINATION lib/python3/dist-packages COMPONENT python)

# --- stripped as Debian strips ------------------------------------------------
# CPACK_STRIP_FILES strips the programs and the shared library of their
# symbol tables; these passes also drop the compiler's .comment notes and take
# the debug information out of the static library (CMake leaves archives
# alone, since a full strip would take their symbol tables).
function(quorvel_strip component file)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" ${ARGN} --remove-section=.comment
        --remove-section=.note \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT ${component})
endfunction()
quorvel_strip(library ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:quorvel> --strip-unneeded)
if(QUORVEL_BUILD_STATIC)
  quorvel_strip(development ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:quorvel_static>
                --strip-debug --enable-deterministic-archives)
endif()
if(quorvel_pkg_tool)
  quorvel_strip(tool ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:quorvel_tool>)
endif()

# --- documentation: copyright, changelogs, the manual page -------------------
# The copyright file is machine-readable (DEP-5); the license is the MIT
# license of LICENSE, which Debian names Expat.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE quorvel_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" quorvel_match "${quorvel_license}")
set(QUORVEL_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${quorvel_license}" "Permission is hereby granted" quorvel_at)
string(SUBSTRING "${quorvel_license}" ${quorvel_at} -1 quorvel_license)
string(STRIP "${quorvel_license}" quorvel_license)
string(REGEX REPLACE "\n\n+" "\n.\n" quorvel_license "${quorvel_license}")
string(REGEX REPLACE "\n" "\n " QUORVEL_LICENSE_BODY " ${quorvel_license}")
configure_file(${quorvel_deb_src}/copyright.in ${quorvel_deb}/copyright @ONLY)

set(quorvel_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${QUORVEL_SOURCE_DATE_EPOCH}")
string(TIMESTAMP QUORVEL_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${quorvel_saved_epoch}")
configure_file(${quorvel_deb_src}/changelog.in ${quorvel_deb}/changelog.Debian @ONLY)

# gzip -9n: the best compression, and no name or time stored, so the bytes
# depend on the content alone.
find_program(QUORVEL_GZIP gzip REQUIRED)
set(quorvel_gz_files "")
function(quorvel_gzip source name)
  set(out ${quorvel_deb}/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${quorvel_deb}/${name}
    COMMAND ${QUORVEL_GZIP} -9nf ${quorvel_deb}/${name}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(quorvel_gz_files ${quorvel_gz_files} ${out} PARENT_SCOPE)
endfunction()
quorvel_gzip(${quorvel_deb}/changelog.Debian changelog.Debian)
quorvel_gzip(${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog)
if(quorvel_pkg_tool)
  quorvel_gzip(${PROJECT_SOURCE_DIR}/tools/quorvel.1 quorvel.1)
  install(FILES ${quorvel_deb}/quorvel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT tool)
endif()
add_custom_target(quorvel_debian_docs ALL DEPENDS ${quorvel_gz_files})

# The packages are built by the project for direct installation, not
# uploaded to Debian's archive: there is no request-for-packaging bug for
# their first changelog entry to close, which lintian asks of first uploads.
foreach(component ${quorvel_components})
  set(pkg ${quorvel_pkg_${component}})
  install(FILES ${quorvel_deb}/copyright ${quorvel_deb}/changelog.Debian.gz
                ${quorvel_deb}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${pkg} COMPONENT ${component})
  file(WRITE ${quorvel_deb}/overrides/${pkg}
    "# Built by the project for direct installation, not uploaded to Debian.\n"
    "${pkg}: initial-upload-closes-no-bugs\n")
  install(FILES ${quorvel_deb}/overrides/${pkg}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component})
endforeach()

# --- the library's control files: shlibs, symbols, the ldconfig trigger ------
# Written here rather than by CPack, whose generated ldconfig calls in
# postinst/postrm the trigger replaces.
set(quorvel_lib_ctl ${quorvel_deb}/${quorvel_lib_pkg})
file(MAKE_DIRECTORY ${quorvel_lib_ctl})
file(WRITE ${quorvel_lib_ctl}/shlibs
  "libquorvel ${QUORVEL_SOVERSION} ${quorvel_lib_pkg} (>= ${PROJECT_VERSION})\n")
configure_file(${quorvel_deb_src}/libquorvel.triggers ${quorvel_lib_ctl}/triggers COPYONLY)
# The symbols file gives each exported function the version that first had
# it, so that a program gets the oldest library it can run with; a function
# not in these lists is new in this version.
set(quorvel_since_0.1.0 quorvel_init quorvel_cleanup quorvel_last_error quorvel_all
    quorvel_forms quorvel_annotations quorvel_field_count quorvel_annotation_count
    inflate_decompress inflate_png_unfilter)
set(quorvel_since_0.2.0 quorvel_version quorvel_last_warnings quorvel_flatten
    quorvel_flatten_mem quorvel_free quorvel_count)
file(STRINGS ${QUORVEL_VERSION_SCRIPT} quorvel_map_lines REGEX "^ +[A-Za-z_][A-Za-z0-9_]*;")
set(quorvel_symbols "")
foreach(line ${quorvel_map_lines})
  string(REGEX REPLACE "^ +([A-Za-z0-9_]+);.*" "\\1" name "${line}")
  set(since ${PROJECT_VERSION})
  foreach(version 0.1.0 0.2.0)
    if(name IN_LIST quorvel_since_${version})
      set(since ${version})
      break()
    endif()
  endforeach()
  list(APPEND quorvel_symbols " ${name}@Base ${since}")
endforeach()
list(SORT quorvel_symbols)
list(JOIN quorvel_symbols "\n" quorvel_symbols)
file(WRITE ${quorvel_lib_ctl}/symbols
  "libquorvel.so.${QUORVEL_SOVERSION} ${quorvel_lib_pkg} #MINVER#\n"
  "* Build-Depends-Package: libquorvel-dev\n${quorvel_symbols}\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUORVEL_VERSION_SCRIPT})

set(quorvel_py_ctl ${quorvel_deb}/python3-quorvel)
file(MAKE_DIRECTORY ${quorvel_py_ctl})
configure_file(${quorvel_deb_src}/python3-quorvel.postinst ${quorvel_py_ctl}/postinst COPYONLY)
configure_file(${quorvel_deb_src}/python3-quorvel.prerm ${quorvel_py_ctl}/prerm COPYONLY)

# --- CPack ---------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_COMPONENTS_ALL ${quorvel_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUORVEL_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_SOURCE quorvel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

# CPack writes no Multi-Arch field of its own; the line rides on the field
# before it in the control file.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${quorvel_lib_pkg})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION "libs\nMulti-Arch: same")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    ${quorvel_lib_ctl}/shlibs ${quorvel_lib_ctl}/symbols ${quorvel_lib_ctl}/triggers)
# The library's own dependencies (libc, libstdc++) are found at cpack time by
# dpkg-shlibdeps (quorvel_cpack_project.cmake).

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libquorvel-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel\nMulti-Arch: same")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${quorvel_lib_pkg} (= ${QUORVEL_DEB_VERSION})")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME quorvel)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION "text\nMulti-Arch: foreign")
set(CPACK_DEBIAN_TOOL_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps reads the tool's libquorvel.so.0 from the build tree, which
# belongs to no installed package: the dependency on it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${quorvel_lib_pkg} (>= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-quorvel)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${quorvel_lib_pkg} (>= ${PROJECT_VERSION}), python3")
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${quorvel_py_ctl}/postinst ${quorvel_py_ctl}/prerm)

# Descriptions: a synopsis line, then the extended description.
string(CONCAT quorvel_about
  "quorvel writes a new PDF file in which the appearances of form fields\n"
  "and annotations are drawn into the page content as ordinary graphics\n"
  "and the interactive objects are removed. Field values without a stored\n"
  "appearance are drawn from the value; damaged files are written as far as\n"
  "they can be read, with warnings; encrypted files that open with the empty\n"
  "or the given password are written unencrypted.\n")
string(CONCAT CPACK_DEBIAN_LIBRARY_DESCRIPTION
  "library to flatten PDF form fields and annotations\n" "${quorvel_about}" "\n"
  "This package holds the shared library libquorvel, whose plain C\n"
  "interface may be called from many threads at once.")
set(quorvel_static_note "")
if(QUORVEL_BUILD_STATIC)
  set(quorvel_static_note "the static library, ")
endif()
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "library to flatten PDF form fields and annotations - development files\n"
  "${quorvel_about}" "\n"
  "This package holds what programs using libquorvel are built with: the\n"
  "C header quorvel.h, ${quorvel_static_note}the pkg-config file and the\n"
  "CMake package (find_package(quorvel)).")
string(CONCAT CPACK_DEBIAN_TOOL_DESCRIPTION
  "flatten the form fields and annotations of PDF files\n" "${quorvel_about}" "\n"
  "This package holds the command-line tool quorvel, which flattens or\n"
  "counts one file, standard input, or a batch of files into a folder on\n"
  "several threads.")
string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION
  "Python 3 module to flatten PDF form fields and annotations\n" "${quorvel_about}" "\n"
  "This package holds the Python 3 module quorvel, which calls the system's\n"
  "libquorvel through ctypes: flatten files or bytes in memory, and count\n"
  "what a file holds.")

file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/quorvel_library_path.txt
     CONTENT "$<TARGET_FILE:quorvel>")
configure_file(${PROJECT_SOURCE_DIR}/cmake/cpack_project.cmake.in
               ${CPACK_PROJECT_CONFIG_FILE} @ONLY)
include(CPack)
