# Writes the launcher for the prefix being installed to and installs it.
# Expects QUILLORA_ENTRY_IN (the template), QUILLORA_ENTRY_OUT (a scratch
# copy in the build folder), QUILLORA_BINDIR and QUILLORA_DATADIR (relative to
# the prefix).
#
# Exec is a command line, so a program path with a space or another reserved
# character must be quoted or the desktop would start the path's first word;
# TryExec is a plain path. Both are string values, whose backslashes are
# escaped once more on top of the quoting.
set(program "${CMAKE_INSTALL_PREFIX}/${QUILLORA_BINDIR}/quillora")

set(exec "${program}")
string(REPLACE "%" "%%" exec "${exec}")
if(exec MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\\" "\\\\" try_exec "${program}")

file(READ "${QUILLORA_ENTRY_IN}" entry)
string(REPLACE "\nExec=@QUILLORA_PROGRAM@" "\nExec=${exec}" entry "${entry}")
string(REPLACE "@QUILLORA_PROGRAM@" "${try_exec}" entry "${entry}")
file(WRITE "${QUILLORA_ENTRY_OUT}" "${entry}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${QUILLORA_DATADIR}/applications" TYPE FILE
     FILES "${QUILLORA_ENTRY_OUT}")
