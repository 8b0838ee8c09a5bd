# Warnings for the targets of our own code; third-party headers come in as system includes.
function(tirvane_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                             -Wcast-align -Woverloaded-virtual)
    if(TIRVANE_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
