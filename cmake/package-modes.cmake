# Run by CPack after the install into its staging folder and before the package is made: sets
# every folder there to rwxr-xr-x. The install makes the folders under the umask of whoever
# builds the package (0700 under umask 077), and the package must not carry that. The files
# have their modes from the install rules already.
file(GLOB_RECURSE nuvaStaged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(entry IN LISTS nuvaStaged)
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    file(CHMOD "${entry}" DIRECTORY_PERMISSIONS
         OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
