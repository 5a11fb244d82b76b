# Fails unless every executable in EXECUTABLES exports __asan_default_options, which the sanitizer
# runtime looks up when it starts (a definition left in a static library would not be linked).
foreach(executable IN LISTS EXECUTABLES)
  execute_process(COMMAND nm -D --defined-only ${executable} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed OR NOT symbols MATCHES "__asan_default_options")
    message(SEND_ERROR "${executable} does not export __asan_default_options")
  endif()
endforeach()
list(LENGTH EXECUTABLES count)
message(STATUS "${count} executables export __asan_default_options")
