# The script engine of the web view stand-in, from Debian's duktape-dev: its
# single-file source is built here with one addition to its configuration, an
# execution time check, so that a page's script that never ends is stopped
# instead of holding the main thread. The engine's own code is not ours: it is
# built without our warning flags.
find_path(VELK_DUKTAPE_SOURCE_DIR duktape.c PATHS /usr/share/duktape NO_DEFAULT_PATH)
if(NOT VELK_DUKTAPE_SOURCE_DIR)
  message(FATAL_ERROR "duktape.c not found: install the Debian package duktape-dev (scripts/setup)")
endif()
set(velk_duk_dir ${CMAKE_BINARY_DIR}/duktape)
file(MAKE_DIRECTORY ${velk_duk_dir})
configure_file(${VELK_DUKTAPE_SOURCE_DIR}/duktape.c ${velk_duk_dir}/duktape.c COPYONLY)
configure_file(${VELK_DUKTAPE_SOURCE_DIR}/duktape.h ${velk_duk_dir}/duktape.h COPYONLY)
file(READ ${VELK_DUKTAPE_SOURCE_DIR}/duk_config.h velk_duk_config)
set(velk_duk_end "#endif  /* DUK_CONFIG_H_INCLUDED */")
string(FIND "${velk_duk_config}" "${velk_duk_end}" velk_duk_at REVERSE)
if(velk_duk_at EQUAL -1)
  message(FATAL_ERROR "unexpected duk_config.h: its closing line was not found")
endif()
string(SUBSTRING "${velk_duk_config}" 0 ${velk_duk_at} velk_duk_head)
file(WRITE ${velk_duk_dir}/duk_config.h.new "${velk_duk_head}
/* Added for the application: the engine asks velk_duk_exec_timeout() now and
 * then whether the running script has used up its time. */
#define DUK_USE_INTERRUPT_COUNTER
#if defined(__cplusplus)
extern \"C\" int velk_duk_exec_timeout(void *udata);
#else
int velk_duk_exec_timeout(void *udata);
#endif
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) velk_duk_exec_timeout((udata))
${velk_duk_end}
")
configure_file(${velk_duk_dir}/duk_config.h.new ${velk_duk_dir}/duk_config.h COPYONLY)
add_library(velk_duktape STATIC ${velk_duk_dir}/duktape.c)
target_include_directories(velk_duktape SYSTEM PUBLIC ${velk_duk_dir})
set_target_properties(velk_duktape PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 99)
target_compile_options(velk_duktape PRIVATE -w)
target_link_libraries(velk_duktape PUBLIC m)
# The engine does pointer arithmetic on null bases that the undefined-behaviour
# checks stop on; it is checked for memory errors like our own code.
if(VELK_SANITIZE OR VELK_FUZZ)
  target_compile_options(velk_duktape PRIVATE -fno-sanitize=undefined)
endif()
