# Import libraries that load their DLL on the first call into it rather than
# when the program starts.
#
# Every role of the installer is the same library in a process of its own:
# the setup executable, the front end, the back end, the crash reporter, the
# folder-permission helper. Most roles never draw a window, sign a file or
# go on the network, yet every process paid for loading (and initializing)
# every DLL the library could use: about 0.1 s a process, more than the back
# end's registry work. The DLLs below are loaded by the first call instead.
#
# For each one a delay-import library with the same name is made from the
# toolchain's own import library (every name it exports), in a folder that
# comes first in every link's search path; a target links "secur32" as
# before and gets the delayed one. The toolchain's runtime supplies the
# loader helper. A DLL that cannot be loaded when first called raises an
# exception; these are all parts of the system.
#
# The toolchain's thunk, which runs before the first call into a DLL, keeps
# the integer argument registers but not the floating-point ones: a
# function whose first four arguments include a float or double would get a
# wrong value on its first call (VariantTimeToSystemTime read every date as
# 0). A DLL joins the list only when none of its functions takes one; that
# leaves out oleaut32 and gdiplus.
#
# Left out as well: kernel32, user32, gdi32, advapi32, ole32, shell32,
# shlwapi and userenv, which the setup executable or the start of every role
# loads anyway.
set(ZORVI_DELAY_LOADED_DLLS
    comctl32 crypt32 msimg32 secur32 uxtheme winhttp wininet winmm wintrust)

# The folder is named after the list: a change of the list changes every
# link's command, so that each target links again with the libraries it now
# finds (the build does not know which file a "-l" found).
string(MD5 list_key "${ZORVI_DELAY_LOADED_DLLS}")
string(SUBSTRING ${list_key} 0 8 list_key)
set(ZORVI_DELAY_LOAD_DIR ${CMAKE_BINARY_DIR}/delay_load/${list_key})
file(GLOB earlier LIST_DIRECTORIES true ${CMAKE_BINARY_DIR}/delay_load/*)
list(REMOVE_ITEM earlier ${ZORVI_DELAY_LOAD_DIR})
if(earlier)
  file(REMOVE_RECURSE ${earlier})
endif()
file(MAKE_DIRECTORY ${ZORVI_DELAY_LOAD_DIR})
# CMake finds the toolchain's dlltool, as it finds its nm.
if(NOT CMAKE_DLLTOOL)
  message(FATAL_ERROR "The toolchain has no dlltool")
endif()
foreach(dll ${ZORVI_DELAY_LOADED_DLLS})
  # find_library keeps a value it already has.
  unset(import_library)
  find_library(import_library NAMES ${dll} REQUIRED NO_CACHE)
  set(delayed ${ZORVI_DELAY_LOAD_DIR}/lib${dll}.a)
  if(EXISTS ${delayed} AND NOT ${import_library} IS_NEWER_THAN ${delayed})
    continue()
  endif()
  execute_process(
    COMMAND ${CMAKE_NM} -g --defined-only ${import_library}
    OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  # An import library defines "__imp_<name>" for each function it imports.
  string(REGEX MATCHALL "I __imp_[A-Za-z0-9_@?$]+" imports "${symbols}")
  list(TRANSFORM imports REPLACE "^I __imp_" "")
  list(REMOVE_DUPLICATES imports)
  list(SORT imports)
  if(NOT imports)
    message(FATAL_ERROR "${import_library} names no function")
  endif()
  list(JOIN imports "\n" exports)
  set(definition ${ZORVI_DELAY_LOAD_DIR}/${dll}.def)
  file(WRITE ${definition} "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
  execute_process(
    COMMAND ${CMAKE_DLLTOOL} --input-def ${definition}
            --output-delaylib ${delayed} --dllname ${dll}.dll
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
link_directories(BEFORE ${ZORVI_DELAY_LOAD_DIR})
