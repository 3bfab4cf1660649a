# Lays out the sample package: an unpacked installer package as the setup
# executable leaves it, with stand-ins for the browser's programs and a few
# data files, some under names outside any ANSI code page. Run with -P and
#   PACKAGE  the folder to fill (made afresh)
#   INSTALLER, LIBRARY, PROGRAM  the built setup executable, installer
#            library and sample program
#   EXE_NAME the browser executable's file name ("zorvi.exe")
cmake_minimum_required(VERSION 3.25)
foreach(variable PACKAGE INSTALLER LIBRARY PROGRAM EXE_NAME)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${PACKAGE})
file(MAKE_DIRECTORY ${PACKAGE})
file(COPY_FILE ${INSTALLER} ${PACKAGE}/installer.exe)
file(COPY_FILE ${LIBRARY} ${PACKAGE}/zorvi.dll)
file(COPY_FILE ${PROGRAM} ${PACKAGE}/launcher.exe)
file(COPY_FILE ${PROGRAM} ${PACKAGE}/${EXE_NAME})

# Relative paths of the versioned subfolder's data files and their contents.
set(data_files
  "resources/en-US.pak|English strings"
  "resources/locales/данные.bin|Cyrillic name"
  "resources/資料/δεδομένα.txt|Greek name in a CJK folder"
  "resources/empty.dat|"
)
# The files list names every file of the versioned subfolder, the setup
# executable and its library among them, one per line (UTF-8).
set(files_list "installer.exe\nzorvi.dll\n${EXE_NAME}\n")
foreach(entry ${data_files})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 path)
  list(LENGTH parts count)
  set(contents "")
  if(count GREATER 1)
    list(GET parts 1 contents)
  endif()
  file(WRITE ${PACKAGE}/${path} "${contents}")
  string(REPLACE "/" "\\" windows_path "${path}")
  string(APPEND files_list "${windows_path}\n")
endforeach()
file(WRITE ${PACKAGE}/files_list "${files_list}")

# The installation root's own files.
file(WRITE ${PACKAGE}/root_notice.txt "Root file")
file(WRITE "${PACKAGE}/корень.txt" "Root file with a Cyrillic name")
file(WRITE ${PACKAGE}/root_files_list "root_notice.txt\r\nкорень.txt\r\n")
