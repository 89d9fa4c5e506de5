# rewrite(FILE TEXT): writes TEXT into FILE under the fixture tree `${tree}`
# and sets the file's time past every build's, so Ninja builds it again even
# where the file system keeps whole seconds. Each call moves two seconds on.
set(step 0)
function(rewrite file text)
  file(WRITE ${tree}/${file} "${text}")
  string(TIMESTAMP now "%s" UTC)
  math(EXPR later "${now} + 2 + 2 * ${step}")
  math(EXPR next "${step} + 1")
  set(step ${next} PARENT_SCOPE)
  execute_process(COMMAND touch -d @${later} ${tree}/${file} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "touch could not set the time of ${file}")
  endif()
endfunction()
