# Lays out the installation medium: the launcher at the root and, in "Corvane 2 Setup", the
# package and its installer. Run with cmake -P and the variables
# MEDIUM_DIR, AUTORUN, PACKAGE, SETUP, and optionally STRIP (the strip tool, to leave the
# launcher's debug information off the medium).
foreach(var MEDIUM_DIR AUTORUN PACKAGE SETUP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "MakeMedium: ${var} is not set")
  endif()
endforeach()
foreach(file "${AUTORUN}" "${PACKAGE}" "${SETUP}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "MakeMedium: ${file} does not exist")
  endif()
endforeach()

set(setup_dir "${MEDIUM_DIR}/Corvane 2 Setup")
# Start from an empty folder, so that no package of an earlier version is left behind.
file(REMOVE_RECURSE "${MEDIUM_DIR}")
file(MAKE_DIRECTORY "${setup_dir}")

set(program_permissions
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(COPY "${AUTORUN}" DESTINATION "${MEDIUM_DIR}" FILE_PERMISSIONS ${program_permissions})
if(STRIP)
  execute_process(COMMAND "${STRIP}" --strip-unneeded "${MEDIUM_DIR}/Autorun"
                  RESULT_VARIABLE strip_result)
  if(NOT strip_result EQUAL 0)
    message(FATAL_ERROR "MakeMedium: stripping ${MEDIUM_DIR}/Autorun failed")
  endif()
endif()
file(COPY "${SETUP}" DESTINATION "${setup_dir}" FILE_PERMISSIONS ${program_permissions})
file(COPY "${PACKAGE}" DESTINATION "${setup_dir}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
message(STATUS "Installation medium laid out in ${MEDIUM_DIR}")
