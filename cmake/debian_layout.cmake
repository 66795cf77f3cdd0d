# The layout and build flags of Debian's own packages, for a build that makes
# the .deb files (QUORVEL_DEBIAN_PACKAGES=ON, the `deb` preset). Included
# before GNUInstallDirs and before any target is defined.
#
#  - Everything goes under /usr, the library, its pkg-config file and CMake
#    package into the multiarch folder /usr/lib/<triplet>, so that libraries
#    of several architectures can be installed side by side.
#  - The compiler and linker get Debian's flags (dpkg-buildflags, with every
#    hardening feature): fortified functions, stack protection, read-only
#    relocations bound at start, and file names in the objects relative to the
#    source folder, so that the same source builds to the same bytes wherever
#    it lies.

if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR
    "QUORVEL_DEBIAN_PACKAGES needs CMAKE_INSTALL_PREFIX=/usr (it is ${CMAKE_INSTALL_PREFIX}); "
    "the `deb` preset sets both: cmake --workflow --preset deb")
endif()

find_program(QUORVEL_DPKG_ARCHITECTURE dpkg-architecture)
set(quorvel_multiarch "")
if(QUORVEL_DPKG_ARCHITECTURE)
  execute_process(COMMAND ${QUORVEL_DPKG_ARCHITECTURE} -qDEB_HOST_MULTIARCH
    OUTPUT_VARIABLE quorvel_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT quorvel_multiarch)
  set(quorvel_multiarch "${CMAKE_LIBRARY_ARCHITECTURE}")
endif()
if(NOT quorvel_multiarch)
  message(FATAL_ERROR "QUORVEL_DEBIAN_PACKAGES: the multiarch triplet is unknown "
    "(dpkg-architecture -qDEB_HOST_MULTIARCH gave nothing; Debian's dpkg-dev provides it)")
endif()
# A plain variable, so that it wins over a cached value GNUInstallDirs or the
# command line may hold.
set(CMAKE_INSTALL_LIBDIR "lib/${quorvel_multiarch}")
set(QUORVEL_DEB_MULTIARCH "${quorvel_multiarch}")

find_program(QUORVEL_DPKG_BUILDFLAGS dpkg-buildflags)
if(QUORVEL_DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    # Run in the source folder: the -ffile-prefix-map it gives maps that
    # folder to ".".
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${QUORVEL_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE quorvel_deb_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE)
  endforeach()
  # The build type's own flags (-O3 for Release) come after these and win.
  string(APPEND CMAKE_C_FLAGS " ${quorvel_deb_CPPFLAGS} ${quorvel_deb_CFLAGS}")
  string(APPEND CMAKE_CXX_FLAGS " ${quorvel_deb_CPPFLAGS} ${quorvel_deb_CXXFLAGS}")
  foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${quorvel_deb_LDFLAGS}")
  endforeach()
else()
  message(WARNING "dpkg-buildflags not found (Debian's dpkg-dev): "
    "the packages are built without Debian's hardening flags")
endif()
