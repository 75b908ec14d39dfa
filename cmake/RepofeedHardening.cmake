# cmake/RepofeedHardening.cmake - the hardening every build a user makes gets by default.
# The program parses documents from servers it does not control, partly through a C HTML
# parser that is no longer maintained, so an overflow there must meet a canary, a checked
# libc call or a read-only GOT rather than a free path to the instruction pointer.
# The fuzz build (REPOFEED_FUZZ) goes without: its sanitizers replace the libc calls that
# fortification checks, and they find the faults these flags would only stop.
option(REPOFEED_HARDENING
       "Stack protection, checked libc calls, stack clash and control-flow protection, full RELRO"
       ON)
if(NOT REPOFEED_HARDENING OR REPOFEED_FUZZ)
  return()
endif()

include(CheckCXXCompilerFlag)
# Each flag only where the compiler takes it: the control-flow flags are per architecture
# (x86-64 marks branch targets with -fcf-protection, arm64 signs return addresses and marks
# branch targets with -mbranch-protection), and a compiler for a third one may lack others.
set(_repofeed_hardening_flags -fstack-protector-strong -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  list(APPEND _repofeed_hardening_flags -fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  list(APPEND _repofeed_hardening_flags -mbranch-protection=standard)
endif()
foreach(_flag IN LISTS _repofeed_hardening_flags)
  string(MAKE_C_IDENTIFIER "REPOFEED_CXX_HAS${_flag}" _var)
  check_cxx_compiler_flag(${_flag} ${_var})
  if(${_var})
    add_compile_options(${_flag})
    list(APPEND _repofeed_hardening_on ${_flag})
  endif()
endforeach()

# glibc checks buffer sizes in its string and memory functions only when the optimiser
# runs (at -O0 it warns and checks nothing), and a level the builder chose in CXXFLAGS or
# CPPFLAGS stays theirs.
if(NOT "${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE")
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                      $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  list(APPEND _repofeed_hardening_on -D_FORTIFY_SOURCE=2)
endif()

# Every relocation resolved before main and the tables made read-only after: nothing
# an overflow could redirect stays writable.
if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  list(APPEND _repofeed_hardening_on -Wl,-z,relro -Wl,-z,now)
endif()
list(JOIN _repofeed_hardening_on " " _repofeed_hardening_on)
message(STATUS "Hardening: ${_repofeed_hardening_on}")
